#include "foundation/hyperlink_label.h"

#include "platform/seam.h"
#include "platform/shell.h"

namespace qv {

HyperlinkLabel::HyperlinkLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this,
            [this] { seam<ShellOpen>().openUrl(m_target); });
}

void HyperlinkLabel::setLink(const QString& caption, const QString& target)
{
    m_caption = caption;
    m_target = target;
    // The href only marks the link; the stored target is what opens.
    setText(QStringLiteral("<a href=\"link\">") + caption.toHtmlEscaped() + QStringLiteral("</a>"));
    setToolTip(target);
}

} // namespace qv
