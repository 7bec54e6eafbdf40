#pragma once

#include <QLabel>

namespace qv {

// A label showing a caption as a link; clicking it opens the target with the desktop's program.
// Caption and target are outside text: both are escaped, never read as markup.
class HyperlinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit HyperlinkLabel(QWidget* parent = nullptr);
    void setLink(const QString& caption, const QString& target);
    QString caption() const { return m_caption; }
    QString target() const { return m_target; }

private:
    QString m_caption;
    QString m_target;
};

} // namespace qv
