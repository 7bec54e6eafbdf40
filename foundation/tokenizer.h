#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

// The delimiter sets of one lib_GetLineParts3 call. Pair texts list their characters two by two, the
// opening one first; a pair of two equal characters (the double quote) toggles. The defaults are the
// flags every caller of the program passes.
struct LinePartsOptions {
    QString separators; // end a part and are dropped; a direct repeat counts once
    QString keptSeparators; // end a part and become a part of their own (or are appended)
    bool appendKeptSeparators = true;
    QString terminators; // end a part and are dropped; code 0 always terminates
    QString keptTerminators; // end a part and become a part of their own (or are appended)
    bool appendKeptTerminators = true;
    QString boundaryPairs; // both characters end the part and are dropped
    QString enclosingPairs; // the opening character starts a part, the closing one ends it
    bool keepEnclosedRun = true; // an enclosed run, with its pair characters, is one part
    QString quotePairs; // nest; the quote characters are dropped
    QString bracketPairs; // nest; the bracket characters stay in the part
    bool noSplitAtPairs = true; // quote and bracket characters do not end a part
    bool nestedLikeOuter = false;
    bool trimParts = true;
};

// Splits a line into parts. Parts go to lineParts[1..count]; lineParts.size() - 1 is the capacity and
// entries above the count keep their contents. When partLocs is given, partLocs[k] receives the 1-based
// position in the line of part k's first character. Returns the count.
// Raises AppError kErrLibGeneral ("Uneven pair passed", "LineParts array too small", "PartLocs array too
// small"; parts stored before stay), or error 9 when the delimiter sets exceed the character table.
int lib_GetLineParts3(
    const QString& line, QStringList& lineParts, const LinePartsOptions& options, QList<int>* partLocs = nullptr);

// One part of a delimited line (index from 1, negative from the end), or with upTo the parts 1..index,
// with from the parts index..n, joined by the delimiter. "" when the index is out of range.
QString lib_GetLinePart(QString line, const QString& delimiter, int index, bool upTo = false, bool from = false);

// Takes the next token off the front of line (the delimiter found ignoring case; with quoteAware a
// delimiter inside the first double-quoted run does not count) and leaves the rest in line.
QString lib_GetNextToken(QString& line, const QString& delimiter, bool quoteAware, bool removeQuotes);

} // namespace qv
