/*
 * Compares the identity a batch file gives a family ID with the one this PC's host gives it, and
 * records the families named in a file's lines as known in the data folder.
 */
#include "storage/replay/family_identity.h"

#include "storage/replay/replay.h"
#include "storage/families/identity.h"

#include <QDir>

namespace qv {

FamilyHere familyHere(qint32 id, const QHash<qint32, QString>& written, ReplayHost& host)
{
    const auto it = written.constFind(id);
    if (it == written.constEnd())
        return FamilyHere::Unknown;
    const QString here = host.familyIdentity(id);
    // A family here without an identity counts as another child, since nothing shows it is the
    // same.
    if (here.isEmpty())
        return host.familyName(id).isEmpty() ? FamilyHere::NotHeld : FamilyHere::Other;
    return here == *it ? FamilyHere::Same : FamilyHere::Other;
}

void noteWrittenFamilies(const QStringList& lines, const QString& dataDir)
{
    std::vector<KnownFamily> seen;
    for (const QString& line : lines)
        if (const auto f = familyFromLine(line))
            seen.push_back({ f->first, f->second, {} });
    if (!seen.empty() && !dataDir.isEmpty())
        noteKnownFamilies(dataDir, seen);
}

} // namespace qv
