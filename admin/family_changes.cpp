#include "admin/family_changes.h"

#include "admin/family_folders.h"
#include "admin/family_rules.h"
#include "foundation/conversion.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch_file.h"
#include "storage/database.h"
#include "storage/family.h"
#include "storage/settings.h"

#include <QFileInfo>
#include <QSet>
#include <optional>
#include <vector>

namespace qv {

namespace {

const QString kFamilyGone
    = QStringLiteral("This family is no longer in the database (it was changed elsewhere). The list is read again.");

// The target folder when it is an existing absolute folder; "" otherwise, so nothing is joined onto
// the working folder.
QString usableTargetFolder()
{
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    const QFileInfo info(tgtDir);
    return (!tgtDir.isEmpty() && info.isAbsolute() && info.isDir()) ? tgtDir : QString();
}

bool settingIsOne(const char* key)
{
    return lib_Val(Variant(GetIniSetting(QLatin1String(key)))).toDouble() == 1.0;
}

Variant todayDate()
{
    return Variant::date(oleFromDateTime(QDateTime(seam<Clock>().now().date(), QTime(0, 0))));
}

Variant textOrNull(const QString& text)
{
    return text.isEmpty() ? Variant::null() : Variant(text);
}

// A date box for the row: today when empty, none (after a message) when it is not a date.
std::optional<Variant> boxDate(const QString& text, const QString& label)
{
    if (lib_Trim(text).isEmpty())
        return todayDate();
    if (const auto date = readFamilyDateText(text))
        return Variant::date(*date);
    lib_Exclamation(QStringLiteral("The ") + label + QStringLiteral(" '") + text
        + QStringLiteral("' is not a date. Write it as day/month/year, for example 31/12/2026."));
    return std::nullopt;
}

struct Namesake {
    int32_t id;
    QString firstName;
    Variant lastName;
    bool current;
    Variant endDate;
};

std::vector<Namesake> findNamesakes(const std::optional<int32_t>& exceptId, const QString& first, const Variant& last)
{
    // The name columns compare ignoring case.
    QString sql = QStringLiteral("SELECT FamilyID, FirstName, LastName, \"Current\", EndDate FROM tblFamilies"
                                 " WHERE FirstName=?1 AND ");
    sql += last.isNull() ? QStringLiteral("LastName IS NULL") : QStringLiteral("LastName=?2");
    if (exceptId)
        sql += QStringLiteral(" AND FamilyID<>?3");
    sql += QStringLiteral(" ORDER BY FamilyID");
    Statement st = DbConn().prepare(sql);
    st.bind(1, Variant(first));
    if (!last.isNull())
        st.bind(2, last);
    if (exceptId)
        st.bind(3, Variant::int32(*exceptId));
    std::vector<Namesake> out;
    while (st.next()) {
        const Variant lastName = st.value(2);
        out.push_back({ static_cast<int32_t>(st.value(0).toDouble()), st.value(1).displayText(),
            lastName.isText() && !lastName.text().isEmpty() ? lastName : Variant::null(), st.value(3).isTrue(),
            st.value(4).isDate() ? st.value(4) : Variant::null() });
    }
    return out;
}

struct FolderMove {
    QString from;
    QString to;
};

// The folder renames a list of family renames needs on this PC, in order; none (after a message)
// when a new name is taken by a folder that stays. A family name that is no folder name moves nothing.
std::optional<std::vector<FolderMove>> planFolderMoves(const QString& tgtDir, const std::vector<FolderMove>& names)
{
    std::vector<FolderMove> moves;
    if (tgtDir.isEmpty())
        return moves;
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    QSet<QString> vacated;
    QSet<QString> claimed;
    auto present
        = [&](const QString& path) { return claimed.contains(path) || (!vacated.contains(path) && ops.exists(path)); };
    for (const FolderMove& n : names) {
        if (n.from == n.to || !isSingleFolderName(n.from) || !isSingleFolderName(n.to))
            continue;
        const QString from = lib_CombinePath(tgtDir, n.from);
        const QString to = lib_CombinePath(tgtDir, n.to);
        if (!present(from))
            continue;
        if (present(to)) {
            lib_Exclamation(QStringLiteral("The folder '") + n.from + QStringLiteral("' cannot be renamed to '") + n.to
                + QStringLiteral("', because a folder of that name already exists in ") + tgtDir
                + QStringLiteral(". Nothing was saved."));
            return std::nullopt;
        }
        claimed.remove(from);
        vacated.insert(from);
        vacated.remove(to);
        claimed.insert(to);
        moves.push_back({ from, to });
    }
    return moves;
}

void undoMoves(const std::vector<FolderMove>& moves, size_t done)
{
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    for (size_t i = done; i-- > 0;)
        ops.rename(moves[i].to, moves[i].from);
}

void markDatabaseChanged()
{
    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
    WriteFamilyIDsCsv();
}

QString flagAssignments()
{
    QString out;
    for (const char* column : kFamilyFlagColumns)
        out += QStringLiteral(", \"%1\"=?").arg(QLatin1String(column));
    return out;
}

} // namespace

SaveResult SaveFamily(const FamilyEdit& edit)
{
    if (const QString fault = nameFault(edit.firstName, edit.lastName); !fault.isEmpty()) {
        lib_Exclamation(fault);
        return { SaveOutcome::NamesRefused };
    }
    const QString parent = lib_Trim(edit.parent);
    for (const QChar c : parent) {
        if (c.unicode() < 32 || c.unicode() == 127) {
            lib_Exclamation(
                QStringLiteral("The parent's name may not hold a tab, a line break or another control character"));
            return { SaveOutcome::NotSaved };
        }
    }
    const bool current = edit.flags[kFlagCurrent];
    const std::optional<Variant> date = current ? boxDate(edit.startDate, QStringLiteral("start date"))
                                                : boxDate(edit.endDate, QStringLiteral("end date"));
    if (!date)
        return { SaveOutcome::NotSaved };

    const QString tgtDir = usableTargetFolder();
    const QString first = lib_Trim(edit.firstName);
    const Variant last = textOrNull(lib_Trim(edit.lastName));

    std::optional<int32_t> id;
    std::optional<FamilyRecord> stored;
    if (!edit.familyID.isEmpty()) {
        id = familyIdFromKey(QStringLiteral("K") + edit.familyID);
        if (id)
            stored = ReadFamily(*id);
        if (!stored) {
            lib_Exclamation(kFamilyGone);
            return { SaveOutcome::FamilyGone };
        }
    }

    const std::vector<Namesake> namesakes = findNamesakes(id, first, last);
    std::vector<FolderMove> renames; // family names, old and new
    if (!namesakes.empty()) {
        for (const Namesake& n : namesakes) {
            if (n.current) {
                lib_Exclamation(
                    QStringLiteral("Sorry, there is already a current family with that first name/last name"));
                return { SaveOutcome::NotSaved };
            }
        }
        for (const Namesake& n : namesakes)
            renames.push_back({ FormatFamilyName(n.firstName, n.lastName),
                FormatFamilyName(n.firstName, retiredLastName(n.lastName, n.endDate)) });
        if (!lib_Question(QStringLiteral("There is already a family with that first name/last name (listed as "
                                         "non-current).  Do you wish to continue with this name in which case the "
                                         "existing one will be renamed as ")
                    + renames.front().to + QLatin1Char('.'),
                0, true))
            return { SaveOutcome::NotSaved };
    }
    if (stored)
        renames.push_back({ FormatFamilyName(stored->FirstName, stored->LastName), FormatFamilyName(first, last) });

    const std::optional<std::vector<FolderMove>> moves = planFolderMoves(tgtDir, renames);
    if (!moves)
        return { SaveOutcome::NotSaved };

    Database& db = DbConn();
    Transaction tx(db);
    for (const Namesake& n : namesakes)
        db.run(QStringLiteral("UPDATE tblFamilies SET LastName=? WHERE FamilyID=?"),
            { Variant(retiredLastName(n.lastName, n.endDate)), Variant::int32(n.id) });

    const QString dateColumn = current ? QStringLiteral("StartDate") : QStringLiteral("EndDate");
    QString sql;
    if (stored) {
        sql = QStringLiteral("UPDATE tblFamilies SET FirstName=?, LastName=?, Parent=?") + flagAssignments()
            + QStringLiteral(", %1=?").arg(dateColumn) + (current ? QStringLiteral(", EndDate=NULL") : QString())
            + QStringLiteral(" WHERE FamilyID=?");
    } else {
        QString columns = QStringLiteral("FirstName, LastName, Parent");
        QString marks = QStringLiteral("?, ?, ?");
        for (const char* column : kFamilyFlagColumns) {
            columns += QStringLiteral(", \"%1\"").arg(QLatin1String(column));
            marks += QStringLiteral(", ?");
        }
        sql = QStringLiteral("INSERT INTO tblFamilies (%1, %2) VALUES (%3, ?)").arg(columns, dateColumn, marks);
    }
    Statement st = db.prepare(sql);
    int position = 1;
    st.bind(position++, Variant(first));
    st.bind(position++, last);
    st.bind(position++, textOrNull(parent));
    for (const bool flag : edit.flags)
        st.bind(position++, Variant::boolean(flag));
    st.bind(position++, *date);
    if (stored)
        st.bind(position++, Variant::int32(*id));
    if (st.execute() == 0) {
        lib_Exclamation(kFamilyGone);
        return { SaveOutcome::FamilyGone };
    }
    const int32_t savedId = stored ? *id : static_cast<int32_t>(db.lastInsertId());

    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    for (size_t i = 0; i < moves->size(); ++i) {
        if (!ops.rename((*moves)[i].from, (*moves)[i].to)) {
            undoMoves(*moves, i);
            lib_Exclamation(QStringLiteral("The folder '") + (*moves)[i].from
                + QStringLiteral("' could not be renamed to '") + (*moves)[i].to
                + QStringLiteral("' (it may be in use). Nothing was saved."));
            return { SaveOutcome::NotSaved };
        }
    }
    try {
        tx.commit();
    } catch (...) {
        undoMoves(*moves, moves->size());
        throw;
    }

    // The other PCs rename their folders too, whether or not this PC has them.
    for (const FolderMove& r : renames) {
        if (r.from != r.to)
            WriteBatchBlock(BatchCode::NTD, { r.from, r.to });
    }
    markDatabaseChanged();
    return { SaveOutcome::Saved, savedId };
}

DeleteOutcome DeleteFamily(int32_t familyID, const std::function<bool()>& confirm)
{
    const QString tgtDir = usableTargetFolder();
    // A PC that only writes batch files may have no target folder at all: the other PCs remove theirs.
    if (tgtDir.isEmpty() && !(settingIsOne("CreateBatchs") && settingIsOne("BatchOnly"))) {
        lib_Exclamation(QStringLiteral("The target folder is not set or cannot be found, so the family's folder "
                                       "cannot be deleted with it. Nothing was deleted."));
        return DeleteOutcome::NotDeleted;
    }
    if (!confirm())
        return DeleteOutcome::NotDeleted;
    const std::optional<FamilyRecord> stored = ReadFamily(familyID);
    if (!stored) {
        lib_Exclamation(kFamilyGone);
        return DeleteOutcome::FamilyGone;
    }
    const QString name = FormatFamilyName(stored->FirstName, stored->LastName);
    if (!isSingleFolderName(name)) {
        if (!lib_Question(QStringLiteral("The family name '") + name
                    + QStringLiteral("' cannot be a folder name, so no folder was removed. Delete the family from the "
                                     "database anyway?"),
                0, false))
            return DeleteOutcome::NotDeleted;
    } else if (!tgtDir.isEmpty()) {
        const QString folder = lib_CombinePath(tgtDir, name);
        FamilyFolderOps& ops = seam<FamilyFolderOps>();
        if (ops.exists(folder) && !ops.remove(folder)) {
            if (!lib_Question(QStringLiteral("The folder '") + folder
                        + QStringLiteral("' could not be removed. Delete the family from the database anyway and leave "
                                         "its folder as it is?"),
                    0, false))
                return DeleteOutcome::NotDeleted;
        }
    }
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID=?"), { Variant::int32(familyID) });
    WriteBatchBlock(BatchCode::DTD, { name });
    markDatabaseChanged();
    return DeleteOutcome::Deleted;
}

} // namespace qv
