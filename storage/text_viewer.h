#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace qv {

// A read-only window showing one text, in place of the system's text viewer. It has no parent,
// so it stays usable while the main window is disabled, and deletes itself when closed.
class TextViewer : public QWidget {
    Q_OBJECT
public:
    TextViewer(const QString& title, const QString& text);
    QString text() const;

private:
    QPlainTextEdit* m_edit;
};

} // namespace qv
