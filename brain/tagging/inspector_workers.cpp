/*
 * Reads a PDF's text runs by polling worker processes from one blocking loop and merging what they
 * print. The read settles the page count and range, cuts the range into a queue of chunks, then
 * keeps a limited number of processes going and files their output lines by page. Pages are
 * 1-based in the queue and the protocol, while nodes and slow pages leave 0-based. A worker that
 * stalls or breaks costs one page, and the rest of its chunk returns to the queue. Headings are
 * marked after the merge, since they depend on all the text read.
 */
#include "brain/tagging/inspector_workers.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/reading_order.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <deque>
#include <memory>

namespace pelmar::brain::tagging {

namespace {

// Upper bound on a run's size; it also limits the box that node_from_run estimates from that size.
constexpr double kMaxFontSize = 200.0;
constexpr double kHeadingRatio = 1.2;
constexpr int kPollMs = 5;
constexpr int kCountTimeoutMs = 60000;
// Chunks per worker: short chunks keep the workers evenly busy to the end of the document.
constexpr int kChunksPerWorker = 3;
// Each chunk costs a process start, so short documents are cut no finer than this; only the last
// chunk and requeued remainders may be shorter.
constexpr int kMinChunk = 4;

struct Chunk {
    int first = 1;  // 1-based, inclusive, as the module counts
    int last = 1;
};

// One worker process reading one chunk.
struct Worker {
    std::unique_ptr<QProcess> process;
    Chunk chunk;
    // Output bytes not yet ended by a newline; they wait here for the next poll.
    QByteArray pending;
    int current = 0;  // the page started and not yet done; 0 none
    // Started by the worker's "start" line, so the interpreter's own start-up does not count
    // against the page limit.
    QElapsedTimer page_timer;
    QString error;
};

// Returns before the program is known to run; a failed start shows up later as a process that is
// not running. -I is Python's isolated mode, which ignores PYTHON* environment variables and the
// user's site packages. Standard error is discarded, leaving standard output for the callers to
// parse.
std::unique_ptr<QProcess> start_process(const InspectorWorkerModule& module, const QString& path, int first,
                                        int last) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    // The path travels as one argument, never through a shell.
    process->start(module.python, {QStringLiteral("-I"), module.module_file, path, QString::number(first),
                                   QString::number(last)});
    return process;
}

// Kills rather than asks, then waits at most one second for the end.
void end_process(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(1000);
}

// Turns one run array into a node. The positions are 0 page (1-based), 1 x, 2 y, 3 width, 4 size,
// 5 bold, 6 italic, 7 font family and 8 text. A short array, a page below 1, or a text that is
// empty once its soft hyphens are gone gives nothing.
std::optional<InspectorNode> node_from_run(const QJsonArray& run) {
    if (run.size() < 9) return std::nullopt;
    InspectorNode node;
    node.page = run.at(0).toInt() - 1;
    node.text = run.at(8).toString();
    node.text.remove(QChar(0x00AD));
    if (node.page < 0 || node.text.isEmpty()) return std::nullopt;
    double size = run.at(4).toDouble(kDefaultFontSize);
    if (!(size > 0)) size = kDefaultFontSize;
    node.font_size = std::min(size, kMaxFontSize);
    node.is_bold = run.at(5).toBool();
    node.is_italic = run.at(6).toBool();
    node.font_family = run.at(7).toString();
    double width = run.at(3).toDouble();
    // Without a usable width each character counts as half the font size: 10 characters at 12
    // points give a box 60 wide and 14.4 high.
    if (!(width > 0)) width = double(node.text.size()) * node.font_size * 0.5;
    node.bbox = QRectF(run.at(1).toDouble(), run.at(2).toDouble(), width, node.font_size * 1.2);
    node.block_hint = 1;
    return node;
}

class WorkerRead {
public:
    WorkerRead(const InspectorWorkerModule& module, const QString& path, const InspectorReadOptions& options)
        : module_(module), path_(path), options_(options) {}

    InspectorWorkerResult run() {
        InspectorWorkerResult out;
        out.read.pdf_path = path_;
        QElapsedTimer timer;
        timer.start();
        int pages = options_.page_count_hint;
        if (pages <= 0 && !count_pages(&pages, &out.read.error)) return out;
        out.read.page_count = pages;
        // The range becomes 1-based and inclusive: with 10 pages, first_page 2 and last_page 5
        // give 3 to 6. A first page beyond the document moves to the last page, and a last page
        // that is negative or too large means the end.
        const int first = std::clamp(options_.first_page, 0, std::max(pages - 1, 0)) + 1;
        const int last =
            (options_.last_page >= 0 && options_.last_page < pages) ? options_.last_page + 1 : pages;
        total_ = std::max(last - first + 1, 0);
        plan(first, last);
        if (!drive(&out.read.error)) {
            out.read.nodes.clear();
            return out;
        }
        for (auto it = pages_.begin(); it != pages_.end(); ++it) out.read.nodes.append(it.value());
        // Numbered before the sort, so source_index keeps the merged page and run order after the
        // nodes have moved.
        for (qsizetype i = 0; i < out.read.nodes.size(); ++i) out.read.nodes[i].source_index = int(i);
        InspectorWorkers::mark_headings(out.read.nodes);
        reading_order::sort(out.read.nodes, false);
        std::sort(slow_.begin(), slow_.end());
        out.slow_pages = slow_;
        out.read.success = true;
        out.read.elapsed_ms = timer.elapsed();
        return out;
    }

private:
    bool cancelled() const { return options_.cancelled && options_.cancelled(); }

    // A worker asked for no page answers with the page count alone.
    bool count_pages(int* pages, QString* error) {
        auto process = start_process(module_, path_, 1, 0);
        QElapsedTimer timer;
        timer.start();
        // Waits in 50 ms steps so that a cancel is noticed during the count.
        while (!process->waitForFinished(kPollMs * 10)) {
            if (cancelled() || timer.elapsed() > kCountTimeoutMs ||
                process->state() == QProcess::NotRunning) {
                end_process(*process);
                *error = cancelled() ? QStringLiteral("Cancelled") : QStringLiteral("page count timed out");
                return false;
            }
        }
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            // A line that is not JSON gives an empty object and is passed over.
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QStringLiteral("error"))) {
                *error = o.value(QStringLiteral("error")).toString();
                return false;
            }
            if (o.contains(QStringLiteral("pages"))) {
                *pages = o.value(QStringLiteral("pages")).toInt();
                return true;
            }
        }
        *error = QStringLiteral("inspector worker did not start");
        return false;
    }

    void plan(int first, int last) {
        const int n = last - first + 1;
        if (n <= 0) return;
        // An explicit count is used without the kMaxWorkers cap, but neither count may exceed the
        // number of pages.
        int workers = options_.workers > 0
                          ? options_.workers
                          : std::min(QThread::idealThreadCount(), InspectorReadOptions::kMaxWorkers);
        workers = std::clamp(workers, 1, n);
        // Rounded up: 100 pages for 6 workers make 18 shares of (100 + 17) / 18 = 6 pages, which
        // gives 17 chunks, the last being 97 to 100. For 20 pages the division gives 2, and
        // kMinChunk raises it to 4.
        const int chunk =
            std::max(kMinChunk, (n + workers * kChunksPerWorker - 1) / (workers * kChunksPerWorker));
        for (int p = first; p <= last; p += chunk) queue_.push_back({p, std::min(p + chunk - 1, last)});
        workers_ = workers;
    }

    // Fails only on a cancel or on an error line from a worker; pages that were given up still
    // leave the read a success.
    bool drive(QString* error) {
        std::vector<Worker> running;
        while (!queue_.empty() || !running.empty()) {
            if (cancelled()) {
                for (Worker& w : running) end_process(*w.process);
                *error = QStringLiteral("Cancelled");
                return false;
            }
            while (int(running.size()) < workers_ && !queue_.empty()) {
                Worker w;
                w.chunk = queue_.front();
                queue_.pop_front();
                w.process = start_process(module_, path_, w.chunk.first, w.chunk.last);
                running.push_back(std::move(w));
            }
            for (auto it = running.begin(); it != running.end();) {
                Worker& w = *it;
                // This wait also paces the loop and, as no event loop is needed, lets QProcess
                // take in output and notice the worker's end.
                w.process->waitForReadyRead(kPollMs);
                w.pending += w.process->readAllStandardOutput();
                take_lines(w);
                if (!w.error.isEmpty()) {
                    for (Worker& other : running) end_process(*other.process);
                    *error = w.error;
                    return false;
                }
                // Tested after the output is taken in, so a page whose "done" has already arrived
                // is not given up.
                if (w.current > 0 && w.page_timer.elapsed() > options_.page_time_limit_ms) {
                    give_up_page(w, QStringLiteral("too slow"));
                    it = running.erase(it);
                    continue;
                }
                if (w.process->state() == QProcess::NotRunning) {
                    // Output may arrive between the last read and the exit; without this second
                    // read a final "done" could be missed and its page given up.
                    w.pending += w.process->readAllStandardOutput();
                    take_lines(w);
                    if (!w.error.isEmpty()) {
                        *error = w.error;
                        for (Worker& other : running) end_process(*other.process);
                        return false;
                    }
                    if (w.current > 0 || w.process->exitStatus() != QProcess::NormalExit ||
                        w.process->exitCode() != 0) {
                        // With no page open, the chunk's first page is charged. The requeued rest
                        // is then at least one page shorter, so a worker that keeps failing cannot
                        // hold the loop forever.
                        if (w.current == 0) w.current = w.chunk.first;
                        give_up_page(w, QStringLiteral("worker ended"));
                    }
                    it = running.erase(it);
                    continue;
                }
                ++it;
            }
        }
        return true;
    }

    // The page the worker is on is skipped; the rest of its chunk goes back to the queue.
    void give_up_page(Worker& w, const QString& why) {
        end_process(*w.process);
        const int page = w.current;
        qCWarning(ui_log).noquote() << "[InspectorWorkers] page" << page << why
                                    << "- read goes on without it";
        slow_.append(page - 1);
        // Runs already taken from this page are dropped, so no half-read page is merged. For chunk
        // 5 to 12 stuck on 7, pages 5 and 6 stay, and 8 to 12 go to the front of the queue.
        pages_.remove(page);
        if (page < w.chunk.last) queue_.push_front({page + 1, w.chunk.last});
        report_page();
    }

    // Called for finished and given-up pages alike, so skipped pages also move the progress on.
    void report_page() {
        ++done_;
        if (options_.on_page) options_.on_page(done_, total_);
    }

    // Handles the complete lines and keeps an unfinished tail. The views point into pending, so
    // the consumed bytes are removed only after the loop.
    void take_lines(Worker& w) {
        qsizetype start = 0;
        for (qsizetype nl = w.pending.indexOf('\n'); nl >= 0; nl = w.pending.indexOf('\n', start)) {
            take_line(w, QByteArrayView(w.pending).sliced(start, nl - start));
            start = nl + 1;
        }
        w.pending.remove(0, start);
    }

    void take_line(Worker& w, QByteArrayView line) {
        if (line.isEmpty()) return;
        const QJsonObject o = QJsonDocument::fromJson(line.toByteArray()).object();
        if (const QJsonValue run = o.value(QStringLiteral("run")); run.isArray()) {
            // A run is kept only for the page now open; one that names another page, or comes
            // before a "start", is dropped.
            if (auto node = node_from_run(run.toArray()); node && node->page + 1 == w.current)
                pages_[w.current].append(*node);
        } else if (o.contains(QStringLiteral("start"))) {
            w.current = o.value(QStringLiteral("start")).toInt();
            // Clearing keeps runs from doubling when a requeued chunk reads a page again.
            pages_[w.current].clear();
            w.page_timer.start();
        } else if (o.contains(QStringLiteral("done"))) {
            w.current = 0;
            report_page();
        } else if (o.contains(QStringLiteral("error"))) {
            w.error = o.value(QStringLiteral("error")).toString();
        }
    }

    // Held by reference, so the module and the options must outlive this object;
    // InspectorWorkers::run uses it within one expression.
    const InspectorWorkerModule& module_;
    const QString path_;
    const InspectorReadOptions& options_;
    std::deque<Chunk> queue_;
    int workers_ = 1;
    QMap<int, InspectorNodes> pages_;  // 1-based page -> its runs in the module's order
    QList<int> slow_;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace

InspectorWorkerResult InspectorWorkers::run(const InspectorWorkerModule& module, const QString& pdf_path,
                                            const InspectorReadOptions& options) {
    if (!module.usable()) {
        InspectorWorkerResult out;
        out.read.error = QStringLiteral("no inspector worker");
        return out;
    }
    return WorkerRead(module, pdf_path, options).run();
}

void InspectorWorkers::mark_headings(InspectorNodes& nodes) {
    QHash<double, qint64> chars;
    for (const InspectorNode& node : nodes) chars[node.font_size] += node.text.size();
    double body = 0;
    qint64 most = -1;
    for (auto it = chars.cbegin(); it != chars.cend(); ++it) {
        // The hash has no fixed order, so a tie goes to the smaller size to make the result
        // repeatable.
        if (it.value() > most || (it.value() == most && it.key() < body)) {
            most = it.value();
            body = it.key();
        }
    }
    // With most characters at 10 points the limit is 12: a run at 14 becomes 2, one at 11 becomes
    // 1.
    for (InspectorNode& node : nodes) node.block_hint = node.font_size >= body * kHeadingRatio ? 2 : 1;
}

}  // namespace pelmar::brain::tagging
