#pragma once

#include <QPixmap>
#include <QString>

namespace qv {

// What the About window shows, from the About command's texts.
struct AboutBoxContent {
    QString caption;
    QString version;
    QString copyright;
    QString homeCaption;
    QString homeTarget;
    QString emailCaption;
    QString emailTarget;
};
AboutBoxContent aboutBoxContent(const QString& title, const QString& version, const QString& copyrightHolder,
                                const QString& webAddress, QString emailAddress, const QString& emailSubject,
                                int currentYear);

// Fills frmAbout and shows it modally; returns when it has been closed. A null icon keeps the
// window's own picture.
void lib_LoadAboutBox(const QString& title, const QString& version, const QString& copyrightHolder,
                      const QString& webAddress, const QString& emailAddress, const QString& emailSubject,
                      const QPixmap& icon = {});

} // namespace qv
