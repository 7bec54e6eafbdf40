/*
 * Turns the texts of an About command into captions and link targets, then shows them in a modal
 * window. aboutBoxContent does the text work from its arguments alone, with the year passed in;
 * lib_LoadAboutBox takes the year from the Clock seam, copies the result into the widgets and
 * blocks until the window closes.
 */
#include "foundation/about_box.h"

#include "foundation/frm_about.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "ui_frm_about.h"

namespace qv {

namespace {
// Only text is lowered, so prefix must already be lower case.
bool startsWithLower(const QString& text, QLatin1String prefix)
{
    return text.left(int(prefix.size())).toLower() == prefix;
}
} // namespace

AboutBoxContent aboutBoxContent(const QString& title, const QString& version, const QString& copyrightHolder,
                                const QString& webAddress, QString emailAddress, const QString& emailSubject,
                                int currentYear)
{
    AboutBoxContent c;
    c.caption = QStringLiteral("About ") + title;
    c.version = title + QStringLiteral("  v") + version;
    c.copyright = QStringLiteral("Copyright %1 ").arg(currentYear) + copyrightHolder;
    c.homeCaption = webAddress;
    c.homeTarget = startsWithLower(webAddress, QLatin1String("http://")) ||
                           startsWithLower(webAddress, QLatin1String("https://"))
                       ? webAddress
                       : QStringLiteral("http://") + webAddress;
    // Done before the caption and the target are set, so both show the underscores. The parameter
    // is a copy, and the caller's text stays as it was.
    emailAddress.replace(' ', '_');
    c.emailCaption = emailAddress;
    c.emailTarget = startsWithLower(emailAddress, QLatin1String("mailto:")) ? emailAddress
                                                                           : QStringLiteral("mailto:") + emailAddress;
    if (!emailSubject.isEmpty())
        c.emailTarget += QStringLiteral("?Subject=") + emailSubject;
    return c;
}

void lib_LoadAboutBox(const QString& title, const QString& version, const QString& copyrightHolder,
                      const QString& webAddress, const QString& emailAddress, const QString& emailSubject,
                      const QPixmap& icon)
{
    const AboutBoxContent c = aboutBoxContent(title, version, copyrightHolder, webAddress, emailAddress,
                                              emailSubject, seam<Clock>().now().date().year());
    // The window lives on the stack and is destroyed when exec() has returned.
    frmAbout about;
    about.setWindowTitle(c.caption);
    if (!icon.isNull())
        about.ui().imgIcon->setPixmap(icon);
    about.ui().lblVersion->setText(c.version);
    about.ui().lblCopyright->setText(c.copyright);
    about.ui().hlkHome->setLink(c.homeCaption, c.homeTarget);
    about.ui().hlkEmail->setLink(c.emailCaption, c.emailTarget);
    about.exec();
}

} // namespace qv
