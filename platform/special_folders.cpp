/*
 * Maps each folder value to the writable location QStandardPaths gives for it, asked anew on every
 * call; a value outside the enum gives an empty string.
 */
#include "platform/special_folders.h"

#include <QStandardPaths>

namespace qv {

QString specialFolderPath(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::CommonAppData:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case SpecialFolder::MyDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case SpecialFolder::MyPictures:
        return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    }
    return {};
}

} // namespace qv
