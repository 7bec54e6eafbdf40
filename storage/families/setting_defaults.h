#pragma once

namespace qv {

// Writes the default of every setting that is missing (into the settings file only, never the
// administrator file) and of a session end that is empty (into the parameter row), in the
// Options window's order. The database must be open.
void WriteMissingSettingDefaults();

} // namespace qv
