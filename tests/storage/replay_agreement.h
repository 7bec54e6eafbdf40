#pragma once

#include "storage/batch/file.h"
#include "storage/replay/copy.h"
#include "storage/progress_protocol.h"
#include "temp_tree.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QStringList>
#include <map>

namespace qv::test {

// Every file below root, keyed by prefix and its path relative to root.
inline std::map<QString, QByteArray> filesBelow(const QString& root, const QString& prefix)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[prefix + QDir(root).relativeFilePath(path)] = TempTree::read(path);
    }
    return out;
}

// Every copy in a family folder ("tgt/<family>/...") belongs to a photo ("src/...") whose tag names
// that family, and every tag has its copy; ids gives each family folder's ID.
inline QStringList familyMismatches(
    const std::map<QString, QByteArray>& files, const QHash<QString, qint32>& ids, const QStringList& strangers)
{
    QStringList out;
    QHash<qint32, QString> folders;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        folders.insert(it.value(), it.key());
    for (const auto& [path, bytes] : files) {
        if (strangers.contains(path))
            continue;
        if (path.startsWith("tgt/")) {
            const QString family = path.section('/', 1, 1), name = path.section('/', -1);
            bool owned = false;
            for (const auto& [p, b] : files)
                owned = owned
                    || (p.startsWith("src/") && RemoveFamIDs(p.section('/', -1)) == name
                        && allocationTagIds(p.section('/', -1)).contains(ids.value(family)));
            if (!owned)
                out << path + " has no photo tagged for its family";
        } else {
            const QString name = path.section('/', -1);
            for (const qint32 id : allocationTagIds(name))
                if (!files.count("tgt/" + folders.value(id) + '/' + RemoveFamIDs(name)))
                    out << path + " has no copy in " + folders.value(id);
        }
    }
    return out;
}

} // namespace qv::test
