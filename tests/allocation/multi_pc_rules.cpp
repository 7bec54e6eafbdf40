#include "multi_pc_world.h"

#include "storage/batch/identity.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>

namespace qv::test::multi_pc {

// IMG_01(#1#2#).jpg -> IMG_01.jpg
QString tagFree(const QString& fileName)
{
    const qsizetype from = fileName.indexOf(QStringLiteral("(#"));
    const qsizetype to = from < 0 ? -1 : fileName.indexOf(QStringLiteral("#)"), from);
    return to < 0 ? fileName : fileName.left(from) + fileName.mid(to + 2);
}

bool namesPhoto(const QString& text, const QString& cardName)
{
    const QFileInfo f(cardName);
    const QRegularExpression name(
        QStringLiteral("(?<![A-Za-z0-9_])%1( \\([0-9]+\\))?(\\(#[0-9#P]*#\\))?\\.%2(?![A-Za-z0-9])")
            .arg(QRegularExpression::escape(f.completeBaseName()), QRegularExpression::escape(f.suffix())),
        QRegularExpression::CaseInsensitiveOption);
    return name.match(text).hasMatch();
}

Tag tagOf(const QString& fileName)
{
    Tag t;
    const qsizetype from = fileName.indexOf(QStringLiteral("(#"));
    const qsizetype to = from < 0 ? -1 : fileName.indexOf(QStringLiteral("#)"), from);
    if (to < 0)
        return t;
    for (const QString& token : fileName.mid(from + 2, to - from - 2).split('#')) {
        bool ok = false;
        const int id = token.toInt(&ok);
        if (ok)
            t.ids.insert(id);
        else if (token.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0)
            t.privacy = true;
    }
    return t;
}

// Files below a folder by their path there ("/"-separated), with their content.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = TempTree::read(path);
    }
    return out;
}

bool isPhotoName(const QString& name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

bool isTemporary(const QString& name)
{
    return name.contains(QLatin1String(".~")) || !isPhotoName(name);
}

// The card name of a photo an import kept under a free name ("IMG_03 (2).jpg"), else plain itself.
QString cardNameOf(const QString& plain, const QStringList& card)
{
    static const QRegularExpression kept(QStringLiteral("^(.*) \\([0-9]+\\)(\\.[^.]*)$"));
    const QRegularExpressionMatch m = kept.match(plain);
    if (m.hasMatch() && card.contains(m.captured(1) + m.captured(2)))
        return m.captured(1) + m.captured(2);
    return plain;
}

namespace {

QString shortHash(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8));
}

} // namespace

std::vector<DoneBlock> doneBlocks(const QByteArray& bytes)
{
    const QStringList lines = splitBatchLines(bytes);
    std::vector<DoneBlock> out;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (!code)
            continue;
        const int n = batchArgumentCount(*code);
        if (i + n >= lines.size())
            break;
        DoneBlock b { *code, lines.mid(i + 1, n), {} };
        if (i + n + 1 < lines.size() && lines[i + n + 1].startsWith(QLatin1String("Results: ")))
            b.result = lines[i + n + 1].mid(9);
        out.push_back(b);
        i += n;
    }
    return out;
}

QString slashed(QString batchPath)
{
    return batchPath.replace('\\', '/');
}

QMap<int, QString> ModelWorld::familyFolders(int p) const
{
    QMap<int, QString> out;
    sqlite3* db = nullptr;
    const QString path = m_pcs[p].data + QStringLiteral("/QuorvantelmiskData.mdb");
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT FamilyID, FirstName, LastName FROM tblFamilies", -1, &st, nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto text = [&](int c) {
                    const auto* t = sqlite3_column_text(st, c);
                    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
                };
                const Variant last = sqlite3_column_type(st, 2) == SQLITE_NULL ? Variant() : Variant(text(2));
                out[sqlite3_column_int(st, 0)] = FormatFamilyName(text(1), last);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

QString ModelWorld::endState() const
{
    QStringList out;
    for (int p = 0; p < int(m_pcs.size()); ++p)
        for (const auto& [path, bytes] : stateOf(p))
            if (!isTemporary(QFileInfo(path).fileName()))
                out << m_pcs[p].name + u' ' + path + u' ' + shortHash(bytes);
    return out.join('\n');
}

QMap<int, QString> ModelWorld::familyIdentities(int p) const
{
    QMap<int, QString> out;
    sqlite3* db = nullptr;
    const QString path = m_pcs[p].data + QStringLiteral("/QuorvantelmiskData.mdb");
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT FamilyID, FamilyUID, FirstName, LastName FROM tblFamilies", -1, &st, nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto text = [&](int c) {
                    const auto* t = sqlite3_column_text(st, c);
                    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
                };
                const int id = sqlite3_column_int(st, 0);
                const QString identity = text(1);
                out[id] = identity.isEmpty() ? legacyFamilyIdentity(id, text(2), text(3)) : identity;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

QStringList ModelWorld::noPhotoForAnotherChild(int p) const
{
    QStringList out;
    const QMap<int, QString> identities = familyIdentities(p);
    const QMap<int, QString> folders = familyFolders(p);
    // A photo an import kept under a free name was filed under its card name.
    QMultiHash<QString, QString> cardNames;
    const QMultiHash<QString, QString> kept = readRenamedPhotos(m_pcs[p].data);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        cardNames.insert(it.value().section(u'\\', -1), it.key().section(u'\\', -1));
    const auto filedTo = [&](const QString& plain) {
        QSet<QString> out = m_filedTo.value(plain);
        for (const QString& card : cardNames.values(plain))
            out += m_filedTo.value(card);
        return out;
    };
    for (const Photo& ph : photosOf(p))
        for (int id : ph.tag.ids)
            if (identities.contains(id) && !filedTo(ph.plain).contains(identities.value(id)))
                out << m_pcs[p].name
                        + QStringLiteral(": photo %1 is tagged with ID %2, which names %3 here, a child no PC "
                                         "filed it to")
                              .arg(ph.path)
                              .arg(id)
                              .arg(folders.value(id));
    return out;
}

std::map<QString, QByteArray> ModelWorld::stateOf(int p) const
{
    std::map<QString, QByteArray> out;
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].src))
        out[QStringLiteral("src/") + path] = bytes;
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].tgt))
        out[QStringLiteral("tgt/") + path] = bytes;
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
        out[QStringLiteral("aside/") + path] = bytes;
    return out;
}

std::vector<ModelWorld::Photo> ModelWorld::photosOf(int p) const
{
    std::vector<Photo> out;
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].src)) {
        const QString name = QFileInfo(path).fileName();
        if (isTemporary(name))
            continue;
        out.push_back({ path, tagFree(name), tagOf(name), bytes });
    }
    return out;
}

bool ModelWorld::namedAsUnfamilied(int p, const QString& folder) const
{
    static const QString heading = QStringLiteral("No family names these family folders any more: ");
    for (const auto& box : m_presenter.boxes) {
        const qsizetype at = box.pc == p ? box.text.indexOf(heading) : -1;
        if (at < 0)
            continue;
        const QString list
            = box.text.mid(at + heading.size()).section(u'\n', 0, 0).section(QStringLiteral(" ("), 0, 0);
        if (list.split(QStringLiteral(", ")).contains(folder))
            return true;
    }
    // A folder that could not take its family's new name is named once, with that.
    static const QString undone = QStringLiteral("These family folders could not take their new name, as a folder "
                                                 "of that name is there already; rename them yourself: ");
    for (const auto& box : m_presenter.boxes) {
        const qsizetype at = box.pc == p ? box.text.indexOf(undone) : -1;
        if (at < 0)
            continue;
        for (const QString& line : box.text.mid(at + undone.size()).section(u'\n', 0, 0).split(QStringLiteral(", ")))
            if (line.startsWith(folder + QStringLiteral(" -> ")))
                return true;
    }
    return false;
}

// A folder a start-up left under its name, as the local store could not note a follow of the replaced
// database: the folder ("old -> new" or alone) and the family folder it waits to become.
bool ModelWorld::namedAsWaitingToFollow(int p, const QString& folder) const
{
    static const QString heading = QStringLiteral("Until then these family folders keep their names: ");
    for (const auto& box : m_presenter.boxes) {
        const qsizetype at = box.pc == p ? box.text.indexOf(heading) : -1;
        if (at < 0)
            continue;
        for (const QString& kept : box.text.mid(at + heading.size()).section(u'\n', 0, 0).split(QStringLiteral(", ")))
            if (kept == folder || kept.startsWith(folder + QStringLiteral(" -> "))
                || kept.endsWith(QStringLiteral(" -> ") + folder))
                return true;
    }
    return false;
}

// A family deleted here that stays in the database for now, named so by the start-up: one a database
// copied by hand brought back on a full disk, or one whose delete a kill cut short with the target
// folder away (its folder may have gone already).
bool ModelWorld::namedAsKeptDeleted(int p, const QString& family) const
{
    static const QString headings[] = { QStringLiteral("They are deleted when the program starts next: "),
        QStringLiteral("it is deleted at the next start, export or import after that: "),
        QStringLiteral("The delete is finished when the program starts next: ") };
    for (const auto& box : m_presenter.boxes)
        for (const QString& heading : headings) {
            const qsizetype at = box.pc == p ? box.text.indexOf(heading) : -1;
            if (at >= 0 && box.text.mid(at + heading.size()).split(QStringLiteral(", ")).contains(family))
                return true;
        }
    return false;
}

QStringList ModelWorld::copiesAndTagsAgree(int p) const
{
    QStringList out;
    const QString pc = m_pcs[p].name + QStringLiteral(": ");
    const QMap<int, QString> folders = familyFolders(p);
    const std::vector<Photo> photos = photosOf(p);
    QMap<QString, QSet<QString>> copies; // folder -> names
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].tgt)) {
        const QString name = QFileInfo(path).fileName();
        if (isTemporary(name))
            continue;
        const QString folder = path.section('/', 0, 0);
        copies[folder].insert(name);
        const int id = folders.key(folder, 0);
        if (id == 0) {
            if (!namedAsUnfamilied(p, folder) && !namedAsWaitingToFollow(p, folder))
                out << pc + QStringLiteral("copy %1 lies in a folder no family here names").arg(path);
            continue;
        }
        QStringList sameName;
        bool tagged = false, itsPhoto = false;
        // A plain copy is known by its bytes: it must be of the photo tagged for it, not another of its name.
        const QString copyKey = keyOfBytes(bytes);
        for (const Photo& ph : photos) {
            if (ph.plain != name)
                continue;
            sameName << ph.path;
            tagged = tagged || ph.tag.ids.contains(id);
            itsPhoto = itsPhoto || (ph.tag.ids.contains(id) && keyOfBytes(ph.bytes) == copyKey);
        }
        if (tagged && !copyKey.isEmpty() && !itsPhoto)
            out << pc
                    + QStringLiteral("copy %1 is of photo %2, and no photo of that key here is tagged for ID %3")
                          .arg(path, copyKey)
                          .arg(id);
        if (!tagged)
            out << pc
                    + QStringLiteral("copy %1 belongs to no photo tagged for ID %2 (photos of that name: %3)")
                          .arg(path)
                          .arg(id)
                          .arg(sameName.isEmpty() ? QStringLiteral("none") : sameName.join(", "));
    }
    for (const Photo& ph : photos)
        for (int id : ph.tag.ids) {
            if (!folders.contains(id) && m_deletedIds.contains(id))
                continue; // its family went: the photo keeps the tag, and no other child gets the ID
            else if (!folders.contains(id))
                out << pc
                        + QStringLiteral("photo %1 is tagged with ID %2, which names no family here")
                              .arg(ph.path)
                              .arg(id);
            else if (!copies.value(folders.value(id)).contains(ph.plain) && !batchOnly(p)
                && !namedAsKeptDeleted(p, folders.value(id)) && !namedAsWaitingToFollow(p, folders.value(id)))
                out << pc
                        + QStringLiteral("photo %1 is tagged for %2, which holds no copy of it")
                              .arg(ph.path, folders.value(id));
        }
    return out;
}

QStringList ModelWorld::nothingLostOrDoubled(int p) const
{
    QStringList out;
    const QString pc = m_pcs[p].name + QStringLiteral(": ");
    // By the photo itself: another PC's photo of a name cameras reuse may come in beside this PC's.
    QMap<QString, QStringList> where, named;
    const auto place = [&](const QString& plain, const QByteArray& bytes, const QString& at) {
        const QString key = keyOfBytes(bytes);
        where[key.isEmpty() ? cardNameOf(plain, m_day.card) : key] << at;
        named[cardNameOf(plain, m_day.card)] << at;
    };
    for (const Photo& ph : photosOf(p))
        place(ph.plain, ph.bytes, QStringLiteral("photos/") + ph.path);
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
        place(tagFree(QFileInfo(path).fileName()), bytes, QStringLiteral("put aside/") + path);
    for (const auto& [key, at] : where.asKeyValueRange())
        if (at.size() > 1)
            out << pc + QStringLiteral("%1 is there %2 times: %3").arg(key).arg(at.size()).arg(at.join(", "));
    for (const QString& name : m_day.card) {
        const QByteArray& bytes = m_original[p].at(name);
        if (where.value(keyOfBytes(bytes)).isEmpty() && !m_removed.count({ name, bytes }))
            out << pc + QStringLiteral("%1 is gone, and no PC that holds this photo removed it").arg(name);
    }
    for (const auto& [name, paths] : named.asKeyValueRange())
        if (!m_day.card.contains(name))
            out << pc + QStringLiteral("a photo no card had: %1").arg(paths.join(", "));
    return out;
}

bool ModelWorld::doneUnseen(int p) const
{
    const QDir done(m_pcs[p].data + u'/' + QLatin1String(kBatchDoneFolder));
    for (const QString& name : done.entryList(QDir::Files, QDir::Name))
        if (m_doneSeen[p].value(name) != TempTree::read(done.filePath(name)))
            return true;
    return false;
}

QStringList ModelWorld::replayRecordsTrue(int p, const std::map<QString, QByteArray>& before)
{
    QStringList out;
    const QString pc = m_pcs[p].name + QStringLiteral(": ");
    const QDir done(m_pcs[p].data + u'/' + QLatin1String(kBatchDoneFolder));
    const QStringList copies = done.entryList(QDir::Files, QDir::Name);
    const QMultiHash<QString, QString> keptAs = readRenamedPhotos(m_pcs[p].data);
    // The files one step replayed, in the order a replay takes them (closed oldest first).
    std::vector<std::pair<QString, QString>> changed; // order, name
    for (const QString& name : copies) {
        const QByteArray bytes = TempTree::read(done.filePath(name));
        if (m_doneSeen[p].value(name) == bytes)
            continue;
        m_doneSeen[p][name] = bytes;
        m_doneThisStep << m_pcs[p].name + QStringLiteral(" processed ") + name + QStringLiteral(": ")
                + splitBatchLines(bytes).mid(3).join(QStringLiteral(" | "));
        changed.push_back({ name.mid(name.indexOf(u'_')), name });
    }
    if (changed.empty())
        return out;
    std::sort(changed.begin(), changed.end());
    // A block a copy of this round already recorded so was judged then: a run cut short recorded it,
    // and the run after it carries that record over into its own copy.
    const auto blockKey = [](const QString& name, const QByteArray& bytes, const DoneBlock& b) {
        return QStringList { name.mid(name.indexOf(u'_')), splitBatchLines(bytes).value(2), batchCodeText(b.code),
            b.args.join(u'\n'), b.result }
            .join(u'\n');
    };
    std::vector<DoneBlock> blocks;
    QSet<QString> recorded;
    for (const auto& [order, name] : changed) {
        const QByteArray& bytes = m_doneSeen[p][name];
        for (DoneBlock b : doneBlocks(bytes)) {
            const QString key = blockKey(name, bytes, b);
            b.judged = m_judged[p].contains(key);
            recorded.insert(key);
            b.file = name;
            blocks.push_back(b);
        }
    }
    m_judged[p].unite(recorded);
    const std::map<QString, QByteArray> after = stateOf(p);
    const QMap<int, QString> folders = familyFolders(p);
    {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const DoneBlock& b = blocks[i];
            const QString& name = b.file;
            if (b.judged)
                continue;
            // A delete that found nothing: the photo was not there, or an earlier block of the step took it.
            if (b.code == BatchCode::DS && b.result.startsWith(QLatin1String("ok, not here"))
                && before.count(QStringLiteral("src/") + slashed(b.args.value(0)))) {
                bool earlier = false;
                for (size_t j = 0; j < i; ++j)
                    earlier = earlier || blocks[j].args.value(0) == b.args.value(0);
                if (!earlier)
                    out << pc
                            + QStringLiteral("DS %1 recorded \"%2\" in %3, and the photo was here")
                                  .arg(b.args.value(0), b.result, b.file);
            }
            if (b.result != QLatin1String("ok"))
                continue;
            // A later block may take back what this one did.
            bool later = false;
            for (size_t j = i + 1; j < blocks.size(); ++j) {
                const DoneBlock& l = blocks[j];
                // The undo may name the copy's folder by another name of its family.
                if (b.code == BatchCode::CS)
                    later = later || l.code == BatchCode::NTD
                        || (l.code == BatchCode::DTF
                            && (l.args.value(0) == b.args.value(1)
                                || copiedByFamilyId(blocks, i, l.args.value(0), folders)));
                if (b.code == BatchCode::NS)
                    later = later || QFileInfo(slashed(l.args.value(0))).fileName() == b.args.value(1);
            }
            // A photo an import kept under a free name: the block acted on it under that name.
            if ((b.code == BatchCode::CS || b.code == BatchCode::NS) && keptAs.contains(b.args.value(0)))
                continue;
            // A copy a full disk kept from being written whole: the unit after its last block acted unrecorded
            // (an undo, say), as the box of the step said; in a file replayed after this one it may take this back.
            for (const auto& box : m_presenter.boxes)
                for (const auto& [order, cut] : changed)
                    later = later
                        || (box.pc == p && box.step == m_step && order >= name.mid(name.indexOf(u'_'))
                            && box.text.contains(QLatin1String("could not be written whole"))
                            && box.text.contains(u'/' + cut + u'\n'));
            if (later)
                continue;
            const QString what
                = QStringLiteral("%1 %2 recorded ok in %3, ").arg(batchCodeText(b.code), b.args.join(" -> "), name);
            const auto has = [](const std::map<QString, QByteArray>& state, const QString& key) {
                return state.count(key) > 0;
            };
            switch (b.code) {
            case BatchCode::CS: {
                const QString copy = QStringLiteral("tgt/") + slashed(b.args.value(1));
                const QString folder = copy.section('/', 0, 1);
                bool folderThere = false;
                for (const auto& [path, bytes] : after)
                    folderThere = folderThere || path.startsWith(folder + u'/');
                if (folderThere && !has(after, copy))
                    out << pc + what + QStringLiteral("and no copy is there");
                break;
            }
            case BatchCode::DTF: {
                const QString copy = QStringLiteral("tgt/") + slashed(b.args.value(0));
                // By a save earlier in the step: "ok", or done before by a run of this replay killed.
                bool made = false;
                for (size_t j = 0; j < i; ++j)
                    made = made
                        || (blocks[j].code == BatchCode::CS && blocks[j].args.value(1) == b.args.value(0)
                            && blocks[j].result.startsWith(QLatin1String("ok")))
                        || copiedByFamilyId(blocks, j, b.args.value(0), folders);
                bool folderThere = false; // else the replay may follow a rename made here
                for (const auto& [path, bytes] : before)
                    folderThere = folderThere || path.startsWith(copy.section('/', 0, 1) + u'/');
                // The copy of a photo an import kept under a free name has that name here.
                bool followed = false;
                for (auto it = keptAs.cbegin(); it != keptAs.cend(); ++it)
                    if (it.key().section(u'\\', -1) == copy.section(u'/', -1)) {
                        const QString ours = copy.left(copy.lastIndexOf(u'/') + 1) + it.value().section(u'\\', -1);
                        followed = followed || (has(before, ours) && !has(after, ours));
                    }
                if (folderThere && !has(before, copy) && !made && !followed)
                    out << pc + what + QStringLiteral("and no copy was there");
                break;
            }
            case BatchCode::DS:
            case BatchCode::MS: {
                const QString photo = QStringLiteral("src/") + slashed(b.args.value(0));
                // A photo an import kept under a free name is deleted or put aside under that name.
                bool followed = false;
                for (const QString& ours : keptAs.values(b.args.value(0))) {
                    const QString here = QStringLiteral("src/") + slashed(ours);
                    for (const auto& [was, bytes] : before)
                        followed = followed
                            || (QFileInfo(was).path() == QFileInfo(here).path()
                                && tagFree(QFileInfo(was).fileName()) == QFileInfo(here).fileName()
                                && !has(after, was));
                }
                if (followed) {
                } else if (has(after, photo)) {
                    out << pc + what + QStringLiteral("and the photo is still there");
                } else if (!has(before, photo)) {
                    // Found here under another path: a photo of that name is gone from there.
                    const QString plain = tagFree(QFileInfo(photo).fileName());
                    bool gone = false;
                    for (const auto& [path, bytes] : before)
                        gone = gone
                            || (path.startsWith(QLatin1String("src/"))
                                && tagFree(QFileInfo(path).fileName()) == plain && !has(after, path));
                    QStringList still;
                    for (const auto& [path, bytes] : after)
                        if (path.startsWith(QLatin1String("src/")) && tagFree(QFileInfo(path).fileName()) == plain)
                            still << path;
                    if (!gone)
                        out << pc + what
                                + (still.isEmpty() ? QStringLiteral("and no photo of that name was here")
                                                   : QStringLiteral("and the photo of that name here stays: ")
                                            + still.join(", "));
                }
                break;
            }
            case BatchCode::NS: {
                bool renamed = false;
                for (const auto& [path, bytes] : after)
                    renamed = renamed
                        || (path.startsWith(QLatin1String("src/"))
                            && QFileInfo(path).fileName() == b.args.value(1));
                if (!renamed)
                    out << pc + what + QStringLiteral("and no photo has that name");
                break;
            }
            default:
                break;
            }
        }
    }
    return out;
}

bool ModelWorld::copiedByFamilyId(
    const std::vector<DoneBlock>& blocks, size_t j, const QString& copy, const QMap<int, QString>& folders)
{
    const DoneBlock& c = blocks[j];
    const QString into = c.args.value(1), folder = into.section(u'\\', 0, 0);
    if (c.code != BatchCode::CS || c.result != QLatin1String("ok") || into.section(u'\\', 1) != copy.section(u'\\', 1)
        || folder == copy.section(u'\\', 0, 0))
        return false;
    const int idInto = folders.key(folder, 0), idCopy = folders.key(copy.section(u'\\', 0, 0), 0);
    if ((idInto > 0) == (idCopy > 0))
        return false;
    const int id = qMax(idInto, idCopy);
    for (size_t k = j + 1; k < blocks.size() && blocks[k].file == c.file; ++k)
        if (blocks[k].code == BatchCode::NS && blocks[k].args.value(0) == c.args.value(0))
            return id > 0 && blocks[k].result == QLatin1String("ok")
                && allocationTagIds(blocks[k].args.value(1)).contains(id);
    return false;
}

QStringList ModelWorld::familiesAlike() const
{
    const auto families = [&](int p) {
        QStringList out;
        const QMap<int, QString> folders = familyFolders(p);
        const QMap<int, QString> identities = familyIdentities(p);
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            out << QStringLiteral("%1 %2 %3").arg(it.key()).arg(it.value(), identities.value(it.key()));
        return out.join(QStringLiteral(", "));
    };
    int one = -1;
    for (int p = 0; p < m_day.pcs; ++p) {
        if (!present(p) || m_day.joinsAt.value(p) > 0)
            continue;
        if (one < 0)
            one = p;
        else if (families(p) != families(one))
            return { QStringLiteral("the PCs hold other families after a full round: %1 %2; %3 %4")
                         .arg(m_pcs[one].name, families(one), m_pcs[p].name, families(p)) };
    }
    return {};
}

QStringList ModelWorld::sortedAlike()
{
    QStringList out;
    for (const QString& name : m_day.card) {
        if (m_day.differing.contains(name))
            continue;
        QStringList states, statesNamed; // statesNamed: the tags without IDs that name nothing there
        QStringList bytes; // what each PC holds of it, tags aside
        QList<int> judged;
        QList<QPair<int, int>> tagged; // (PC, family ID) of the photo's tags
        for (int p = 0; p < m_day.pcs; ++p) {
            // A PC that joined late never got what was done to the photo before it started.
            if (!present(p) || touchedBefore(name, joinedAt(p)))
                continue;
            judged << p;
            QStringList here, hereNamed;
            const QMap<int, QString> folders = familyFolders(p);
            for (const Photo& ph : photosOf(p))
                if (ph.plain == name) {
                    here << ph.tag.text() + u' ' + shortHash(ph.bytes);
                    // The ID of a family deleted and gone here names nothing: such a tag may count as none.
                    Tag tag = ph.tag;
                    for (int id : ph.tag.ids)
                        if (!folders.contains(id) && m_deletedIds.contains(id))
                            tag.ids.remove(id);
                    hereNamed << tag.text() + u' ' + shortHash(ph.bytes);
                    for (int id : ph.tag.ids)
                        tagged << qMakePair(p, id);
                }
            for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
                if (tagFree(QFileInfo(path).fileName()) == name) {
                    here << QStringLiteral("put aside");
                    hereNamed << QStringLiteral("put aside");
                }
            QStringList hereBytes;
            for (const QString& one : here)
                hereBytes << one.section(u' ', -1);
            bytes << (here.isEmpty() ? QStringLiteral("gone") : hereBytes.join(','));
            states << (here.isEmpty() ? QStringLiteral("gone") : here.join(','));
            statesNamed << (hereNamed.isEmpty() ? QStringLiteral("gone") : hereNamed.join(','));
        }
        bool alike = true, alikeNamed = true, alikeBytes = true;
        for (qsizetype j = 0; j < states.size(); ++j) {
            alike = alike && states[j] == states.first();
            alikeNamed = alikeNamed && statesNamed[j] == statesNamed.first();
            alikeBytes = alikeBytes && bytes[j] == bytes.first();
        }
        if (alike || alikeNamed || heldNames(name))
            continue;
        // Only a photo worked on from two PCs may differ, and only once a box named it.
        bool mayBeListed = false;
        for (int p = 0; p < m_day.pcs; ++p)
            mayBeListed = mayBeListed || m_intent.mayBeListed(name, p);
        // Filed to a family that some PC does not have, or has as another child: a replay there
        // cannot file it and names it.
        QList<QMap<int, QString>> identities;
        for (int p : judged)
            identities << familyIdentities(p);
        for (const auto& [p, id] : tagged)
            for (qsizetype j = 0; j < judged.size() && !mayBeListed; ++j)
                mayBeListed = !identities[j].contains(id)
                    || identities[j].value(id) != identities[judged.indexOf(p)].value(id);
        // A photo a box named while the PCs held it apart may stay apart where each PC holds it as the
        // reference, judged from what the box found, asks.
        // So too where a killed step may have done nothing: a save killed before it began leaves the
        // photo as the box found it.
        const bool excused = m_intent.settledByHand(name) || (mayBeListed && namedThisRound(name))
            || (m_intent.apart(name) && m_day.judgeIntent)
            || (m_intentWithout && m_intentWithout->settledByHand(name))
            // Turned since the box: the PCs turned it alike and its filing stays as the box named it.
            || (alikeBytes && m_intent.filingSettledByHand(name));
        if (excused)
            noteIntent([&](IntentReference& i) { i.settleByHand(name); });
        else {
            QStringList each;
            for (qsizetype j = 0; j < judged.size(); ++j)
                each << m_pcs[judged[j]].name + u' ' + states[j];
            out << QStringLiteral("%1 differs after a full round and no box named it: %2")
                       .arg(name, each.join("; "));
        }
    }
    return out;
}

} // namespace qv::test::multi_pc
