#include "allocation/main_window.h"
#include "imaging/large_pic_form.h"
#include "ui_frm_main.h"

namespace qv {

// The source photo table and list, its selection, and the display of the selected photo.

void frmMain::LoadSource(bool, bool) { }

void frmMain::ShowSrcFilesLoading(bool bShow)
{
    ui->txtSrcfilesBg->setVisible(bShow);
    ui->lvwSrcFiles->setVisible(!bShow);
    ui->lblSrcFilesCnt->setVisible(!bShow);
}

void frmMain::SelectSrcFile(int16_t&) { }

bool frmMain::SrcFileSelected()
{
    return false;
}

void frmMain::ClearSelectedSrcFiles() { }

void frmMain::HighlightSourceSelections(bool) { }

void frmMain::ShowSrcFilesCnt() { }

void frmMain::DisplaySrcFile(bool) { }

void frmMain::ShowLargePic()
{
    if (!m_LargePic)
        m_LargePic = new frmLargePic(m_LargePicSettings);
    m_LargePic->show();
}

QString frmMain::GetAllocStats(int16_t&)
{
    return {};
}

void frmMain::imgPic_DblClick() { }

void frmMain::lvwSrcFiles_DblClick() { }

int frmMain::photoItemCount() const
{
    return 0;
}

QString frmMain::photoItemTag(int) const
{
    return {};
}

QString frmMain::photoItemKey(int) const
{
    return {};
}

QString frmMain::srcFileCell(int, int) const
{
    return {};
}

} // namespace qv
