/*
 * Runs openbox as a child process and reports whether it has taken the X screen. start() forks,
 * then polls over its own short-lived X connection until the root window names a valid check
 * window, the child exits, or 15 seconds pass. pid_ ties the methods together: above zero it names
 * a child still to be reaped, and stop() acts only then.
 */
#include "tests/scenario/window_manager.h"
#include "tests/support/xvfb_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace pelmar::scenario {
namespace {

// True once a window manager has announced itself: the root window's _NET_SUPPORTING_WM_CHECK names a window
// that carries the same property pointing at itself.
bool manager_has_screen(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto child_of = [&](Window window) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window found = None;
        // Xlib hands back format 32 items as longs, which is why the data can be read as a Window
        // even where long has 64 bits.
        if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return found;
    };
    const Window child = child_of(DefaultRootWindow(display));
    return child != None && child_of(child) == child;
}

}  // namespace

bool PrivateWindowManager::start(const QString& program, QString* error) {
    const QByteArray exe = program.toLocal8Bit();
    // Taken before the fork: in the child, getpid() would give the child's own id.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        test::end_with_parent(parent);
        // No session manager and no autostart: the manager alone.
        execl(exe.constData(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent; the poll below
        // notices the exit and reports it.
        _exit(127);
    }
    if (pid_ < 0) {
        *error = QStringLiteral("fork failed");
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *error = QStringLiteral("could not connect to the X server");
        stop();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    while (!ready && timer.elapsed() < 15000) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped, so stop() must not signal a number the system may since have given
            // to another process.
            pid_ = -1;
            *error = QStringLiteral("openbox exited before taking the screen");
            break;
        }
        ready = manager_has_screen(display);
        if (!ready) QThread::msleep(20);
    }
    XCloseDisplay(display);
    if (!ready) {
        if (error->isEmpty()) *error = QStringLiteral("openbox did not take the screen within 15 s");
        stop();
    }
    return ready;
}

void PrivateWindowManager::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace pelmar::scenario
