#pragma once

// What the fuzz targets over whole subsystems share.
namespace qv::fuzz {

// An offscreen application with the program's logging off: the file layer shows an hourglass,
// and a trace line per input would drown the fuzzer's own output.
void startApplication(const char* name);

} // namespace qv::fuzz
