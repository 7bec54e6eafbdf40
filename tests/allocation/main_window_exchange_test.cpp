#include "file_operation_cut.h"
#include "main_window_fixture.h"
#include "platform/variant.h"
#include "storage/families/database.h"
#include "ui_frm_main.h"

#include <QDir>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// An exchange command that fails part-way (here a full disk at any of its file operations, the
// database's export among them) reports it and leaves the window usable: the progress it showed
// had disabled it.
TEST_F(MainWindowTest, AnExportStarvedOfDiskAnywhereLeavesTheWindowUsable)
{
    const QString xfr = tree.mkdir(QStringLiteral("transfer"));
    tree.mkdir(QStringLiteral("transfer/Unallocated"));
    tree.write(QStringLiteral("photos/a.jpg"), "a");
    load(QStringLiteral("BatchXfrDir=%1\r\n").arg(xfr));
    QAction* exportUnalloc = window->ui->mnuExportUnalloc;
    // Each run exports the photo and the families anew.
    int runs = 0;
    const auto fresh = [&] {
        QDir(xfr).removeRecursively();
        tree.mkdir(QStringLiteral("transfer/Unallocated"));
        SetDbParam(QStringLiteral("PrivacyText"), Variant(QStringLiteral("private %1").arg(++runs)));
    };
    fresh();
    armFileOperationCut(FileCut::Count, 0);
    exportUnalloc->trigger();
    const int ops = disarmFileOperationCut();
    ASSERT_TRUE(seams.presenter.texts().join('\n').contains(QStringLiteral("Database exported")));
    for (int at = 0; at < ops; ++at) {
        fresh();
        seams.presenter.requests.clear();
        armFileOperationCut(FileCut::DiskFull, at);
        exportUnalloc->trigger();
        disarmFileOperationCut();
        EXPECT_TRUE(window->isEnabled()) << "disk full from file operation " << at << " of " << ops << ": "
                                         << seams.presenter.texts().join('\n').toStdString();
        window->setEnabled(true);
    }
}

} // namespace
} // namespace qv::test
