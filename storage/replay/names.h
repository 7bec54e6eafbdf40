#pragma once

#include "storage/replay/replay.h"

#include <QString>

namespace qv {

// A target argument with its family folder under its present name, when this PC renamed that
// folder and no family here has the old name's folder: the present one is a family's here, or its
// folder is there (a copy makes it when it is not yet). Else the argument as it came.
QString presentTargetArgument(const QString& tgtDir, const QString& argument, ReplayHost& host);

// An "NTD" whose new name names no family of this PC's database while its old name still names one:
// this PC declined the other PC's families (or replaced them with its own), so the folder keeps the
// name the database gives. The rename is then kept waiting in the rename log, to be done when a
// database naming the new name is taken, and true comes back.
bool keptWaitingForDatabase(const QString& from, const QString& to, ReplayHost& host);

// The lines the replay's error message adds for the folders such renames left; "" for none.
QString namesKeptText(const QStringList& folders);

// The replay's message for family folders it renamed between two names no family of this PC's database
// has (the family is gone here) and no delete took; "" for none.
QString unnamedRenamedText(const QStringList& folders);

// A family folder renamed to a name whose folder is here already (a copy made there first): the old
// folder's files go into it, none replacing a file there; true when the old folder was emptied and
// removed. What could not go stays where it was.
bool mergeFamilyFolder(const QString& from, const QString& to);

// The replay's host with its look-ups of the local store watched: the error one raised is kept (and raised
// on), so that the replay stops there as when the record cannot be written, and leaves the step to be done.
class WatchedReplayHost : public ReplayHost {
public:
    explicit WatchedReplayHost(ReplayHost& host)
        : m_host(host)
    {
    }
    void progressShow(int count, const QString& caption) override { m_host.progressShow(count, caption); }
    void progressStep(int done) override { m_host.progressStep(done); }
    void progressHide() override { m_host.progressHide(); }
    void trace(const QString& message) override { m_host.trace(message); }
    void familyFolderRenamed(const QString& from, const QString& to) override { m_host.familyFolderRenamed(from, to); }
    QString familyName(qint32 id) override { return m_host.familyName(id); }
    QString familyIdentity(qint32 id) override { return m_host.familyIdentity(id); }
    qint32 familyIdOfIdentity(const QString& identity) override { return m_host.familyIdOfIdentity(identity); }
    qint32 familyIdNamed(const QString& folderName) override { return m_host.familyIdNamed(folderName); }
    QString presentFamilyFolder(const QString& folderName) override;
    qint32 stopwatch(int command) override { return m_host.stopwatch(command); }
    // The error a look-up met, "" while none did.
    QString failure() const { return m_failure; }

private:
    ReplayHost& m_host;
    QString m_failure;
};

// Keeps a replayed folder rename (full paths) in the rename log.
void noteReplayedRename(ReplayHost& host, const QString& from, const QString& to);

} // namespace qv
