#pragma once

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace qv::test {

// What the users of a model day asked for, worked out from their steps alone by the rules the README
// gives, never from what the program wrote: a save by any PC files the photo everywhere it is the same
// photo; an undo takes back that PC's save everywhere, but never a filing another PC's save asked too; a
// delete or put aside on one PC reaches the others; a quarter turn on one PC turns the photo on every PC;
// a family deleted on one PC is gone everywhere (its tags count for nothing). After each full round every PC must hold each photo as asked, unless the
// photo was worked on by more than one PC, lies in another folder on some PC, or met a replay cut short
// by Cancel or a full disk, and a box shown since the last full round names it. A PC whose photo a
// box so named is judged from then on by what it held then and the steps since.
//
// A photo is known by a key: its card name, followed by "@" and the PC whose camera took it when the
// PCs hold other photos of that name.
class IntentReference {
public:
    // pcs: the PCs judged; the laptop, when there is one, is PC number pcs and its work reaches pcA
    // through Import From Portable Copy, and from pcA, which passes its batch files on, the others.
    explicit IntentReference(int pcs);

    static QString photoKey(const QString& cardName, int camera = -1);
    static QString nameOfKey(const QString& key) { return key.section(u'@', 0, 0); }

    // marks: the identities of the families filed to, and "private" for the privacy mark.
    void saved(int pc, int step, const QStringList& photos, const QSet<QString>& marks);
    void undone(int pc, int step); // F9: the PC's newest save not yet undone
    // The undo just noted did only the photos of its save that undone() holds (none when it was
    // refused): the others stay saved at their level.
    void narrowUndo(const std::function<bool(const QString& key)>& undone);
    // A PC's target folder away (a share not connected). An undo there is asked as any other: the
    // program refuses it, with a box, only where it has copies to remove there.
    void targetAway(int pc, bool away)
    {
        if (away)
            m_away.insert(pc);
        else
            m_away.remove(pc);
    }
    void batchOnly(int pc) { m_batchOnly.insert(pc); }
    // A PC that leaves the day: what it did after its last export reaches no other PC.
    void leaves(int pc) { m_leaving.insert(pc); }
    void exported(int pc, int step)
    {
        m_lastExport[pc] = step;
        m_exports[pc] << step;
    }
    // A box of pc said the sender's batch files wait there unreplayed, the first of them sent at or before
    // step: pc holds none of the sender's work since the export before that one, until it replays them.
    void holdsFrom(int pc, int sender, int step);
    void replayedHeld(int pc, int sender) { m_heldAfter.remove({ pc, sender }); }
    void sentUnallocated(int pc, int step) { m_unallocExports[pc] << step; }
    void tookUnallocated(int pc, int step) { m_lastUnallocImport[pc] = step; }
    void removed(int pc, int step, const QStringList& photos); // deleted or put aside
    // The save, removal or turn just noted, as the user asked it, did only these photos (the others
    // stayed listed, or as they were): noted before the command, as a kill may end it, and narrowed once
    // it is done.
    void narrowLast(const QStringList& photos);
    void touched(int pc, int step, const QStringList& photos); // turned
    void familyDeleted(const QString& identity);
    void familyKept(const QString& identity); // a delete the program refused, and told why
    // The import at step took the laptop's batch files; pcA replayed them at step replayed (step itself
    // when left out).
    void portableImported(int step, int replayed = -1);
    // A photo kept in another folder on some PC: to the replay it is another photo there, which it names.
    // onPc: only a box of that PC told of another photo of its name there.
    void placedOtherwise(const QString& key, int onPc = -1)
    {
        if (onPc < 0)
            m_placedOnlyOn.remove(key);
        else if (!m_placedOtherwise.contains(key) || m_placedOnlyOn.contains(key))
            m_placedOnlyOn[key].insert(onPc);
        m_placedOtherwise.insert(key);
    }
    // A replay or another step on the PC cancelled or stopped by a full disk: what it could not do whole
    // it names.
    void replayCut(int pc) { m_cutThisRound.insert(pc); }
    // A PC that shares the transfer folder from this step on: the work done before never reaches it.
    void joinedAt(int pc, int step) { m_joinedAt[pc] = step; }

    // One file of a photo on a PC.
    struct Held {
        QString path; // "photos/..." or "put aside/..."
        bool aside = false;
        QSet<QString> marks; // as its tag names them there; identities unknown there as "ID n"
        int turns = -1; // the quarter turns right it shows, -1 when unknown
    };
    struct Judged {
        int pc;
        QString pcName;
        QMap<QString, QList<Held>> held; // photo key -> its files on the PC
        QStringList heldAtStart; // the keys of the photos the PC had before the day
        QSet<QString> knownIdentities; // the families of its database
        QMap<QString, QString> familyNames; // identity -> folder name, for the report
    };
    // The faults of one PC after a full round, "pcB: ..." each. named(card name) tells whether a box shown
    // since the last full round named the photo.
    QStringList judge(const Judged& pc, const std::function<bool(const QString& cardName)>& named);
    // The same, by photo key.
    QMap<QString, QStringList> judgeEach(const Judged& pc, const std::function<bool(const QString& cardName)>& named);
    // The full round ended: the next steps begin a new round.
    void roundEnded(int step);

    // The photos the users worked on from more than one PC since the last full round; with turned, where
    // one of them turned it (the other's step then meets another photo there).
    bool shared(const QString& key, bool turned = false) const;
    // Shared, placed otherwise, filed to a family some PC lacks, filed where another photo of its name
    // is, or on a PC whose replay was cut this round: the replay may list the photo instead of doing
    // as asked.
    bool mayBeListed(const QString& key, int pc = -1) const;
    // A photo a box named while the PCs held it otherwise than asked: the users settle it by hand
    // until a step of theirs works on it again.
    bool settledByHand(const QString& key) const { return m_settledByHand.contains(key); }
    void settleByHand(const QString& key) { m_settledByHand.insert(key); }
    // Settled by hand, then only turned since: its filing is still the users' to settle.
    bool filingSettledByHand(const QString& key) const { return m_filingSettled.contains(key); }
    int roundStart() const { return m_roundStart; } // the first step of this round
    // Named once while the PCs held it otherwise than asked: each is judged from what it held then.
    bool apart(const QString& key) const { return m_apart.contains(key); }

    // The whole reference, for a process of its own to hand back what it noted.
    void write(QDataStream& d) const;
    void read(QDataStream& d);

private:
    enum class OpKind { Save, Remove, Touch };
    struct Op {
        OpKind kind;
        int pc, step;
        QStringList photos;
        QSet<QString> marks;
        bool undone = false;
        qint32 undoes = -1; // an undo: the save it took back
        qint32 undoneBy = -1; // a save: the undo that took it back
    };
    // The marks the save asks of the PC, once the undos that reached it are counted.
    QSet<QString> askedOf(const Op& save, int pc) const;
    bool reaches(const Op& op, int pc) const;
    // Another photo of its name is asked filed to one of its families: one folder cannot hold both.
    bool clashes(const QString& key) const;
    void workedOn(int pc, const QStringList& photos);
    bool placedOtherwiseOn(const QString& key, int pc) const;
    // Whether the op reached the PC before that PC's op at step: by a full round, or for the laptop's
    // work by the portable copy's import before this round.
    bool reachedBefore(const Op& op, const QString& key, int pc, int step) const;
    QString marksText(const QSet<QString>& marks, const QMap<QString, QString>& names) const;

    int m_pcs;
    std::vector<Op> m_ops;
    QHash<int, QList<size_t>> m_levels; // PC -> its saves not undone, oldest first
    struct LastUndo {
        size_t save, touch;
    };
    std::optional<LastUndo> m_lastUndo; // the undo noted last, until it is narrowed
    int m_lastPortableImport = -1;
    int m_portableReplayed = -1; // the step pcA replayed what that import took
    int m_roundStart = 0;
    QSet<QString> m_goneFamilies;
    QSet<QString> m_placedOtherwise;
    QMap<QString, QSet<qint32>> m_placedOnlyOn; // placed otherwise only where these PCs' boxes said so
    QSet<int> m_cutThisRound;
    QSet<int> m_away, m_batchOnly, m_leaving;
    QHash<int, int> m_lastExport; // PC -> the step of its last export
    QHash<int, QList<int>> m_exports; // PC -> the steps of its exports
    QMap<std::pair<qint32, qint32>, qint32> m_heldAfter; // (PC, sender) -> the sender's last export the PC replayed
    QHash<int, QList<int>> m_unallocExports; // PC -> the steps it exported its unallocated photos
    QHash<int, int> m_lastUnallocImport; // PC -> the step it last imported unallocated photos
    QSet<QString> m_familyMissing; // filed to a family some PC does not have, this round
    QSet<QString> m_settledByHand; // photos a box named once while the PCs held them otherwise
    QSet<QString> m_apart; // every photo settled so once
    QSet<QString> m_filingSettled; // settled by hand, then turned
    QHash<int, int> m_joinedAt; // PC -> the step it began to share the transfer folder
    // "PC|key" -> what the PC held of the photo when a box named it: the steps up to then are asked of
    // it no more, the later ones from there on.
    struct Named {
        qint32 step = -1;
        bool gone = false;
        QSet<QString> marks;
        qint32 turns = -1; // the quarter turns its file showed then, -1 when unknown
        // Held otherwise when a box named it: the other PCs' steps up to this one never came to the photo
        // here, though a later box found it held as asked.
        qint32 apartUntil = -1;
        // Held as asked when the box named it, after a step the replay may have done otherwise here: a
        // like save of another PC from before may never have been held here.
        bool maybeUnheld = false;
    };
    QHash<QString, Named> m_named;
};

} // namespace qv::test
