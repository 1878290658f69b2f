// Ordinary reading, timed on the screen the way a user meets it, for the program and the peer viewers
// (qpdfview, mupdf-gl, when installed) in the same run, interleaved round by round:
//  - open: exec to the first view settled;
//  - paging: 50 x Page Down, one key every 40 ms, from the first key until the screen settled (the last
//    change followed by a second without change), and the lag of that moment after the last key, also for the
//    middle of the window alone (the page, without side panels and status lines);
//  - search "the": typed and Return pressed at once; from Return until the page area first changes (the
//    first hit painted), until the whole screen settled (within 1% of its last frame: a count is smaller), and
//    until its last change of any size (the final count shown, a progress bar ended);
//  - memory after 300 pages (50 + 250 x Page Down), resident set from /proc, and the processor time used in
//    the 10 s after that with no input (/proc/<pid>/stat; on the 5,000-page file after its 50 pages); on the
//    book then how long until the background work ended (under 1% of a core over 2 s, at most 90 s), the
//    processor time in the 10 s after that and the memory then (on the other files the same after their jump,
//    waiting at most 300 s); each thread's share goes to the stderr log;
//  - a jump across the document (End, then Home), and (ours only: the peers' zoom keys differ) three zoom steps
//    until settled;
//  - the longest time the program's GUI thread did not answer during each task (its stall trace,
//    PELMAR_STALL_TRACE, ours only: the peers have none);
//  - the longest wait for the window's answer to the window manager's ping (_NET_WM_PING, sent again as soon
//    as the last was answered) while paging and over End then Home, for every viewer that answers it (the Qt
//    ones: their GUI thread answers it from its event loop), so the peers' figure is the floor that the X
//    server's own delays give beside ours;
//  - End (last page) and Home until the page settled; from the last page, actual size, zoom in to about 400%
//    and back to Fit Page until the page settled, and the memory then;
//  - search "the" also on the image-heavy file (every third page carries a caption);
//  - on the book: Fit Width, 50 x Page Down and a search for "the", and the memory then;
//  - on the book and the 5,000-page file: 50 x Page Down from the moment the first page shows, and the
//    longest time the page area was blank (one colour) while paging, also in the paging above.
// Each viewer's window is moved and sized to the whole screen after it opened, given the keyboard focus and
// clicked on its page, so every viewer draws the same area and gets the keys. The search probe is the middle
// of that window, away from find bars and result lists.
// Files: the book (Debian's c++-annotations-pdf; PELMAR_BENCH_PDF names another), a 5,000-page file cut from
// five copies of it with qpdf, and a 69-page file of large photograph-like images made here, most on A4 pages,
// every tenth on a large 1247 x 1984 pt page, the last on a small one.
// Each figure is the median of N rounds (argv[1], default 3); ratios are ours over each peer's, from this run
// only, and the machine's load is printed beside them (the peers and ours share it). Run it inside
// scripts/with-keyring, as the program asks the Secret Service at start. The one-page file's first view beside
// the peers is bench_startup's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/logging/startup_trace.h"
#include "tests/scenario/window_answer_probe.h"
#include "tests/support/xvfb_server.h"

// Xlib's macros (Bool, Status, None) would break Qt's headers: after them.
#include "bench/screen_watch.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using pelmar::bench::differing_share;
using pelmar::bench::Frame;
using pelmar::bench::ScreenReader;
using pelmar::bench::settled_at;

constexpr double kQuietMs = 1000;
constexpr double kDeadlineMs = 30000;
constexpr int kKeyIntervalMs = 40;

double now_ms() {
    return double(pelmar::startup_trace::monotonic_ns()) / 1e6;
}

// Input through the X server's test extension, as a keyboard and a mouse give it.
class Keys {
public:
    explicit Keys(Display* display) : display_(display) {}
    void key(KeySym sym, KeySym modifier = NoSymbol) {
        if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), False, 0);
        XFlush(display_);
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XFlush(display_);
    }

private:
    Display* display_;
};

// The viewer's main window: with no window manager on the private server, the largest mapped top-level window.
struct Placed {
    Window window = 0;
    int x = 0, y = 0, w = 0, h = 0;
};

Placed main_window(Display* display) {
    Placed best;
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return best;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        if (a.override_redirect) continue;  // menus, tooltips
        if (a.width * a.height > best.w * best.h) best = {children[i], a.x, a.y, a.width, a.height};
    }
    if (children) XFree(children);
    return best;
}

// PELMAR_BENCH_STDERR names a file that gets every viewer's stderr (the stall trace's stacks among it).
std::FILE* stderr_log() {
    static std::FILE* log = qEnvironmentVariableIsEmpty("PELMAR_BENCH_STDERR")
                                ? nullptr
                                : std::fopen(qgetenv("PELMAR_BENCH_STDERR").constData(), "a");
    return log;
}

// The longest span of `frames` (each lasting until the next, the last until `end_ms`) whose pixels are all of
// one colour; 0 when none is.
double longest_one_colour(const std::vector<Frame>& frames, double end_ms) {
    double longest = 0, since = -1;
    for (const Frame& f : frames) {
        const std::vector<uint32_t>& p = f.pixels;
        const bool blank =
            !p.empty() && std::all_of(p.begin(), p.end(), [&](uint32_t v) { return v == p.front(); });
        if (blank && since < 0) since = f.ms;
        if (!blank && since >= 0) {
            longest = std::max(longest, f.ms - since);
            since = -1;
        }
    }
    if (since >= 0) longest = std::max(longest, std::max(end_ms - since, 1e-3));
    return longest;
}

// One running viewer: its process, its stderr (for our stall trace) and the screen.
class Session {
public:
    Session(const std::vector<std::string>& argv, ScreenReader& screen) : screen_(screen) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        before_ = screen_.grab();
        start_ms_ = now_ms();
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        err_ = fds[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Session() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return pid_ > 0; }

    // Screen frames from now until the screen has been quiet for kQuietMs after `after_ms` (or the deadline);
    // the first frame is the screen as it was. Runs `between` before each grab when given.
    std::vector<Frame> watch(double after_ms, const std::function<void()>& between = {}) {
        std::vector<Frame> frames;
        frames.push_back({now_ms(), screen_.grab()});
        double last_change = -1;
        const double deadline = now_ms() + kDeadlineMs;
        while (now_ms() < deadline) {
            read_stderr();
            if (between) between();
            std::vector<uint32_t> pixels = screen_.grab();
            const double at = now_ms();
            if (pixels != frames.back().pixels) {
                frames.push_back({at, std::move(pixels)});
                last_change = at;
            }
            const double quiet_from = std::max(last_change, after_ms);
            if (quiet_from > 0 && at >= after_ms && at - quiet_from > kQuietMs) break;
            usleep(2000);
        }
        return frames;
    }

    // PELMAR_BENCH_CHANGES=1: each screen change from the last key (or the start, when opening) on, to stderr, as "+<ms after the key>
    // <share of the screen unlike the final frame> <box of the change in screen pixels>", to tell which part of
    // the window (the page, a panel, a status line) is still changing when the screen settles late.
    void print_changes(const std::vector<Frame>& frames, double last_key) const {
        const int columns = (screen_.width() + pelmar::bench::kStride - 1) / pelmar::bench::kStride;
        // The key's moment on the program's clock, to line the changes up with its render trace.
        std::fprintf(stderr, "  last key at %.3f ms\n", last_key);
        for (size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].ms < last_key) continue;
            int left = columns, top = INT32_MAX, right = -1, bottom = -1;
            const std::vector<uint32_t>& a = frames[i - 1].pixels;
            const std::vector<uint32_t>& b = frames[i].pixels;
            for (size_t p = 0; p < std::min(a.size(), b.size()); ++p) {
                if (a[p] == b[p]) continue;
                const int x = int(p % size_t(columns)), y = int(p / size_t(columns));
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            const int k = pelmar::bench::kStride;
            std::fprintf(stderr, "  change +%.0f ms, %.3f unlike the end, box %d,%d-%d,%d\n", frames[i].ms - last_key,
                         differing_share(frames[i].pixels, frames.back().pixels), left * k, top * k, right * k,
                         bottom * k);
        }
    }

    // Exec to the first view settled, in ms.
    double open() {
        std::vector<Frame> frames;
        frames.push_back({start_ms_, before_});
        double last_change = -1;
        while (now_ms() - start_ms_ < kDeadlineMs) {
            read_stderr();
            std::vector<uint32_t> pixels = screen_.grab();
            const double at = now_ms();
            if (pixels != frames.back().pixels) {
                frames.push_back({at, std::move(pixels)});
                last_change = at;
            }
            if (last_change >= 0 && at - last_change > kQuietMs) break;
            usleep(2000);
        }
        if (!qEnvironmentVariableIsEmpty("PELMAR_BENCH_CHANGES")) print_changes(frames, start_ms_);
        const double page_settled = settled_at(middle_of_window(frames));
        open_page_ms_ = page_settled < 0 ? -1 : page_settled - start_ms_;
        const double settled = settled_at(frames);
        return settled < 0 ? -1 : settled - start_ms_;
    }

    // Exec to the first page settled, from the last open(): the middle of the screen alone, where every
    // viewer shows the page (the whole screen waits for side panels too, such as our thumbnail column); -1
    // when never.
    double open_page_ms() const { return open_page_ms_; }

    // `count` presses of `key`, one every kKeyIntervalMs, with the screen read meanwhile. Gives the time from
    // the first key until the screen settled and the lag of that moment after the last key.
    std::pair<double, double> press(KeySym key, int count, KeySym modifier = NoSymbol) {
        Keys keys(screen_.display());
        const double first = now_ms();
        int sent = 0;
        double last_key = first;
        double next = first;
        const auto send_due = [&] {
            while (sent < count && now_ms() >= next) {
                keys.key(key, modifier);
                last_key = now_ms();
                ++sent;
                next = first + sent * kKeyIntervalMs;
            }
        };
        send_due();
        std::vector<Frame> frames = watch(first + count * kKeyIntervalMs, send_due);
        while (sent < count) send_due();
        if (!qEnvironmentVariableIsEmpty("PELMAR_BENCH_CHANGES")) print_changes(frames, last_key);
        const double settled = settled_at(frames);
        const std::vector<Frame> middle = middle_of_window(frames);
        const double page_settled = settled_at(middle);
        last_page_lag_ = page_settled < 0 ? -1 : std::max(0.0, page_settled - last_key);
        longest_blank_ = longest_one_colour(middle, now_ms());
        if (settled < 0) return {-1, -1};
        return {settled - first, std::max(0.0, settled - last_key)};
    }

    // The lag after the last key of the last press() for the middle of the window alone (where every viewer
    // shows the page, away from side panels, tool bars and status lines); -1 when it never settled.
    double last_page_lag() const { return last_page_lag_; }

    // The longest time of the last press() during which the middle of the window showed one colour alone: a
    // page frame with nothing drawn in it yet (or a page with nothing there, which the peers meet too).
    double longest_blank_page() const { return longest_blank_; }

    // Gives the window the screen as soon as it is mapped (take_screen without waiting), then waits until the
    // middle of the window shows something of more than one colour (the first page drawn), at most
    // kDeadlineMs; the time from exec, or -1.
    double first_page_shown() {
        bool placed = false;
        while (now_ms() - start_ms_ < kDeadlineMs) {
            read_stderr();
            if (!placed && main_window(screen_.display()).window) {
                take_screen(false);
                placed = true;
            }
            const std::vector<Frame> middle = middle_of_window({{now_ms(), screen_.grab()}});
            if (placed && longest_one_colour(middle, middle.front().ms) == 0) return now_ms() - start_ms_;
            usleep(2000);
        }
        return -1;
    }

    // The frames cut to the middle of the window: the same area the search probe reads.
    std::vector<Frame> middle_of_window(const std::vector<Frame>& frames) const {
        const int k = pelmar::bench::kStride;
        const int columns = (screen_.width() + k - 1) / k;
        const int wx = window_.window ? window_.x : 0, wy = window_.window ? window_.y : 0;
        const int w = window_.window ? window_.w : screen_.width(), h = window_.window ? window_.h : screen_.height();
        const int x0 = (wx + w * 35 / 100) / k, x1 = (wx + w * 65 / 100) / k;
        const int y0 = (wy + h * 3 / 10) / k, y1 = (wy + h * 7 / 10) / k;
        std::vector<Frame> out;
        for (const Frame& f : frames) {
            Frame cut{f.ms, {}};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (size_t(y) * size_t(columns) + size_t(x) < f.pixels.size())
                        cut.pixels.push_back(f.pixels[size_t(y) * size_t(columns) + size_t(x)]);
            out.push_back(std::move(cut));
        }
        return out;
    }

    // What a search showed: from Return until the page area first changed (the first hit painted), until the
    // screen settled (every later frame within 1% of the last: the page and its marks, not a count), and until
    // the last change of any size (the final count or the end of a progress bar in the find bar).
    struct Searched {
        double first_hit = -1;
        double settled = -1;
        double last_change = -1;
    };

    // Types `query` into the find bar the viewer opens with `open_find` (a key and its modifier) and presses
    // Return at once (before a search-as-you-type pause could start one).
    Searched search(KeySym open_find, KeySym modifier, const char* query) {
        Keys keys(screen_.display());
        keys.key(open_find, modifier);
        usleep(500000);
        watch(0);  // the find bar is open and drawn
        // The probe is the middle of the window (the page): find bars sit at its top or bottom, result lists
        // at a side, and neither shows the hit.
        const int wx = window_.window ? window_.x : 0, wy = window_.window ? window_.y : 0;
        const int w = window_.window ? window_.w : screen_.width(), h = window_.window ? window_.h : screen_.height();
        const int rx = wx + w * 35 / 100, ry = wy + h * 3 / 10, rw = w * 3 / 10, rh = h * 4 / 10;
        const std::vector<uint32_t> page_before = screen_.grab(rx, ry, rw, rh);
        for (const char* c = query; *c; ++c) keys.key(KeySym(*c));
        const double t0 = now_ms();
        keys.key(XK_Return);
        if (std::FILE* log = stderr_log()) std::fprintf(log, "== Return at %.0f\n", t0 * 1e6);
        double first_change = -1;
        std::vector<Frame> frames = watch(0, [&] {
            if (first_change >= 0) return;
            if (screen_.grab(rx, ry, rw, rh) != page_before) {
                first_change = now_ms() - t0;
                if (std::FILE* log = stderr_log())
                    std::fprintf(log, "== first change seen at %.0f\n", (t0 + first_change) * 1e6);
            }
        });
        if (!qEnvironmentVariableIsEmpty("PELMAR_BENCH_CHANGES")) print_changes(frames, t0);
        const double settled = settled_at(frames);
        return {first_change, settled < 0 ? -1 : settled - t0,
                frames.size() < 2 ? -1 : std::max(0.0, frames.back().ms - t0)};
    }

    // Every viewer gets the whole screen (none has a window manager to place it) and the keyboard: its main
    // window is moved and sized to the screen, given the input focus, and clicked in its middle (on the page).
    // With `settle` false it waits for nothing: the keys that follow come while the window still draws.
    void take_screen(bool settle = true) {
        Display* display = screen_.display();
        window_ = main_window(display);
        if (window_.window) {
            XMoveResizeWindow(display, window_.window, 0, 0, unsigned(screen_.width()), unsigned(screen_.height()));
            XRaiseWindow(display, window_.window);
            XSync(display, False);
            if (settle) watch(0);
            window_ = main_window(display);
            XSetInputFocus(display, window_.window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
        }
        Keys(display).click(window_.window ? window_.x + window_.w / 2 : screen_.width() / 2,
                            window_.window ? window_.y + window_.h / 2 : screen_.height() / 2);
        if (!settle) return;
        usleep(300000);
        watch(0);
    }

    // The viewer's main window as take_screen() found it (0 before that or when none was found).
    unsigned long window() const { return window_.window; }

    // The longest stall the program reported since `since_ms` (ours only), or -1.
    double longest_stall(double since_ms) {
        read_stderr();
        double longest = -1;
        for (const auto& [at, ms] : stalls_)
            if (at >= since_ms) longest = std::max(longest, ms);
        return longest;
    }

    // Resident memory in MB.
    double resident_mb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid_));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }

    // User + system processor time so far, in ms.
    double cpu_ms() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Fields 14 and 15 of the file; the list starts at field 3.
        const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
        return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }

    // Processor time so far of each of the program's threads, in ms, by thread name (names repeat: summed).
    std::map<std::string, double> thread_cpu_ms() const {
        std::map<std::string, double> out;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid_));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            out[text.mid(open + 1, close - open - 1).toStdString()] +=
                (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        }
        return out;
    }

private:
    double last_page_lag_ = -1;
    double longest_blank_ = -1;
    double open_page_ms_ = -1;
    void read_stderr() {
        if (err_ < 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            pending_.append(buf, size_t(n));
        }
        size_t eol;
        while ((eol = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            if (std::FILE* log = stderr_log()) std::fprintf(log, "%s\n", line.c_str());
            long long ns = 0, ms = 0;
            if (std::sscanf(line.c_str(), "pelmar-stall %lld %lld", &ns, &ms) == 2)
                stalls_.push_back({double(ns) / 1e6, double(ms)});
        }
    }

    ScreenReader& screen_;
    pid_t pid_ = -1;
    int err_ = -1;
    double start_ms_ = 0;
    std::vector<uint32_t> before_;
    std::string pending_;
    std::vector<std::pair<double, double>> stalls_;
    Placed window_;
};

// A key and the modifier held with it (NoSymbol: none).
struct Key {
    KeySym sym = NoSymbol;
    KeySym modifier = NoSymbol;
};

// A viewer and how it is asked to find text, zoom and jump. Each viewer's own keys: zoom in (a step of 1.1
// for ours and qpdfview, the next of mupdf's zoom list), the zoom in steps from actual size to about 400%,
// fit page, actual size, last and first page.
struct Viewer {
    std::string name;
    std::string program;
    KeySym find_key;
    KeySym find_modifier;
    KeySym zoom_in_key = NoSymbol;  // NoSymbol: the three zoom steps are left out for this viewer
    KeySym zoom_in_modifier = NoSymbol;
    Key zoom_in;
    int steps_to_400 = 0;
    Key fit_page;
    Key fit_width;
    Key actual_size;
    Key last_page{XK_End};
    Key first_page{XK_Home};
};

// PELMAR_BENCH_OPEN_ONLY=1 times the opening of each file and nothing else, for tracing the open path.
const bool open_only = qgetenv("PELMAR_BENCH_OPEN_ONLY") == "1";

// PELMAR_BENCH_NO_IDLE=1 leaves out the waits for the background work to end and the idle processor times, for
// a run that only wants the figures of the user's steps.
const bool no_idle = qgetenv("PELMAR_BENCH_NO_IDLE") == "1";

// PELMAR_BENCH_FILES=<names, comma-separated> keeps those sessions of a round (book, 5000, image-heavy, search,
// search-images, width-search, at-once), for looking at one file.
bool wanted(const char* session) {
    const QByteArray only = qgetenv("PELMAR_BENCH_FILES");
    return only.isEmpty() || only.split(',').contains(QByteArray(session));
}

// The processor time each thread used over `fn`, to the stderr log, for telling what still runs when idle.
void log_threads(Session& s, const char* what, const std::function<void()>& fn) {
    const std::map<std::string, double> before = s.thread_cpu_ms();
    fn();
    std::FILE* log = stderr_log();
    if (!log) return;
    std::fprintf(log, "threads, %s:", what);
    for (const auto& [name, ms] : s.thread_cpu_ms()) {
        const auto it = before.find(name);
        const double used = ms - (it == before.end() ? 0.0 : it->second);
        if (used > 0) std::fprintf(log, " [%s] %.0f ms", name.c_str(), used);
    }
    std::fprintf(log, "\n");
}

// Waits (at most `limit_s`) until the program uses under 1% of a core over 2 s: its background work ended.
// The seconds waited, or -1 when it never quietened.
double wait_for_quiet(Session& s, int limit_s) {
    const double from = now_ms();
    while (now_ms() - from < limit_s * 1000.0) {
        const double before = s.cpu_ms();
        usleep(2 * 1000 * 1000);
        if (s.cpu_ms() - before < 20) return (now_ms() - from) / 1000.0;
    }
    return -1;
}

// Figures by "task|file|viewer".
std::map<std::string, std::vector<double>> figures;

// The machine's load averages (1, 5 and 15 minutes) as /proc/loadavg gives them.
std::string machine_load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return (fields.value(0) + " " + fields.value(1) + " " + fields.value(2)).toStdString();
}

// The 1-minute load average at each figure's moment, by file: printed beside the medians.
std::map<std::string, std::vector<double>> loads;

// A line in the stderr log saying which task begins, for reading the stall stacks.
void mark(const char* task, const std::string& file, const Viewer& v) {
    if (std::FILE* log = stderr_log())
        std::fprintf(log, "== %s, %s, %s at %lld\n", task, file.c_str(), v.name.c_str(),
                     pelmar::startup_trace::monotonic_ns());
}

// Each figure also goes to stderr as it is taken, so a round that stands out is seen beside the medians.
void note(const std::string& task, const std::string& file, const Viewer& v, double value) {
    if (value < 0) return;
    figures[task + "|" + file + "|" + v.name].push_back(value);
    loads[file].push_back(QByteArray::fromStdString(machine_load()).split(' ').value(0).toDouble());
    std::fprintf(stderr, "figure: %s | %s | %s | %.1f (load %s)\n", task.c_str(), file.c_str(),
                 v.name.c_str(), value, machine_load().c_str());
}

// Runs `work` while the viewer's window is pinged, and notes the longest wait for its answer as `task`; nothing
// when the viewer never answered a ping (one that does not take part in the window manager's protocol).
void note_answers(Session& s, const std::string& task, const std::string& file, const Viewer& v,
                  const std::function<void()>& work) {
    pelmar::scenario::WindowAnswerProbe probe(s.window());
    const bool probing = s.window() != 0 && probe.start();
    work();
    const int longest = probing ? probe.stop() : -1;
    if (probing && probe.answered() > 0) note(task, file, v, longest);
}

// Only this build writes the stall trace: the others (the peers, an older build) have no figure.
void note_stall(const std::string& task, const std::string& file, const Viewer& v, double longest) {
    if (v.name == "ours") note(task, file, v, std::max(0.0, longest));
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Work that is real (the index, the page store) is let end (at most `limit_s`); then the program is to be
// idle: the processor time of the 10 s after that, each thread's to the stderr log, and the memory then.
void quiet_then_idle(Session& s, const Viewer& v, const std::string& file_label, int limit_s) {
    log_threads(s, "until quiet", [&] {
        const double cpu_before = s.cpu_ms();
        note("background work ended after, s", file_label, v, wait_for_quiet(s, limit_s));
        note("CPU until background work ended, ms", file_label, v, s.cpu_ms() - cpu_before);
    });
    log_threads(s, "10 s once quiet", [&] {
        const double cpu_before = s.cpu_ms();
        usleep(10 * 1000 * 1000);
        note("CPU in 10 s once background work ended, ms", file_label, v, s.cpu_ms() - cpu_before);
    });
    note("resident memory once background work ended, MB", file_label, v, s.resident_mb());
}

// End, then Home: the time from the key until the page (the middle of the window) settled, and the whole
// screen.
void jump_to_ends(Session& s, const Viewer& v, const std::string& file_label) {
    const double end_settled = s.press(v.last_page.sym, 1, v.last_page.modifier).first;
    note("End (last page): page settled, ms", file_label, v, s.last_page_lag());
    note("End (last page): whole screen settled, ms", file_label, v, end_settled);
    s.press(v.first_page.sym, 1, v.first_page.modifier);
    note("Home (first page): page settled, ms", file_label, v, s.last_page_lag());
}

// Actual size, zoom in to about 400%, then Fit Page: the time from the Fit Page key until the page settled.
void zoom_back_to_fit(Session& s, const Viewer& v, const std::string& file_label) {
    if (v.fit_page.sym == NoSymbol || v.steps_to_400 == 0) return;
    mark("400% and back to Fit Page", file_label, v);
    s.press(v.actual_size.sym, 1, v.actual_size.modifier);
    s.press(v.zoom_in.sym, v.steps_to_400, v.zoom_in.modifier);
    note("resident memory at 400%, MB", file_label, v, s.resident_mb());
    const double settled = s.press(v.fit_page.sym, 1, v.fit_page.modifier).first;
    note("back to Fit Page from 400%: page settled, ms", file_label, v, s.last_page_lag());
    note("back to Fit Page from 400%: whole screen settled, ms", file_label, v, settled);
}

// The reading session on one file: open, 50 pages, (the book: 250 more, memory, idle processor).
void reading(const Viewer& v, const std::string& file_label, const QString& file, bool long_run,
             ScreenReader& screen) {
    Session s({v.program, file.toStdString()}, screen);
    if (!s.ok()) return;
    log_threads(s, ("open, " + file_label).c_str(), [&] { note("open to first view settled, ms", file_label, v, s.open()); });
    note("open to first page settled, middle of the screen, ms", file_label, v, s.open_page_ms());
    if (open_only) return;
    s.take_screen();
    mark("paging", file_label, v);
    const double paging_from = now_ms();
    std::pair<double, double> paged;
    note_answers(s, "longest wait for the window's answer while paging, ms", file_label, v,
                 [&] { paged = s.press(XK_Next, 50); });
    const auto [settled, lag] = paged;
    note("50 x PgDn until settled, ms", file_label, v, settled);
    note("lag after the last key, ms", file_label, v, lag);
    note("lag after the last key, middle of the page, ms", file_label, v, s.last_page_lag());
    note("longest blank page while paging, ms", file_label, v, s.longest_blank_page());
    note_stall("longest GUI stall while paging, ms", file_label, v, s.longest_stall(paging_from));
    if (s.last_page_lag() > 0)
        note("50 x PgDn: whole screen settled / page settled", file_label, v, lag / s.last_page_lag());
    if (!long_run) {
        mark("jump", file_label, v);
        const double jump_from = now_ms();
        note_answers(s, "longest wait for the window's answer, End then Home, ms", file_label, v,
                     [&] { jump_to_ends(s, v, file_label); });
        note_stall("longest GUI stall, End then Home, ms", file_label, v, s.longest_stall(jump_from));
        // From the last page (on the image-heavy file a small one beside large ones) to 400% and back to Fit
        // Page, as speed.md S2 did; then the memory the steps left.
        s.press(v.last_page.sym, 1, v.last_page.modifier);
        zoom_back_to_fit(s, v, file_label);
        note("resident memory after the steps, MB", file_label, v, s.resident_mb());
        if (no_idle) return;
        log_threads(s, "10 s after paging", [&] {
            const double cpu_before = s.cpu_ms();
            usleep(10 * 1000 * 1000);
            note("CPU in 10 s idle after paging, ms", file_label, v, s.cpu_ms() - cpu_before);
        });
        quiet_then_idle(s, v, file_label, 300);
        return;
    }
    mark("250 pages", file_label, v);
    s.press(XK_Next, 250);
    note("resident memory after 300 pages, MB", file_label, v, s.resident_mb());
    if (!no_idle) {
        log_threads(s, "10 s after paging", [&] {
            const double cpu_before = s.cpu_ms();
            usleep(10 * 1000 * 1000);
            note("CPU in 10 s idle after paging, ms", file_label, v, s.cpu_ms() - cpu_before);
        });
        quiet_then_idle(s, v, file_label, 90);
    }
    mark("jump", file_label, v);
    const double jump_from = now_ms();
    note_answers(s, "longest wait for the window's answer, End then Home, ms", file_label, v,
                 [&] { jump_to_ends(s, v, file_label); });
    note_stall("longest GUI stall, End then Home, ms", file_label, v, s.longest_stall(jump_from));
    zoom_back_to_fit(s, v, file_label);
    mark("zoom", file_label, v);
    if (v.zoom_in_key == NoSymbol) return;
    const double zoom_from = now_ms();
    note("zoom in 3 steps until settled, ms", file_label, v, s.press(v.zoom_in_key, 3, v.zoom_in_modifier).first);
    note_stall("longest GUI stall while zooming, ms", file_label, v, s.longest_stall(zoom_from));
}

void searching(const Viewer& v, const std::string& file_label, const QString& file, ScreenReader& screen) {
    Session s({v.program, file.toStdString()}, screen);
    if (!s.ok()) return;
    s.open();
    s.take_screen();
    mark("search", file_label, v);
    const double from = now_ms();
    const Session::Searched found = s.search(v.find_key, v.find_modifier, "the");
    note("search \"the\": first hit painted, ms", file_label, v, found.first_hit);
    note("search \"the\": screen settled, ms", file_label, v, found.settled);
    note("search \"the\": last change (count final), ms", file_label, v, found.last_change);
    note_stall("longest GUI stall while searching, ms", file_label, v, s.longest_stall(from));
}

// Paging from the moment the first page shows, while the program still reads the file it opened (our
// background work starts then): 50 x PgDn, the lag of the page after the last key and the longest blank page.
void paging_at_once(const Viewer& v, const std::string& file_label, const QString& file, ScreenReader& screen) {
    Session s({v.program, file.toStdString()}, screen);
    if (!s.ok() || s.first_page_shown() < 0) return;
    mark("paging at once", file_label, v);
    s.press(XK_Next, 50);
    note("50 x PgDn from the first page shown: lag of the page, ms", file_label, v, s.last_page_lag());
    note("50 x PgDn from the first page shown: longest blank page, ms", file_label, v, s.longest_blank_page());
}

// Reading at the page's width, then a search, as a user reads the book: open, Fit Width, 50 x PgDn, "the"
// searched until the screen settled; the resident memory then (what the pages drawn at that width and the
// search's results hold).
void width_reading_then_search(const Viewer& v, const std::string& file_label, const QString& file,
                               ScreenReader& screen) {
    if (v.fit_width.sym == NoSymbol) return;
    Session s({v.program, file.toStdString()}, screen);
    if (!s.ok()) return;
    s.open();
    s.take_screen();
    mark("Fit Width, paging, search", file_label, v);
    s.press(v.fit_width.sym, 1, v.fit_width.modifier);
    s.press(XK_Next, 50);
    s.search(v.find_key, v.find_modifier, "the");
    note("resident memory after Fit Width, 50 x PgDn and a search, MB", file_label, v, s.resident_mb());
}

// 69 pages, each one large photograph-like picture (JPEG: smooth colour with fine noise), every third under a
// caption line of text: most on A4 pages (2000 x 2800 pixels), every tenth on a large 1247 x 1984 pt page
// (2500 x 4000 pixels), the last on a small 420 x 595 pt page (1000 x 1400 pixels), as in a scanned album
// with a few posters.
bool make_image_heavy(const QString& path) {
    QList<QByteArray> objects;
    QByteArray kids;
    const int pages = 69;
    QRandomGenerator random(20261214);
    // Objects 1 and 2 are the catalog and the page tree, 3 the caption font; each page then takes three.
    for (int p = 0; p < pages; ++p) {
        const bool large = p % 10 == 5, small = p == pages - 1;
        const QSizeF page_pt = large ? QSizeF(1247, 1984) : small ? QSizeF(420, 595) : QSizeF(595, 842);
        const QSize pixels = large ? QSize(2500, 4000) : small ? QSize(1000, 1400) : QSize(2000, 2800);
        QImage image(pixels, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int n = int(random.bounded(48));
                line[x] =
                    qRgb((x / 8 + p * 7 + n) & 255, (y / 11 + n) & 255, ((x + y) / 16 + p * 3 + n) & 255);
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 80)) return false;
        const int page_obj = 4 + p * 3, content_obj = page_obj + 1, image_obj = page_obj + 2;
        const QByteArray w = QByteArray::number(page_pt.width()), h = QByteArray::number(page_pt.height());
        kids += QByteArray::number(page_obj) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                       "] /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 " +
                       QByteArray::number(image_obj) + " 0 R >> >> /Contents " +
                       QByteArray::number(content_obj) + " 0 R >>";
        // Every third page has a caption, for the search; the others are photographs alone, which a viewer
        // may draw from the pictures without the rest of the page.
        QByteArray draw =
            "q " + w + " 0 0 " + QByteArray::number(page_pt.height() - 40) + " 0 40 cm /Im0 Do Q";
        if (p % 3 == 0)
            draw += " BT /F1 14 Tf 36 14 Td (Photograph " + QByteArray::number(p + 1) +
                    ": the harbour at the end of the day, seen from the hill) Tj ET";
        objects << "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
        objects << "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(pixels.width()) +
                       " /Height " + QByteArray::number(pixels.height()) +
                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                       QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
    }
    objects.prepend("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.prepend("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    objects.prepend("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray pdf = "%PDF-1.7\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size();
}

int bench(int rounds) {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString book =
        QString::fromLocal8Bit(qEnvironmentVariableIsSet("PELMAR_BENCH_PDF")
                                   ? qgetenv("PELMAR_BENCH_PDF")
                                   : QByteArray("/usr/share/doc/c++-annotations/cplusplus.pdf"));
    const QString many = dir.filePath(QStringLiteral("five-thousand.pdf"));
    QStringList cut{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int i = 0; i < 5; ++i) cut << book << QStringLiteral("1-1000");
    cut << QStringLiteral("--") << many;
    if (QProcess::execute(QStringLiteral("qpdf"), cut) != 0) {
        std::fprintf(stderr, "cannot make the 5,000-page file with qpdf\n");
        return 1;
    }
    const QString images = dir.filePath(QStringLiteral("image-heavy.pdf"));
    if (!make_image_heavy(images)) {
        std::fprintf(stderr, "cannot make the image-heavy file\n");
        return 1;
    }
    for (const char* sub : {"home", "config", "data", "cache", "run"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0700);
    setenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))).constData(), 1);
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 1);
    setenv("PELMAR_INSTANCE_NAME_SUFFIX", ("bench-" + std::to_string(getpid())).c_str(), 1);
    // PELMAR_STALL_TRACE=stacks in the bench's own environment also samples the GUI thread's stack in stalls.
    if (!qEnvironmentVariableIsSet("PELMAR_STALL_TRACE")) setenv("PELMAR_STALL_TRACE", "1", 1);

    const auto ours_keys = [](std::string name, std::string program) {
        Viewer v{std::move(name), std::move(program), XK_f, XK_Control_L, XK_equal, XK_Control_L};
        v.zoom_in = {XK_equal, XK_Control_L};
        v.steps_to_400 = 15;  // 1.1^15: 418%
        v.fit_page = {XK_1, XK_Control_L};
        v.fit_width = {XK_2, XK_Control_L};
        v.actual_size = {XK_0, XK_Control_L};
        return v;
    };
    std::vector<Viewer> viewers{ours_keys("ours", PELMAR_EDITOR_PATH)};
    if (const QByteArray baseline = qgetenv("PELMAR_BENCH_BASELINE"); !baseline.isEmpty())
        viewers.push_back(ours_keys("baseline", baseline.toStdString()));
    if (qgetenv("PELMAR_BENCH_PEERS") != "0") {
        if (const QString q = QStandardPaths::findExecutable(QStringLiteral("qpdfview")); !q.isEmpty()) {
            Viewer v{"qpdfview", q.toStdString(), XK_f, XK_Control_L};
            v.zoom_in = {XK_Up, XK_Control_L};
            v.steps_to_400 = 15;
            v.fit_page = {XK_8, XK_Control_L};
            v.fit_width = {XK_9, XK_Control_L};
            v.actual_size = {XK_0, XK_Control_L};
            viewers.push_back(v);
        }
        if (const QString m = QStandardPaths::findExecutable(QStringLiteral("mupdf-gl")); !m.isEmpty()) {
            Viewer v{"mupdf", m.toStdString(), XK_slash, NoSymbol};
            v.zoom_in = {XK_plus, XK_Shift_L};
            v.steps_to_400 = 6;  // 72 dpi to 288 through its zoom list
            v.fit_page = {XK_Z, XK_Shift_L};
            v.actual_size = {XK_z};
            v.last_page = {XK_G, XK_Shift_L};
            v.first_page = {XK_g};
            viewers.push_back(v);
        }
    }
    // PELMAR_BENCH_ONLY=<name> keeps one viewer (ours, baseline, qpdfview, mupdf), for checking a driver.
    if (const QByteArray only = qgetenv("PELMAR_BENCH_ONLY"); !only.isEmpty())
        std::erase_if(viewers, [&](const Viewer& v) { return v.name != only.toStdString(); });
    ScreenReader screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    const std::string load_before = machine_load();
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d, load %s\n", round + 1, rounds, machine_load().c_str());
        for (const Viewer& v : viewers) {
            if (wanted("book")) reading(v, "book", book, true, screen);
            if (wanted("5000")) reading(v, "5,000 pages", many, false, screen);
            if (wanted("image-heavy")) reading(v, "image-heavy", images, false, screen);
            if (!open_only && wanted("search")) searching(v, "book", book, screen);
            if (!open_only && wanted("width-search")) width_reading_then_search(v, "book", book, screen);
            if (!open_only && wanted("at-once")) {
                paging_at_once(v, "book", book, screen);
                paging_at_once(v, "5,000 pages", many, screen);
            }
            if (!open_only && wanted("search-images")) searching(v, "image-heavy", images, screen);
        }
    }
    std::printf("median of %d rounds; ratios are ours / peer in this run\n", rounds);
    std::printf("machine load (1, 5, 15 min): %s before, %s after; %ld processors\n", load_before.c_str(),
                machine_load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    for (const auto& [file, values] : loads)
        std::printf("median 1-minute load while measuring %s: %.1f\n", file.c_str(), median(values));
    std::string last_task;
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> table;
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& [key, values] : figures) {
        const size_t a = key.find('|'), b = key.find('|', a + 1);
        const std::string task = key.substr(0, a), file = key.substr(a + 1, b - a - 1), who = key.substr(b + 1);
        if (!table[task].count(file)) order.push_back({task, file});
        table[task][file][who] = median(values);
    }
    for (const auto& [task, file] : order) {
        std::printf("%-42s %-12s", task.c_str(), file.c_str());
        const auto& row = table[task][file];
        for (const Viewer& v : viewers) {
            const auto it = row.find(v.name);
            if (it != row.end()) std::printf("  %s %8.1f", v.name.c_str(), it->second);
        }
        const auto ours = row.find("ours");
        for (const Viewer& v : viewers) {
            if (v.name == "ours") continue;
            const auto it = row.find(v.name);
            if (ours != row.end() && it != row.end() && it->second > 0)
                std::printf("  ours/%s %.2f", v.name.c_str(), ours->second / it->second);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // --write-image-heavy <path> only writes the image-heavy file, for tracing the program on it by hand.
    if (argc > 2 && std::string(argv[1]) == "--write-image-heavy")
        return make_image_heavy(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    return pelmar::test::run_on_private_x_server([rounds] { return bench(rounds); });
}
