#pragma once

#include "storage/batch_replay.h"

#include <QString>

namespace qv {

// A "CS" target argument with its family folder under its present name, when this PC renamed that
// folder (the named folder is gone and the present one is here); else the argument as it came.
QString presentTargetArgument(const QString& tgtDir, const QString& argument, ReplayHost& host);

// An "NTD" whose new name names no family of this PC's database while its old name still names one:
// the rename was lost when a database replaced another, and the folder keeps the name the database gives.
bool renameContradictsDatabase(const QString& from, const QString& to, ReplayHost& host);

// The lines the replay's error message adds for the folders such renames left; "" for none.
QString namesKeptText(const QStringList& folders);

// Keeps a replayed folder rename (full paths) in the rename log.
void noteReplayedRename(ReplayHost& host, const QString& from, const QString& to);

} // namespace qv
