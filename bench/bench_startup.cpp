// Start-up, from exec to the first page painted, of the real program under a private Xvfb, each figure beside
// its floor (an empty QApplication with a plain QWidget shown, bench_startup_floor) in the same run:
//  - the program with a one-page PDF (page 1 of the book, cut out with qpdf),
//  - the program with the book (Debian's c++-annotations-pdf; PELMAR_BENCH_PDF names another),
//  - with PELMAR_BENCH_BEFORE naming another build of the program, that build on the same two files.
// Two clocks, both started just before posix_spawn:
//  - the trace: the child, run with PELMAR_STARTUP_TRACE=1, writes the monotonic time of each start-up step to
//    stderr, the last being "first page painted" (ours and the floor only);
//  - the screen: the X server's screen is read every few milliseconds until it has not changed for a second;
//    the settled first view is the first moment from which the screen stays within 1% of its final picture.
//    It needs nothing from the program, so the peer viewers (qpdfview, mupdf-gl, when installed) are timed
//    with it in the same run and the same way.
// One warm-up round is dropped, then the median, minimum and maximum of N rounds (argv[1], default 5) are
// printed, with the CPU time (user + system) each program used until it was ended, and the step trace of the
// last round of each of our cases. Every run gets the same private HOME/XDG folders and its own
// single-instance name, so no run reaches the user's settings or another instance. Run it inside
// scripts/with-keyring, as the program asks the Secret Service at start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/logging/startup_trace.h"
#include "tests/support/xvfb_server.h"

// Xlib's macros (Bool, Status, None) would break Qt's headers: after them.
#include "bench/screen_watch.h"

extern char** environ;

namespace {

struct Step {
    double ms_since_exec;
    std::string name;
};

struct Run {
    double first_paint_ms = -1;  // -1: the program never reported its first paint
    double settled_ms = -1;      // -1: the screen never changed
    double cpu_ms = -1;
    std::vector<Step> steps;
};

using pelmar::bench::differing_share;
using pelmar::bench::Frame;
using pelmar::bench::kStride;
using pelmar::bench::ScreenReader;
using pelmar::bench::settled_at;

constexpr double kQuietMs = 1000;
constexpr double kDeadlineMs = 20000;

// With PELMAR_BENCH_FRAMES set, each run is named (program, file, settled time) and each change of the screen is
// listed (time, share of the screen, the box that changed), so a view that keeps changing after its first paint
// can be traced to the part that changes.
void report_frames(const std::vector<Frame>& frames, int width) {
    if (!std::getenv("PELMAR_BENCH_FRAMES") || width <= 0) return;
    for (size_t i = 1; i < frames.size(); ++i) {
        const std::vector<uint32_t>& a = frames[i - 1].pixels;
        const std::vector<uint32_t>& b = frames[i].pixels;
        if (a.size() != b.size()) continue;
        int x0 = width, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (size_t k = 0; k < a.size(); ++k) {
            if (a[k] == b[k]) continue;
            const int x = int(k % size_t(width)) * kStride, y = int(k / size_t(width)) * kStride;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        std::fprintf(stderr, "  frame %7.1f ms  %5.2f%%  x %d-%d y %d-%d\n", frames[i].ms,
                     differing_share(a, b) * 100.0, x0, x1, y0, y1);
    }
}

// Spawns `argv`, reads its stderr for the trace and the screen for its settling (until the screen has been
// quiet for a second after it first changed, or 20 s), then ends it.
Run time_one(const std::vector<std::string>& argv, ScreenReader& screen) {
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
    std::vector<Frame> frames;
    frames.push_back({0, screen.grab()});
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
    auto ms_now = [start] { return double(pelmar::startup_trace::monotonic_ns() - start) / 1e6; };
    std::string pending;
    bool pipe_open = true;
    double last_change = -1;
    while (ms_now() < kDeadlineMs) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        while (pipe_open && poll(&p, 1, 0) > 0) {
            char buf[4096];
            const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) {
                pipe_open = false;
                break;
            }
            pending.append(buf, size_t(n));
        }
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            long long ns = 0;
            double since_first = 0;
            int consumed = 0;
            if (std::sscanf(line.c_str(), "pelmar-startup %lld %lf %n", &ns, &since_first, &consumed) < 2)
                continue;
            const double ms = double(ns - start) / 1e6;
            const std::string name = line.substr(size_t(consumed));
            run.steps.push_back({ms, name});
            if (name == pelmar::startup_trace::kFirstPagePainted && run.first_paint_ms < 0)
                run.first_paint_ms = ms;
        }
        std::vector<uint32_t> pixels = screen.grab();
        const double at = ms_now();
        if (pixels != frames.back().pixels) {
            frames.push_back({at, std::move(pixels)});
            last_change = at;
        }
        if (last_change >= 0 && at - last_change > kQuietMs) break;
        usleep(2000);
    }
    run.settled_ms = settled_at(frames);
    if (std::getenv("PELMAR_BENCH_FRAMES"))
        std::fprintf(stderr, "run %s %s: settled %.1f ms\n", argv.front().c_str(),
                     argv.size() > 1 ? argv.back().c_str() : "", run.settled_ms);
    report_frames(frames, screen.width() / kStride);
    kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    run.cpu_ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    close(pipe_fds[0]);
    return run;
}

struct Case {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> painted;  // trace: first page painted
    std::vector<double> settled;  // screen: settled first view
    std::vector<double> cpu;
    Run last;
};

std::string figure(const std::vector<double>& v) {
    if (v.empty()) return "      -";
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f (%.0f-%.0f)", s[s.size() / 2], s.front(), s.back());
    return text;
}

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
        {"floor: QApplication + QWidget shown", {PELMAR_STARTUP_FLOOR_PATH}, {}, {}, {}, {}},
        {"program, one-page PDF", {editor, one_page.toStdString()}, {}, {}, {}, {}},
        {"program, the book", {editor, book.toStdString()}, {}, {}, {}, {}},
    };
    // Another build of the program (PELMAR_BENCH_BASELINE names its executable), timed the same way in the same
    // run, so a change is measured against what it changes under the same load.
    if (const QByteArray baseline = qgetenv("PELMAR_BENCH_BASELINE"); !baseline.isEmpty()) {
        const std::string other = baseline.toStdString();
        cases.push_back({"baseline, one-page PDF", {other, one_page.toStdString()}, {}, {}, {}, {}});
        cases.push_back({"baseline, the book", {other, book.toStdString()}, {}, {}, {}, {}});
    }
    // The peer viewers, when installed, on the same two files (PELMAR_BENCH_PEERS=0 leaves them out).
    for (const char* peer : {"qpdfview", "mupdf-gl"}) {
        if (qgetenv("PELMAR_BENCH_PEERS") == "0") break;
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(peer));
        if (path.isEmpty()) continue;
        const std::vector<std::string> base{path.toStdString()};
        for (const auto& [label, file] : {std::pair{"one-page PDF", one_page}, std::pair{"the book", book}}) {
            std::vector<std::string> argv = base;
            argv.push_back(file.toStdString());
            cases.push_back({std::string(peer) + ", " + label, argv, {}, {}, {}, {}});
        }
    }
    ScreenReader screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    for (int round = 0; round <= rounds; ++round) {
        for (Case& c : cases) {
            Run run = time_one(c.argv, screen);
            if (round > 0) {
                if (run.first_paint_ms >= 0) c.painted.push_back(run.first_paint_ms);
                if (run.settled_ms >= 0) c.settled.push_back(run.settled_ms);
                c.cpu.push_back(run.cpu_ms);
            }
            c.last = std::move(run);
        }
    }
    std::printf("exec to first view, ms, %d rounds after one warm-up, median (min-max):\n", rounds);
    std::printf("  %-38s %-22s %-22s %s\n", "", "trace: page painted", "screen: settled", "CPU until ended");
    for (const Case& c : cases)
        std::printf("  %-38s %-22s %-22s %s\n", c.label.c_str(), figure(c.painted).c_str(),
                    figure(c.settled).c_str(), figure(c.cpu).c_str());
    for (const Case& c : cases) {
        if (c.last.steps.empty()) continue;
        std::printf("\nsteps of the last run, %s (ms since exec):\n", c.label.c_str());
        for (const Step& s : c.last.steps) std::printf("  %8.1f  %s\n", s.ms_since_exec, s.name.c_str());
    }
    for (size_t i = 0; i < 3; ++i)
        if (cases[i].painted.empty()) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    return pelmar::test::run_on_private_x_server([rounds] { return bench(rounds); });
}
