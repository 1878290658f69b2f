// Start-up, from exec to the first page painted, of the real program under a private Xvfb, each figure beside
// its floor (an empty QApplication with a plain QWidget shown, bench_startup_floor) in the same run:
//  - the program with a one-page PDF (page 1 of the book, cut out with qpdf),
//  - the program with the book (Debian's c++-annotations-pdf; PELMAR_BENCH_PDF names another),
//  - the program with no file (to its empty window's first paint).
// The clock is taken just before posix_spawn; the child, run with PELMAR_STARTUP_TRACE=1, writes the
// monotonic time of each start-up step to stderr, the last being "first page painted". One warm-up round is
// dropped, then the median, minimum and maximum of N rounds (argv[1], default 5) are printed, and the step
// trace of the last round of each case. Every run gets the same private HOME/XDG folders and its own
// single-instance name, so no run reaches the user's settings or another instance. Run it inside
// scripts/with-keyring, as the program asks the Secret Service at start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/logging/startup_trace.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace {

struct Step {
    double ms_since_exec;
    std::string name;
};

struct Run {
    double first_paint_ms = -1;  // -1: the program never reported its first paint
    std::vector<Step> steps;
};

// Spawns `argv`, reads its stderr until the line for "first page painted" (or 30 s), then ends it.
Run time_one(const std::vector<std::string>& argv) {
    Run run;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const long long start = pelmar::startup_trace::monotonic_ns();
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return run;
    }
    std::string pending;
    const long long deadline = start + 30000000000LL;
    while (run.first_paint_ms < 0 && pelmar::startup_trace::monotonic_ns() < deadline) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            long long ns = 0;
            double since_first = 0;
            int consumed = 0;
            if (std::sscanf(line.c_str(), "pelmar-startup %lld %lf %n", &ns, &since_first, &consumed) < 2)
                continue;
            const double ms = (ns - start) / 1e6;
            const std::string name = line.substr(size_t(consumed));
            run.steps.push_back({ms, name});
            if (name == pelmar::startup_trace::kFirstPagePainted) run.first_paint_ms = ms;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipe_fds[0]);
    return run;
}

struct Case {
    const char* label;
    std::vector<std::string> argv;
    std::vector<double> figures;
    Run last;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int bench(int rounds) {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString book =
        QString::fromLocal8Bit(qEnvironmentVariableIsSet("PELMAR_BENCH_PDF")
                                   ? qgetenv("PELMAR_BENCH_PDF")
                                   : QByteArray("/usr/share/doc/c++-annotations/cplusplus.pdf"));
    const QString one_page = dir.filePath(QStringLiteral("one-page.pdf"));
    if (QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), book,
                                                   QStringLiteral("1"), QStringLiteral("--"), one_page}) !=
        0) {
        std::fprintf(stderr, "cannot cut page 1 out of %s with qpdf\n", qPrintable(book));
        return 1;
    }
    for (const char* sub : {"home", "config", "data", "cache", "run"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0700);
    setenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))).constData(), 1);
    // The keyring session's runtime folder (with its D-Bus socket) stays; a private one only when there is
    // none.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 1);
    setenv("PELMAR_INSTANCE_NAME_SUFFIX", ("bench-" + std::to_string(getpid())).c_str(), 1);
    setenv("PELMAR_STARTUP_TRACE", "1", 1);

    const std::string editor = PELMAR_EDITOR_PATH;
    std::vector<Case> cases{
        {"floor: QApplication + QWidget shown", {PELMAR_STARTUP_FLOOR_PATH}, {}, {}},
        {"program, one-page PDF", {editor, one_page.toStdString()}, {}, {}},
        {"program, the book", {editor, book.toStdString()}, {}, {}},
    };
    for (int round = 0; round <= rounds; ++round) {
        for (Case& c : cases) {
            Run run = time_one(c.argv);
            if (round > 0 && run.first_paint_ms >= 0) c.figures.push_back(run.first_paint_ms);
            c.last = std::move(run);
        }
    }
    std::printf("exec to first page painted, ms, %d rounds after one warm-up (median  min  max):\n", rounds);
    for (const Case& c : cases) {
        if (c.figures.empty()) {
            std::printf("  %-40s never painted\n", c.label);
            continue;
        }
        std::printf("  %-40s %7.1f %7.1f %7.1f\n", c.label, median(c.figures),
                    *std::min_element(c.figures.begin(), c.figures.end()),
                    *std::max_element(c.figures.begin(), c.figures.end()));
    }
    for (const Case& c : cases) {
        std::printf("\nsteps of the last run, %s (ms since exec):\n", c.label);
        for (const Step& s : c.last.steps) std::printf("  %8.1f  %s\n", s.ms_since_exec, s.name.c_str());
    }
    for (const Case& c : cases)
        if (c.figures.empty()) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    return pelmar::test::run_on_private_x_server([rounds] { return bench(rounds); });
}
