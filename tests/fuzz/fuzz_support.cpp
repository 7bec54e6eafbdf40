#include "fuzz_support.h"

#include <QApplication>
#include <QByteArray>

namespace qv::fuzz {

void startApplication(const char* name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qv.*=false");
    static int argc = 1;
    static char* argv[] = { const_cast<char*>(name), nullptr };
    static QApplication app(argc, argv);
}

} // namespace qv::fuzz

// Durability is not what these targets check, and a flush per input on a busy disk turns thousands
// of runs a second into a few.
extern "C" int fsync(int)
{
    return 0;
}
extern "C" int fdatasync(int)
{
    return 0;
}
