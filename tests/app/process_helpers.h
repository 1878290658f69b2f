#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Helpers for tests that run the program (or a probe around part of it) as child processes.
namespace pelmar::test {

// A unique suffix for the single-instance channel, so that tests running in parallel never meet each other.
QString unique_instance_suffix();

// A child process with the channel suffix set, offscreen, whose standard output is collected as lines.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QString& suffix);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void start(const QStringList& args = {}, const QString& working_dir = {});
    // Waits until some output line equals `line`; false after `timeout_ms`.
    bool wait_for_line(const QString& line, int timeout_ms = 10000);
    // Waits for the process to end; false after `timeout_ms` (the process is then killed).
    bool wait_finished(int timeout_ms = 10000);
    QStringList lines() const;
    QByteArray all_stdout() const { return out_; }
    QByteArray all_stderr() { return proc_.readAllStandardError(); }
    QProcess& process() { return proc_; }
    // Sends SIGTERM and waits for the end; true when it ended normally with exit code 0.
    bool terminate_cleanly();
    // Sends SIGKILL and waits for the end.
    void kill_hard();

private:
    QProcess proc_;
    QByteArray out_;
};

}  // namespace pelmar::test
