#pragma once

#include "storage/replay/photo_check.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/replay/units.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace qv {

class ReplayFamilyCheck;
class ReplayPhotoCheck;
class MissingSources;

inline constexpr char kOutcomeSaveCut[] = "failed, the batchfile ends inside this save";
inline constexpr char kOutcomeTakenBack[] = "failed, taken back: the step could not be done whole here";
inline constexpr char kOutcomeNotDone[] = "failed, not done: the step could not be done whole here";
inline constexpr char kOutcomeNotRecorded[] = "failed, not done: the record of the replay could not be written";
inline constexpr char kOutcomeFiledHereToo[] = "kept, the photo is filed here too (see the message)";
inline constexpr char kOutcomeEarlierReplay[]
    = "kept, it may come from a replay here by the previous version (see the message)";
inline constexpr char kOutcomeFiledHere[] = "kept, the photo is filed here (see the message)";
inline constexpr char kOutcomeElsewhere[] = "kept, the photo is in another folder here (see the message)";
inline constexpr char kOutcomePutAsideHere[] = "kept, put aside here (see the message)";
// A delete of a photo gone from here: nothing was done, and the record says so.
inline constexpr char kOutcomeNotHere[] = "ok, not here";
inline constexpr char kOutcomeNotHereOtherAside[] = "ok, not here (another photo of that name is put aside here)";

inline constexpr char kOutcomeDoneBefore[] = "ok, done here before by a replay of this save";
inline constexpr char kOutcomeCopyHere[] = "ok, the copy was here already";
inline constexpr char kOutcomeDoneBeforeCut[] = "ok, done by this batchfile's processing that was cut short";

// What a block of the replay came to, for its "Results: " line and the closing lists.
struct BlockOutcome {
    enum class Listed { None, Failed, NotFound };
    QString text;
    Listed list = Listed::None;
    bool cancelled = false; // the user cancelled in it: the replay ends and the step waits whole
    static BlockOutcome ok(const QString& text = QStringLiteral("ok")) { return { text }; }
    static BlockOutcome failed(const char* text) { return { QLatin1String(text), Listed::Failed }; }
    static BlockOutcome notFound() { return { QStringLiteral("source file not found"), Listed::NotFound }; }
};

// Where the photo a block names at path (not there) is here: under a tagged form of its name in its
// folder, put aside, or, known by its identity, anywhere in the source folder; else another photo of
// its name anywhere in the source folder.
struct ElsewhereHere {
    enum class Kind { None, Filed, Moved, PutAside, Other };
    QString path;
    Kind kind = Kind::None;
};
ElsewhereHere photoElsewhere(const ReplaySettings& settings, const QString& path,
    const std::optional<PhotoIdentity>& identity, ReplayPhotoCheck& photos);

// Carries out a save or an undo of another PC's step as a whole: judged against this PC's photos,
// families and record before any block acts, then done whole (a failure takes back what the step
// made here) or not at all. The blocks themselves go through carryOut.
class ReplaySteps {
public:
    // One block carried out as the replay does it alone (no checks of the photo's identity).
    using CarryOut = std::function<BlockOutcome(BatchCode, const QStringList& args)>;
    struct Context {
        const ReplaySettings& settings;
        ReplayFileOps& ops;
        ReplayHost& host;
        ReplayPhotoCheck& photos;
        ReplayFamilyCheck& families;
        ReplayRecord& record;
        MissingSources& missing;
        CarryOut carryOut;
        std::function<qint32(const QString&)> familyId; // of a family folder here
    };
    explicit ReplaySteps(Context c)
        : m_c(std::move(c))
    {
    }

    // sender: the writing PC. One outcome per block of the unit, in order.
    std::vector<BlockOutcome> save(const ReplayUnit& unit, const QString& sender);
    std::vector<BlockOutcome> undo(const ReplayUnit& unit, const QString& sender);

    // A delete of a photo not at its path here: "ok" when it is gone, else kept and named (filed here,
    // in another folder, put aside, or another photo of its name).
    BlockOutcome deleteOfAPhotoNotThere(
        const QString& path, const std::optional<PhotoIdentity>& identity, const QString& sender);
    // Whether a delete's or put aside's photo is here to remove, under the name an import kept it as.
    bool findsPhoto(const ReplayBlock& b);

    // The photos named in the closing message: filed here too and kept; done whole before.
    QString listText(int shown = 15) const;

    // The record's key of a family folder here: its family's ID, else "folder " and its name.
    QString familyKey(const QString& folder);

    // What a step may do to the files here, judged before a batch of steps acts: the paths it may make
    // or take away, those whose state afterwards shows whether it acted, and, for a save, the rows it
    // will put on record. all: it may touch more than can be told beforehand (an undo, a folder's
    // rename or delete, a photo found under another name) and is carried out in a batch of its own.
    struct Reach {
        bool all = false;
        QStringList touched, evidence;
        std::optional<ReplayRecord::Planned> save;
        QString turned; // the photo a turn turns
    };
    Reach reach(const ReplayUnit& unit, const QString& sender);
    // A new batch: the family folders' names here may have changed since the last (a rename or
    // delete of a family folder is a batch of its own).
    void newBatch() { m_presentTargets.clear(); }

private:
    void noteKept(const QString& path, bool filed, const QString& sender);
    // A save whose photo is filed here already under the tag it asks (renamed) or another: the save
    // holds the families it asks that the photo is filed to. The photo's identity here when this PC
    // turned it after the one the save names (the same photo), else none.
    std::optional<PhotoIdentity> noteFiledAlready(const QString& here, const QString& renamed, const QString& sender,
        const QString& key, const std::optional<PhotoIdentity>& identity);
    // Whether the record holds for sender's save every family the rename to renamed adds: a save of
    // the photo that PC undid, and a later one meeting this PC's like filing, are not the same save.
    bool holdsAsked(const QString& here, const QString& renamed, const QString& sender, const QString& key,
        const std::optional<PhotoIdentity>& identity) const;
    // Whether this PC's own steps (its batch files, waiting and exported) turned the photo at key from
    // the identity another PC's block names into the one it has here.
    bool turnedHere(const QString& key, const PhotoIdentity& named, const PhotoIdentity& here);
    // A photo or copy kept because it is filed here: listed with who filed it (this PC, or a replay of
    // another PC's save of the photo) and whose undo or delete left it.
    void noteFiledHere(const QString& path, const QString& photo, const QString& sender);
    std::vector<BlockOutcome> refuseAll(const ReplayUnit& unit, const BlockOutcome& o);
    // A copy's target argument as this PC's folders name it now, read once a batch.
    QString presentTarget(const QString& argument);
    Context m_c;
    QHash<QString, QString> m_presentTargets;
    std::optional<QHash<QString, QList<PhotoStep>>> m_ownSteps; // read once, when first needed
    // The tagged name a photo cut short in one file has now (another file's save filed it), or "".
    static QString filedAs(const QString& path);
    QStringList m_filedHereToo, m_cutShort, m_takenBack, m_doneBefore, m_elsewhere, m_earlier;
    QHash<QString, QString> m_cutSender; // a photo of m_cutShort: the PC whose file was cut
    QHash<QString, QString> m_filedWhy; // an entry of m_filedHereToo: the heading it is listed under
    qsizetype m_filedCount = 0, m_cutCount = 0, m_takenCount = 0, m_doneCount = 0, m_elsewhereCount = 0,
              m_earlierCount = 0;
};

} // namespace qv
