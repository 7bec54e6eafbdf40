/*
 * Connects a clsUndos to the main window. makeWindowUndos creates the object and hands it a view;
 * calls on that view then change the label, buttons, source list, thumbnails and selections. List
 * rows and thumbnails are both kept under srcFileKey of the table index, so one key finds a photo
 * in either place.
 */
#include "allocation/main_window_undo_view.h"

#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "allocation/undos.h"
#include "imaging/mem_dc.h"
#include "imaging/thumbnail_generator.h"
#include "platform/app_error.h"
#include "ui_frm_main.h"

#include <QPalette>

namespace qv {

namespace {

class WindowUndoView : public UndoView {
public:
    explicit WindowUndoView(frmMain& window)
        : m_Window(window)
    {
    }
    void showUndoLevels(const UndoLabelState& state) override
    {
        auto& ui = *m_Window.ui;
        ui.lblUndoLevelsCnt->setText(state.caption);
        QPalette palette = ui.lblUndoLevelsCnt->palette();
        // Outside a review the window's own ButtonText colour is set again, so the red goes with
        // the first state that is not reviewing.
        palette.setColor(
            QPalette::WindowText, state.reviewing ? QColor(255, 0, 0) : m_Window.palette().color(QPalette::ButtonText));
        ui.lblUndoLevelsCnt->setPalette(palette);
        ui.cmdUndo->setEnabled(state.undoEnabled);
        ui.mnuUndo->setEnabled(state.undoEnabled);
        ui.cmdReviewUndoL1->setEnabled(state.undoEnabled);
        ui.cmdReviewUndoLA->setEnabled(state.undoEnabled);
        ui.cmdReviewUndoR1->setEnabled(state.undoEnabled);
        ui.cmdReviewUndoRA->setEnabled(state.undoEnabled);
        ui.cmdReviewUndoNew->setEnabled(state.undoEnabled);
    }
    void removeSrcItem(qint16 srcFilesIndex) override
    {
        auto* model = qobject_cast<SourceListModel*>(m_Window.ui->lvwSrcFiles->model());
        if (!model)
            return;
        // The table index is not a list position, hence the lookup by key; an unlisted photo gives
        // a negative row and nothing is removed.
        const int row = model->rowOfKey(srcFileKey(srcFilesIndex));
        if (row >= 0)
            model->removeAt(row);
    }
    // False means that no picture was stored: no generator, a null image or an AppError.
    bool addUndoThumbnail(qint16 srcFilesIndex, const QString& path) override
    {
        if (!gobjThumbGen)
            return false;
        try {
            gobjThumbGen->setFileName(path);
            const QImage image = gobjThumbGen->GetThumbnail().Picture();
            if (image.isNull())
                return false;
            m_Window.imlSourceThumbs.add(srcFileKey(srcFilesIndex), image);
            return true;
        } catch (const AppError&) {
            return false;
        }
    }
    void undoThumbnailsLoaded() override
    {
        auto* model = qobject_cast<SourceListModel*>(m_Window.ui->lvwSrcFiles->model());
        // The image list is attached only while the list has no rows and at least one thumbnail
        // exists.
        if (model && model->count() == 0 && m_Window.imlSourceThumbs.count() > 0)
            model->setImageList(&m_Window.imlSourceThumbs);
    }
    void clearSelectedSrcFiles() override { m_Window.ClearSelectedSrcFiles(); }
    void clearSelectedFamilies() override { m_Window.ClearSelectedFamilies(); }
    void markReviewedPhoto(const UndoItem& row, bool select) override { showReviewedPhoto(m_Window, row, select); }
    void selectFamily(qint32 familyID) override { selectFamilyEntry(m_Window, familyID); }
    void reviewLevelShown() override { m_Window.HighlightSourceSelections(true); }
    void reviewMoved() override { m_Window.DisplaySrcFile(true); }

private:
    frmMain& m_Window;
};

} // namespace

std::unique_ptr<clsUndos> makeWindowUndos(frmMain& window)
{
    auto undos = std::make_unique<clsUndos>();
    // The undos object takes over the view, which holds a mere reference to the window, so the
    // window must outlive it.
    undos->adoptView(std::make_unique<WindowUndoView>(window));
    return undos;
}

} // namespace qv
