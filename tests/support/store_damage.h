#pragma once

#include "platform/database.h"

#include <QFile>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qv::test {

// Zeroes pages of a local store, and moves the file's change counter on so that a connection
// already open reads them anew.
inline void zeroStorePages(const QString& storePath, const std::vector<qint64>& pages)
{
    QFile f(storePath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (const qint64 page : pages) {
        ASSERT_TRUE(f.seek((page - 1) * 4096));
        ASSERT_EQ(f.write(QByteArray(4096, '\0')), 4096);
    }
    ASSERT_TRUE(f.seek(24));
    const QByteArray counter = f.read(4);
    uchar next[4];
    qToBigEndian(qFromBigEndian<quint32>(counter.constData()) + 1, next);
    ASSERT_TRUE(f.seek(24));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(next), 4), 4);
}

// Zeroes the root pages of a table of a local store and of its indices: the next look-up there fails.
inline void damageStoreTable(const QString& storePath, const QString& table)
{
    std::vector<qint64> roots;
    {
        std::unique_ptr<Database> db = Database::open(storePath);
        Statement st = db->prepare(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE tbl_name = ?1"));
        st.bind(1, Variant(table));
        while (st.next())
            roots.push_back(st.integerAt(0));
    }
    ASSERT_FALSE(roots.empty()) << table.toStdString();
    zeroStorePages(storePath, roots);
}

} // namespace qv::test
