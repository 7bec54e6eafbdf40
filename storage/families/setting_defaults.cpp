/*
 * Gives a value to settings that hold none and leaves the others as they are. Ordinary settings go
 * through defaultWhenEmpty, which tests for empty text; two resize settings use readsAsZero and so
 * replace a zero as well; the two session ends go through sessionEndDefault to a database
 * parameter. Order matters for AssnSrcSubToTgt: its default is derived from AssnSubToTgt, which is
 * filled in just before it.
 */
#include "storage/families/setting_defaults.h"

#include "foundation/conversion.h"
#include "foundation/window_helpers.h"
#include "platform/ole_date.h"
#include "storage/families/database.h"
#include "storage/settings.h"

namespace qv {

namespace {

// Whether a setting's text reads as the number 0: missing, empty, "0" or not a number.
bool readsAsZero(const QString& text)
{
    return lib_Val(Variant(text)).toDouble() == 0.0;
}

void defaultWhenEmpty(const char* key, const QString& value)
{
    // A stored "0" is not empty, so a switch that was turned off stays off when this runs again.
    if (GetIniSetting(QLatin1String(key)).isEmpty())
        SaveIniSetting(QLatin1String(key), value);
}

void sessionEndDefault(const char* column, int hours, int minutes)
{
    const Variant v = GetDbParam(QLatin1String(column));
    // Null, Empty and empty text all count as missing. Any other value is kept, whatever its type.
    if (v.isNull() || v.isEmpty() || (v.isText() && v.text().isEmpty()))
        SetDbParam(QLatin1String(column), Variant::date(timeSerial(hours, minutes, 0)), DbStamp::Never);
}

} // namespace

void WriteMissingSettingDefaults()
{
    // The object needs a name: it then lives until the function returns and spans every save
    // below, where an unnamed temporary would end on this line.
    const UnsavedSettingsGathered oneBox;
    defaultWhenEmpty("SrcDirInclSubs", QStringLiteral("1"));
    defaultWhenEmpty("AssnSubToTgt", QStringLiteral("0"));
    // The default is the opposite of AssnSubToTgt: "1" there gives "0" here, and anything else
    // gives "1". With both missing, the line above writes "0", so this one becomes "1".
    if (GetIniSetting(QStringLiteral("AssnSrcSubToTgt")).isEmpty())
        SaveIniSetting(QStringLiteral("AssnSrcSubToTgt"),
            GetIniSetting(QStringLiteral("AssnSubToTgt")) == QLatin1String("1") ? QStringLiteral("0")
                                                                                : QStringLiteral("1"));
    defaultWhenEmpty("ReloadUndoThumbs", QStringLiteral("0"));
    defaultWhenEmpty("MaxReloadUndoThumbs", QStringLiteral("20"));
    defaultWhenEmpty("CurrFamsOnly", QStringLiteral("0"));
    defaultWhenEmpty("CurrFamsOnly1", QStringLiteral("1"));
    defaultWhenEmpty("CreateBatchs", QStringLiteral("0"));
    defaultWhenEmpty("PCname", lib_ComputerName());
    defaultWhenEmpty("BatchOnly", QStringLiteral("0"));
    defaultWhenEmpty("ShowParent", QStringLiteral("0"));
    defaultWhenEmpty("AutoFilterFams", QStringLiteral("1"));
    defaultWhenEmpty("BeepOnDtChg", QStringLiteral("1"));
    defaultWhenEmpty("UseEXIFdate", QStringLiteral("0"));
    defaultWhenEmpty("Thumbnails", QStringLiteral("1"));
    defaultWhenEmpty("KeepLgPicOnTop", QStringLiteral("0"));
    defaultWhenEmpty("WebTgtInclFam", QStringLiteral("1"));
    defaultWhenEmpty("CdTgtInclFam", QStringLiteral("0"));
    defaultWhenEmpty("AutoReselPriv", QStringLiteral("1"));
    defaultWhenEmpty("TargetResize", QStringLiteral("0"));
    defaultWhenEmpty("TargetResizeMD", QStringLiteral("3"));
    // Here a stored "0" is replaced too, which defaultWhenEmpty would keep: "0" becomes "3", while
    // "2" stays.
    if (readsAsZero(GetIniSetting(QStringLiteral("TargetResizeQ"))))
        SaveIniSetting(QStringLiteral("TargetResizeQ"), QStringLiteral("3"));
    defaultWhenEmpty("UnallocResize", QStringLiteral("0"));
    defaultWhenEmpty("UnallocResizeMD", QStringLiteral("3"));
    if (readsAsZero(GetIniSetting(QStringLiteral("UnallocResizeQ"))))
        SaveIniSetting(QStringLiteral("UnallocResizeQ"), QStringLiteral("3"));
    // The bounds are fixed-width text with the year first, so they sort as text in the order of
    // time.
    defaultWhenEmpty("WebMinDate", QStringLiteral("20000101 000000"));
    defaultWhenEmpty("WebMaxDate", QStringLiteral("20991231 235959"));
    defaultWhenEmpty("CdMinDate", QStringLiteral("20000101 000000"));
    defaultWhenEmpty("CdMaxDate", QStringLiteral("20991231 235959"));
    sessionEndDefault("MorningSessEnd", 12, 30);
    sessionEndDefault("AfternoonSessEnd", 15, 30);
}

} // namespace qv
