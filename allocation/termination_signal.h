#pragma once

#include <QObject>

class QSocketNotifier;

namespace qv {

// Turns SIGTERM into a signal on the user-interface thread (through a self-pipe), so the program
// ends through the main window's shut-down instead of being cut off.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // The one watcher; installs the handler the first time. nullptr when no pipe could be made.
    static TerminationSignal* install();

signals:
    void received();

private:
    explicit TerminationSignal(int readFd);
    void drain();
    int m_readFd;
    QSocketNotifier* m_notifier;
};

} // namespace qv
