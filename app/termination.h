#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelmar::app {

// Routes SIGTERM into a pipe instead of ending the process at once, so that the program can shut down in its
// usual order (settings and caches written, interpreter finalised). Call it first thing in the entry: a SIGTERM
// that arrives during start-up waits in the pipe until the event loop reads it. Calling it again does nothing.
// Returns false (and SIGTERM keeps its default action) when the pipe cannot be made.
bool catch_termination();

// A write past the file-size limit of the process (ulimit -f, or a limit an administrator set) fails with EFBIG,
// which the save reports and the user survives, instead of ending the program with SIGXFSZ and every unsaved
// tab with it. Programs started afterwards inherit it and fail the same way. Calling it again does nothing
// more.
void survive_oversized_writes();

// Quits the application's event loop when catch_termination() has seen SIGTERM. Create it on the main thread
// once the application object exists (a child of it is fine). Without catch_termination() it does nothing.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);

private:
    void on_signal();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pelmar::app
