#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

// A list of texts numbered 1 to Count with searches that find the first item, from the top or
// from the current item on, that contains, equals, starts or ends with (or does not) a text, or
// matches a lib_Like pattern. A successful search moves the current item onto the item found, so
// a caller walking the list sets CurrItemNo to the found number plus 1 before searching again.
// Texts are compared ignoring case unless caseSensitive; with ignoreSpcCRs every CR LF pair and
// every blank is removed from both sides first.
class lib_clsScanArray {
public:
    int Count() const { return m_count; }
    QString CurrItem() const;
    int CurrItemNo() const { return m_currItemNo; }
    void setCurrItemNo(int n) { m_currItemNo = n; }
    // Raise AppError "Invalid Index" outside the array's first number to Count.
    QString item(int index) const;
    void setItem(int index, const QString& text);
    bool Match() const { return m_match; }
    QString MatchItem() const;
    void setMatchItemNo(int n);
    int MatchItemNo() const { return m_matchItemNo; }
    int MatchItemNoPrev() const { return m_matchItemNoPrev; }
    int MatchLocInItem() const { return m_matchLocInItem; }

    bool Add(const QString& text);
    bool Delete(int index);

    int FindContains(const QString& text, bool fromTop = false, bool caseSensitive = false, bool ignoreSpcCRs = false,
        short maxEntries = 0);
    int FindDoesNotContain(const QString& text, bool fromTop = false, bool caseSensitive = false,
        bool ignoreSpcCRs = false, short maxEntries = 0);
    int FindDoesNotEndWith(const QString& text, bool fromTop = false, bool caseSensitive = false,
        bool ignoreSpcCRs = false, short maxEntries = 0);
    int FindDoesNotEqual(const QString& text, bool fromTop = false, bool caseSensitive = false,
        bool ignoreSpcCRs = false, short maxEntries = 0);
    int FindDoesNotStartWith(const QString& text, bool fromTop = false, bool caseSensitive = false,
        bool ignoreSpcCRs = false, short maxEntries = 0);
    int FindEndsWith(const QString& text, bool fromTop = false, bool caseSensitive = false, bool ignoreSpcCRs = false,
        short maxEntries = 0);
    int FindEquals(const QString& text, bool fromTop = false, bool caseSensitive = false, bool ignoreSpcCRs = false,
        short maxEntries = 0);
    int FindLike(const QString& pattern, bool fromTop = false, bool ignoreSpcCRs = false, short maxEntries = 0);
    int FindStartsWith(const QString& text, bool fromTop = false, bool caseSensitive = false, bool ignoreSpcCRs = false,
        short maxEntries = 0);

    // source is numbered as the tokenizer fills it: its element 0 is no item, elements 1 to
    // count are. Without skipBlanks the whole array is kept with its numbering; with it the
    // non-empty elements are appended in order. Returns the new Count.
    int LoadArray(const QStringList& source, int count, bool skipBlanks);

private:
    enum class Test {
        Contains,
        NotContains,
        Equals,
        NotEquals,
        StartsWith,
        NotStartsWith,
        EndsWith,
        NotEndsWith,
        Like
    };
    int find(Test test, const QString& text, bool fromTop, bool caseSensitive, bool ignoreSpcCRs, short maxEntries);
    int upper() const { return m_lower + static_cast<int>(m_items.size()) - 1; }
    const QString& slot(int n) const;

    std::vector<QString> m_items; // slot n is m_items[n - m_lower]
    int m_lower = 1;
    int m_count = 0;
    int m_currItemNo = 1;
    bool m_match = false;
    int m_matchItemNo = 0;
    int m_matchItemNoPrev = 0;
    int m_matchLocInItem = 0;
};

} // namespace qv
