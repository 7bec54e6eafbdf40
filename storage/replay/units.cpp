/*
 * Turns the lines of a batch file into steps the replay can judge whole. blocksOf cuts the lines
 * into blocks, using blockStart and blockEnd for their bounds, and replayUnits then joins
 * neighbouring blocks by code, photo name and tag IDs. Blocks keep the file's order and each lands
 * in exactly one unit. The tag helpers work on names alone and touch no file.
 */
#include "storage/replay/units.h"

#include "storage/replay/copy.h"
#include "storage/progress_protocol.h"

#include <QRegularExpression>

namespace qv {

qsizetype blockEnd(const QStringList& lines, qsizetype codeLine, BatchCode code)
{
    qsizetype next = codeLine + 1;
    while (next - codeLine - 1 < batchArgumentCount(code) && next < lines.size() && !lines[next].isEmpty()
        && !batchCodeFromLine(lines[next]) && !isIdentityLine(lines[next]))
        ++next;
    return next;
}

qsizetype blockStart(const QStringList& lines, qsizetype codeLine)
{
    // Indexes 0 to 2 are the header, so a code at index 3 has no room for an identity line before
    // it.
    return codeLine > 3 && isIdentityLine(lines[codeLine - 1]) ? codeLine - 1 : codeLine;
}

QString untaggedFileName(const QString& argument)
{
    return RemoveFamIDs(argument.section(u'\\', -1));
}

QString withoutTagIds(const QString& name, const QList<qint32>& ids)
{
    // Group 1 holds the tokens with their closing "#", group 2 the extension, if any. The tag must
    // stand right before the extension or the end of the name.
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)((?:\\.[^.]*)?)\\z"));
    const QRegularExpressionMatch m = tag.match(name);
    if (!m.hasMatch())
        return name;
    // Tokens that are no number, such as P, are kept but don't count as a family. Taking 12 out of
    // "a(#12#P#7#).jpg" gives "a(#P#7#).jpg"; taking out 12 and 7 leaves only P, so the result is
    // "a.jpg".
    QStringList left;
    bool family = false;
    for (const QString& token : m.captured(1).split(u'#', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint32 id = token.toInt(&ok);
        if (ok && ids.contains(id))
            continue;
        family = family || ok;
        left << token;
    }
    return name.left(m.capturedStart(0))
        + (family ? QStringLiteral("(#") + left.join(u'#') + QStringLiteral("#)") : QString()) + m.captured(2);
}

namespace {

std::vector<ReplayBlock> blocksOf(const QStringList& lines)
{
    std::vector<ReplayBlock> blocks;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (!code)
            continue;
        ReplayBlock b;
        b.start = blockStart(lines, i);
        b.codeLine = i;
        b.code = *code;
        b.end = blockEnd(lines, i, *code);
        for (qsizetype k = i + 1; k < b.end; ++k)
            b.args << lines[k];
        b.identity = blockIdentity(lines, i);
        // The loop's own increment then lands on b.end, so no argument is read as the start of a
        // block.
        i = b.end - 1;
        blocks.push_back(std::move(b));
    }
    return blocks;
}

bool about(const ReplayBlock& b, BatchCode code, const QString& photo)
{
    return b.code == code && !b.args.isEmpty() && b.args[0] == photo;
}

// An undo's rename back takes IDs out of the tag; a save's adds them.
bool namesBack(const ReplayBlock& ns)
{
    if (!ns.whole())
        return false;
    const QList<qint32> from = allocationTagIds(ns.args[0]), to = allocationTagIds(ns.args[1]);
    for (const qint32 id : to)
        if (!from.contains(id))
            return false;
    // The IDs left must all come from the old tag and be fewer: 3 and 7 to 3 is an undo, while 3
    // to 3 and 7, or an unchanged tag, is not.
    return to.size() < from.size();
}

// A delete of a copy of the photo an undo renamed back (or whose blocks went before). Its identity is
// the photo the copy was made from, which a turn since may have changed: the name tells.
bool copyOf(const ReplayBlock& dtf, const QString& photoName)
{
    return dtf.code == BatchCode::DTF && dtf.whole() && untaggedFileName(dtf.args[0]) == photoName;
}

} // namespace

std::vector<ReplayUnit> replayUnits(const QStringList& lines)
{
    const std::vector<ReplayBlock> blocks = blocksOf(lines);
    std::vector<ReplayUnit> units;
    for (size_t i = 0; i < blocks.size();) {
        const ReplayBlock& b = blocks[i];
        ReplayUnit u;
        u.blocks.push_back(b);
        size_t next = i + 1;
        if (b.code == BatchCode::CS && !b.args.isEmpty()) {
            u.kind = ReplayUnit::Kind::Save;
            // Two copies of one photo followed by its rename become a single unit of three blocks.
            // The photo's path must be the same text in all of them.
            while (next < blocks.size() && about(blocks[next], BatchCode::CS, b.args[0]))
                u.blocks.push_back(blocks[next++]);
            if (next < blocks.size() && about(blocks[next], BatchCode::NS, b.args[0]))
                u.blocks.push_back(blocks[next++]);
            else
                u.cutShort = u.endsFile = next == blocks.size(); // else an older build's copies without a rename
        } else if (b.code == BatchCode::NS && namesBack(b)) {
            u.kind = ReplayUnit::Kind::Undo;
            const QString name = untaggedFileName(b.args[1]);
            // A delete that was cut short fails copyOf, so it ends the undo and becomes a unit of
            // its own.
            while (next < blocks.size() && copyOf(blocks[next], name))
                u.blocks.push_back(blocks[next++]);
        } else if (b.code == BatchCode::NS) {
            // A rename that is not whole also arrives here, since namesBack turns it down, and the
            // check below then marks it as cut short.
            u.kind = ReplayUnit::Kind::Save;
        } else if (b.code == BatchCode::DTF && b.whole()) {
            // An undo whose photo a newer save owns writes its deletes alone.
            u.kind = ReplayUnit::Kind::Undo;
            const QString name = untaggedFileName(b.args[0]);
            while (next < blocks.size() && copyOf(blocks[next], name))
                u.blocks.push_back(blocks[next++]);
        }
        // A save can be cut short by an incomplete block while endsFile stays false, so the two
        // flags must be read separately.
        for (const ReplayBlock& block : u.blocks)
            u.cutShort = u.cutShort || (u.kind == ReplayUnit::Kind::Save && !block.whole());
        units.push_back(std::move(u));
        i = next;
    }
    return units;
}

} // namespace qv
