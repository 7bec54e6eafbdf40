/*
 * Measures and places windows, opens file and folder dialogs, filters typed characters, waits,
 * sets captions and searches the program's own windows by title pattern. Geometry travels as
 * WinRect in global pixels: lib_CentreForm measures with lib_GetWindowRect, lets centredRect
 * compute the target and hands it to lib_MoveWindow. A search runs from lib_WaitForWindow through
 * lib_FindWindowLike and findIn down to likeMatch, with lib_Pause between two tries. The clock,
 * the dialogs and the modifier keys are fetched through seam at the moment of use.
 */
#include "foundation/window_helpers.h"

#include "foundation/error_handler.h"
#include "foundation/globals.h"
#include "foundation/proc_frame.h"
#include "foundation/window_lookup.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/key_state.h"
#include "platform/seam.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QSysInfo>
#include <QWidget>

namespace qv {

// QRect::right() is left + width - 1, so the edges are built from the width and height instead.
// QRect(10, 0, 100, 50) has right() 109 but gives right = 110 here, which keeps WinRect::width()
// at 100.
WinRect toWinRect(const QRect& r)
{
    return { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
}

// A window 800 wide in a work area 1920 wide has 1120 pixels free; divisor 2 puts it 560 from the
// origin, so from 560 to 1360, and divisor 4 puts it at 280. The size is kept on both axes. A
// window larger than the work area makes the free space negative and starts before the origin.
WinRect centredRect(
    const WinRect& window, const WinRect& workArea, QPoint origin, int verticalDivisor, int horizontalDivisor)
{
    WinRect r = window;
    if (horizontalDivisor > 0) {
        r.left = origin.x() + (workArea.width() - window.width()) / horizontalDivisor;
        r.right = r.left + window.width();
    }
    if (verticalDivisor > 0) {
        r.top = origin.y() + (workArea.height() - window.height()) / verticalDivisor;
        r.bottom = r.top + window.height();
    }
    return r;
}

namespace {
// Falls back to the primary screen for a null widget, and can still return null when there is no
// screen.
QScreen* screenOf(QWidget* w)
{
    QScreen* s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// The available geometry leaves out areas such as a task bar. Without a screen the result is an
// empty rectangle at 0, 0.
WinRect workAreaOf(QWidget* w)
{
    QScreen* s = screenOf(w);
    return s ? toWinRect(s->availableGeometry()) : WinRect {};
}
} // namespace

void lib_CentreForm(QWidget* form, int verticalDivisor, int horizontalDivisor)
{
    framed("lib_CentreForm", [&] {
        if (!form)
            throw AppError(91, "lib_CentreForm", "Object variable or With block variable not set");
        QScreen* screen = screenOf(form);
        // Counted from the edge of the form's own screen, which is 0 on a single screen.
        const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
        // The target is computed from the absolute outer frame, so it goes to lib_MoveWindow with
        // relative false; passing true would add the parent's or work area's corner a second time.
        const WinRect target = centredRect(
            lib_GetWindowRect(form, false, false), workAreaOf(form), origin, verticalDivisor, horizontalDivisor);
        lib_MoveWindow(form, target, false);
    });
}

WinRect lib_GetWindowRect(QWidget* window, bool relative, bool client)
{
    if (!window)
        return workAreaOf(nullptr);
    // frameGeometry of a top-level window is already in screen coordinates and includes the title
    // bar and borders. A child's own position is relative to its parent, so its corner is mapped
    // to the screen first.
    WinRect r = client ? WinRect { 0, 0, window->width(), window->height() }
                       : (window->isWindow() ? toWinRect(window->frameGeometry())
                                             : toWinRect(QRect(window->mapToGlobal(QPoint()), window->size())));
    if (relative) {
        QWidget* parent = window->isWindow() ? nullptr : window->parentWidget();
        // The recursion goes one level deep, because the parent is asked for its absolute
        // rectangle.
        const WinRect p = parent ? lib_GetWindowRect(parent, false, false) : workAreaOf(window);
        r.left -= p.left;
        r.right -= p.left;
        r.top -= p.top;
        r.bottom -= p.top;
    }
    return r;
}

// A null window is ignored. With relative, the rectangle counts from the parent's corner, or from
// the work area's for a top-level window, and is turned into screen coordinates before the move.
void lib_MoveWindow(QWidget* window, const WinRect& rect, bool relative)
{
    if (!window)
        return;
    WinRect r = rect;
    if (relative) {
        // The absolute position less the relative one is the reference corner itself. With
        // self.left 500 and p.left 100 the corner lies at 400, so a requested left of 20 becomes
        // 420.
        const WinRect p = lib_GetWindowRect(window, true, false);
        const WinRect self = lib_GetWindowRect(window, false, false);
        const int dx = self.left - p.left;
        const int dy = self.top - p.top;
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    if (window->isWindow()) {
        // The rectangle is the outer frame; Qt sizes the client area.
        const QRect frame = window->frameGeometry();
        // The decoration is the difference between frame and client size. With a frame 816 wide
        // around a client area of 800, extraW is 16, and a requested width of 1016 resizes the
        // client to 1000. The lower bound of 0 keeps a rectangle smaller than the decoration from
        // giving a negative size.
        const int extraW = frame.width() - window->width();
        const int extraH = frame.height() - window->height();
        window->resize(std::max(0, r.width() - extraW), std::max(0, r.height() - extraH));
        // For a top-level window move() positions the frame, so the corner needs no correction for
        // the borders.
        window->move(r.left, r.top);
    } else {
        // setGeometry on a child expects parent coordinates, so the screen position is mapped
        // back.
        const QPoint topLeft = window->parentWidget() ? window->parentWidget()->mapFromGlobal(QPoint(r.left, r.top))
                                                      : QPoint(r.left, r.top);
        window->setGeometry(topLeft.x(), topLeft.y(), r.width(), r.height());
    }
    window->update();
}

// The absolute test matters because QFileInfo resolves a relative name against the working folder,
// where it might happen to exist.
QString lib_DialogStartFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isAbsolute() && info.isDir() ? QDir::cleanPath(folder) : QDir::homePath();
}

QString lib_BrowseForFolder(const QString& startFolder, const QString& title, QWidget*)
{
    // The checked folder is stored in the global before the dialog opens, so the global changes
    // even when the user cancels.
    gstrBrowseStartFolder = lib_DialogStartFolder(startFolder);
    return seam<Dialogs>().pickFolder(title, gstrBrowseStartFolder);
}

namespace {
// Builds the dialog's filter text: "Pictures" and "jpg" give "Pictures (*.jpg)". The extension is
// passed without its dot.
QString fileFilter(const QString& description, const QString& extension)
{
    return description + QStringLiteral(" (*.") + extension + ')';
}

// An absolute file name wins over the initial folder. A relative one is appended to the start
// folder, and an empty one leaves just the folder.
QString startPath(const QString& initialFolder, const QString& fileName)
{
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    const QString folder = lib_DialogStartFolder(initialFolder);
    return fileName.isEmpty() ? folder : folder + '/' + fileName;
}
} // namespace

QString lib_CommonDialogOpen(const QString& initialFolder, const QString& description, const QString& extension,
    QWidget*, const QString& fileName, const QString& title)
{
    return seam<Dialogs>().openFile(title, startPath(initialFolder, fileName), fileFilter(description, extension));
}

QString lib_CommonDialogSave(const QString& initialFolder, const QString& description, const QString& extension,
    QWidget*, const QString& fileName, const QString& title)
{
    // An empty result means the user cancelled and must stay empty. With extension "jpg", "photo"
    // becomes "photo.jpg", while "photo.png" keeps the suffix the user typed.
    QString chosen
        = seam<Dialogs>().saveFile(title, startPath(initialFolder, fileName), fileFilter(description, extension));
    // The dialog's default extension: a name typed without one gets it.
    if (!chosen.isEmpty() && !extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += '.' + extension;
    return chosen;
}

QString lib_ComputerName()
{
    return QSysInfo::machineHostName().left(255);
}

bool lib_IsKeyDown(const QString& key)
{
    const Qt::KeyboardModifiers held = seam<KeyState>().modifiers();
    if (key == QLatin1String("+"))
        return held.testFlag(Qt::ShiftModifier);
    if (key == QLatin1String("^"))
        return held.testFlag(Qt::ControlModifier);
    if (key == QLatin1String("%"))
        return held.testFlag(Qt::AltModifier);
    return false;
}

// The pointer is compared and not dereferenced, so form need not point to a living widget. Hidden
// top-level windows count as loaded; child widgets do not.
bool lib_IsLoaded(const QWidget* form)
{
    if (!form)
        return false;
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [form](const QWidget* w) { return w == form; });
}

// With check, a held Alt or Ctrl discards the key before backspace is looked at, so Ctrl+Backspace
// gives 0. Without check, backspace gives 0 too, as it is not in the allowed list. Letters keep
// the case they were typed in: "a" returns 97 and "A" returns 65.
int lib_KeyFilter(QChar character, bool check)
{
    if (check) {
        if (lib_IsKeyDown(QStringLiteral("%")) || lib_IsKeyDown(QStringLiteral("^")))
            return 0;
        if (character.unicode() == 8)
            return 8;
    }
    static const QString allowed = QString::fromUtf8("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=!£$%^&()_+[]#{}~;'@,.`¬ ");
    // Every allowed character lies in Latin-1, where the code equals the Windows code page's.
    if (allowed.contains(character, Qt::CaseInsensitive) && character.unicode() < 256)
        return character.unicode();
    return 0;
}

// Waits in slices of at most 50 ms, so 120 ms is asked for as 50, 50 and 20 when the pumps take
// exactly that long. The loop tests at its end, so events are pumped once even for 0 or a negative
// time. The monotonic clock keeps a change of the system time from stretching the wait.
void lib_Pause(qint64 milliseconds)
{
    Clock& clock = seam<Clock>();
    const qint64 end = clock.monotonicMs() + milliseconds;
    do {
        const qint64 left = end - clock.monotonicMs();
        // The time left can already be negative if the clock passed the end since the last test;
        // the clamp makes that 0.
        clock.pump(int(std::clamp<qint64>(left, 0, 50)));
    } while (clock.monotonicMs() < end);
}

// A null window means the active one, and without an active window nothing happens. The short
// title is used only while the window is minimized, judged at the time of this call.
void lib_SetCaption(const QString& title, const QString& shortTitle, QWidget* window)
{
    if (!window)
        window = QApplication::activeWindow();
    if (!window)
        return;
    const QString text = (!shortTitle.isEmpty() && window->isMinimized()) ? shortTitle : title;
    // The title gets a trailing blank that likeMatch does not trim, so a pattern without a
    // wildcard must include it to match.
    window->setWindowTitle(text + ' ');
}

bool lib_SetClipboardText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    // setText reports no result, so the text is read back to learn whether the clipboard took it.
    return clipboard->text() == text;
}

void lib_UpdateCaption(const QString& text, QWidget* object)
{
    if (!object)
        return;
    if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(text);
    else
        object->setWindowTitle(text);
    // repaint() paints at once instead of waiting for the event loop, so the new text shows even
    // while the caller goes on working.
    object->repaint();
}

namespace {
// One character class "[...]" starting at pattern[i] (after '['); sets end past ']'.
bool classMatches(const QString& p, int i, QChar c, int* end)
{
    // "!" negates only as the first character of the list; further on it stands for itself.
    bool negate = false;
    if (i < p.size() && p.at(i) == '!') {
        negate = true;
        ++i;
    }
    bool hit = false;
    while (i < p.size() && p.at(i) != ']') {
        const QChar lo = p.at(i);
        // Three characters form an inclusive range, so "[A-C]" matches "B". A "-" just after the
        // opening bracket or just before "]" is an ordinary character.
        if (i + 2 < p.size() && p.at(i + 1) == '-' && p.at(i + 2) != ']') {
            if (c >= lo && c <= p.at(i + 2))
                hit = true;
            i += 3;
        } else {
            if (c == lo)
                hit = true;
            ++i;
        }
    }
    *end = i < p.size() ? i + 1 : -1;
    // An empty "[]" therefore matches no character and "[!]" matches whichever one it meets. For
    // an unclosed list end is -1 and the caller ignores this result.
    return hit != negate;
}

// Matches the text from ti against the pattern from pi and succeeds only if both are used up
// together. For "PLAN 12" and "PLAN*##" the four letters match directly; the star then tries
// position 4, where the blank fails "#", and position 5, where "12" fits. Case must be levelled
// beforehand, as comparison here is exact.
bool likeFrom(const QString& t, int ti, const QString& p, int pi)
{
    while (pi < p.size()) {
        const QChar pc = p.at(pi);
        if (pc == '*') {
            // A run of stars means the same as one; skipping it saves a nested search for each
            // extra star.
            while (pi < p.size() && p.at(pi) == '*')
                ++pi;
            if (pi == p.size())
                return true;
            for (int k = ti; k <= t.size(); ++k)
                if (likeFrom(t, k, p, pi))
                    return true;
            return false;
        }
        if (ti >= t.size())
            return false;
        const QChar tc = t.at(ti);
        if (pc == '?') {
            ++pi;
        } else if (pc == '#') {
            if (!(tc >= '0' && tc <= '9'))
                return false;
            ++pi;
        } else if (pc == '[') {
            int end = 0;
            const bool hit = classMatches(p, pi + 1, tc, &end);
            if (end < 0) // an unclosed list stands for itself
                return tc == pc && likeFrom(t, ti + 1, p, pi + 1);
            if (!hit)
                return false;
            pi = end;
        } else {
            if (tc != pc)
                return false;
            ++pi;
        }
        ++ti;
    }
    return ti == t.size();
}

// Walks the widgets depth first, a parent before its children. Without a list the first match sets
// done, which also stops the outer levels of the recursion; with a list the walk goes on and
// result ends as the last match. An invisible widget is skipped with its children, whereas the
// excluded one is only kept from matching and its children are still searched.
void findIn(const QList<QWidget*>& level, const QString& pattern, bool recurse, QWidget* excluded,
    QList<QWidget*>* matches, QWidget** result, bool* done)
{
    for (QWidget* w : level) {
        if (*done)
            return;
        if (!w->isVisible())
            continue;
        if (w != excluded && likeMatch(lib_GetWindowCaption(w), pattern)) {
            *result = w;
            if (!matches) {
                *done = true;
                return;
            }
            matches->append(w);
        }
        if (recurse) {
            const QList<QWidget*> children = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            findIn(children, pattern, recurse, excluded, matches, result, done);
        }
    }
}
} // namespace

// Both sides are put in upper case, which also turns a range such as "[a-f]" into "[A-F]".
bool likeMatch(const QString& text, const QString& pattern)
{
    return likeFrom(text.toUpper(), 0, pattern.toUpper(), 0);
}

QWidget* lib_FindWindowLike(
    const QString& pattern, bool recurse, QWidget* excluded, QList<QWidget*>* matches, QWidget* parent)
{
    // Only this program's windows can be listed; the top-level windows stand for the desktop's children.
    const QList<QWidget*> level = parent ? parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                         : QApplication::topLevelWidgets();
    QWidget* result = nullptr;
    bool done = false;
    findIn(level, pattern, recurse, excluded, matches, &result, &done);
    return result;
}

// Looks before waiting, so a window already open is found even with a timeout of 0. The title is a
// pattern in both modes: partial just puts a star on each side, and a "?" or "[" in it acts as a
// wildcard.
bool lib_WaitForWindow(const QString& title, bool partial, qint64 timeoutMs)
{
    Clock& clock = seam<Clock>();
    const qint64 end = clock.monotonicMs() + timeoutMs;
    const QString pattern = partial ? '*' + title + '*' : title;
    for (;;) {
        if (lib_FindWindowLike(pattern, true))
            return true;
        // The tries are a tenth of the timeout apart, 200 ms for 2000. The minimum of 1 ms keeps
        // the spacing from falling to 0.
        lib_Pause(std::max<qint64>(1, qRound64(timeoutMs / 10.0)));
        if (clock.monotonicMs() >= end)
            return false;
    }
}

int GetSelectedCount(QAbstractItemView* listView)
{
    try {
        if (!listView || !listView->selectionModel())
            throw AppError(91, "GetSelectedCount()", "Object variable or With block variable not set");
        // The selection holds one index per cell, so a selected row of five columns can appear
        // five times; the set counts it once. Rows are told apart by number alone, which suits a
        // flat list and not a tree.
        QSet<int> rows;
        const auto indexes = listView->selectionModel()->selectedIndexes();
        for (const QModelIndex& i : indexes)
            rows.insert(i.row());
        return int(rows.size());
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("GetSelectedCount()"), e.number(), e.description(), true);
        return 0;
    }
}

} // namespace qv
