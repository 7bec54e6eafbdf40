/*
 * Keeps a numbered list of texts together with a current item and the last match. The list is
 * filled by LoadArray or Add; the Find routines all run through find, which records the match and
 * moves the current item, where a later search can start. Item numbers count from m_lower, which
 * is 0 or 1 depending on how the list was filled, and m_count is the highest number in use, so
 * storage may reach beyond it. Delete keeps the remembered numbers in step with the items.
 */
#include "foundation/scan_array.h"

#include "foundation/like_pattern.h"
#include "platform/app_error.h"

#include <algorithm>

namespace qv {

namespace {

constexpr long kErrSubscript = 9;

QString normalised(const QString& text, bool ignoreSpcCRs)
{
    if (!ignoreSpcCRs)
        return text;
    // Only CR LF pairs and blanks go; a lone CR or LF stays and takes part in the comparison.
    QString t = text;
    t.remove(QStringLiteral("\r\n"));
    t.remove(QLatin1Char(' '));
    return t;
}

[[noreturn]] void invalidIndex(long number, const char* source)
{
    throw AppError(number, QString::fromLatin1(source), QStringLiteral("Invalid Index"));
}

} // namespace

const QString& lib_clsScanArray::slot(int n) const
{
    // Checked against the storage, not m_count: item and setItem apply the narrower limit
    // themselves and raise another error number.
    if (m_items.empty() || n < m_lower || n > upper())
        throw AppError(kErrSubscript, QStringLiteral("lib_clsScanArray"), QStringLiteral("Subscript out of range"));
    return m_items[static_cast<size_t>(n - m_lower)];
}

QString lib_clsScanArray::CurrItem() const
{
    // 0 stands for no current item, even in a list whose numbering starts at 0.
    return m_currItemNo == 0 ? QString() : slot(m_currItemNo);
}

QString lib_clsScanArray::MatchItem() const
{
    return m_matchItemNo == 0 ? QString() : slot(m_matchItemNo);
}

QString lib_clsScanArray::item(int index) const
{
    if (m_items.empty() || index < m_lower || index > m_count)
        invalidIndex(kErrLibGeneral, "clsScanArray:Item_Get()");
    return slot(index);
}

void lib_clsScanArray::setItem(int index, const QString& text)
{
    // An existing item can be replaced but the list cannot grow here; Add does that.
    if (m_items.empty() || index < m_lower || index > m_count)
        invalidIndex(kErrLibGeneral, "clsScanArray:Item_Let()");
    m_items[static_cast<size_t>(index - m_lower)] = text;
}

void lib_clsScanArray::setMatchItemNo(int n)
{
    // The number is not checked here; one out of range raises the subscript error when MatchItem
    // reads it.
    m_matchItemNoPrev = m_matchItemNo;
    m_matchItemNo = n;
    m_match = true;
    m_matchLocInItem = 0;
}

bool lib_clsScanArray::Add(const QString& text)
{
    // An empty list starts afresh with numbering from 1, whatever m_lower was before.
    if (m_count == 0) {
        m_items.assign(1, QString());
        m_lower = 1;
        m_count = 1;
    } else {
        ++m_count;
        // A slot left over from Delete is used again before the storage grows. With m_lower 0 and
        // m_count going from 3 to 4, five slots are needed.
        if (m_count > upper())
            m_items.resize(static_cast<size_t>(m_count - m_lower + 1));
    }
    m_items[static_cast<size_t>(m_count - m_lower)] = text;
    return true;
}

bool lib_clsScanArray::Delete(int index)
{
    if (m_items.empty() || index < m_lower || index > m_count)
        invalidIndex(kErrListDelete, "clsScanArray_ItemDel");
    // The last slot keeps its old text but falls outside m_count.
    for (int k = index; k < m_count; ++k)
        m_items[static_cast<size_t>(k - m_lower)] = m_items[static_cast<size_t>(k + 1 - m_lower)];
    auto shift = [index](int& n) {
        if (n == index)
            n = 0;
        else if (n > index)
            --n;
    };
    // Must come before the shift, which sets the matching number to 0 and would hide the deletion.
    if (m_matchItemNo == index)
        m_match = false;
    // After deleting item 2, a remembered 3 becomes 2, a remembered 2 becomes 0 and a 1 stays.
    shift(m_matchItemNo);
    shift(m_matchItemNoPrev);
    shift(m_currItemNo);
    --m_count;
    return true;
}

int lib_clsScanArray::LoadArray(const QStringList& source, int count, bool skipBlanks)
{
    m_count = 0;
    m_lower = 1;
    m_items.assign(static_cast<size_t>(std::max(count, 0)), QString());
    // Blanks are kept by copying source whole, with element 0 as item 0. count is then the highest
    // number, not the number of elements, so at least count + 1 slots must exist.
    if (!skipBlanks) {
        m_lower = 0;
        m_items.assign(source.begin(), source.end());
        if (static_cast<int>(m_items.size()) < count + 1)
            m_items.resize(static_cast<size_t>(count + 1));
        m_count = count;
        return m_count;
    }
    // Element 0 of source is passed over here and the rest closes up: with count 3, elements 1 to
    // 3 of "a", "", "b" become items 1 and 2, and the result is 2.
    for (int k = 1; k <= count && k < source.size(); ++k) {
        if (source[k].isEmpty())
            continue;
        ++m_count;
        m_items[static_cast<size_t>(m_count - 1)] = source[k];
    }
    return m_count;
}

int lib_clsScanArray::find(
    Test test, const QString& text, bool fromTop, bool caseSensitive, bool ignoreSpcCRs, short maxEntries)
{
    // The old match is cleared before the search, so a miss leaves no match, while the current
    // item stays where it was.
    m_matchItemNoPrev = m_matchItemNo;
    m_match = false;
    m_matchItemNo = 0;
    m_matchLocInItem = 0;
    const QString wanted = normalised(text, ignoreSpcCRs);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Without fromTop the search includes the current item, so repeating it unchanged finds the
    // same item again. A current number of 0 is out of range when m_lower is 1 and raises the
    // subscript error.
    const int first = fromTop ? 1 : m_currItemNo;
    // maxEntries limits the items examined, not the matches: from item 5 with 3 entries the last
    // is 7. 0 means no limit.
    const int last = maxEntries == 0 ? m_count : std::min(first + maxEntries - 1, m_count);
    const qsizetype n = wanted.size();
    for (int i = first; i <= last; ++i) {
        const QString& stored = slot(i);
        const QString it = normalised(stored, ignoreSpcCRs);
        int loc = 1;
        bool pass = false;
        switch (test) {
        case Test::Contains:
        case Test::NotContains: {
            const qsizetype at = it.indexOf(wanted, 0, cs);
            pass = (at >= 0) == (test == Test::Contains);
            // Positions count from 1, in the text left after normalising; an absent text has no
            // place, hence 0.
            loc = test == Test::Contains ? static_cast<int>(at) + 1 : 0;
            break;
        }
        case Test::Equals:
        case Test::NotEquals:
            pass = (it.compare(wanted, cs) == 0) == (test == Test::Equals);
            break;
        case Test::StartsWith:
        case Test::NotStartsWith:
            // An item shorter than the wanted text is compared whole and so differs. An empty
            // wanted text matches every item.
            pass = (it.left(n).compare(wanted, cs) == 0) == (test == Test::StartsWith);
            break;
        case Test::EndsWith:
        case Test::NotEndsWith:
            pass = (it.right(n).compare(wanted, cs) == 0) == (test == Test::EndsWith);
            // For "report.txt" and ".txt" this is 10 - 4 + 1 = 7, the place of the point.
            loc = static_cast<int>(stored.size() - n + 1);
            break;
        case Test::Like:
            // Like ignores caseSensitive, which is why FindLike takes no such argument.
            pass = lib_Like(it, wanted, Qt::CaseInsensitive);
            break;
        }
        if (pass) {
            m_match = true;
            m_matchItemNo = i;
            m_matchLocInItem = loc;
            m_currItemNo = i;
            return i;
        }
    }
    return 0;
}

// The Find routines differ only in the test they pass on; each returns the item number found, or
// 0.
int lib_clsScanArray::FindContains(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::Contains, t, top, cs, ign, max);
}
int lib_clsScanArray::FindDoesNotContain(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::NotContains, t, top, cs, ign, max);
}
int lib_clsScanArray::FindDoesNotEndWith(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::NotEndsWith, t, top, cs, ign, max);
}
int lib_clsScanArray::FindDoesNotEqual(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::NotEquals, t, top, cs, ign, max);
}
int lib_clsScanArray::FindDoesNotStartWith(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::NotStartsWith, t, top, cs, ign, max);
}
int lib_clsScanArray::FindEndsWith(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::EndsWith, t, top, cs, ign, max);
}
int lib_clsScanArray::FindEquals(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::Equals, t, top, cs, ign, max);
}
int lib_clsScanArray::FindLike(const QString& p, bool top, bool ign, short max)
{
    return find(Test::Like, p, top, false, ign, max);
}
int lib_clsScanArray::FindStartsWith(const QString& t, bool top, bool cs, bool ign, short max)
{
    return find(Test::StartsWith, t, top, cs, ign, max);
}

} // namespace qv
