#pragma once

#include "platform/variant.h"

#include <QString>
#include <vector>

namespace qv {

// A families database copy from another PC, read without trusting it: the file is read whole
// into memory (regular files of at most kMaxIncomingDatabaseBytes only) and checked before any
// row is read: SQLite's quick check, only the real tables tblFamilies and _tblParams (and the
// AUTOINCREMENT bookkeeping), exactly our columns (the family identity column may be missing in a
// copy from an older build: its rows get their legacy identities) and no hidden or generated ones, exactly one
// parameter row. Every value is checked against its column's type and length. Nothing of the
// file's own schema (constraints, indexes, declared types) goes further than these rows.
// The form of the families database this build writes, kept in the parameter row's DBversion of
// every copy it exports: 1 the form of the builds before family identities, 2 with them. A copy of a
// later form is refused with the difference named, before any of it is read.
inline constexpr int kDatabaseForm = 2;
inline constexpr qint64 kMaxIncomingDatabaseBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxIncomingTextBytes = 64 * 1024;

struct IncomingDatabase {
    std::vector<std::vector<Variant>> families; // columns in the order of kFamiliesColumns
    std::vector<QString> identities; // each family's identity (family_identity.h), in the same order
    std::vector<Variant> params; // in the order of kParamsColumns
    qint64 familySequence = 0; // the last FamilyID handed out, 0 when unknown
    bool olderForm = false; // made by a build before family identities (form 1)
};

// "" when the copy may be used (and *out holds its rows), else why not.
QString readIncomingDatabase(const QString& path, IncomingDatabase* out);

// A new database file at target (which must not exist), made from the program's schema and
// holding these rows, flushed to the disk. "" when it is there, else why not.
QString writeFreshDatabase(const IncomingDatabase& rows, const QString& target);

// A new database file at target (which must not exist) as a first installation has it: the
// program's schema with its parameter row and no family, flushed to the disk. "" or why not.
QString writeSchemaDatabase(const QString& target);

// A parameter of the rows by column name (case ignored); Empty when there is no such column.
Variant incomingParam(const IncomingDatabase& rows, const QString& column, bool* found = nullptr);

} // namespace qv
