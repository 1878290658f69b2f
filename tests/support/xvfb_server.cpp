/*
 * Forks an X server, learns its display number through a pipe and runs a callback against it. The
 * child's pid links start() to stop(), which ends and reaps it.
 */
#include "tests/support/xvfb_server.h"

#include <QByteArray>
#include <QStandardPaths>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace pelmar::test {

void end_with_parent(int parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after prctl; if it ended earlier, the child
    // already has another parent and getppid() differs.
    if (getppid() != parent) _exit(127);
}

bool PrivateXServer::start(const QString& program, QString* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = QStringLiteral("pipe failed");
        return false;
    }
    const QByteArray exe = program.toLocal8Bit();
    const QByteArray fd_text = QByteArray::number(fds[1]);
    const QByteArray screen = QByteArray::number(kWidth) + 'x' + QByteArray::number(kHeight) + "x24";
    // Taken before the fork, because getpid() in the child would return the child's own id.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        end_with_parent(parent);
        close(fds[0]);
        execl(exe.constData(), "Xvfb", "-displayfd", fd_text.constData(), "-screen", "0", screen.constData(),
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy closed, a server that exits early causes end of file, so the loop below stops
    // without waiting for the timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        *error = QStringLiteral("fork failed");
        return false;
    }
    QByteArray number;
    pollfd pfd{fds[0], POLLIN, 0};
    // The 15 seconds apply to each byte. The bytes "9", "9", newline give display 99; a timeout
    // with nothing read leaves an empty text, which toInt rejects.
    while (poll(&pfd, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.append(c);
    }
    close(fds[0]);
    bool ok = false;
    display_ = number.toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("Xvfb did not report a display");
        stop();
        return false;
    }
    return true;
}

void PrivateXServer::stop() {
    // Lets the destructor follow an explicit stop(), and keeps -1 from kill(), where it would
    // signal every process within reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int run_on_private_x_server(const std::function<int()>& run) {
    constexpr int kSkip = 77;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("SKIP: Xvfb is not installed; the real-window check needs it (apt-get install xvfb)\n");
        return kSkip;
    }
    PrivateXServer server;
    QString error;
    if (!server.start(xvfb, &error)) {
        std::printf("SKIP: could not start Xvfb: %s\n", qPrintable(error));
        return kSkip;
    }
    qputenv("DISPLAY", ":" + QByteArray::number(server.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    const int rc = run();
    server.stop();
    return rc;
}

}  // namespace pelmar::test
