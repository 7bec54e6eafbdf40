/*
 * Copies the tagged photos of the source folder that fall in a date window into a target folder,
 * under names without the family tag. One routine serves both commands; a profile supplies the key
 * prefix, texts and exclusion column. Settings are read and checked and the questions asked before
 * any photo is copied. Each photo then passes the date test, its tag is split into tokens, the
 * families are looked up through a cache that lives for one run, and the shared exchange helpers
 * place the copy. IDs without a family are gathered on the way and listed after the loop, before
 * the question that moves the window on.
 */
#include "storage/exchange/cd_web.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/app_error.h"
#include "storage/batch/file.h"
#include "storage/exchange/common.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>

namespace qv {

using namespace exchange;

namespace {

// Text is converted by lib_Val before the test, while other types are tested as they are, so a
// parameter or column may arrive as either.
bool truth(const Variant& v)
{
    return v.isText() ? lib_Val(v).isTrue() : v.isTrue();
}

// folderName becomes a subfolder of the target as it stands, so it has to pass isWritableBatchName
// before use.
struct CachedFamily {
    QString folderName;
    bool excluded = false;
};

// The families met in one run, each read once.
class FamilyCache {
public:
    // The column name goes into the SQL text itself, so it must be a fixed name such as those in
    // the profiles, never typed input.
    explicit FamilyCache(QString exclusionColumn)
        : m_column(std::move(exclusionColumn))
    {
    }
    // Null when no row has this ID. A returned pointer stays good for the life of the cache,
    // because std::map does not move its entries when others are added; the caller relies on this
    // when it holds several families of one photo at once.
    const CachedFamily* find(int familyID)
    {
        const auto it = m_families.find(familyID);
        if (it != m_families.end())
            return it->second ? &*it->second : nullptr;
        std::optional<CachedFamily> found;
        // A column name cannot be a bound parameter, so only the ID is bound.
        Statement st = DbConn().prepare(
            QStringLiteral("SELECT FirstName, LastName, %1 FROM tblFamilies WHERE FamilyID = ?").arg(m_column));
        st.bind(1, Variant(familyID));
        if (st.next()) {
            CachedFamily f;
            f.folderName = FormatFamilyName(st.value(0).displayText(), st.value(1));
            f.excluded = truth(st.value(2));
            found = f;
        }
        // A missing family is asked again for every photo, so each one gets its message.
        if (!found)
            return nullptr;
        // The assignment yields the optional inside the map, so the address is that of the stored
        // entry and not of the local one.
        return &*(m_families[familyID] = found);
    }

private:
    QString m_column;
    std::map<int, std::optional<CachedFamily>> m_families;
};

// One photo whose tag holds an ID without a family. outcome is the end of a sentence, used both in
// the message box and in the closing list.
struct GonePhoto {
    QString path;
    QString outcome;
};

// The closing words on the family IDs that named no family: each once, with the photos it concerns.
QString goneFamiliesText(const std::map<int, std::vector<GonePhoto>>& gone, const QString& srcDir)
{
    // Keeps the closing box to a bounded length per family: with 23 photos, 20 are named and the
    // last line reads "and 3 more".
    constexpr size_t kNamedPhotos = 20;
    QString text = QStringLiteral("These family IDs of the photos' tags name no family in the db (a family deleted "
                                  "since), so they were passed over:");
    for (const auto& [id, photos] : gone) {
        text += QStringLiteral("\r\nFamily ID %1:").arg(id);
        for (size_t i = 0; i < std::min(photos.size(), kNamedPhotos); ++i)
            text += QStringLiteral("\r\n    ") + QDir(srcDir).relativeFilePath(photos[i].path) + QStringLiteral(": ")
                + photos[i].outcome;
        if (photos.size() > kNamedPhotos)
            text += QStringLiteral("\r\n    and %1 more").arg(photos.size() - kNamedPhotos);
    }
    return text;
}

// The same scheme names settings and database parameters: "Cd" with "TgtDir" gives "CdTgtDir".
QString profileKey(const PublishProfile& p, const char* suffix)
{
    return QLatin1String(p.medium) + QLatin1String(suffix);
}

} // namespace

// The values follow the field order of PublishProfile: medium, firstQuestionEnd, statusText,
// exclusionColumn. Swapping two would still compile, as all four are plain strings.
const PublishProfile& cdProfile()
{
    static const PublishProfile p { "Cd", "burning to CD/DVD.", "Copying relevant files in preparation for move to Cd",
        "NoCopyToCd" };
    return p;
}

const PublishProfile& webProfile()
{
    static const PublishProfile p { "Web", "upload to the web.", "Copying relevant files in preparation for move to web",
        "NoUploadToWeb" };
    return p;
}

std::optional<QDateTime> parseSettingDate(const QString& text)
{
    if (text.size() != 15)
        return std::nullopt;
    // Position 8 separates date and time and is not tested; the other fourteen must be digits.
    for (int i = 0; i < 15; ++i) {
        if (i != 8 && !text.at(i).isDigit())
            return std::nullopt;
    }
    const QDate date(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    const QTime time(text.mid(9, 2).toInt(), text.mid(11, 2).toInt(), text.mid(13, 2).toInt());
    // Digits alone are not enough: "20230229 120000" passes the loop, but 2023 has no 29 February,
    // so nothing is returned.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// Writes the 15 characters parseSettingDate reads; the two formats must change together, or a
// saved window could not be read on the next run.
QString formatSettingDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMdd HHmmss"));
}

// The caller treats the two empty results differently: no value means an untagged photo, passed
// over silently, while an empty list means a damaged tag, which gets a message. For
// "a(#12#P#).jpg", open is 1 and close is 7, the text between is "12#P", and the tokens are "12"
// and "P".
std::optional<QStringList> allocationTokens(const QString& fileName)
{
    const int open = fileName.indexOf(QStringLiteral("(#"));
    if (open < 0)
        return std::nullopt;
    // The search starts behind the opening pair, so the one "#" of "(#)" cannot serve as both its
    // start and its end.
    const int close = fileName.indexOf(QStringLiteral("#)"), open + 2);
    if (close < 0)
        return QStringList();
    const QStringList tokens = fileName.mid(open + 2, close - open - 2).split(u'#');
    for (const QString& t : tokens) {
        bool number = false;
        t.toInt(&number);
        // Both tests are needed: toInt alone would take a sign, as in "-5", and digits alone would
        // let through a number too large for an int. An empty token, as from "(##)", fails here
        // too and makes the whole tag unreadable.
        const bool digitsOnly = !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
        if (!(number && digitsOnly) && t.compare(QStringLiteral("P"), Qt::CaseInsensitive) != 0)
            return QStringList();
    }
    return tokens;
}

// Each return before the copying starts leaves ran false and the counts at zero.
ExchangeOutcome PrepPublishCopies(ExchangeHost& host, const PublishProfile& profile)
{
    ExchangeOutcome out;
    const QString srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    const QString tgtDir = GetIniSetting(profileKey(profile, "TgtDir"));
    const bool perFamily = lib_Val(Variant(GetIniSetting(profileKey(profile, "TgtInclFam")))).isTrue();
    const bool privacyRule = truth(GetDbParam(profileKey(profile, "AllowPriv")));
    const bool copyPrivate = truth(GetDbParam(profileKey(profile, "CopyPriv")));
    const QString minText = GetIniSetting(profileKey(profile, "MinDate"));
    const QString maxText = GetIniSetting(profileKey(profile, "MaxDate"));
    // No target folder set ends the command without a message.
    if (tgtDir.isEmpty())
        return out;
    // Both ends must be readable, since the window has no default.
    const std::optional<QDateTime> minDate = parseSettingDate(minText);
    const std::optional<QDateTime> maxDate = parseSettingDate(maxText);
    if (!minDate || !maxDate) {
        lib_Exclamation(QStringLiteral("The %1 date window in Settings (%2 to %3) cannot be read as dates of the form "
                                       "yyyymmdd hhnnss. Please set the dates again in Settings.")
                            .arg(QLatin1String(profile.medium), minText, maxText));
        return out;
    }

    const QString medium = QLatin1String(profile.medium);
    // The untagged copies would come back as photos to sort.
    if (isSameOrInsideFolder(tgtDir, srcDir) || isSameOrInsideFolder(srcDir, tgtDir)) {
        systemExclamation(medium + QStringLiteral(" Target Dir (") + tgtDir
            + QStringLiteral(") cannot be the SourceDir, a subdir of it or a folder that holds it (") + srcDir
            + QStringLiteral("). Please choose another folder in Settings; nothing was copied."));
        return out;
    }

    gstrMsg = QStringLiteral("This will copy files between the dates specified (in Settings) into the directory "
                             "specified ready for ")
        + QLatin1String(profile.firstQuestionEnd);
    // copyPrivate has a say only while the privacy rule is on; the same pair decides privateSkip
    // in the loop.
    if (privacyRule) {
        gstrMsg += QStringLiteral("  In accordance with your Settings, it will exclude families who requested privacy");
        gstrMsg += (copyPrivate ? QStringLiteral(" but WILL still include files marked as ")
                                : QStringLiteral(" AND files marked as "))
            + GetPrivacyText() + u'.';
    }
    gstrMsg += QStringLiteral("  Continue?");
    if (!systemQuestion(gstrMsg, true))
        return out;
    if (!offerToCreate(tgtDir, medium + QStringLiteral(" Target Dir drive ("),
            medium + QStringLiteral(" Target Dir not found. Do you want to create it?")))
        return out;
    out.ran = true;

    HourglassGuard hourglass;
    host.setStatusText(QLatin1String(profile.statusText));
    // The window is compared in whole seconds, so a file written half a second after the end
    // second began still counts as inside.
    const qint64 from = minDate->toSecsSinceEpoch();
    const qint64 to = maxDate->toSecsSinceEpoch();
    std::optional<qint64> latest;
    FamilyCache families { QLatin1String(profile.exclusionColumn) };
    std::map<int, std::vector<GonePhoto>> goneFamilies;

    // A taken name holding the same bytes was published before; otherwise both are kept.
    auto publish = [&](const QString& source, const QString& folder, const QString& name) {
        bool alreadyThere = false;
        // Source files with different tags can end up with the same name once the tag is gone, so
        // the target is chosen by content. A copy found in place changes neither count, and a
        // repeated run over the same window therefore reports only new copies.
        const QString target = placeFor(source, folder, name, &alreadyThere);
        if (alreadyThere)
            return;
        if (reportedCopy("PrepPublishCopies", source, target, false)) {
            ++out.count;
        } else {
            ++out.failed;
        }
    };

    for (const QString& path : filesBelow(srcDir)) {
        const QFileInfo info(path);
        const QString fileName = info.fileName();
        if (!isPhotoFileName(fileName))
            continue;
        const qint64 when = info.lastModified().toSecsSinceEpoch();
        if (when < from || when > to)
            continue;
        // Taken before the tag is looked at, so it is the newest photo in the window, whether or
        // not it gets copied.
        latest = std::max(latest.value_or(when), when);
        const std::optional<QStringList> tokens = allocationTokens(fileName);
        if (!tokens)
            continue;
        if (tokens->isEmpty()) {
            lib_Exclamation(QStringLiteral("The file ") + path
                    + QStringLiteral(" does not carry a readable family tag and was not copied"),
                10);
            continue;
        }
        // All tokens are read before anything is decided, so the order in the tag does not matter.
        // One excluded family keeps the photo back from the other families as well.
        bool privateSkip = false;
        bool excluded = false;
        std::vector<const CachedFamily*> tagged;
        std::vector<int> gone; // family IDs of the tag that name no family
        try {
            for (const QString& token : *tokens) {
                if (token.compare(QStringLiteral("P"), Qt::CaseInsensitive) == 0) {
                    privateSkip = privateSkip || (privacyRule && !copyPrivate);
                    continue;
                }
                const int id = token.toInt();
                const CachedFamily* family = families.find(id);
                if (!family) {
                    // An ID repeated in one tag is noted once, so the photo appears once under it
                    // in the closing list.
                    if (std::find(gone.begin(), gone.end(), id) == gone.end())
                        gone.push_back(id);
                    continue;
                }
                tagged.push_back(family);
                excluded = excluded || family->excluded;
            }
        } catch (const AppError& e) {
            lib_ErrorHandler(QStringLiteral("PrepPublishCopies"), e.number(), e.description(), true);
            // The token loop lies inside the try, so this leaves the loop over the photos, not
            // just the current tag.
            break;
        }
        // A deleted family leaves its ID in the tags of photos it shared with other children: only that
        // ID is passed over, and the photo still goes to every family it has.
        const bool noFamilyLeft = !gone.empty() && tagged.empty();
        if (!gone.empty()) {
            // The reasons are ranked, as several can hold at once: a private photo with no family
            // left is reported as private. The last text is reached only when none of the three
            // conditions that skip the photo below holds.
            const QString outcome = privateSkip ? QStringLiteral("not copied, it is marked private")
                : excluded                      ? QStringLiteral("not copied, one of its families asked to be left out")
                : noFamilyLeft                  ? QStringLiteral("not copied, none of its families is left")
                                                : QStringLiteral("copied for its other families");
            for (const int id : gone) {
                // Only the first photo of an ID brings up a box; later ones wait for the closing
                // list, so a family deleted with many photos does not interrupt the run for each.
                std::vector<GonePhoto>& photos = goneFamilies[id];
                if (photos.empty())
                    lib_Exclamation(QStringLiteral("Family ID %1 assigned to the file ").arg(id) + path
                            + QStringLiteral(" was not found in the db: the file is ") + outcome,
                        10);
                photos.push_back({ path, outcome });
            }
        }
        // A tag of "P" alone has no missing family, so noFamilyLeft stays false; if private files
        // are allowed, it is copied in the single-folder case and goes nowhere in the per-family
        // case.
        if (privateSkip || excluded || noFamilyLeft)
            continue;
        const QString copyName = RemoveFamIDs(fileName);
        if (perFamily) {
            for (const CachedFamily* family : tagged) {
                // The names come with the database from other PCs.
                if (!isWritableBatchName(family->folderName)) {
                    lib_Exclamation(QStringLiteral("The family name ") + family->folderName
                            + QStringLiteral(" cannot be used as a folder name; the file ") + path
                            + QStringLiteral(" was not copied for that family"),
                        10);
                    // Counted per family and not per photo: one photo can add both copies and
                    // failures.
                    ++out.failed;
                    continue;
                }
                // The folder is made only when a photo is about to go into it, so families without
                // photos in the window get none.
                const QString folder = lib_CombinePath(tgtDir, family->folderName);
                reportedMakePath("PrepPublishCopies", folder);
                publish(path, folder, copyName);
            }
        } else {
            publish(path, tgtDir, copyName);
        }
    }

    // Switched off before the closing boxes, because the guard itself lasts until the return.
    lib_SetHourglass(false);
    QString result = countText(out.count, QStringLiteral("copied to ")) + tgtDir;
    if (out.failed > 0)
        result += QStringLiteral(" (%1 could not be copied)").arg(out.failed);
    host.setStatusText(result);
    if (!goneFamilies.empty())
        lib_Exclamation(goneFamiliesText(goneFamilies, srcDir));
    if (systemQuestion(QStringLiteral("Set the %1 Min Date to the current %1 Max Date so duplicate photos will not "
                                      "be included next time?")
                           .arg(medium),
            true)) {
        // With no photo in the window the start moves past the window's end, unless that is open.
        const QString noBound = QStringLiteral("20991231 235959");
        if (latest || maxText != noBound) {
            // One second is added because both ends of the window are included: with the newest
            // photo at 10:15:30 the next window starts at 10:15:31, and that photo is not met
            // again. With an open end and no photo the start stays, since a start after 2099 would
            // shut out everything.
            const qint64 next = (latest ? *latest : to) + 1;
            SaveIniSetting(
                profileKey(profile, "MinDate"), Variant(formatSettingDate(QDateTime::fromSecsSinceEpoch(next))));
        }
        // The end is opened after each Yes, even when the start was left alone.
        SaveIniSetting(profileKey(profile, "MaxDate"), Variant(noBound));
    }
    return out;
}

} // namespace qv
