#pragma once

#include <QtGlobal>
#include <memory>

namespace qv {

class clsUndos;
class frmMain;
struct UndoItem;

// A new, empty clsUndos showing its label and commands in the window and taking reviewed photos
// out of its source list.
std::unique_ptr<clsUndos> makeWindowUndos(frmMain& window);

// A photo of a reviewed level in the source list: marked red, added when it is not listed (in
// thumbnail view in name order, else at the end); select: selected and scrolled into view.
void showReviewedPhoto(frmMain& window, const UndoItem& row, bool select);
// Selects the first family-list entry of that value, if there is one.
void selectFamilyEntry(frmMain& window, qint32 familyID);

} // namespace qv
