/*
 * Implements the Dialogs interface with Qt's static dialog calls, each shown over the
 * application's active window. Dialogs::real() hands out one shared object that holds no state, so
 * the calls may come in any order.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>

namespace qv {

namespace {
class QtDialogs final : public Dialogs {
public:
    QString pickFolder(const QString& title, const QString& startFolder) override
    {
        return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder);
    }
    QString openFile(const QString& title, const QString& folder, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, folder, filter);
    }
    QString saveFile(const QString& title, const QString& suggestedPath, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggestedPath, filter);
    }
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText) override
    {
        bool ok = false;
        // Qt takes the title before the prompt, the reverse of this method's own order.
        const QString text =
            QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal, defaultText, &ok);
        // ok tells a cancel from an empty text that was accepted: the latter comes back as an
        // empty string, not as nothing.
        if (!ok)
            return std::nullopt;
        return text;
    }
};
} // namespace

Dialogs& Dialogs::real()
{
    static QtDialogs dialogs;
    return dialogs;
}

} // namespace qv
