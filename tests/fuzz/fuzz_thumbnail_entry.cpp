// libFuzzer target: an entry of the desktop's thumbnail cache, as any program of the user may
// have written it, read as the largest size the program reads and as the failure entries' size.
#include "platform/thumbnail_entry.h"

#include <QByteArray>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const int largest : { 256, 128 }) {
        const auto entry = parseThumbnailEntry(bytes, largest);
        if (entry && (entry->image.width() > largest || entry->image.height() > largest))
            __builtin_trap();
    }
    return 0;
}
