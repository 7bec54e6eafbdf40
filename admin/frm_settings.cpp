#include "admin/frm_settings.h"

namespace qv {

namespace {
frmSettings* g_loaded = nullptr;
}

frmSettings::frmSettings(QWidget* parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    g_loaded = this;
}

frmSettings::~frmSettings()
{
    if (g_loaded == this)
        g_loaded = nullptr;
}

frmSettings* frmSettings::loaded()
{
    return g_loaded;
}

frmSettings* frmSettings::load()
{
    if (!g_loaded) {
        auto* form = new frmSettings;
        form->LoadData();
    }
    return g_loaded;
}

void frmSettings::LoadData() {}

bool frmSettings::ValidateSettings(bool)
{
    return true;
}

void frmSettings::Updated(bool) {}

} // namespace qv
