/*
 * Wraps one plain-text edit in a top-level window that it fills edge to edge, and text() reads the
 * content back from that edit.
 */
#include "storage/text_viewer.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qv {

TextViewer::TextViewer(const QString& title, const QString& text)
    : QWidget(nullptr)
    , m_edit(new QPlainTextEdit(this))
{
    // Closing deletes the object, so create it with new and keep no pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setPlainText(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    resize(800, 600);
}

QString TextViewer::text() const
{
    return m_edit->toPlainText();
}

} // namespace qv
