/*
 * Decides which names and dates the Families window accepts and how its texts look, without
 * touching a widget. nameFaultOf tests the characters of both names first, then builds the folder
 * name from the trimmed names and checks that as a whole. The entry texts made by familyListText
 * are taken apart again by familyCountsText and copyListText, which rely on its leading "(" and
 * its " - " separator. The date functions form a pair: what familyDateText writes,
 * readFamilyDateText can read.
 */
#include "admin/family_rules.h"

#include "foundation/conversion.h"
#include "storage/families/family.h"

#include <QDateTime>

namespace qv {

namespace {

// NAME_MAX of the usual Linux file systems, in bytes of the UTF-8 name.
constexpr int kMaxFolderNameBytes = 255;
// Room kept for " (ex yymmdd)", so a family can always be moved aside under a longer name.
constexpr int kRetiredSuffixBytes = 12;

QString characterFault(const QString& text, bool typed)
{
    if (typed) {
        const char32_t c = firstInvalidNameCharacter(text);
        return c ? invalidNameCharacterText(c) : QString();
    }
    // Looking at single UTF-16 units is enough here, as the halves of a surrogate pair never fall
    // in these ranges.
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c.unicode() < 32 || c.unicode() == 127)
            return invalidNameCharacterText(c.unicode());
    }
    return {};
}

QString nameFaultOf(const QString& firstName, const QString& lastName, bool firstTyped, bool lastTyped)
{
    const QString first = lib_Trim(firstName);
    if (first.isEmpty())
        return QStringLiteral("Must have a First Name");
    QString fault = characterFault(firstName, firstTyped);
    if (fault.isEmpty())
        fault = characterFault(lastName, lastTyped);
    if (!fault.isEmpty())
        return fault;
    // A last name that trims to nothing is passed on as Null, the same as having none.
    const QString last = lib_Trim(lastName);
    const QString folder = FormatFamilyName(first, last.isEmpty() ? Variant::null() : Variant(last));
    if (folder == QLatin1String(".") || folder == QLatin1String(".."))
        return QStringLiteral("'") + folder
            + QStringLiteral("' cannot be used as a name (as names are used to create file dir)");
    // Measured in UTF-8 bytes, not characters: 255 less 12 leaves 243, and a letter such as "é"
    // takes two of them.
    if (folder.toUtf8().size() > kMaxFolderNameBytes - kRetiredSuffixBytes)
        return QStringLiteral("The name is too long (as names are used to create file dir)");
    return {};
}

} // namespace

const QString& NameCharacters()
{
    static const QString chars
        = QString::fromUtf8("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-=!£$%^&()_+[]#{}~;'@,.`¬ ");
    return chars;
}

// The range test has to come before the cast to 16 bits, which would cut U+E0041, which is no
// letter, down to "A" and accept it.
bool isNameCharacter(char32_t c)
{
    // Folder names hold any letter, and a child's name keeps its own: "Zoé", "Müller".
    if (c < 0x10000 && NameCharacters().contains(QChar(char16_t(c)), Qt::CaseSensitive))
        return true;
    return QChar::isLetter(c) || QChar::isMark(c);
}

char32_t firstInvalidNameCharacter(const QString& text)
{
    // Going through whole code points tests a letter beyond 16 bits as one character and not as
    // two surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (!isNameCharacter(c))
            return c;
    }
    return 0;
}

QString invalidNameCharacterText(char32_t c)
{
    return QStringLiteral("'") + QString::fromUcs4(&c, 1)
        + QStringLiteral("' is not a valid character (as names are used to create file dir)");
}

bool isSingleFolderName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    }
    return name.toUtf8().size() <= kMaxFolderNameBytes;
}

QString nameFault(const QString& firstName, const QString& lastName)
{
    return nameFaultOf(firstName, lastName, true, true);
}

// Each name is judged for itself, so changing the first name does not put an untouched last name
// under the stricter check.
QString nameFault(
    const QString& firstName, const QString& lastName, const QString& storedFirstName, const QString& storedLastName)
{
    return nameFaultOf(firstName, lastName, lib_Trim(firstName) != lib_Trim(storedFirstName),
        lib_Trim(lastName) != lib_Trim(storedLastName));
}

QString retiredLastName(const Variant& lastName, const Variant& endDate)
{
    const QString date
        = endDate.isDate() ? dateTimeFromOle(endDate.toDouble()).toString(QStringLiteral("yyMMdd")) : QString();
    const QString bracket = QStringLiteral("(ex ") + date + QLatin1Char(')');
    if (lastName.isNull() || lastName.displayText().isEmpty())
        return bracket;
    return lastName.displayText() + QLatin1Char(' ') + bracket;
}

QString familyListText(const FamilyRecord& family, bool showParent)
{
    const QString name = FormatFamilyName(family.FirstName, family.LastName);
    // Families beginning with "(" get no parent in front, so their entry still begins with "(" and
    // the count and the copied list leave it out.
    if (showParent && !family.FirstName.startsWith(QLatin1Char('(')))
        return family.Parent.displayText() + QStringLiteral(" - ") + name;
    return name;
}

QString familyCountsText(const QStringList& entryTexts)
{
    int families = 0;
    int children = 0;
    for (const QString& text : entryTexts) {
        if (text.startsWith(QLatin1Char('(')))
            continue;
        ++families;
        // One child, and one more for each joining word: "Tom & Sam and Eve Hill" counts 1 + 1 + 1
        // = 3.
        children += 1 + lib_CountOccurrences(text, QStringLiteral(" & "), kCompareText)
            + lib_CountOccurrences(text, QStringLiteral(" and "), kCompareText);
    }
    if (families == 0)
        return {};
    return QString::number(families) + QStringLiteral(" families, ") + QString::number(children)
        + QStringLiteral(" children");
}

QString copyListText(const QStringList& entryTexts, bool showParent)
{
    QString out;
    for (const QString& text : entryTexts) {
        if (text.startsWith(QLatin1Char('(')))
            continue;
        // Splits at the first " - ", so "Jo - Ann Hill" becomes "Jo", a tab and "Ann Hill". With
        // an empty parent the separator stands at 0 and the line begins with the tab.
        const int sep = showParent ? text.indexOf(QStringLiteral(" - ")) : -1;
        if (sep >= 0)
            out += text.left(sep) + QLatin1Char('\t') + text.mid(sep + 3);
        else
            out += text;
        out += QStringLiteral("\r\n");
    }
    return out;
}

QString familyDateText(const Variant& date)
{
    if (!date.isDate())
        return {};
    const QDateTime dt = dateTimeFromOle(date.toDouble());
    // A time of exactly midnight counts as no time.
    return dt.toString(
        dt.time().msecsSinceStartOfDay() == 0 ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

std::optional<OleDate> readFamilyDateText(const QString& text)
{
    // simplified also reduces the blanks between date and time to the single one the formats
    // expect.
    const QString t = text.trimmed().simplified();
    for (const char* format :
        { "dd/MM/yyyy", "d/M/yyyy", "dd/MM/yyyy HH:mm:ss", "d/M/yyyy H:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy H:mm" }) {
        // The formats are tried in turn and the first match wins: "5/3/2024" fails "dd/MM/yyyy"
        // and is then read by "d/M/yyyy" as 5 March.
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        // OLE dates begin with the year 100, so an earlier year is refused like any other bad
        // text.
        if (dt.isValid() && dt.date().year() >= 100)
            return oleFromDateTime(dt);
    }
    return std::nullopt;
}

FamiliesControls familiesControls(bool editing)
{
    return { !editing, !editing, !editing, editing ? QStringLiteral("&Cancel") : QStringLiteral("&Close") };
}

} // namespace qv
