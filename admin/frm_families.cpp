#include "admin/frm_families.h"

namespace qv {

frmFamilies::frmFamilies(QWidget* parent) : QDialog(parent) {}

frmFamilies::~frmFamilies() = default;

} // namespace qv
