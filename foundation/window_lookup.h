#pragma once

#include <QString>

class QWidget;

namespace qv {

// Window "handles" are widgets; nullptr means none. Only this program's own windows can be
// seen: another program's windows cannot be listed here, so other process ids find nothing.

// The program's main window: the registered main window, else the first shown top-level window.
QWidget* lib_GetProcessMainWindow(qint64 processId);
// The first of the program's windows, with or without a parent.
QWidget* lib_GetProcessWindow(qint64 processId);
// The window's title, at most 199 characters; nullptr reads the active window's title.
QString lib_GetWindowCaption(QWidget* window);
// The window's class name, at most 99 characters; "" for none.
QString lib_GetWindowClass(QWidget* window);

// The show-window codes the program passes.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwShowMaximized = 3;
inline constexpr int kSwShow = 5;
inline constexpr int kSwRestore = 9;
void lib_ShowWindow(QWidget* window, int showCommand);

} // namespace qv
