#pragma once

#include "storage/batch/file.h"
#include "storage/batch/identity.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

// One block of a batch file as read.
struct ReplayBlock {
    qsizetype start = 0; // its identity line, else its code line
    qsizetype codeLine = 0;
    qsizetype end = 0; // the line after its arguments
    BatchCode code = BatchCode::CS;
    QStringList args;
    BlockIdentity identity;
    bool whole() const { return args.size() == batchArgumentCount(code); }
};

// The blocks one step of the writing PC wrote: a save (its copies, then the rename that tags the
// photo), an undo of a save (the rename back, then the deletes of its copies), or one block alone.
// The replay judges a step before any of its blocks acts and carries it out whole or not at all.
struct ReplayUnit {
    enum class Kind { Save, Undo, Single };
    Kind kind = Kind::Single;
    std::vector<ReplayBlock> blocks;
    // A save the file ends in before its rename, or with a block cut short: refused whole.
    bool cutShort = false;
    bool endsFile = false; // cut short so: the file ends before its rename
    qsizetype start() const { return blocks.front().start; }
    qsizetype end() const { return blocks.back().end; }
};

// The line after the arguments of the block whose code is at codeLine. A block cut short (its
// writer's disk full) runs into the next one: an empty line, a code line or an identity line is no
// argument, and starts what follows.
qsizetype blockEnd(const QStringList& lines, qsizetype codeLine, BatchCode code);
// The first line of the block whose code is at codeLine: its photo's identity line when it has one.
qsizetype blockStart(const QStringList& lines, qsizetype codeLine);

// The blocks of lines (a batch file, its three header lines first) grouped into steps, in order.
std::vector<ReplayUnit> replayUnits(const QStringList& lines);

// The copy name a save gives its photo: the file name without its allocation tag.
QString untaggedFileName(const QString& argument);
// The file name with these IDs out of its allocation tag; the whole tag goes when no family is
// left in it.
QString withoutTagIds(const QString& name, const QList<qint32>& ids);

} // namespace qv
