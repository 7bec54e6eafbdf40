// libFuzzer target: the EXIF parse of a file head, then the lookups and the date conversion.
#include "imaging/exif_reader.h"
#include "platform/app_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One reader for every input, as the main window keeps one for all photos.
    static qv::clsEXIFreader reader;
    try {
        reader.LoadBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const qv::AppError&) {
    }
    const int32_t fromInput = size >= 2 ? int32_t(data[size - 2]) << 8 | data[size - 1] : 1;
    for (int32_t tag : {0, 36867, 34665, 306, 271, 37500, 1, fromInput}) {
        const qv::Variant v = reader.Tag(tag);
        qv::OleDate d;
        qv::clsEXIFreader::ReturnDateType(v.displayText(), &d);
    }
    reader.MakerNoteTag(1);
    return 0;
}
