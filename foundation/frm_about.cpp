/*
 * Builds the About window from its generated form, puts a 48-pixel desktop icon in it and lets OK
 * accept the dialog.
 */
#include "foundation/frm_about.h"

#include "ui_frm_about.h"

#include <QApplication>
#include <QStyle>

namespace qv {

frmAbout::frmAbout(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::frmAbout>())
{
    m_ui->setupUi(this);
    m_ui->imgIcon->setPixmap(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(48, 48));
    connect(m_ui->cmdOk, &QPushButton::clicked, this, &QDialog::accept);
}

frmAbout::~frmAbout() = default;

} // namespace qv
