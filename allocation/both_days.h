#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace qv {

class Database;

// The code of a weekday (Monday 1) in the session column names: "M", "T", "W", "TH", "F"; "" for the
// weekend.
QString dayCode(int weekday);

// The message listing the current families that attend both today and on the photo's day (those
// with FamDaysOverride attend every session); nullopt when either day is a weekend day.
std::optional<QString> familiesForBothDays(Database& db, QDate today, QDate photoDay, bool showParent);

} // namespace qv
