#pragma once

#include <QString>
#include <QStringList>

namespace qv {

struct ProcessOutcome {
    bool started = false; // the program could be started
    bool finished = false; // it ended while we waited
    int exitCode = 0; // its exit code when it finished normally
};

// Starts program with its arguments as a list (never through a shell). Without wait it runs on
// its own. With wait, pending events keep running until it ends or, with timeoutSeconds above 0,
// until that time has passed; a program still running then goes on running. An empty startFolder
// is the caller's current folder. Call on the user-interface thread.
ProcessOutcome runProcess(
    const QString& program, const QStringList& arguments, bool wait, int timeoutSeconds, const QString& startFolder);

} // namespace qv
