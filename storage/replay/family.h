#pragma once

#include "storage/replay/replay.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace qv {

inline constexpr char kOutcomeOtherChild[] = "failed, the family ID names another child here";
inline constexpr char kOutcomeNoFamily[] = "failed, no family here has the folder's name";
inline constexpr char kOutcomeFamilyHeld[] = "failed, not deleted: a family here still has the folder's name";
inline constexpr char kOutcomeNoFamilyId[] = "failed, the family ID names no family here";

// A save on another PC writes a copy ("CS") per family and then the rename ("NS") that tags the
// photo with those families' IDs. Here the photo is copied and tagged only when this PC's database
// gives the tag's IDs to the folders of the copies (after the renames this PC knows of): else the
// ID names another child here, and copies and rename are refused, the photo staying untagged. A
// copy never makes a folder that no family here names, and a delete ("DTD") never takes a folder
// that a family here names.
class ReplayFamilyCheck {
public:
    // Once per batch file, before its first command; again from the line after each family rename
    // the file holds, once it was carried out, so that the saves after it see it.
    void prepare(const QStringList& lines, const ReplaySettings& settings, ReplayHost& host, qsizetype from = 3);
    // The outcome of the block whose code is at codeLine when it is refused, else nullptr; a "CS"
    // whose family folder this PC names otherwise then has the folder's name here in args.
    const char* check(qsizetype codeLine, QStringList& args);
    // The lines the closing message adds for the photos refused so; "" for none.
    QString refusedText() const;
    // The error of a look-up of the local store it met, "" for none: the replay then stops.
    QString failure() const { return m_error; }

private:
    void judgeBlocks(const QStringList& lines, const ReplaySettings& settings, ReplayHost& host, qsizetype from);
    struct Verdict {
        const char* refusal = nullptr;
        QString target; // a CS's target argument here, "" when unchanged
        QString note; // for the closing message
    };
    std::map<qsizetype, Verdict> m_verdicts;
    QStringList m_refused;
    QStringList m_kept; // family folders a delete left, as a family here has the name
    QString m_error;
};

} // namespace qv
