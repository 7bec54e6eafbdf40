// libFuzzer target: the search for a camera's EXIF preview, the frame size and the orientation in
// a file head.
#include "platform/jpeg_exif_preview.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    const qv::JpegExifPreview p = qv::findJpegExifPreview(head);
    if (p.size < 0 || p.offset < 0 || p.offset + p.size > head.size())
        std::abort();
    const int orientation = qv::jpegExifOrientation(head);
    if (orientation < 1 || orientation > 8)
        std::abort();
    return 0;
}
