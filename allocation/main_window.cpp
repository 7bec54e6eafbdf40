/*
 * Builds the main window, takes the program through start-up, loads the data behind both lists and
 * ends the program. The constructor connects the widgets and registers the window as the host
 * other modules call back into; Form_Load then has to be called to do the real start-up. Form_Load
 * works in a fixed order: window placement, recovery of work cut short, the database, the replay
 * gate, the undo levels, and last InitData, which fills the lists. User input passes through
 * onInput and eventFilter, which drop it until m_StartupDone is set and again once m_ShuttingDown
 * is set. Closing leads through closeEvent to shutDown, which saves the session, closes the other
 * windows and the database, and ends the process.
 */
#include "allocation/main_window.h"
#include "allocation/photo_actions.h"

#include "admin/family_changes.h"
#include "admin/frm_debug.h"
#include "admin/frm_families.h"
#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "admin/help_about.h"
#include "allocation/globals.h"
#include "allocation/main_window_undo_view.h"
#include "allocation/photo_actions.h"
#include "allocation/save_journal.h"
#include "allocation/source_list_view.h"
#include "allocation/undo_journal.h"
#include "allocation/undos.h"
#include "allocation/waiting_journals.h"
#include "allocation/window_fit.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "foundation/window_helpers.h"
#include "imaging/exif_reader.h"
#include "imaging/form_rect.h"
#include "imaging/large_pic_form.h"
#include "imaging/thumbnail_generator.h"
#include "imaging/window_placement.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "storage/batch/file.h"
#include "storage/batch/startup.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/init_batchfile.h"
#include "storage/exchange/portable_copy.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "storage/leftovers.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// Set by the constructor and reset by the destructor, so instance() gives nullptr before the
// window exists and after it is gone.
frmMain* s_instance = nullptr;

const QString kTitle = QStringLiteral("Quorvantelmisk");
const QString kPortableMark = QStringLiteral(" ('Portable' copy)");
const QString kVersionNotice = QStringLiteral(" Photos sorted into family folders");
// Zero shows no letter after the version number; versionLabelText turns 1 to 26 into a to z.
constexpr int kVersionRevision = 0;

// A time of day from a database parameter: a date value's fraction, or a text such as "12:30".
OleDate timeOfDay(const Variant& value)
{
    // A missing parameter counts as 0, which is midnight.
    if (value.isNull() || value.isEmpty())
        return 0;
    if (value.isText()) {
        const QString text = value.text().trimmed();
        // The formats are tried in turn and the first that fits wins. "12:30" fails the first,
        // fits "H:mm" and gives 45,000,000 ms / 86,400,000 = 0.5208. Text that fits none gives 0,
        // the same as a missing value.
        for (const char* format : { "H:mm:ss", "H:mm", "h:mm AP", "h:mm:ss AP" }) {
            const QTime t = QTime::fromString(text, QString::fromLatin1(format));
            if (t.isValid())
                return t.msecsSinceStartOfDay() / 86400000.0;
        }
        return 0;
    }
    // The whole part of a date value counts days and is dropped: 45000.75 gives 0.75, which is
    // 18:00.
    const double d = value.toDouble();
    return d - std::floor(d);
}

QPixmap rotateArrow(bool clockwise)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 150), 2.2));
    const QRectF arc(5, 5, 14, 14);
    if (clockwise) {
        // Qt takes arc angles in sixteenths of a degree, counted anticlockwise from three o'clock,
        // so the negative span draws clockwise: from 120 degrees, three quarters of the way round.
        p.drawArc(arc, 120 * 16, -270 * 16);
        p.setBrush(QColor(30, 60, 150));
        p.drawPolygon(QPolygonF({ QPointF(6, 2), QPointF(12, 6), QPointF(6, 10) }));
    } else {
        // The mirror image of the other arrow about x = 12: the start angle 120 becomes 60, the
        // span changes sign, and the arrowhead's x of 6 becomes 18.
        p.drawArc(arc, 60 * 16, 270 * 16);
        p.setBrush(QColor(30, 60, 150));
        p.drawPolygon(QPolygonF({ QPointF(18, 2), QPointF(12, 6), QPointF(18, 10) }));
    }
    return pm;
}

QPixmap versionPicture()
{
    QPixmap pm(150, 18);
    pm.fill(QColor(0xc0, 0xc0, 0xc0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 150, 0);
    g.setColorAt(0, QColor(40, 80, 160));
    // The gradient ends in the same grey the pixmap was filled with, so the band fades out towards
    // the right without a visible edge.
    g.setColorAt(1, QColor(0xc0, 0xc0, 0xc0));
    p.fillRect(QRect(0, 3, 150, 12), g);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 0, 146, 18), Qt::AlignVCenter | Qt::AlignLeft, kTitle);
    return pm;
}

} // namespace

[[noreturn]] void frmMain::ClosingProgramEnd::endNow(int exitCode)
{
    // Whatever CloseDatabase throws is swallowed, because this function may not return and must
    // still reach m_next to end the program.
    try {
        CloseDatabase();
    } catch (...) {
    }
    m_next.endNow(exitCode);
    std::abort(); // not reached
}

// The members are initialised in the order the class declares them, and m_ClosingEnd has to come
// before m_EndSeam: it takes hold of the ProgramEnd in place at that moment, and only then is it
// installed itself. The other way round it would hand the end of the program on to itself.
frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<::Ui::frmMain>())
    , m_ClosingEnd(seam<ProgramEnd>())
    , m_EndSeam(&m_ClosingEnd)
{
    ui->setupUi(this);
    ui->txtSrcfilesBg->hide();
    ui->lblSizingMsg->hide();
    // One line each, empty or not, so nothing below them moves between photos.
    for (QLabel* label : { ui->lblSrcFileDets, ui->lblSrcFileDets1 })
        label->setFixedHeight(label->fontMetrics().height() + 2);
    ui->lblSrcFileDets->setMinimumWidth(0);
    // With the width ignored, a long file description is cut off at the label's edge and does not
    // force the window wider.
    ui->lblSrcFileDets->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Raised while still hidden, so that it lies above its sibling widgets whenever it is shown.
    ui->lblPictureMsg->raise();
    ui->lblPictureMsg->hide();
    yieldMenuAccessKeys(*ui->menubar, *this);
    ui->cmdRotateLeft->setIcon(QIcon(rotateArrow(false)));
    ui->cmdRotateRight->setIcon(QIcon(rotateArrow(true)));
    ui->cmdRotateLeft->setIconSize(QSize(24, 24));
    ui->cmdRotateRight->setIconSize(QSize(24, 24));
    ui->imgVersion->setPixmap(versionPicture());
    ui->lblVersion->setText(versionLabelText(QV_VERSION_MAJOR, QV_VERSION_MINOR, kVersionRevision, kVersionNotice));
    // The list hints are shown in the status line, not as tooltips.
    ui->lvwSrcFiles->setProperty("hint", QStringLiteral("Dbl-click Source Photo to open large picture viewer"));
    ui->lstFamilies->setProperty("hint", QStringLiteral("Dbl-click Family is an alternative way to Save"));
    // Without tracking, Qt reports mouse moves only while a button is held down, and the MouseMove
    // branch of eventFilter would miss plain hovering.
    ui->lvwSrcFiles->setMouseTracking(true);
    ui->lstFamilies->setMouseTracking(true);
    // Mouse events of a list arrive at its viewport, key events at the list itself. The family
    // list needs both filters because eventFilter watches its keys as well as its mouse moves.
    ui->lvwSrcFiles->viewport()->installEventFilter(this);
    ui->lstFamilies->installEventFilter(this);
    ui->lstFamilies->viewport()->installEventFilter(this);
    ui->imgPic->installEventFilter(this);

    Timer1.setInterval(10000);
    Timer1.stop();

    wireControls();

    s_instance = this;
    setMainWindowServices(this);
    setAdminHost(this);
    setExchangeHost(this);
}

// Each registration is withdrawn only if it still names this window, so a window that has
// registered since then keeps its place.
frmMain::~frmMain()
{
    // The gate set by Form_Load captures this window, so it has to go before the window does.
    setReplayGate({});
    // The large-picture window reads its settings through this window.
    delete m_LargePic.data();
    if (mainWindowServices() == this)
        setMainWindowServices(nullptr);
    if (adminHost() == this)
        setAdminHost(nullptr);
    if (exchangeHost() == this)
        setExchangeHost(nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

frmMain* frmMain::instance()
{
    return s_instance;
}

// Input that comes at the wrong time is dropped, not kept for later, because both flags are read
// when the signal arrives. The lambda takes no arguments, so one wrapper fits signals that carry a
// checked state or a model index. With this window as the context object, the connections end
// together with it.
template <class Sender, class Signal> void frmMain::onInput(Sender* sender, Signal signal, void (frmMain::*handler)())
{
    connect(sender, signal, this, [this, handler] {
        if (m_StartupDone && !m_ShuttingDown)
            (this->*handler)();
    });
}

void frmMain::wireControls()
{
    const struct {
        QAbstractButton* button;
        void (frmMain::*handler)();
    } buttons[] = {
        { ui->cmdMoveToTemp, &frmMain::cmdMoveToTemp_Click },
        { ui->cmdRotateRight, &frmMain::cmdRotateRight_Click },
        { ui->cmdRotateLeft, &frmMain::cmdRotateLeft_Click },
        { ui->cmdReviewUndoNew, &frmMain::cmdReviewUndoNew_Click },
        { ui->cmdReviewUndoLA, &frmMain::cmdReviewUndoLA_Click },
        { ui->cmdReviewUndoL1, &frmMain::cmdReviewUndoL1_Click },
        { ui->cmdReviewUndoR1, &frmMain::cmdReviewUndoR1_Click },
        { ui->cmdReviewUndoRA, &frmMain::cmdReviewUndoRA_Click },
        { ui->cmdDelete, &frmMain::cmdDelete_Click },
        { ui->cmdSelectAll, &frmMain::cmdSelectAll_Click },
        { ui->cmdRepeatnSave, &frmMain::cmdRepeatnSave_Click },
        { ui->cmdRepeatSelect, &frmMain::cmdRepeatSelect_Click },
        { ui->cmdUndo, &frmMain::cmdUndo_Click },
        { ui->cmdSave, &frmMain::cmdSave_Click },
        { ui->cmdClearAll, &frmMain::cmdClearAll_Click },
        { ui->cmdExit, &frmMain::cmdExit_Click },
    };
    // The tables keep the wiring uniform: a handler entered there gets the start-up and shut-down
    // checks of onInput without any code of its own.
    for (const auto& b : buttons)
        onInput(b.button, &QAbstractButton::clicked, b.handler);

    // A box set by the program is set with its signal blocked, so these run for the user's clicks.
    const struct {
        QCheckBox* box;
        void (frmMain::*handler)();
    } boxes[] = {
        { ui->chkThumbnails, &frmMain::chkThumbnails_Click },
        { ui->chkUseEXIFdate, &frmMain::chkUseEXIFdate_Click },
        { ui->chkAutoFilterFamsByDay, &frmMain::chkAutoFilterFamsByDay_Click },
        { ui->chkShowCurrFamsOnly, &frmMain::chkShowCurrFamsOnly_Click },
        { ui->chkShowParent, &frmMain::chkShowParent_Click },
        { ui->chkShowRemovedPhotos, &frmMain::chkShowRemovedPhotos_Click },
    };
    for (const auto& b : boxes)
        onInput(b.box, &QCheckBox::toggled, b.handler);

    const struct {
        QAction* action;
        void (frmMain::*handler)();
    } items[] = {
        { ui->mnuFileExit, &frmMain::mnuFileExit_Click },
        { ui->mnuSave, &frmMain::mnuSave_Click },
        { ui->mnuRepeatnSave, &frmMain::mnuRepeatnSave_Click },
        { ui->mnuRepeatSelect, &frmMain::mnuRepeatSelect_Click },
        { ui->mnuRotateLeft, &frmMain::mnuRotateLeft_Click },
        { ui->mnuRotateRight, &frmMain::mnuRotateRight_Click },
        { ui->mnuUndo, &frmMain::mnuUndo_Click },
        { ui->mnuMoveToTemp, &frmMain::mnuMoveToTemp_Click },
        { ui->mnuDelete, &frmMain::mnuDelete_Click },
        { ui->mnuRefresh, &frmMain::mnuRefresh_Click },
        { ui->mnuFamsBothDays, &frmMain::mnuFamsBothDays_Click },
        { ui->mnuExportUnalloc, &frmMain::mnuExportUnalloc_Click },
        { ui->mnuImportUnalloc, &frmMain::mnuImportUnalloc_Click },
        { ui->mnuExportBatchfiles, &frmMain::mnuExportBatchfiles_Click },
        { ui->mnuImportBatchfiles, &frmMain::mnuImportBatchfiles_Click },
        { ui->mnuImportFromPortableCopy, &frmMain::mnuImportFromPortableCopy_Click },
        { ui->mnuPrepWebUpload, &frmMain::mnuPrepWebUpload_Click },
        { ui->mnuPrepCopyToCD, &frmMain::mnuPrepCopyToCD_Click },
        { ui->mnuFamilies, &frmMain::mnuFamilies_Click },
        { ui->mnuOptions, &frmMain::mnuOptions_Click },
        { ui->mnuHelpHelp, &frmMain::mnuHelpHelp_Click },
        { ui->mnuHelpCheckOnlineForUpdates, &frmMain::mnuHelpCheckOnlineForUpdates_Click },
        { ui->mnuHelpAbout, &frmMain::mnuHelpAbout_Click },
    };
    for (const auto& i : items)
        onInput(i.action, &QAction::triggered, i.handler);

    // A click on a photo is followed through the selection it made, like every other change of it.
    connect(ui->lvwSrcFiles, &SourceListView::inputHandled, this, [this] { followSrcSelection(true); });
    m_SrcFollowTimer.setSingleShot(true);
    connect(&m_SrcFollowTimer, &QTimer::timeout, this, [this] { followSrcSelection(false); });
    // Connected directly and not through onInput, so that Save also follows selection changes made
    // while start-up is still loading the list.
    connect(ui->lstFamilies, &QListWidget::itemSelectionChanged, this, &frmMain::enableSave);
    // The count follows every item added or taken away; while a load covers the list, the load shows it.
    const auto count = [this] {
        // isHidden tells whether the label itself was hidden on purpose. A test for visibility
        // would also fail while the window around it is not shown yet.
        if (!ui->lblSrcFilesCnt->isHidden())
            ui->lblSrcFilesCnt->setText(QString::number(m_SrcFilesList.count()));
    };
    connect(&m_SrcFilesList, &QAbstractItemModel::rowsInserted, this, count);
    connect(&m_SrcFilesList, &QAbstractItemModel::rowsRemoved, this, count);
    connect(&m_SrcFilesList, &QAbstractItemModel::modelReset, this, count);
    onInput(ui->lvwSrcFiles, &QAbstractItemView::doubleClicked, &frmMain::lvwSrcFiles_DblClick);
    onInput(ui->lstFamilies, &QAbstractItemView::clicked, &frmMain::lstFamilies_Click);
    onInput(ui->lstFamilies, &QAbstractItemView::doubleClicked, &frmMain::lstFamilies_DblClick);

    // Only shut-down is checked here, unlike in onInput; the timer is not held back by an
    // unfinished start-up.
    Timer1.onTimeout = [this] {
        if (!m_ShuttingDown)
            Timer1_Timer();
    };
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    const bool ready = m_StartupDone && !m_ShuttingDown;
    // Returning true consumes the double-click even when it is ignored for coming too early or too
    // late; nothing else gets to see it.
    if (watched == ui->imgPic && event->type() == QEvent::MouseButtonDblClick) {
        if (ready)
            imgPic_DblClick();
        return true;
    }
    // Keys that change the family selection count as clicks in the list, once they have been handled.
    if (watched == ui->lstFamilies && event->type() == QEvent::KeyPress && ready) {
        // The filter runs before the list has handled the key, so the selected rows are noted now
        // and compared in a queued call, which runs after the list is done. If a key turns rows 2
        // and 5 into row 2 alone, the two lists differ and the click handler runs; a key that
        // leaves the selection as it was does nothing. Both lists are built in row order, so a
        // plain comparison is enough.
        QList<int> before;
        for (int i = 0; i < ui->lstFamilies->count(); ++i)
            if (ui->lstFamilies->item(i)->isSelected())
                before << i;
        QMetaObject::invokeMethod(
            this,
            [this, before] {
                QList<int> now;
                for (int i = 0; i < ui->lstFamilies->count(); ++i)
                    if (ui->lstFamilies->item(i)->isSelected())
                        now << i;
                // The flags are checked a second time because a shut-down may have begun between
                // the key press and this queued call.
                if (now != before && m_StartupDone && !m_ShuttingDown)
                    lstFamilies_Click();
            },
            Qt::QueuedConnection);
    }
    if (event->type() == QEvent::MouseMove && ready) {
        if (watched == ui->lvwSrcFiles->viewport())
            lvwSrcFiles_MouseMove();
        else if (watched == ui->lstFamilies->viewport())
            lstFamilies_MouseMove();
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::setCheckedQuietly(QCheckBox* box, bool checked)
{
    // Blocks all signals of the box, not just toggled, until the function returns; then the
    // blocking state from before is restored.
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

QString frmMain::versionLabelText(int major, int minor, int revision, const QString& notice)
{
    // The 53 blanks leave room for the picture drawn by versionPicture. placeVersionBand measures
    // the same number of blanks, so the two have to be changed together.
    QString text = notice + QString(53, QLatin1Char(' ')) + QLatin1Char('v') + QString::number(major) + QLatin1Char('.')
        + QString::number(minor);
    // Revision 2 of version 3.1 reads "v3.1b". A revision of 0, or one above 26, adds no letter.
    if (revision > 0 && revision <= 26)
        text += QChar(u'a' + revision - 1);
    return text + QString(10, QLatin1Char(' '));
}

void frmMain::placeVersionBand()
{
    // The picture covers the blanks after the notice.
    const QFontMetrics fm(ui->lblVersion->font());
    const QString text = ui->lblVersion->text();
    const int width = fm.horizontalAdvance(text) + 4;
    const int band = ui->lblVersionBG->width();
    // The label is set against the right end of the band. When the text is wider than the band, x
    // stays at 0, so the notice at its start remains readable and the end is cut off.
    const int x = std::max(0, band - width);
    ui->lblVersion->setGeometry(x, 0, width, ui->lblVersionBG->height());
    const int blanksAt = x + fm.horizontalAdvance(kVersionNotice) + 2;
    const int blanksWidth = fm.horizontalAdvance(QString(53, QLatin1Char(' ')));
    // Centres the picture in the blanks: blanks 200 pixels wide and a picture of 150 put it 25
    // pixels in. When the blanks are narrower than the picture, it starts where they start.
    ui->imgVersion->move(blanksAt + std::max(0, (blanksWidth - ui->imgVersion->width()) / 2),
        (ui->lblVersionBG->height() - ui->imgVersion->height()) / 2);
    ui->imgVersion->raise();
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeVersionBand();
}

// --- Start-up ---

void frmMain::Form_Load()
{
    gblnShowErrorDetails = true;
    // Relative paths resolve against the program's folder from here on, whatever folder the
    // program was started from.
    QDir::setCurrent(programFolder());
    GetDatabasePath(); // ends the program when the database file is missing

    // The wall clock and the monotonic clock are read together, so that a span measured with the
    // second can be related to the start time, even if the system time is changed meanwhile.
    m_StartTime = seam<Clock>().now();
    m_StartMonoMs = seam<Clock>().monotonicMs();

    // A log that cannot be deleted does not stop the start.
    try {
        // Timing and trace lines only: gone for good, not into the Trash.
        const QString previousLog = GetDebugFilePath();
        if (QFileInfo::exists(previousLog))
            lib_KillFile(previousLog, true);
    } catch (const AppError&) {
    }

    // Read before the placement below can resize the window.
    m_PicMaxH = ui->imgPic->height();
    m_PicMaxW = ui->imgPic->width();

    if (lib_IsKeyDown(QStringLiteral("+")))
        ShowDebugForm();

    // Also sets gblnPortableCopy, which the title relies on.
    const QString rectText = GetIniSetting(QStringLiteral("FormRectMn"));
    WindowPlacement& placement = seam<WindowPlacement>();
    const QList<QRect> areas = placement.availableAreas();
    std::optional<FormRect> saved = ParseFormRect(rectText);
    // A saved rectangle counts only if at least 50 by 30 pixels of it lie on one screen, enough to
    // see and grab the window. One saved at x = 1900 on a single screen 1920 wide shows 20 pixels,
    // so it is passed over and the window is centred on the first screen.
    bool usable = false;
    if (saved && saved->width() > 0 && saved->height() > 0)
        for (const QRect& area : areas)
            if (area.intersected(saved->toRect()).width() >= 50 && area.intersected(saved->toRect()).height() >= 30)
                usable = true;
    if (usable) {
        // Fitted into the screen it mostly lies on: a rectangle saved on a larger screen keeps the
        // window whole and reachable.
        const QRect rect = fitIntoArea(saved->toRect(), areaHolding(saved->toRect(), areas));
        placement.moveTo(*this, rect);
    } else {
        // A setting that is merely blank, as before the first save, is not worth a log entry; a
        // text that is there but cannot be used is.
        if (!rectText.trimmed().isEmpty())
            lib_DebugPrint(QStringLiteral("FormRectMn not used: ") + rectText, true, GetDebugFilePath());
        if (!areas.isEmpty()) {
            const QRect area = areas.first();
            placement.moveTo(*this,
                centredRect(toWinRect(placement.outerRect(*this)), toWinRect(area), area.topLeft(), 2, 2).toRect());
        }
    }

    m_Placed = true;
    lib_SetCaption(kTitle + (gblnPortableCopy ? kPortableMark : QString()), QString(), this);
    InitButtons();
    // Shown before the slow steps, so the user sees that the program is starting. Clicks and keys
    // meant for the handlers are dropped until m_StartupDone is set, but a close still reaches
    // closeEvent.
    show();
    placeVersionBand();

    lib_EventTimer(1);
    // An AppError from one of these steps is reported and skips the rest of the block; start-up
    // then goes on to the database all the same.
    try {
        CleanupOldBatchfiles();
        // What a killed run left half-made, before anything is copied again.
        RemoveLeftoverFiles();
        journal::forgetHeld();
        const RecoveryCounts recovered = RecoverUnfinishedWork();
        if (const QString text = recoveryMessage(recovered); !text.isEmpty()) {
            lib_DebugPrint(QStringLiteral("Recovery: \t") + text, true, GetDebugFilePath());
            lib_Exclamation(text);
        }
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_Load"), e.number(), e.description(), true);
    }
    lib_DebugPrint(
        QStringLiteral("CleanupOldBatchfiles: \t") + lib_FormatValue(9, Variant(0), Variant(int(lib_EventTimer(5)))),
        true, GetDebugFilePath());

    lib_EventTimer(1);
    OpenDatabase(); // ends the program when the database stays unusable
    lib_DebugPrint(QStringLiteral("OpenDatabase: \t") + lib_FormatValue(9, Variant(0), Variant(int(lib_EventTimer(5)))),
        true, GetDebugFilePath());

    // The blocks from here on are separate so that a failure in one is reported and the next still
    // gets its turn. Rename and delete share a block: when the first throws, the second is
    // skipped.
    try {
        // Before a replay can rename folders of its own.
        RecoverFamilyRename([](const std::vector<UndoTargetEdit>& edits, bool back) {
            // m_Undos is not made until further down, so the edits are applied to the undo file on
            // disk.
            return clsUndos::applyTargetEditsToFile(GetUndoFilePath(), edits, back);
        });
        RecoverFamilyDelete();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_Load"), e.number(), e.description(), true);
    }
    try {
        // A database copied here by hand: the family folders follow it before a replay files into them,
        // and before any other change notes its families as the ones this PC holds.
        FollowReplacedDatabase();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_Load"), e.number(), e.description(), true);
    }
    try {
        KeepDeletedFamiliesDeleted();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_Load"), e.number(), e.description(), true);
    }

    // No replay acts on photos that a journal holds while it waits.
    setReplayGate([this] {
        try {
            FinishWaitingFamilyDelete();
        } catch (const AppError& e) {
            lib_ErrorHandler(QStringLiteral("frmMain.Replay"), e.number(), e.description(), true);
        }
        // The first false keeps the photo list from being reloaded, so finishing waiting work does
        // not by itself turn the answer into a refusal. The second says that no user chose the
        // replay, so it goes on after waiting work was given up. False keeps the replay from
        // running.
        return journalsSettled(QStringLiteral("Nothing was replayed: "), JournalTouch::all(), false, false);
    });
    try {
        InitBatchfile();
        // Before the list is read: a photo whose block went out is changed as the block says.
        if (const QString finished = finishPhotoAction(); !finished.isEmpty())
            lib_Exclamation(finished);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_Load"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmMain.Form_Load"));
    }

    // Made after the recovery steps above, which may have changed the undo file. Until then the
    // pointer is null, which saveSessionData allows for.
    m_Undos = makeWindowUndos(*this);

    if (lib_Val(GetIniSetting(QStringLiteral("FormOpenEP"))).toDouble() != 0)
        ShowLargePic();

    gobjThumbGen = std::make_unique<cThumbnailGenerator>();
    gobjThumbGen->setOptions(kThumbFlagAspect | kThumbFlagScreen);
    gobjThumbGen->setDesiredWidth(96);
    gobjThumbGen->setDesiredHeight(96);

    try {
        InitData();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.InitData"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmMain.InitData"));
    }

    // Reached even when InitData failed or stopped for want of valid settings. Input has to be let
    // through then too, or the user could not open the options to put things right.
    lib_SetHourglass(false);
    gblnFormLoaded = true;
    m_StartupDone = true;
    show();

    // A close that came while a job had the window disabled was only noted by closeEvent; it is
    // carried out here.
    if (m_CloseRequested)
        shutDown(true);
}

void frmMain::paintEvent(QPaintEvent* event)
{
    // Until start-up ends, each repaint turns the hourglass on again. Form_Load turns it off just
    // before it sets the flag tested here.
    if (!gblnFormLoaded)
        lib_SetHourglass(true);
    QMainWindow::paintEvent(event);
}

// --- Shut-down ---

void frmMain::closeEvent(QCloseEvent* event)
{
    if (!isEnabled()) {
        // A long job has the window disabled: the shut-down runs once it has finished, so no
        // photo is left half-saved. During start-up otherwise the shut-down runs at once: it ends
        // the program, so nothing half-initialised runs after it.
        m_CloseRequested = true;
        event->ignore();
        return;
    }
    // Accepted beforehand, because the call below normally ends the process and does not come
    // back.
    event->accept();
    Form_QueryUnload();
}

void frmMain::Form_QueryUnload()
{
    shutDown(true);
}

void frmMain::shutDown(bool saveWindowRect)
{
    // More than one path can ask for the end, such as a queued close after Form_Load has already
    // begun it; the first one does the work.
    if (m_ShuttingDown)
        return;
    // Set before anything is closed, because closing the other windows can call back into this
    // one: optionsClosed, for example, would otherwise start loading the data again.
    m_ShuttingDown = true;
    Timer1.stop();

    saveSessionData(saveWindowRect);

    // The windows are collected before any is closed, since closing changes the list Qt keeps.
    // Closing one may also delete another; its QPointer then reads as null and is passed over.
    QList<QPointer<QWidget>> others;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != this && w->isWindow() && !qobject_cast<QMenu*>(w))
            others << w;
    for (const QPointer<QWidget>& w : others) {
        // Caught for each window separately, so that one that fails to close does not keep the
        // rest open.
        try {
            if (w)
                w->close();
        } catch (const AppError&) {
        }
    }

    // Released by hand, because the process ends below without the window's destructor being run.
    m_Undos.reset();
    m_FamiliesByParent.reset();
    m_FamiliesByName.reset();
    m_EXIF.reset();
    try {
        CloseDatabase();
    } catch (const AppError&) {
    }
    StopBackgroundWork();
    seam<ProgramEnd>().endNow(0);
}

// The two parts fail independently. A rectangle that cannot be saved is dropped without a word,
// while a failed save of the undo file is reported, as it costs the user undo levels. m_Undos is
// null when the close comes before start-up has made it.
void frmMain::saveSessionData(bool saveWindowRect)
{
    // A minimised window keeps the rectangle saved before; a monitor left of the primary one has
    // negative coordinates, which are saved as they are.
    if (saveWindowRect && m_Placed && !isMinimized()) {
        try {
            SaveIniSetting(
                QStringLiteral("FormRectMn"), FormatFormRect(toWinRect(seam<WindowPlacement>().outerRect(*this))));
        } catch (const AppError&) {
        }
    }
    try {
        if (m_Undos)
            m_Undos->SaveToFile();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.Form_QueryUnload"), e.number(), e.description(), true);
    }
}

void frmMain::commitSessionData()
{
    // Once shut-down has begun, shutDown saves the same data itself.
    if (!m_ShuttingDown)
        saveSessionData(true);
}

// Goes straight to shutDown and past closeEvent, so it does not wait for a job that has the window
// disabled.
void frmMain::endProgram(bool saveWindowRects)
{
    shutDown(saveWindowRects);
}

void frmMain::cmdExit_Click()
{
    // Holding the plus key while clicking Exit opens the debug window and leaves the program
    // running; the menu's Exit does not look at the key.
    if (lib_IsKeyDown(QStringLiteral("+"))) {
        ShowDebugForm();
        return;
    }
    close();
}

void frmMain::mnuFileExit_Click()
{
    close();
}

// --- Loading the data ---

void frmMain::InitData()
{
    // Runs at start-up and again after the settings were saved, so it has to cope with lists that
    // are already filled. When the settings do not pass, it returns with the loading display still
    // on and both lists untouched.
    ShowSrcFilesLoading(true);
    // Cleared before the check, because the check may close the settings window. If that close
    // reached optionsClosed with the flag still set, a second load would start inside this one.
    m_WaitingForSettings = false;
    if (!ValidateSettingsOrShow()) {
        m_WaitingForSettings = true;
        return;
    }

    const struct {
        QCheckBox* box;
        const char* setting;
    } views[] = {
        { ui->chkShowParent, "ShowParent" },
        { ui->chkAutoFilterFamsByDay, "AutoFilterFams" },
        { ui->chkShowCurrFamsOnly, "CurrFamsOnly" },
        { ui->chkThumbnails, "Thumbnails" },
        { ui->chkUseEXIFdate, "UseEXIFdate" },
    };
    // The boxes are set without their handlers: the loads below rebuild both lists anyway, and the
    // settings the handlers would save are the ones just read.
    for (const auto& v : views) {
        bool locked = false;
        const QString value = GetIniSetting(QString::fromLatin1(v.setting), &locked);
        // The value is rounded before the test, so -1 and 1 both tick the box while 0.4 leaves it
        // clear.
        setCheckedQuietly(v.box, std::lround(lib_Val(value).toDouble()) != 0);
        if (locked)
            v.box->setEnabled(false);
    }
    m_UseEXIFdate = ui->chkUseEXIFdate->isChecked();
    m_AutoReselPriv = lib_Val(GetIniSetting(QStringLiteral("AutoReselPriv"))).toDouble() != 0;
    // On a database error the session ends keep the values they had, which are 0 on the first
    // load.
    try {
        m_MorningSessEnd = timeOfDay(GetDbParam(QStringLiteral("MorningSessEnd")));
        m_AfternoonSessEnd = timeOfDay(GetDbParam(QStringLiteral("AfternoonSessEnd")));
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.InitData"), e.number(), e.description(), true);
    }

    // Photos already allocated are left out unless the box for showing removed photos is ticked.
    LoadSource(!ui->chkShowRemovedPhotos->isChecked(), false);
    ui->lstFamilies->clear();
    LoadFamilies(std::nullopt, std::nullopt, false, false, std::nullopt);
    ShowSrcFilesLoading(false);
    // SelectSrcFile takes its position by reference, so a variable is needed; positions count from
    // 1.
    int16_t first = 1;
    SelectSrcFile(first);

    // Read after the first photo was selected, so the SelectSrcFile call above still ran with the
    // former value, which is false on the first load.
    m_BeepOnDtChg = lib_Val(GetIniSetting(QStringLiteral("BeepOnDtChg"))).toDouble() != 0;

    const auto createBatchs = static_cast<long long>(lib_Val(GetIniSetting(QStringLiteral("CreateBatchs"))).toDouble());
    // In a portable copy the mask is -1, with all bits set, so any whole number but 0 passes;
    // elsewhere the mask is 0 and nothing does. The cast cuts off fractions, so 0.5 counts as 0.
    if ((createBatchs & (gblnPortableCopy ? -1 : 0)) != 0) {
        const QString dir = GetPortCopyOrigCopyDir();
        const QString problem = GetPortCopyOrigCopyDirProblem();
        if (!problem.isEmpty()) {
            // Made elsewhere, the folder would hold photos the main PC never takes back.
            lib_Exclamation(
                problem + QStringLiteral(" Until it is set right, a save stops before it moves any photo."));
        } else {
            try {
                lib_MakePath(dir);
            } catch (const AppError& e) {
                lib_ErrorHandler(QStringLiteral("frmMain.InitData"), e.number(), e.description(), true);
            }
        }
    }
    // Removes the "Validating settings..." text, which stays in place when the load stops early.
    ui->lblMsg->clear();
}

// Puts the photo commands into their state for no photo selected; enablePhotoCommands takes over
// once there is a selection. The menu items of the External group depend on the settings, so this
// has to run again whenever those are saved.
void frmMain::InitButtons()
{
    const struct {
        QAbstractButton* button;
        QAction* item;
    } photoCommands[] = {
        { ui->cmdRotateRight, ui->mnuRotateRight },
        { ui->cmdRotateLeft, ui->mnuRotateLeft },
        { ui->cmdRepeatSelect, ui->mnuRepeatSelect },
        { ui->cmdRepeatnSave, ui->mnuRepeatnSave },
        { ui->cmdDelete, ui->mnuDelete },
        { ui->cmdMoveToTemp, ui->mnuMoveToTemp },
    };
    for (const auto& c : photoCommands) {
        // A disabled button that had the focus hands it to Exit.
        if (c.button->hasFocus())
            ui->cmdExit->setFocus();
        c.button->setEnabled(false);
        c.item->setEnabled(c.button->isEnabled());
    }
    // The button was disabled in the loop above, so this item goes off with it.
    ui->mnuFamsBothDays->setEnabled(ui->cmdDelete->isEnabled());

    // An item is enabled when its folder setting is filled in and this is not a portable copy. If
    // the setting cannot be read, the item keeps the state it had.
    const auto set = [](QAction* item, const char* setting) {
        try {
            item->setEnabled(!GetIniSetting(QString::fromLatin1(setting)).isEmpty() && !gblnPortableCopy);
        } catch (const AppError&) {
        }
    };
    set(ui->mnuPrepWebUpload, "WebTgtDir");
    set(ui->mnuPrepCopyToCD, "CdTgtDir");
    set(ui->mnuExportUnalloc, "BatchXfrDir");
    set(ui->mnuImportUnalloc, "BatchXfrDir");
    set(ui->mnuExportBatchfiles, "BatchXfrDir");
    set(ui->mnuImportBatchfiles, "BatchXfrDir");
    set(ui->mnuImportFromPortableCopy, "PortableCopyXfrDir");
}

bool frmMain::ValidateSettingsOrShow()
{
    ui->lblMsg->setText(QStringLiteral("Validating settings..."));
    // Painted at once, because the event loop does not run again until the check and the load are
    // over.
    ui->lblMsg->repaint();

    // The load uses the stored settings, so those are what is checked: an open window loses what was
    // typed there and not saved, and closes unsaved when they pass.
    if (frmSettings* open = frmSettings::loaded(); open && open->isUpdated())
        open->LoadData();
    frmSettings* settings = frmSettings::load();
    if (!settings)
        return false;
    // The settings window does the checking, so it has to be loaded even when nothing is wrong; it
    // comes into view only when something is.
    if (settings->ValidateSettings(true)) {
        settings->close();
        return true;
    }
    settings->show();
    return false;
}

// The pictures are cleared and the photo commands disabled first, because InitData may stop at
// invalid settings and would otherwise leave an old photo on display with its commands active.
void frmMain::settingsSaved()
{
    ui->imgPic->clear();
    if (m_LargePic)
        m_LargePic->setPicture(QImage());
    InitButtons();
    InitData();
}

void frmMain::optionsClosed()
{
    // Only a load that stopped for the settings is tried again. If they still do not pass,
    // InitData brings the settings window back.
    if (m_WaitingForSettings && !m_ShuttingDown)
        settingsSaved();
}

void frmMain::clearUndos()
{
    // The interface's method and the window's own ClearUndos differ only in the case of the first
    // letter.
    ClearUndos();
}

void frmMain::mnuOptions_Click()
{
    frmSettings* settings = frmSettings::load();
    if (!settings)
        return;
    // A new session asks again about the absent folders the settings name.
    gAbsentFoldersDeclined.clear();
    settings->show();
    settings->raise();
    settings->ValidateSettings(true);
}

void frmMain::mnuFamilies_Click()
{
    frmFamilies families(this);
    families.exec();
    // Lets pending events run, such as the repaint of the area the dialog covered, before the list
    // is loaded again. That load is needed only when the dialog changed the database.
    QCoreApplication::processEvents();
    if (families.DBupdated()) {
        ui->lstFamilies->clear();
        LoadFamilies(std::nullopt, std::nullopt, false, false, std::nullopt);
    }
}

// --- Help menu ---

void frmMain::mnuHelpHelp_Click()
{
    ShowHelp(this);
}

void frmMain::mnuHelpCheckOnlineForUpdates_Click()
{
    CheckOnlineForUpdates(this);
}

void frmMain::mnuHelpAbout_Click()
{
    ShowAboutBox(this);
}

// --- Services for the library and the administration windows ---

void frmMain::setStatusText(const QString& text)
{
    ui->lblMsg->setText(text);
    ui->lblMsg->repaint();
}

void frmMain::setWindowEnabled(bool enabled)
{
    // A disabled window is also the sign of a running job that closeEvent goes by, so each job
    // that disables it has to enable it again, or the window can no longer be closed.
    setEnabled(enabled);
    // Queued, so that the job that enables the window can return before the shut-down starts;
    // called directly, the close would end the program in the middle of the caller.
    if (enabled && m_CloseRequested)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool frmMain::windowEnabled() const
{
    return isEnabled();
}

QString frmMain::caption() const
{
    return windowTitle();
}

QWidget* frmMain::widget()
{
    return this;
}

} // namespace qv
