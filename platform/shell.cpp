/*
 * Passes local paths, as file URLs, and web or mail addresses, parsed tolerantly, to
 * QDesktopServices, whose result is returned unchanged.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv {

namespace {
class DesktopShell final : public ShellOpen {
public:
    bool open(const QString& path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    bool openUrl(const QString& url) override
    {
        return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    }
};
} // namespace

ShellOpen& ShellOpen::real()
{
    static DesktopShell shell;
    return shell;
}

} // namespace qv
