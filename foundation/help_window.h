#pragma once

#include <QTextBrowser>
#include <QUrl>

namespace qv {

// The in-app help: one read-only browser window over the HTML help file, reused by every call.
class HelpWindow : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Shows the window on the page, raising it when it is already open.
    static HelpWindow* showPage(const QUrl& page);
    static HelpWindow* current();
};

} // namespace qv
