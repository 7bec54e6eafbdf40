#pragma once

#include "platform/database.h"
#include "platform/variant.h"

#include <QString>
#include <QStringList>

namespace qv {

// The tables of the families database and their columns, as app/schema.sql creates them.
extern const QStringList kFamiliesColumns; // tblFamilies
extern const QStringList kParamsColumns; // _tblParams

// Opens the one connection (gobjDbConn) with one repair attempt (lib_CompactDatabaseCL); when the database stays
// unusable it shows the fatal message and ends the program. A missing file ends it too. An empty file
// (an interrupted first run) is made again from the schema; a database another program holds locked
// ends the program with a message saying so, without any repair.
void OpenDatabase();
// A first start without an installer: when the data folder holds neither a settings file nor a
// database, makes the folder and an empty families database from the program's schema. True when
// it made one. A database missing beside settings is left to GetDatabasePath's fatal message.
bool CreateDatabaseOnFirstStart();
// Closes the connection; closing what is not open does nothing.
void CloseDatabase();
// The open connection; throws AppError when it is closed.
Database& DbConn();

// A column of the parameter row (name matched ignoring case), Null included. Throws AppError
// for a column that does not exist or when the database is closed.
Variant GetDbParam(const QString& name);
// Writes the value, converted to the column's type, when it differs from the stored one (Null
// and Empty count as "", and as 0 in a number column); the change and a LastDbUpdate stamp of the
// present time go in one update, except for columns whose names begin with "LastExport" and for
// DbStamp::Never (a default filled in), which are not stamped.
enum class DbStamp { OnChange, Never };
void SetDbParam(const QString& name, const Variant& value, DbStamp when = DbStamp::OnChange);
// The stored PrivacyText ("" for Null), also kept in gstrPrivacyText.
QString GetPrivacyText();

} // namespace qv
