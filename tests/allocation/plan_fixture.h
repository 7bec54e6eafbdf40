#pragma once

#include "../storage/storage_fixture.h"
#include "save_fixture.h"

namespace qv::test {

inline const SaveEntry kAnna { 12, "Anna Smith" };
inline const SaveEntry kBo { 7, "Bo Lee" };
inline const SaveEntry kPrivacy { kPrivacyFamilyID, {} };

// Source and target folders, a batch file and an undo file of the test's own, for the save and
// undo plans.
class PlanTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        s.SrcDir = tree.mkdir("src");
        s.TgtDir = tree.mkdir("tgt");
        tree.mkdir("data");
        gstrBatchfile = tree.path("data/_Batchfile_pcA.log");
    }
    bool exists(const QString& relative) const { return QFile::exists(tree.path(relative)); }

    SaveSettings s;
    clsUndos undos { nullptr, tree.path("data/_Undos_pcA.log") };
};

} // namespace qv::test
