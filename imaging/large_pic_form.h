#pragma once

#include "foundation/form_resizer.h"
#include "imaging/form_rect.h"
#include "imaging/large_pic_layout.h"

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
namespace Ui {
class frmLargePic;
}

namespace qv {

class LargePicSettings;

// The large-picture window: the main window's photo at two remembered sizes, swapped by a double-click
// on the picture. Constructing it is its load (places it from the saved size-1 rectangle, or centres it,
// and writes FormOpenEP "True"); it is not shown by that. User-interface thread only.
class frmLargePic : public QWidget {
    Q_OBJECT
public:
    explicit frmLargePic(LargePicSettings& settings, QWidget* parent = nullptr);
    ~frmLargePic() override;

    // The picture shown (stretched to its box); a null image empties it. Call SetPicSize after setting one.
    void setPicture(const QImage& picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    QLabel* imgPic() const;
    // Fits the picture box to the picture's proportions and centres it.
    void SetPicSize();
    bool isSize2() const { return m_Size2; }

    // The question before closing; false keeps the window open. byUser: its close button or system menu,
    // as against the program's own close at shut-down, which is never refused.
    bool queryUnload(bool byUser);

    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kMinimumSide = 100; // a saved rectangle smaller than this is not used

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void imgPic_DblClick();
    void centre();
    void writeCurrentRect(const QString& key);
    std::optional<FormRect> usableRect(const QString& key);
    void placeBoxFull();
    void recordLayout();
    void updateTitle();

    std::unique_ptr<::Ui::frmLargePic> ui;
    LargePicSettings& m_settings;
    QImage m_picture;
    bool m_Size2 = false;
    QString m_title;
    lib_clsFormResizer m_Resizer;
};

} // namespace qv
