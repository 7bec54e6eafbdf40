/*
 * Cuts text lines into parts at configurable delimiter characters. lib_GetLineParts3 first loads
 * the option sets into a Table, then walks the line once: each character is looked up, and its
 * kind together with the nesting depth decides whether it joins the current part, ends it or is
 * dropped. lib_GetLinePart runs that scan and picks or rejoins parts, while lib_GetNextToken works
 * on its own with plain searches and shortens the caller's line.
 */
#include "foundation/tokenizer.h"

#include "foundation/conversion.h"
#include "platform/app_error.h"

#include <vector>

namespace qv {

namespace {

const QString kSource = QStringLiteral("Lib09.lib_GetLineParts3");
// Counted in cost units, not entries: a pair character costs 1, a single 2 and the fixed code 0
// entry 4. One quote pair and code 0 take 6, which leaves room for 22 separators.
constexpr int kTableSize = 50;
constexpr long kErrSubscript = 9;

enum Kind { Quote = 1, Bracket, Separator, KeptSeparator, Terminator, KeptTerminator, Boundary, Enclosing };

struct Entry {
    QChar ch;
    Kind kind;
    int pair = -1; // index of the pair's first entry; -1 for single characters
    bool opening = false;
    bool sameChar = false;
};

class Table {
public:
    void addPairs(const QString& chars, Kind kind)
    {
        for (qsizetype i = 0; i < chars.size(); ++i) {
            use(1);
            const bool first = i % 2 == 0;
            Entry e { chars.at(i), kind };
            // Both halves point at the first one's index, which later serves as the pair's slot in
            // the toggle flags.
            e.pair = static_cast<int>(first ? m_entries.size() : m_entries.size() - 1);
            e.opening = first;
            if (first && i + 1 < chars.size() && chars.at(i + 1) == chars.at(i))
                e.sameChar = true;
            if (!first)
                e.sameChar = m_entries[e.pair].sameChar;
            m_entries.push_back(e);
        }
        // Singles cost an even amount, so an odd total can only come from the pair text just
        // added.
        if (m_used % 2 != 0)
            throw AppError(kErrLibGeneral, kSource, QStringLiteral("Uneven pair passed"));
    }
    void addSingles(const QString& chars, Kind kind)
    {
        for (const QChar c : chars)
            addSingle(c, kind, 2);
    }
    void addSingle(QChar c, Kind kind, int cost)
    {
        use(cost);
        m_entries.push_back(Entry { c, kind });
    }
    // The first entry wins, so a character listed in two sets has the kind that was added earlier.
    // For a pair of equal characters the opening entry is the one found each time.
    int find(QChar c) const
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].ch == c)
                return static_cast<int>(i);
        return -1;
    }
    const Entry& at(int i) const { return m_entries[static_cast<size_t>(i)]; }
    size_t size() const { return m_entries.size(); }

private:
    void use(int cost)
    {
        m_used += cost;
        if (m_used > kTableSize)
            throw AppError(kErrSubscript, kSource, QStringLiteral("Subscript out of range"));
    }
    std::vector<Entry> m_entries;
    int m_used = 0;
};

} // namespace

int lib_GetLineParts3(const QString& line, QStringList& lineParts, const LinePartsOptions& o, QList<int>* partLocs)
{
    Table table;
    table.addPairs(o.quotePairs, Quote);
    table.addPairs(o.bracketPairs, Bracket);
    table.addSingles(o.separators, Separator);
    table.addSingles(o.keptSeparators, KeptSeparator);
    table.addSingles(o.terminators, Terminator);
    // Added on every call, so the table is never empty and code 0 acts as a terminator even with
    // no options set.
    table.addSingle(QChar(0), Terminator, 4);
    table.addSingles(o.keptTerminators, KeptTerminator);
    table.addPairs(o.boundaryPairs, Boundary);
    table.addPairs(o.enclosingPairs, Enclosing);

    std::vector<bool> open(table.size(), false); // toggles of the same-character pairs
    QString part;
    bool started = false;
    int partStart = 0;
    int depth = 0;
    int previous = -2; // no character yet
    int count = 0;

    const auto add = [&](QChar c, int pos) {
        part.append(c);
        if (!started) {
            partStart = pos;
            started = true;
        }
    };
    const auto store = [&] {
        ++count;
        // Element 0 is never filled, so a list of 1001 elements holds 1000 parts.
        if (count > lineParts.size() - 1)
            throw AppError(kErrLibGeneral, kSource, QStringLiteral("LineParts array too small"));
        lineParts[count] = o.trimParts ? lib_Trim(part) : part;
        if (partLocs) {
            if (count > partLocs->size() - 1)
                throw AppError(kErrLibGeneral, kSource, QStringLiteral("PartLocs array too small"));
            (*partLocs)[count] = started ? partStart : 0;
        }
        part.clear();
        started = false;
    };
    const auto storeIfStarted = [&] {
        if (started)
            store();
    };
    // Flips the flag of an equal-character pair at each call, so it must be called exactly once
    // per character met.
    const auto isOpening = [&](const Entry& e) {
        if (!e.sameChar)
            return e.opening;
        const auto flag = static_cast<size_t>(e.pair);
        open[flag] = !open[flag];
        return static_cast<bool>(open[flag]);
    };

    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        const int pos = static_cast<int>(i + 1);
        const int index = table.find(c);
        if (index < 0) {
            add(c, pos);
            previous = index;
            continue;
        }
        const Entry& e = table.at(index);
        if (e.kind == Quote || e.kind == Bracket) {
            if (isOpening(e)) {
                // Inside an outer pair, inner pair characters are plain content. With quotes,
                // round brackets and a comma separator, f("x,y"),z gives f("x,y") and z.
                if (!o.nestedLikeOuter && depth > 0) {
                    add(c, pos);
                } else {
                    if (!o.noSplitAtPairs)
                        storeIfStarted();
                    if (e.kind == Bracket)
                        add(c, pos);
                }
                ++depth;
            } else {
                // A closing character without an opening one leaves depth at 0 instead of driving
                // it negative, which would upset the later tests.
                if (depth > 0)
                    --depth;
                if (!o.nestedLikeOuter && depth > 0) {
                    add(c, pos);
                } else {
                    if (e.kind == Bracket)
                        add(c, pos);
                    if (!o.noSplitAtPairs)
                        storeIfStarted();
                }
            }
        } else if (depth > 0) {
            // Must come before the delimiter kinds: within quotes or brackets they are ordinary
            // text, and boundary or enclosing toggles must not flip there.
            add(c, pos);
        } else if (e.kind == Separator || e.kind == KeptSeparator) {
            // Only a direct repeat of the same character is skipped. With a kept, appended
            // semicolon, a;;b gives "a;" and "b".
            if (previous != index) {
                if (e.kind == KeptSeparator && o.appendKeptSeparators) {
                    add(c, pos);
                    store();
                } else {
                    storeIfStarted();
                    if (e.kind == KeptSeparator) {
                        add(c, pos);
                        store();
                    }
                }
            }
        } else if (e.kind == Terminator || e.kind == KeptTerminator) {
            // Repeats are not skipped here: as a kept, appended terminator the semicolon turns
            // a;;b into "a;", ";" and "b". The scan goes on after a terminator.
            if (e.kind == KeptTerminator && o.appendKeptTerminators) {
                add(c, pos);
                store();
            } else {
                storeIfStarted();
                if (e.kind == KeptTerminator) {
                    add(c, pos);
                    store();
                }
            }
        } else if (isOpening(e)) { // boundary or enclosing pair
            storeIfStarted();
            // With round brackets as the enclosing pair, x(ab)y gives x, (ab), y when
            // keepEnclosedRun is set, otherwise x, (, ab, ), y.
            if (e.kind == Enclosing) {
                add(c, pos);
                if (!o.keepEnclosedRun)
                    store();
            }
        } else if (e.kind == Enclosing && o.keepEnclosedRun) {
            add(c, pos);
            store();
        } else {
            storeIfStarted();
            if (e.kind == Enclosing) {
                add(c, pos);
                store();
            }
        }
        previous = index;
    }
    // An unclosed quote or bracket: the rest of the line is the last part.
    if (started || depth > 0)
        store();
    return count;
}

QString lib_GetLinePart(QString line, const QString& delimiter, int index, bool upTo, bool from)
{
    QStringList parts(1001);
    LinePartsOptions o;
    // Each character of delimiter separates by itself, whereas the joining below puts back the
    // whole text.
    o.separators = delimiter;
    o.quotePairs = QStringLiteral("\"\"");
    const int n = lib_GetLineParts3(lib_RemoveQuotes(line), parts, o);
    if (index == 0)
        return {};
    // With 3 parts, -1 becomes 3 and -3 becomes 1; -4 becomes 0 and falls out at the range check.
    if (index < 0)
        index = n + 1 + index;
    if (index > n || index < 1)
        return {};
    if (!upTo && !from)
        return parts[index];
    // upTo wins when both flags are set.
    const int firstPart = upTo ? 1 : index;
    const int lastPart = upTo ? index : n;
    QString joined;
    for (int k = firstPart; k <= lastPart; ++k) {
        if (!joined.isEmpty())
            joined += delimiter;
        joined += parts[k];
    }
    return joined;
}

QString lib_GetNextToken(QString& line, const QString& delimiter, bool quoteAware, bool removeQuotes)
{
    const qsizetype q = quoteAware ? line.indexOf(u'"') : -1;
    qsizetype d = delimiter.isEmpty() ? -1 : line.indexOf(delimiter, 0, Qt::CaseInsensitive);
    // For "a,b",c the comma at 2 lies after the quote at 0, so the search restarts behind the
    // closing quote and finds the comma at 5. Without a closing quote the first delimiter found
    // stands.
    if (q >= 0 && q < d) {
        const qsizetype close = line.indexOf(u'"', q + 1);
        if (close >= 0)
            d = line.indexOf(delimiter, close + 1, Qt::CaseInsensitive);
    }
    QString token;
    if (d >= 0) {
        token = line.left(d);
        line = line.mid(d + delimiter.size());
    } else {
        // The last token empties line, and so does a token followed by a final delimiter; the
        // caller cannot tell the two apart.
        token = line;
        line.clear();
    }
    return removeQuotes ? lib_RemoveQuotes(token) : token;
}

} // namespace qv
