#pragma once

#include "platform/variant.h"

#include <QString>

namespace qv {

// The database's exchange through the transfer folder's "Database" subfolder. Each closes the
// program's connection around its file work and reopens it on every way out. User-interface
// thread only; no other database access may run meanwhile.

// Copies the database into the transfer folder when it changed since its last export; asks first
// when another PC's copy waits there, naming the families of that copy that would go or change.
// This PC's database is stamped as exported only once its copy is in place; what an export of this
// PC cut short left in the transfer folder is cleared first. The copy goes in under a name of its own and then takes
// the transfer copy's name in a step that finds any copy there (another PC may export at the same moment): this PC's
// own earlier copy is replaced, another PC's only after the question. True when the copy is there.
bool ExportDatabase();
// Replaces the local database with another PC's waiting copy, asking first when the local one
// changed since its last export, or when a family with photos filed here would go or its ID name
// another child; the question names the families that go or change. The incoming file is read without trusting it (see
// readIncomingDatabase), its rows go into a fresh database made from our schema, and that takes
// the local database's name in one rename, the old one going to the Trash: there is always a
// database file. A rejected file changes nothing and the user is told why.
bool ImportDatabase();
// What the closing message of the last import that replaced the database adds: the family folders
// no family names any more ("" when there are none).
QString importedDatabaseNote();
// Once the closing box with that note was shown: the next start need not tell it.
void importedDatabaseNoteShown();
// At a start-up: when the database holds other families than this PC last held (one copied here by
// hand with the programs closed, or an import cut short after it replaced the database), the family
// folders follow it as an import's do, and a box says what was done and what is left to the user.
void FollowReplacedDatabase();
// The same, when it waits for the target folder and that is back.
void FollowWaitingReplacedDatabase();

// The passes of an export and of an import, so a trial can stop the program at each; the
// program's own does nothing.
class DatabaseExportSteps {
public:
    enum Step { Copied, Stamped, Placed, Taken, Written, Replaced };
    virtual ~DatabaseExportSteps() = default;
    virtual void reached(Step step) { (void)step; }
    static DatabaseExportSteps& real();
};

// A column of the transfer copy's parameter row; Empty when there is no transfer copy.
// Throws AppError when the copy cannot be read or is refused.
Variant GetExportedDbParam(const QString& column);

// The transfer copy's path ("" without a transfer folder setting).
QString exportedDatabasePath();

} // namespace qv
