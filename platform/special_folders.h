#pragma once

#include <QString>

namespace qv {

enum class SpecialFolder {
    CommonAppData, // the shared data folder: ~/.local/share, following XDG_DATA_HOME
    MyDocuments, // the XDG documents folder
    MyPictures, // the XDG pictures folder
};

// The folder's path without creating it; "" when the desktop names none.
QString specialFolderPath(SpecialFolder folder);

} // namespace qv
