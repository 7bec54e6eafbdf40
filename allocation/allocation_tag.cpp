/*
 * Reads family IDs and the privacy mark back out of a photo's file name. The stem is cut from the
 * path, a tag is matched at its end, and the tag's parts become values in order.
 */
#include "allocation/allocation_tag.h"

#include "allocation/family_list.h"

#include <QRegularExpression>

namespace qv {

std::vector<int32_t> AllocationTagValues(const QString& path)
{
    // The stem "x (#12#P#)" captures "12#P#", which gives 12 and -999.
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)\\z"));
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before nameStart belongs to a folder, so the name then has no extension to cut.
    const qsizetype stemEnd = dot >= nameStart ? dot : path.size();
    const QRegularExpressionMatch m = tag.match(path.mid(nameStart, stemEnd - nameStart));
    std::vector<int32_t> values;
    if (!m.hasMatch())
        return values;
    const QStringList parts = m.captured(1).split(QLatin1Char('#'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0) {
            values.push_back(kPrivacyEntryValue);
            continue;
        }
        bool ok = false;
        const int32_t id = part.toInt(&ok);
        if (ok)
            values.push_back(id);
    }
    return values;
}

} // namespace qv
