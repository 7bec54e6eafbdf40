#pragma once

#include <QDateTime>
#include <QString>

namespace qv {

// What the Options window shows, control by control: folders in token form as typed, the other
// texts as typed, check boxes, slider stops and date-times.
struct OptionsValues {
    QString srcDir, tgtDir, batchXfrDir, portableCopyXfrDir, webTgtDir, cdTgtDir;
    QString pcName;
    QString maxReloadUndoThumbs;
    QString privacyText;
    QString morningSessEnd, afternoonSessEnd;

    bool srcDirInclSubs = false;
    bool assnSubToTgt = false;
    bool assnSrcSubToTgt = false;
    bool beepOnDtChg = false;
    bool reloadUndoThumbs = false;
    bool createBatchs = false;
    bool batchOnly = false;
    bool keepLgPicOnTop = false;
    bool targetResize = false;
    bool autoReselPriv = false;
    bool unallocResize = false;
    bool webTgtInclFam = false;
    bool webAllowPriv = false;
    bool webCopyPriv = false;
    bool cdTgtInclFam = false;
    bool cdAllowPriv = false;
    bool cdCopyPriv = false;

    int targetResizeMD = 3, targetResizeQ = 3, unallocResizeMD = 3, unallocResizeQ = 3;
    int resizeExclFam = -1; // the selected family's ID, -1 for none

    QDateTime webMinDate, webMaxDate, cdMinDate, cdMaxDate;
};

} // namespace qv
