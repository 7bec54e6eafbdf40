#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace qv {

// A window rectangle in screen pixels, right and bottom one past the last pixel: width is
// right - left, height bottom - top. The program's one screen-rectangle type.
struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QRect toRect() const { return QRect(left, top, width(), height()); }
    friend bool operator==(const WinRect&, const WinRect&) = default;
};
WinRect toWinRect(const QRect& r);

// Where lib_CentreForm puts a window: a divisor above 0 places it at (free space / divisor) from the
// screen's own edge (origin); a divisor of 0 or less keeps that axis.
WinRect centredRect(
    const WinRect& window, const WinRect& workArea, QPoint origin, int verticalDivisor, int horizontalDivisor);

// Window helpers over the program's own windows (a "handle" is a widget, nullptr the desktop).
void lib_CentreForm(QWidget* form, int verticalDivisor, int horizontalDivisor);
// nullptr: the work area of the screen. Otherwise the outer rectangle, or the client rectangle
// (left and top 0) with client; relative subtracts the parent's (or the work area's) left and top.
WinRect lib_GetWindowRect(QWidget* window, bool relative, bool client);
// Moves the window's outer frame to the rectangle.
void lib_MoveWindow(QWidget* window, const WinRect& rect, bool relative);

// Where a dialog opens: the folder when it is an existing absolute folder, else the home folder
// (never the working folder, which is the program's own).
QString lib_DialogStartFolder(const QString& folder);
// The dialogs, opening at lib_DialogStartFolder of the folder given; "" when the user cancels.
QString lib_BrowseForFolder(const QString& startFolder, const QString& title, QWidget* owner);
QString lib_CommonDialogOpen(const QString& initialFolder, const QString& description, const QString& extension,
    QWidget* owner, const QString& fileName, const QString& title = QStringLiteral("Open"));
QString lib_CommonDialogSave(const QString& initialFolder, const QString& description, const QString& extension,
    QWidget* owner, const QString& fileName, const QString& title = QStringLiteral("Save As"));

// The host name; the program's one computer name (the PCname default, the exchange between PCs).
QString lib_ComputerName();
// "+" Shift, "^" Ctrl, "%" Alt; anything else false.
bool lib_IsKeyDown(const QString& key);
bool lib_IsLoaded(const QWidget* form);
// The key filter of the name fields: the character's code when it may be typed, 8 for backspace
// (with check), 0 to discard the key.
int lib_KeyFilter(QChar character, bool check);
// Returns after so many milliseconds, letting events run meanwhile.
void lib_Pause(qint64 milliseconds);
void lib_SetCaption(const QString& title, const QString& shortTitle, QWidget* window);
bool lib_SetClipboardText(const QString& text);
// Sets a label's or button's text (a window's title otherwise) and repaints it.
void lib_UpdateCaption(const QString& text, QWidget* object);

// The wildcard rule of window titles ("?", "*", "#", "[list]", "[!list]"), ignoring case.
bool likeMatch(const QString& text, const QString& pattern);
// Finds the program's own windows by title: top-level windows, and with recurse their child
// widgets. With a list every match is appended and the last one returned.
QWidget* lib_FindWindowLike(const QString& pattern, bool recurse, QWidget* excluded = nullptr,
    QList<QWidget*>* matches = nullptr, QWidget* parent = nullptr);
bool lib_WaitForWindow(const QString& title, bool partial, qint64 timeoutMs);

// Selected rows of a list view; 0 (after a report) when they cannot be counted.
int GetSelectedCount(QAbstractItemView* listView);

} // namespace qv
