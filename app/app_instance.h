#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace pelmar {
class CommandRouter;
}

namespace pelmar::app {

// The name shared by the single-instance guard and its local server:
// "Pelmar-SingleInstance-v1-" followed by the effective user id, so that users never see each other's
// instance. Test seam: a non-empty PELMAR_INSTANCE_NAME_SUFFIX is appended, so that tests running in parallel
// each get a channel of their own; the program itself never sets it.
QString single_instance_name();

// The folder of the channel's socket: $XDG_RUNTIME_DIR when it is a folder of this user closed to everyone
// else, else "pelmar-<uid>" in the temp folder, created with mode 0700 and used only when it passes the same
// check (someone else may have made it first). Empty when neither is usable.
QString single_instance_folder();
// The channel's socket: single_instance_name() in single_instance_folder(); empty without a folder.
QString single_instance_socket_path();
// The guard: the socket path followed by ".lock", a file the running instance keeps locked; empty without a
// folder.
QString single_instance_guard_path();

// Keeps the program to one instance per user and hands a second launch's arguments to the running one.
//
// The first instance holds a lock on the file single_instance_guard_path() and listens on a socket at
// single_instance_socket_path(), both in a folder only this user may enter (so each runtime folder, that is
// each login session, has its own). A later launch finds the lock held, connects, checks that the listener
// runs as the same user, sends each argument as one line (made absolute against its own working folder, so
// that the running instance opens the file that was meant) and ends. The system releases the lock of a
// process that ends in any way, so a crash leaves nothing behind that blocks or waits; a launch that loses
// the race for the lock to another one starting at the same moment hands its arguments to that one once it
// listens, and a socket that still answers is never replaced. The server accepts only clients of the same
// user, reads each connection until the client disconnects, and gives every line the command line's checks
// before it issues DOC_OPEN with the source "ipc".
//
// Main thread only: acquire() runs before the application object exists and blocks for at most about three
// seconds (only while another launch holds the guard without answering); the receiving side runs in the event
// loop.
class AppInstance : public QObject {
    Q_OBJECT
public:
    enum class Acquire {
        Run,            // this is the first instance (or the guard could not be set up): go on starting
        Forwarded,      // a running instance took the arguments: end with exit code 0
        HandOffFailed,  // a running instance answered but the arguments could not be sent: end with a failure
    };

    // Opens nothing yet.
    explicit AppInstance(QObject* parent = nullptr);
    // Stops listening and closes the connections still open. The guard stays held until process exit.
    ~AppInstance() override;

    // Decides whether this process runs. `argv` holds the process's own arguments (index 0 is the program and
    // is not sent). Failing to create the segment or to listen is logged and the process runs without that
    // part.
    Acquire acquire(int argc, char** argv);

    // Turns the paths that later launches send into DOC_OPEN commands on `router`, which must outlive this
    // object's connections. Call once, after the application object exists: connections made before are held
    // by the system until then.
    void wire_ipc(CommandRouter& router);

    // The window brought to the front when a forwarded path is opened; not owned, may be null.
    void set_window(QWidget* window);

private:
    void on_new_connection();
    void open_forwarded(const QStringList& lines);

    QLocalServer server_;
    int listen_fd_ = -1;  // bound by acquire(), handed to server_ by wire_ipc()
    QPointer<QWidget> window_;
    CommandRouter* router_ = nullptr;
};

}  // namespace pelmar::app
