/*
 * Holds families as an ordered list of owned records, found by position or by key, and turns
 * family data into text and back. Both adding and the look-ups by key rest on one linear search.
 * The list reports misuse by raising AppError, while the CSV export returns quietly when its
 * folder or file cannot be used.
 */
#include "storage/families/family.h"

#include "platform/app_error.h"
#include "storage/families/database.h"
#include "storage/settings.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

namespace qv {

namespace {

const QString kSource = QStringLiteral("colFamilies");

// Null and Empty stay apart in the output: Null is written as #NULL#, Empty as nothing between the
// commas.
QString csvItem(const Variant& v)
{
    switch (v.kind()) {
    case Variant::Kind::Null:
        return QStringLiteral("#NULL#");
    case Variant::Kind::Empty:
        return {};
    case Variant::Kind::Text:
        return QLatin1Char('"') + v.text() + QLatin1Char('"');
    case Variant::Kind::Bool:
        return v.isTrue() ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#");
    case Variant::Kind::Date:
        return QLatin1Char('#') + v.displayText() + QLatin1Char('#');
    default:
        return v.displayText();
    }
}

} // namespace

clsFamily& colFamilies::Add(int32_t familyID, const QString& sKey)
{
    // Checked before anything is stored, so a refused key leaves the list unchanged. An empty key
    // is not checked, so several records may go without one.
    if (!sKey.isEmpty() && indexOfKey(sKey) >= 0)
        throw AppError(kErrDuplicateKey, kSource,
            QStringLiteral("This key is already associated with an element of this collection"));
    auto family = std::make_unique<clsFamily>();
    family->FamilyID = familyID;
    // The vector holds pointers, so when it grows only they move, and the reference returned stays
    // good until the record is removed.
    m_items.emplace_back(sKey, std::move(family));
    return *m_items.back().second;
}

int colFamilies::indexOfKey(const QString& key) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].first.isEmpty() && m_items[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

clsFamily& colFamilies::item(int position)
{
    if (position < 1 || position > Count())
        throw AppError(kErrSubscript, kSource, QStringLiteral("Subscript out of range"));
    return *m_items[static_cast<size_t>(position - 1)].second;
}

clsFamily& colFamilies::item(const QString& key)
{
    const int i = indexOfKey(key);
    if (i < 0)
        throw AppError(kErrInvalidArgument, kSource, QStringLiteral("Invalid procedure call or argument"));
    return *m_items[static_cast<size_t>(i)].second;
}

void colFamilies::Remove(int position)
{
    if (position < 1 || position > Count())
        throw AppError(kErrSubscript, kSource, QStringLiteral("Subscript out of range"));
    // Later records move down one position: after Remove(2) the former third record is item(2).
    m_items.erase(m_items.begin() + (position - 1));
}

void colFamilies::Remove(const QString& key)
{
    const int i = indexOfKey(key);
    if (i < 0)
        throw AppError(kErrInvalidArgument, kSource, QStringLiteral("Invalid procedure call or argument"));
    m_items.erase(m_items.begin() + i);
}

// Only Null drops the blank. An Empty last name still gets it, which is why databaseFamilies
// passes Null for both.
QString FormatFamilyName(const QString& firstName, const Variant& lastName)
{
    if (lastName.isNull())
        return firstName;
    return firstName + QLatin1Char(' ') + lastName.displayText();
}

void WriteFamilyIDsCsv()
{
    const QString srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    // Without a source folder the list would land in whatever the working folder is.
    if (srcDir.isEmpty() || !QDir(srcDir).exists())
        return;
    // The old list is replaced only at commit, so an exception from the query below leaves it in
    // place.
    QSaveFile file(QDir(srcDir).filePath(QStringLiteral("_FamilyIDs.csv")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    Statement st = DbConn().prepare(
        QStringLiteral("SELECT FamilyID, FirstName, LastName, Parent, \"Current\" FROM tblFamilies"));
    while (st.next()) {
        const QString line = csvItem(st.value(0)) + QLatin1Char(',') + csvItem(st.value(1)) + QLatin1Char(',')
            + csvItem(st.value(2)) + QLatin1Char(',') + csvItem(st.value(3)) + QLatin1Char(',')
            + csvItem(Variant(st.value(4).isTrue() ? QStringLiteral("Current") : QStringLiteral("Not Current")))
            + QStringLiteral("\r\n");
        file.write(line.toUtf8());
    }
    file.commit();
}

// The tag must end the name once the extension is cut off. "Beach (#12#P#7#).jpg" captures
// "12#P#7#", which splits into 12, P and 7 and gives 12 and 7. Without a tag the capture is empty,
// and so is the list.
QList<qint32> allocationTagIds(const QString& name)
{
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)\\z"));
    const qsizetype dot = name.lastIndexOf(u'.');
    const QRegularExpressionMatch m = tag.match(dot >= 0 ? name.left(dot) : name);
    QList<qint32> ids;
    const QStringList parts = m.captured(1).split(u'#', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const qint32 id = part.toInt(&ok);
        // toInt fails for the letter P and for a number above 2147483647, so both are dropped. A
        // repeated ID keeps its first place.
        if (ok && !ids.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace qv
