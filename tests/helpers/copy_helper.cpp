// Copies or moves files onto one target for ever, so that a test can kill it at any moment:
//   qv_copy_helper copy|move <folder>
// copy: <folder>/a.src and <folder>/b.src in turn onto <folder>/t/target.jpg;
// move: a fresh <folder>/m.src (written under another name, then renamed) onto the target.
// Replaced files go to <folder>/bin. "go" on stdout once the first file is in place.
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace {

class FolderBin final : public qv::RecycleBin {
public:
    explicit FolderBin(QString folder)
        : m_folder(std::move(folder))
    {
    }
    bool moveToTrash(const QString& path, QString* error) override { return moveToTrashAs(path, path, error); }
    bool moveToTrashAs(const QString& path, const QString& originalPath, QString*) override
    {
        const QString to = QStringLiteral("%1/%2-%3-%4")
                               .arg(m_folder)
                               .arg(::getpid())
                               .arg(++m_count)
                               .arg(QFileInfo(originalPath).fileName());
        return QFile::rename(path, to);
    }

private:
    QString m_folder;
    int m_count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool move = qstrcmp(argv[1], "move") == 0;
    const QString folder = QFile::decodeName(argv[2]);
    QDir().mkpath(folder + "/bin");
    FolderBin bin(folder + "/bin");
    qv::ScopedSeam<qv::RecycleBin> useBin(&bin);
    qv::gblnHourglass = true; // no cursor: this program has no windows
    const QString target = folder + "/t/target.jpg";
    for (long i = 0;; ++i) {
        const QString source = folder + (i % 2 ? "/a.src" : "/b.src");
        try {
            if (move) {
                QFile::remove(folder + "/prep");
                if (!QFile::exists(folder + "/m.src") // else left by the run killed before
                    && (!QFile::copy(source, folder + "/prep") || !QFile::rename(folder + "/prep", folder + "/m.src")))
                    return 3;
                if (!qv::lib_MoveFile(folder + "/m.src", target, true))
                    return 4;
            } else if (!qv::lib_CopyFile(source, target, true)) {
                return 4;
            }
        } catch (...) {
            return 5;
        }
        if (i == 0) {
            std::fputs("go\n", stdout);
            std::fflush(stdout);
        }
    }
}
