#pragma once

#include "platform/variant.h"

#include <QString>

namespace qv {

// The database's exchange through the transfer folder's "Database" subfolder. Each closes the
// program's connection around its file work and reopens it on every way out. User-interface
// thread only; no other database access may run meanwhile.

// Copies the database into the transfer folder when it changed since its last export; asks first
// when another PC's copy waits there. The copy goes in under a name of its own and then takes the
// transfer copy's name in a step that finds any copy there (another PC may export at the same
// moment): this PC's own earlier copy is replaced, another PC's only after the question. True
// when the copy is there.
bool ExportDatabase();
// Replaces the local database with another PC's waiting copy, asking first when the local one
// changed since its last export. The incoming file is read without trusting it (see
// readIncomingDatabase), its rows go into a fresh database made from our schema, and that takes
// the local database's name in one rename, the old one going to the Trash: there is always a
// database file. A rejected file changes nothing and the user is told why.
bool ImportDatabase();
// A column of the transfer copy's parameter row; Empty when there is no transfer copy.
// Throws AppError when the copy cannot be read or is refused.
Variant GetExportedDbParam(const QString& column);

// The transfer copy's path ("" without a transfer folder setting).
QString exportedDatabasePath();

} // namespace qv
