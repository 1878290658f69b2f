/*
 * Turns SIGTERM into an ordinary event-loop quit: the handler writes a byte into a socket pair,
 * and a notifier on the other end drains it and calls quit().
 */
#include "app/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmar::app {
namespace {

// [0] is written by the signal handler, [1] is read by the watcher; they stay open for the process's life.
int g_fds[2] = {-1, -1};

void on_sigterm(int) {
    const char byte = 1;
    // A full buffer fails the write instead of blocking the handler; the lost byte doesn't matter,
    // since unread ones already wake the watcher.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

}  // namespace

bool catch_termination() {
    if (g_fds[0] >= 0) return true;
    // Made before the handler is installed, so the handler never writes to descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void survive_oversized_writes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    if (g_fds[1] < 0) return;
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationWatcher::on_signal);
}

void TerminationWatcher::on_signal() {
    char byte = 0;
    // Reads until the non-blocking socket is empty, so three SIGTERMs waiting together cause one
    // quit; leftover bytes would fire the notifier again.
    while (::read(g_fds[1], &byte, 1) > 0) {
    }
    QCoreApplication::quit();
}

}  // namespace pelmar::app
