/*
 * Compares two files by size first and then block by block, so files of different length are told
 * apart without reading their content.
 */
#include "storage/file_compare.h"

#include "platform/regular_file.h"

#include <QByteArray>
#include <QFile>

namespace qv {

bool sameContent(const QString& a, const QString& b)
{
    QFile fa, fb;
    if (openRegularFile(a, fa) != ReadResult::Ok || openRegularFile(b, fb) != ReadResult::Ok || fa.size() != fb.size())
        return false;
    constexpr qint64 kBlock = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(kBlock);
        // An empty block before the end means that reading failed, which must not pass for
        // equality.
        if (x.isEmpty() || x != fb.read(kBlock))
            return false;
    }
    return true;
}

} // namespace qv
