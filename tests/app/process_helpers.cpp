/*
 * Runs a program under test as a QProcess and gathers its standard output in one buffer that the
 * waiting methods search. Output reaches the buffer while a wait pumps the process, and once more
 * when the process has ended, so text printed just before exit still counts. The constructor sets
 * program and environment before start() launches the child, and the destructor kills a child that
 * is still running.
 */
#include "process_helpers.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <csignal>
#include <unistd.h>

namespace pelmar::test {

QString unique_instance_suffix() {
    static int counter = 0;
    return QStringLiteral("t%1-%2-%3").arg(getpid()).arg(++counter).arg(QRandomGenerator::global()->generate());
}

ChildProcess::ChildProcess(const QString& program, const QString& suffix) {
    proc_.setProgram(program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMAR_INSTANCE_NAME_SUFFIX"), suffix);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc_.setProcessEnvironment(env);
    QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { out_ += proc_.readAllStandardOutput(); });
}

ChildProcess::~ChildProcess() {
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

void ChildProcess::start(const QStringList& args, const QString& working_dir) {
    proc_.setArguments(args);
    if (!working_dir.isEmpty()) proc_.setWorkingDirectory(working_dir);
    proc_.start();
    proc_.waitForStarted(5000);
}

QStringList ChildProcess::lines() const {
    // Output "A\nB\n" splits into "A", "B" and an empty tail, which is dropped; no output at all
    // gives an empty list.
    QStringList out = QString::fromUtf8(out_).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

bool ChildProcess::wait_for_line(const QString& line, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!lines().contains(line)) {
        if (deadline.hasExpired() || proc_.state() == QProcess::NotRunning) {
            out_ += proc_.readAllStandardOutput();
            return lines().contains(line);
        }
        // This wait emits readyReadStandardOutput, whose handler fills out_; slices of 50 ms let
        // the loop recheck the deadline and the process state.
        proc_.waitForReadyRead(50);
    }
    return true;
}

bool ChildProcess::wait_finished(int timeout_ms) {
    if (proc_.state() == QProcess::NotRunning) return true;
    // The result is taken before the kill, so a child ended by force still reports false.
    const bool done = proc_.waitForFinished(timeout_ms);
    out_ += proc_.readAllStandardOutput();
    if (!done) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    return done;
}


bool ChildProcess::terminate_cleanly() {
    ::kill(pid_t(proc_.processId()), SIGTERM);
    if (!wait_finished()) return false;
    return proc_.exitStatus() == QProcess::NormalExit && proc_.exitCode() == 0;
}

void ChildProcess::kill_hard() {
    ::kill(pid_t(proc_.processId()), SIGKILL);
    proc_.waitForFinished(5000);
}

}  // namespace pelmar::test
