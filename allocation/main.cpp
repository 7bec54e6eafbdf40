#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    // Windows can only be placed where the window system lets the program do it: prefer X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvantelmisk");
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(QV_VERSION_MAJOR).arg(QV_VERSION_MINOR, 2, 10, QChar('0')));
    // Relative folder settings resolve against the program's own folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return 0;
}
