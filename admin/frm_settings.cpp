/*
 * Runs the options window: it fills the controls from stored settings and database parameters,
 * keeps dependent controls in step, then validates and writes the result. LoadData brings the
 * stored values in, values() gathers the controls into one OptionsValues, and ValidateSettings and
 * save() pass that on to the validation and saving functions. load() builds the window without
 * showing it, so settings can be checked before the user sees anything. A control whose setting is
 * locked goes into m_locked, which outranks the enabling rules. Closing goes through closeEvent,
 * which may end the program if no valid settings have been seen yet.
 */
#include "admin/frm_settings.h"

#include "admin/admin_host.h"
#include "admin/globals.h"
#include "admin/settings_save.h"
#include "admin/settings_validation.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/app_error.h"
#include "platform/ole_date.h"
#include "platform/program_end.h"
#include "platform/seam.h"
#include "storage/batch/startup.h"
#include "storage/exchange/cd_web.h"
#include "storage/exchange/init_batchfile.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/setting_defaults.h"
#include "storage/settings.h"
#include "ui_frm_settings.h"

#include <QCloseEvent>
#include <QFileInfo>

namespace qv {

namespace {

// The window that loaded() and load() hand out, or null. The constructor sets it and closeEvent
// clears it, so a window that is closed but not yet destroyed is no longer found.
frmSettings* g_loaded = nullptr;

// The default span runs from the start of 2000 to the last second of 2099. Both texts must stay
// readable by parseSettingDate, because settingDate has nothing further to fall back on.
const QString kDefaultMinDate = QStringLiteral("20000101 000000");
const QString kDefaultMaxDate = QStringLiteral("20991231 235959");

QString setting(const char* key, bool* locked)
{
    return GetIniSetting(QLatin1String(key), locked);
}

// A check-box setting: "1" ticks, "0", empty or unreadable clears; another number (a stored
// "True" reads as -1) ticks too.
bool tickedValue(const Variant& value)
{
    return lib_Val(value).toDouble() != 0.0;
}

// A slider stop; a code outside 1 to 5 shows as the default stop.
int stopValue(const QString& text)
{
    // The fraction is cut off before the range test, so "4.8" gives stop 4, while "0" and "7" both
    // give stop 3.
    const int v = static_cast<int>(lib_Val(Variant(text)).toDouble());
    return v >= 1 && v <= 5 ? v : 3;
}

// An empty text and an unreadable one both end at the fallback. The fallback itself must parse,
// since its result is dereferenced without a test.
QDateTime settingDate(const QString& text, const QString& fallback)
{
    if (const auto d = parseSettingDate(text.isEmpty() ? fallback : text))
        return *d;
    return *parseSettingDate(fallback);
}

// Shows a stored session end in its box. Text is passed through as it stands; a number is taken as
// an OLE date, whose fraction is the time of day, so 0.75 becomes "18:00". Null or empty gives an
// empty box.
QString timeText(const Variant& value)
{
    if (value.isNull() || value.isEmpty())
        return {};
    if (value.isText())
        return value.text();
    const DateParts p = splitOleDate(value.toDouble());
    return QStringLiteral("%1:%2").arg(p.hour, 2, 10, QLatin1Char('0')).arg(p.minute, 2, 10, QLatin1Char('0'));
}

// Qt emits toggled only on a real change, so setting a box to the state it already has runs no
// handler. LoadData therefore applies the dependent rules itself after using this.
void setChecked(QCheckBox* box, bool on)
{
    box->setChecked(on); // runs the box's handler when the value changes, as a click would
}

} // namespace

// Handlers are connected only after setupUi, which creates the controls they refer to; the initial
// values set there therefore do not count as changes.
frmSettings::frmSettings(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmSettings>())
{
    // Closing deletes the window, so a caller must not keep the pointer from load() or loaded()
    // beyond a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_ui->setupUi(this);
    g_loaded = this;
    connectHandlers();
}

// The test matters because deletion follows the close later: load() may have registered a new
// window by then, and that entry must survive the old one's destructor.
frmSettings::~frmSettings()
{
    if (g_loaded == this)
        g_loaded = nullptr;
}

frmSettings* frmSettings::loaded()
{
    return g_loaded;
}

// Returns the registered window, or builds and fills a new one. The constructor registers it in
// g_loaded, which is why the result of new is not stored there here.
frmSettings* frmSettings::load()
{
    if (!g_loaded) {
        auto* form = new frmSettings;
        form->Form_Load();
    }
    return g_loaded;
}

void frmSettings::Form_Load()
{
    try {
        lib_CentreForm(this, 3, 2);
    } catch (const AppError&) {
        // placing the window is not worth a report
    }
    m_ui->SSTab1->setCurrentIndex(0);
    LoadData();
}

// Records whether the controls have changed since they were last loaded or validated.
// Form_QueryUnload reads it to decide whether a reload and a second check could give a different
// answer.
void frmSettings::Updated(bool updated)
{
    m_Updated = updated;
}

// Wires the controls to the change mark and to the rules between them. The handlers run for
// changes made by code as well as by the user, so LoadData and ValidateSettings set them off too.
void frmSettings::connectHandlers()
{
    Ui::frmSettings& u = *m_ui;
    const auto marks = [this] { Updated(true); };
    for (QLineEdit* box : { u.txtSrcDir, u.txtTgtDir, u.txtMaxReloadUndoThumbs, u.txtPCname, u.txtPrivacyText,
             u.txtPortableCopyXfrDir, u.txtMorningSessEnd, u.txtAfternoonSessEnd, u.txtWebTgtDir, u.txtCdTgtDir })
        connect(box, &QLineEdit::textChanged, this, marks);
    connect(u.txtBatchXfrDir, &QLineEdit::textChanged, this, [this] {
        Updated(true);
        batchXfrDirRule();
    });
    for (QCheckBox* box : { u.chkSrcDirInclSubs, u.chkBeepOnDateChange, u.chkKeepLargePicOnTop, u.chkCdTgtInclFamName,
             u.chkCdCopyPrivate, u.chkWebTgtInclFamName, u.chkWebCopyPrivate })
        connect(box, &QCheckBox::toggled, this, marks);
    // This box and chkAssignSrcSubdirToTgt exclude each other. Ticking one clears the other, whose
    // handler then runs with on false and goes no further, so the pair cannot loop. Both may be
    // clear.
    connect(u.chkAssignFileSubdirToTgt, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            setChecked(m_ui->chkAssignSrcSubdirToTgt, false);
        Updated(true);
    });
    connect(u.chkAssignSrcSubdirToTgt, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            setChecked(m_ui->chkAssignFileSubdirToTgt, false);
        Updated(true);
    });
    connect(u.chkReloadUndoThumbs, &QCheckBox::toggled, this, [this](bool on) {
        enableUnlessLocked(m_ui->txtMaxReloadUndoThumbs, on);
        Updated(true);
    });
    connect(u.chkCreateBatchfiles, &QCheckBox::toggled, this, [this](bool on) {
        enableUnlessLocked(m_ui->txtPCname, on);
        enableUnlessLocked(m_ui->chkBatchOnly, on);
        Updated(true);
    });
    // Batch-only rules out resizing the target: the resize box is cleared, which also disables its
    // two sliders through its own handler, and then is itself disabled until batch-only is
    // cleared.
    connect(u.chkBatchOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            setChecked(m_ui->chkTargetResize, false);
        enableUnlessLocked(m_ui->chkTargetResize, !on);
        Updated(true);
    });
    connect(u.chkTargetResize, &QCheckBox::toggled, this,
        [this] { resizeBoxChanged(m_ui->chkTargetResize, m_ui->sldTargetResizeMaxDim, m_ui->sldTargetResizeQuality); });
    connect(u.chkUnallocResize, &QCheckBox::toggled, this, [this] {
        resizeBoxChanged(m_ui->chkUnallocResize, m_ui->sldUnallocResizeMaxDim, m_ui->sldUnallocResizeQuality);
    });
    for (QCheckBox* box : { u.chkWebAllowPrivacy, u.chkCdAllowPrivacy })
        connect(box, &QCheckBox::toggled, this, [this] {
            Updated(true);
            EnablePrivacyText();
        });
    // chkAutoReselPriv marks nothing: its change alone is not worth a second validation.

    const auto sliderCaption = [this](QSlider* slider, QLabel* label, bool quality) {
        // The parameters are captured by value because the handler runs long after sliderCaption
        // has returned.
        connect(slider, &QSlider::valueChanged, this, [this, slider, label, quality] {
            Updated(true);
            quality ? ShowQualityCaption(slider, label) : ShowMaxDimCaption(slider, label);
        });
    };
    sliderCaption(u.sldTargetResizeMaxDim, u.lblTargetResizeMaxDimD, false);
    sliderCaption(u.sldTargetResizeQuality, u.lblTargetResizeQualityD, true);
    sliderCaption(u.sldUnallocResizeMaxDim, u.lblUnallocResizeMaxDimD, false);
    sliderCaption(u.sldUnallocResizeQuality, u.lblUnallocResizeQualityD, true);

    connect(u.cboResizeExclFamily, &QComboBox::currentIndexChanged, this, marks);
    for (QDateTimeEdit* dtp : { u.dtpWebMinDate, u.dtpWebMaxDate, u.dtpCdMinDate, u.dtpCdMaxDate })
        connect(dtp, &QDateTimeEdit::dateTimeChanged, this, marks);

    connect(u.cmdSrcLookup, &QPushButton::clicked, this,
        [this] { lookup(m_ui->txtSrcDir, QStringLiteral("Select Source Directory")); });
    connect(u.cmdTgtLookup, &QPushButton::clicked, this,
        [this] { lookup(m_ui->txtTgtDir, QStringLiteral("Select Target Directory")); });
    connect(u.cmdBatchXfrDirLookup, &QPushButton::clicked, this, [this] {
        lookup(m_ui->txtBatchXfrDir,
            QStringLiteral("Select Target Drive\\Dir for transferring batchfiles and unallocated photos"));
    });
    connect(u.cmdPortableCopyXfrDirLookup, &QPushButton::clicked, this, [this] {
        lookup(m_ui->txtPortableCopyXfrDir,
            QStringLiteral("Select Target Drive\\Dir for transferring batchfiles etc from a Portatble Copy"));
    });
    connect(u.cmdWebTgtLookup, &QPushButton::clicked, this,
        [this] { lookup(m_ui->txtWebTgtDir, QStringLiteral("Select Batch Target Directory")); });
    // The source folder box is passed as a second choice for the starting folder, used when the CD
    // box does not name an existing folder.
    connect(u.cmdCdTgtLookup, &QPushButton::clicked, this,
        [this] { lookup(m_ui->txtCdTgtDir, QStringLiteral("Select CD Target Drive\\Dir"), m_ui->txtSrcDir); });

    // Copies the minimum date into the maximum; the minimum stays as it is. The explicit mark
    // counts the click as a change even when both dates were already equal and no dateTimeChanged
    // is emitted.
    connect(u.cmdSwapWebDate, &QPushButton::clicked, this, [this] {
        m_ui->dtpWebMaxDate->setDateTime(m_ui->dtpWebMinDate->dateTime());
        Updated(true);
    });
    connect(u.cmdSwapCdDate, &QPushButton::clicked, this, [this] {
        m_ui->dtpCdMaxDate->setDateTime(m_ui->dtpCdMinDate->dateTime());
        Updated(true);
    });
    connect(u.cmdResetFormSizes, &QPushButton::clicked, this, [] {
        lib_SystemBox(MsgIcon::None,
            QStringLiteral("To do this, close the application, then restart it whilst holding down the Shift key"));
    });
    connect(u.cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(u.cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
}

// The rules between controls change the enabled state through here, so that none of them can
// reopen a control the administrator's settings have locked.
void frmSettings::enableUnlessLocked(QWidget* control, bool enabled)
{
    if (!m_locked.contains(control))
        control->setEnabled(enabled);
}

// Disables the control and remembers it, so that enableUnlessLocked leaves it alone until
// unlockAll. With lockedColour its background takes the window's colour, in all three palette
// groups so that it looks the same whether or not the window is active.
void frmSettings::lock(QWidget* control, bool lockedColour)
{
    m_locked.insert(control);
    control->setEnabled(false);
    if (lockedColour) {
        QPalette p = control->palette();
        const QColor menu = palette().color(QPalette::Window);
        p.setColor(QPalette::Active, QPalette::Base, menu);
        p.setColor(QPalette::Inactive, QPalette::Base, menu);
        p.setColor(QPalette::Disabled, QPalette::Base, menu);
        control->setPalette(p);
    }
}

// Enables every control that was locked, even one that a rule would keep disabled. LoadData calls
// it first and applies the rules again afterwards.
void frmSettings::unlockAll()
{
    for (QWidget* w : std::as_const(m_locked)) {
        w->setPalette(QPalette());
        w->setEnabled(true);
    }
    m_locked.clear();
}

// Resizing unallocated photos needs a transfer folder. With an empty folder text the box is
// cleared and disabled; a folder typed later enables it again but does not bring the tick back.
void frmSettings::batchXfrDirRule()
{
    const bool any = !m_ui->txtBatchXfrDir->text().isEmpty();
    if (!any)
        setChecked(m_ui->chkUnallocResize, false);
    enableUnlessLocked(m_ui->chkUnallocResize, any);
}

void frmSettings::resizeBoxChanged(QCheckBox* box, QSlider* maxDim, QSlider* quality)
{
    Updated(true);
    enableUnlessLocked(maxDim, box->isChecked());
    enableUnlessLocked(quality, box->isChecked());
    // The note is for a tick made after loading; without the m_LoadingData test, opening the
    // window with a stored tick would show it as well.
    if (!m_LoadingData && box->isChecked())
        ShowResizeExifNote();
}

// Web and CD output share one privacy text, so the box is open as long as either of them allows
// privacy.
void frmSettings::EnablePrivacyText()
{
    enableUnlessLocked(
        m_ui->txtPrivacyText, m_ui->chkWebAllowPrivacy->isChecked() || m_ui->chkCdAllowPrivacy->isChecked());
}

void frmSettings::ShowResizeExifNote()
{
    lib_Information(QStringLiteral("Note: using resize option will lose any EXIF data in the target file"), 3);
}

// Stops count from 1 and the array from 0, so stop 3 shows texts[2], "1024". Stop 5 falls outside
// the array and shows "2048".
void frmSettings::ShowMaxDimCaption(QSlider* slider, QLabel* label)
{
    static const char* const texts[] = { "320", "640", "1024", "1536" };
    const int v = slider->value();
    label->setText(QLatin1String(v >= 1 && v <= 4 ? texts[v - 1] : "2048"));
}

void frmSettings::ShowQualityCaption(QSlider* slider, QLabel* label)
{
    static const char* const texts[] = { "Poor", "Average", "Normal", "Good" };
    const int v = slider->value();
    label->setText(QLatin1String(v >= 1 && v <= 4 ? texts[v - 1] : "Superb"));
}

// Fills the list with current families and selects the one with the given id. Names beginning with
// "(" sort after the others, and IFNULL keeps a null last name from turning the whole sort text
// null. A failed read leaves a shorter list and no message.
void frmSettings::LoadResizeExclFamilies(int familyId)
{
    QComboBox* cbo = m_ui->cboResizeExclFamily;
    cbo->clear();
    int selected = -1;
    try {
        Statement st = DbConn().prepare(
            QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies WHERE \"Current\" = -1 "
                           "ORDER BY (FirstName LIKE '(%'), (CASE WHEN FirstName LIKE '(%' THEN 'zzz' || FirstName "
                           "ELSE FirstName END) || IFNULL(LastName, '') COLLATE LOCALE"));
        while (st.next()) {
            const int id = static_cast<int>(st.value(0).toDouble());
            // The id travels as item data, which is how values() gets back from the selected entry
            // to the family.
            cbo->addItem(FormatFamilyName(st.value(1).displayText(), st.value(2)), id);
            if (id == familyId)
                selected = cbo->count() - 1;
        }
    } catch (const AppError&) {
        // the list stays as far as it was read
    }
    // Qt selects the first item added to an empty combo box, so setting -1 also undoes that when
    // no entry matched the id.
    cbo->setCurrentIndex(selected);
}

// Puts the stored values into the controls, dropping unsaved edits. It can run again on an open
// window, so it must not count on a control still holding its initial value. The order matters
// where one setting limits another.
void frmSettings::LoadData()
{
    m_LoadingData = true;
    unlockAll();
    Ui::frmSettings& u = *m_ui;
    // Defaults go in before anything is read, so the reads below can find them. A failure is
    // reported, but loading carries on with what is stored.
    try {
        WriteMissingSettingDefaults();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmSettings.LoadData"), e.number(), e.description(), true);
    }

    // Shared by the setting reads below, each of which passes it on to be filled in. It must be
    // tested before the next read replaces it.
    bool locked = false;
    const auto folder = [&](QLineEdit* box, const char* key, QPushButton* button) {
        box->setText(ConvertSpecialFolderPath(setting(key, &locked), true));
        if (locked) {
            lock(box, true);
            if (button)
                lock(button, false);
        }
        return locked;
    };
    const auto check = [&](QCheckBox* box, const char* key) {
        setChecked(box, tickedValue(Variant(setting(key, &locked))));
        if (locked)
            lock(box, false);
    };
    const auto slider = [&](QSlider* sld, const char* key) {
        sld->setValue(stopValue(setting(key, &locked)));
        if (locked)
            lock(sld, false);
    };
    const auto date = [&](QDateTimeEdit* dtp, const char* key, const QString& fallback) {
        dtp->setDateTime(settingDate(setting(key, &locked), fallback));
        if (locked)
            lock(dtp, false);
    };
    // A parameter that cannot be read counts as null, so its box ends up empty or clear and the
    // rest of the window still loads.
    const auto param = [](const char* column) {
        try {
            return GetDbParam(QLatin1String(column));
        } catch (const AppError&) {
            return Variant::null();
        }
    };

    const bool srcLocked = folder(u.txtSrcDir, "SrcDir", u.cmdSrcLookup);
    folder(u.txtTgtDir, "TgtDir", u.cmdTgtLookup);
    u.txtDataDir->setText(GetAppDataDir());
    check(u.chkSrcDirInclSubs, "SrcDirInclSubs");
    check(u.chkAssignFileSubdirToTgt, "AssnSubToTgt");
    check(u.chkAssignSrcSubdirToTgt, "AssnSrcSubToTgt");
    check(u.chkBeepOnDateChange, "BeepOnDtChg");
    check(u.chkReloadUndoThumbs, "ReloadUndoThumbs");
    // Called directly because check() runs the handler only if the tick changes; a box that was
    // clear and stays clear would otherwise leave the number box enabled.
    enableUnlessLocked(u.txtMaxReloadUndoThumbs, u.chkReloadUndoThumbs->isChecked());
    u.txtMaxReloadUndoThumbs->setText(
        QString::number(lib_Val(Variant(setting("MaxReloadUndoThumbs", &locked))).toDouble(), 'g', 15));
    if (locked)
        lock(u.txtMaxReloadUndoThumbs, false);
    check(u.chkCreateBatchfiles, "CreateBatchs");
    enableUnlessLocked(u.txtPCname, u.chkCreateBatchfiles->isChecked());
    enableUnlessLocked(u.chkBatchOnly, u.chkCreateBatchfiles->isChecked());
    check(u.chkTargetResize, "TargetResize");
    enableUnlessLocked(u.sldTargetResizeMaxDim, u.chkTargetResize->isChecked());
    enableUnlessLocked(u.sldTargetResizeQuality, u.chkTargetResize->isChecked());
    // Read after TargetResize so that batch-only wins when both are stored as on. The clearing
    // below is repeated here for a reload, where the box may already be ticked and its handler
    // does not run.
    check(u.chkBatchOnly, "BatchOnly");
    if (u.chkBatchOnly->isChecked())
        setChecked(u.chkTargetResize, false);
    enableUnlessLocked(u.chkTargetResize, !u.chkBatchOnly->isChecked());
    u.txtPCname->setText(setting("PCname", &locked));
    if (locked)
        lock(u.txtPCname, true);
    check(u.chkKeepLargePicOnTop, "KeepLgPicOnTop");
    slider(u.sldTargetResizeMaxDim, "TargetResizeMD");
    ShowMaxDimCaption(u.sldTargetResizeMaxDim, u.lblTargetResizeMaxDimD);
    slider(u.sldTargetResizeQuality, "TargetResizeQ");
    ShowQualityCaption(u.sldTargetResizeQuality, u.lblTargetResizeQualityD);
    try {
        u.txtPrivacyText->setText(GetPrivacyText());
    } catch (const AppError&) {
        u.txtPrivacyText->clear();
    }
    EnablePrivacyText();
    check(u.chkAutoReselPriv, "AutoReselPriv");
    check(u.chkUnallocResize, "UnallocResize");
    folder(u.txtBatchXfrDir, "BatchXfrDir", u.cmdBatchXfrDirLookup);
    // Must follow both reads above. If the folder box was empty and the stored folder is empty
    // too, textChanged is not emitted, and a stored resize tick would stay on without a folder.
    batchXfrDirRule();
    enableUnlessLocked(u.sldUnallocResizeMaxDim, u.chkUnallocResize->isChecked());
    enableUnlessLocked(u.sldUnallocResizeQuality, u.chkUnallocResize->isChecked());
    slider(u.sldUnallocResizeMaxDim, "UnallocResizeMD");
    ShowMaxDimCaption(u.sldUnallocResizeMaxDim, u.lblUnallocResizeMaxDimD);
    slider(u.sldUnallocResizeQuality, "UnallocResizeQ");
    ShowQualityCaption(u.sldUnallocResizeQuality, u.lblUnallocResizeQualityD);
    // Passing nullptr ignores any lock, so this box stays open for editing even in a portable
    // copy.
    u.txtPortableCopyXfrDir->setText(ConvertSpecialFolderPath(setting("PortableCopyXfrDir", nullptr), true));
    u.txtMorningSessEnd->setText(timeText(param("MorningSessEnd")));
    u.txtAfternoonSessEnd->setText(timeText(param("AfternoonSessEnd")));

    const bool webLocked = folder(u.txtWebTgtDir, "WebTgtDir", u.cmdWebTgtLookup);
    setChecked(u.chkWebAllowPrivacy, tickedValue(param("WebAllowPriv")));
    setChecked(u.chkWebCopyPrivate, tickedValue(param("WebCopyPriv")));
    // The two privacy ticks come from the database, which reports no lock, so they follow the lock
    // of the web folder. The CD pair below works the same way.
    if (webLocked) {
        lock(u.chkWebAllowPrivacy, false);
        lock(u.chkWebCopyPrivate, false);
    }
    check(u.chkWebTgtInclFamName, "WebTgtInclFam");
    date(u.dtpWebMinDate, "WebMinDate", kDefaultMinDate);
    date(u.dtpWebMaxDate, "WebMaxDate", kDefaultMaxDate);

    const bool cdLocked = folder(u.txtCdTgtDir, "CdTgtDir", u.cmdCdTgtLookup);
    setChecked(u.chkCdAllowPrivacy, tickedValue(param("CdAllowPriv")));
    setChecked(u.chkCdCopyPrivate, tickedValue(param("CdCopyPriv")));
    if (cdLocked) {
        lock(u.chkCdAllowPrivacy, false);
        lock(u.chkCdCopyPrivate, false);
    }
    check(u.chkCdTgtInclFamName, "CdTgtInclFam");
    date(u.dtpCdMinDate, "CdMinDate", kDefaultMinDate);
    date(u.dtpCdMaxDate, "CdMaxDate", kDefaultMaxDate);

    // A portable copy is known here by its locked source folder.
    if (srcLocked) {
        // Locked after the privacy boxes are filled; from here on their handlers can no longer
        // enable this text.
        lock(u.txtPrivacyText, true);
        u.lblMsg->setText(
            QStringLiteral("This is a 'portable' copy of the application, some features locked by the administrator"));
    } else {
        u.lblMsg->clear();
    }

    const int exclId = static_cast<int>(lib_Val(Variant(setting("ResizeExclFam", &locked))).toDouble());
    LoadResizeExclFamilies(exclId);
    if (locked)
        lock(u.cboResizeExclFamily, false);

    // Has to come after the last control is filled, since filling them set the change mark through
    // the handlers.
    Updated(false);
    m_LoadingData = false;
}

OptionsValues frmSettings::values() const
{
    const Ui::frmSettings& u = *m_ui;
    OptionsValues v;
    v.srcDir = u.txtSrcDir->text();
    v.tgtDir = u.txtTgtDir->text();
    v.batchXfrDir = u.txtBatchXfrDir->text();
    v.portableCopyXfrDir = u.txtPortableCopyXfrDir->text();
    v.webTgtDir = u.txtWebTgtDir->text();
    v.cdTgtDir = u.txtCdTgtDir->text();
    v.pcName = u.txtPCname->text();
    v.maxReloadUndoThumbs = u.txtMaxReloadUndoThumbs->text();
    v.privacyText = u.txtPrivacyText->text();
    v.morningSessEnd = u.txtMorningSessEnd->text();
    v.afternoonSessEnd = u.txtAfternoonSessEnd->text();
    v.srcDirInclSubs = u.chkSrcDirInclSubs->isChecked();
    v.assnSubToTgt = u.chkAssignFileSubdirToTgt->isChecked();
    v.assnSrcSubToTgt = u.chkAssignSrcSubdirToTgt->isChecked();
    v.beepOnDtChg = u.chkBeepOnDateChange->isChecked();
    v.reloadUndoThumbs = u.chkReloadUndoThumbs->isChecked();
    v.createBatchs = u.chkCreateBatchfiles->isChecked();
    v.batchOnly = u.chkBatchOnly->isChecked();
    v.keepLgPicOnTop = u.chkKeepLargePicOnTop->isChecked();
    v.targetResize = u.chkTargetResize->isChecked();
    v.autoReselPriv = u.chkAutoReselPriv->isChecked();
    v.unallocResize = u.chkUnallocResize->isChecked();
    v.webTgtInclFam = u.chkWebTgtInclFamName->isChecked();
    v.webAllowPriv = u.chkWebAllowPrivacy->isChecked();
    v.webCopyPriv = u.chkWebCopyPrivate->isChecked();
    v.cdTgtInclFam = u.chkCdTgtInclFamName->isChecked();
    v.cdAllowPriv = u.chkCdAllowPrivacy->isChecked();
    v.cdCopyPriv = u.chkCdCopyPrivate->isChecked();
    v.targetResizeMD = u.sldTargetResizeMaxDim->value();
    v.targetResizeQ = u.sldTargetResizeQuality->value();
    v.unallocResizeMD = u.sldUnallocResizeMaxDim->value();
    v.unallocResizeQ = u.sldUnallocResizeQuality->value();
    // With no entry selected, currentData() would convert to 0, so -1 is given explicitly to mean
    // no family.
    v.resizeExclFam = u.cboResizeExclFamily->currentIndex() < 0 ? -1 : u.cboResizeExclFamily->currentData().toInt();
    v.webMinDate = u.dtpWebMinDate->dateTime();
    v.webMaxDate = u.dtpWebMaxDate->dateTime();
    v.cdMinDate = u.dtpCdMinDate->dateTime();
    v.cdMaxDate = u.dtpCdMaxDate->dateTime();
    return v;
}

// Checks the values now in the controls and remembers the outcome for the closing rule. The mark
// is cleared first, so afterwards it shows only changes made since this check. The window is
// passed as a callback and comes to the front only if the validation asks for it.
bool frmSettings::ValidateSettings(bool fromMainWindow)
{
    m_SettingsValid = false;
    Updated(false);
    OptionsValues v = values();
    const bool ok = validateOptions(v, fromMainWindow, [this] {
        show();
        raise();
        activateWindow();
    });
    // Tidied folder texts go back into their boxes; a change marks the window changed.
    const std::pair<QLineEdit*, const QString*> boxes[]
        = { { m_ui->txtSrcDir, &v.srcDir }, { m_ui->txtTgtDir, &v.tgtDir }, { m_ui->txtBatchXfrDir, &v.batchXfrDir },
              { m_ui->txtPortableCopyXfrDir, &v.portableCopyXfrDir }, { m_ui->txtWebTgtDir, &v.webTgtDir },
              { m_ui->txtCdTgtDir, &v.cdTgtDir } };
    // Writing a folder back can run its handler; an emptied batch transfer folder, for instance,
    // also clears the resize tick for unallocated photos.
    for (const auto& [box, text] : boxes) {
        if (box->text() != *text)
            box->setText(*text);
    }
    m_SettingsValid = ok;
    // Set on success and not reset on failure: a later invalid edit does not take away that the
    // program has run on valid settings.
    if (ok)
        gblnSettingsEverValid = true;
    return ok;
}

// Lets the user browse for a folder, starting from the one in the box, or from orElse when that is
// not an existing folder. An empty choice leaves the box as it was.
void frmSettings::lookup(QLineEdit* box, const QString& prompt, QLineEdit* orElse)
{
    const auto folderIn = [](const QLineEdit* b) {
        return ConvertSpecialFolderPath(lib_PathPart(b->text().trimmed(), -1, true, false, false, false), false);
    };
    QString start = folderIn(box);
    if (orElse && !QFileInfo(start).isDir())
        start = folderIn(orElse);
    const QString chosen = lib_BrowseForFolder(start, prompt, this);
    if (!chosen.isEmpty())
        box->setText(ConvertSpecialFolderPath(chosen, true));
}

void frmSettings::cmdSave_Click()
{
    try {
        save();
    } catch (const AppError& e) {
        // save() may have thrown while the hourglass was on, so it is taken off before the error
        // is shown.
        lib_SetHourglass(false);
        lib_ErrorHandler(QStringLiteral("frmSettings.cmdSave_Click"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmSettings.cmdSave_Click"));
    }
}

// Validates, writes and closes, in that order. If validation or writing fails it returns early and
// the window stays open with the user's entries.
void frmSettings::save()
{
    // Taken before writeOptions replaces the stored folders, since applySaveConsequences needs
    // both the old and the new ones.
    const StoredFolders old = currentStoredFolders();
    if (!ValidateSettings(false))
        return;
    lib_SetHourglass(true);
    // Read again after validation, because tidied folder texts, and anything their handlers
    // changed, are now in the controls.
    const OptionsValues v = values();
    if (!writeOptions(v)) {
        lib_SetHourglass(false);
        return;
    }
    applySaveConsequences(old, v, [] {
        if (AdminHost* host = adminHost())
            host->clearUndos();
    });
    InitBatchfile();
    // Set before close(), which runs closeEvent at once: the host then gets settingsSaved from
    // here and not optionsClosed. The object outlives the call, as Qt deletes it later from the
    // event loop.
    m_saving = true;
    close();
    if (AdminHost* host = adminHost())
        host->settingsSaved();
    WriteFamilyIDsCsv();
    lib_SetHourglass(false);
}

// Goes through the host when there is one; without it the program is ended directly.
void frmSettings::endProgram()
{
    if (AdminHost* host = adminHost())
        host->endProgram(true);
    else
        seam<ProgramEnd>().endNow(0);
}

// Decides whether the program may go on after the window closes. Valid settings, now or earlier in
// the session, let it. Otherwise changed entries are dropped and the stored ones checked; if
// nothing changed, the failed result still stands and the program ends without another check.
void frmSettings::Form_QueryUnload()
{
    if (m_SettingsValid)
        return;
    // Once the program has run on valid settings, closing only closes: ending here would lose the
    // session's undo levels.
    if (gblnSettingsEverValid)
        return;
    if (m_Updated) {
        LoadData();
        ValidateSettings(false);
    }
    if (!m_SettingsValid) {
        // Set before endProgram so that closeEvent, if control comes back to it, does not also
        // report a plain close to the host.
        m_ending = true;
        endProgram();
    }
}

// Escape reaches a dialog as reject(). Sending it to close() makes it pass through closeEvent and
// the closing rule like the Cancel button.
void frmSettings::reject()
{
    close();
}

void frmSettings::closeEvent(QCloseEvent* event)
{
    // The close is never refused; a close during our own closing rule just goes through.
    const bool first = !m_closing;
    // Not reset, as the window is deleted after closing. A second close arriving while the rule
    // runs, such as from the host ending the program, finds it set and returns without starting
    // the rule again.
    m_closing = true;
    // Cleared before the rule runs, so code called from it no longer finds this window through
    // loaded().
    if (g_loaded == this)
        g_loaded = nullptr;
    event->accept();
    if (!first)
        return;
    Form_QueryUnload();
    // After a save the host is told by save() itself, and when ending there is nothing to go back
    // to. In the remaining case the window is hidden because the check in the closing rule may
    // have shown it again.
    if (!m_saving && !m_ending) {
        // The closing rule let the program go on.
        hide();
        if (AdminHost* host = adminHost())
            host->optionsClosed();
    }
}

} // namespace qv
