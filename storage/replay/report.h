#pragma once

#include "storage/batch/file.h"
#include "storage/batch/identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace qv {

// The source photos a replay did not find, for its closing question: each photo once, with the
// families this PC filed it to when it holds the photo here under a tagged name (the same photo
// sorted on two PCs before they exchanged), and the family folders the batch file copies it to.
// The errors message; opened: processed copies were to be opened, unopened: those no program could open.
QString errorsText(bool opened, const QStringList& unopened);
// The box of a replay whose commands all ran, some declined on purpose (kept: the lists of them).
QString onPurposeText(const QString& kept);
// The failure a command that raised records.
const char* replayFailureText(BatchCode code);
// Whether two paths name one file.
bool sameFile(const QString& a, const QString& b);
// The message for the blocks left undone so as not to touch other photos; list: their paragraphs.
QString photosLeftText(const QString& list);
// Whether an outcome is one of those blocks, not an error.
bool isLeftOnPurpose(const QString& outcome);

// A block by its code and arguments, whatever the lines around it.
QString blockKey(BatchCode code, const QStringList& args);

class MissingSources {
public:
    explicit MissingSources(QString srcDir)
        : m_srcDir(std::move(srcDir))
    {
    }
    // A command whose source photo (argument 1, relative to the source folder) was not found.
    // alsoAs: what a turn makes of the photo, the same photo too.
    void add(BatchCode code, const QStringList& args, const std::optional<PhotoIdentity>& identity = {},
        const QList<PhotoIdentity>& alsoAs = {});
    bool isEmpty() const { return m_count == 0; }
    // The blocks (blockKey) a replay of the file now replayed recorded "ok" before it was cut short:
    // what they did is no longer there to find, and is not named as missing.
    void setDoneBefore(QSet<QString> keys) { m_doneBefore = std::move(keys); }
    bool doneBefore(BatchCode code, const QStringList& args) const
    {
        return !m_doneBefore.isEmpty() && m_doneBefore.contains(blockKey(code, args));
    }
    // One line per photo, those held here under a tagged name first, at most shown lines, then
    // "and N more". familyName gives the folder name of a family ID, "" when there is none.
    QString listText(const std::function<QString(qint32)>& familyName, int shown = kShown) const;

    static constexpr int kShown = 15;

private:
    struct Entry {
        QString argument;
        QStringList theirFamilies;
        bool copy = false; // a copy of a DTF, relative to the target folder
        std::optional<PhotoIdentity> identity;
        QList<PhotoIdentity> alsoAs;
    };
    QString m_srcDir;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
    // The copies the batch file makes of photos not found, by target argument: their entry and family.
    QHash<QString, std::pair<qsizetype, QString>> m_copies;
    qsizetype m_count = 0; // photos, also those beyond the entries kept
    QSet<QString> m_doneBefore;
};

} // namespace qv
