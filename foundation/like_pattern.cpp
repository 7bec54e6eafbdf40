#include "foundation/like_pattern.h"

namespace qv {

namespace {

QChar fold(QChar c, Qt::CaseSensitivity cs)
{
    return cs == Qt::CaseInsensitive ? c.toCaseFolded() : c;
}

// Matches c against the list that starts after "[" at pattern[i]; sets *end past the "]".
// False with *end = -1 when the list has no closing "]".
bool matchList(const QString& pattern, qsizetype i, QChar c, Qt::CaseSensitivity cs, qsizetype* end)
{
    bool negate = false;
    if (i < pattern.size() && pattern[i] == '!') {
        negate = true;
        ++i;
    }
    const qsizetype close = pattern.indexOf(']', i);
    if (close < 0) {
        *end = -1;
        return false;
    }
    bool found = false;
    const QChar fc = fold(c, cs);
    for (qsizetype k = i; k < close; ++k) {
        if (k + 2 < close && pattern[k + 1] == '-') {
            const QChar lo = fold(pattern[k], cs), hi = fold(pattern[k + 2], cs);
            if (fc >= lo && fc <= hi)
                found = true;
            k += 2;
        } else if (fold(pattern[k], cs) == fc) {
            found = true;
        }
    }
    *end = close + 1;
    return found != negate;
}

// Matches one pattern element at p against text[t]; sets *next to the element's end.
bool matchOne(const QString& pattern, qsizetype p, QChar c, Qt::CaseSensitivity cs, qsizetype* next)
{
    const QChar pc = pattern[p];
    if (pc == '?') {
        *next = p + 1;
        return true;
    }
    if (pc == '#') {
        *next = p + 1;
        return c >= '0' && c <= '9';
    }
    if (pc == '[') {
        qsizetype end;
        const bool ok = matchList(pattern, p + 1, c, cs, &end);
        if (end >= 0) {
            *next = end;
            return ok;
        }
    }
    *next = p + 1;
    return fold(pc, cs) == fold(c, cs);
}

} // namespace

bool lib_Like(const QString& text, const QString& pattern, Qt::CaseSensitivity cs)
{
    // Greedy with one backtrack point: the last "*" seen and where its run ended.
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        qsizetype next;
        if (p < pattern.size() && matchOne(pattern, p, text[t], cs, &next)) {
            p = next;
            ++t;
            continue;
        }
        if (starP < 0)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace qv
