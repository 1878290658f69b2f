// Find in document on the large book from Debian's c++-annotations-pdf, through the real search handler, with
// the document cache's index and without it, beside an independent reader in the same run:
//  - first hit: from the request until the handler hands its first hit to the view (current_hit_changed);
//    the hit painted on screen, which adds the view's scroll and the page's render, is bench_viewing's
//    figure;
//  - all hits: from the request until search_finished, with the hit count and the pages scanned;
//  - the longest GUI-thread slice: the request's own call and every scan slice, measured from one progress
//    signal to the next in wall time (which counts the event loop's turn and any time the machine gave to
//    other processes: an upper bound) and in the thread's CPU time; the goal is none over 50 ms;
//  - the floor: `pdftotext book - | grep -m1 -q -i QUERY` (first hit) and `pdftotext book - | grep -o -i
//    QUERY | wc -l` (all hits), run as processes.
// The index is the document cache's own SearchIndex, filled by its IndexBuilder (a random key, so no
// keyring). The query is "the" unless PELMAR_BENCH_QUERY says otherwise; the book is PELMAR_BENCH_PDF or
// Debian's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/signal.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/search/index_builder.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/text_store.h"
#include "support/full_text_pages.h"
#include "handlers/search_handler.h"
#include "handlers/tool_command_ids.h"
#include "handlers/text_layer.h"

namespace {

using namespace pelmar;
using namespace pelmar::core::persistent;

constexpr int kTab = 1;

// The GUI thread's own CPU time: a slice measured by it leaves out the time the machine gave to others.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

QString query() {
    const char* env = std::getenv("PELMAR_BENCH_QUERY");
    return QString::fromLocal8Bit(env ? env : "the");
}

// The index as the search handler sees it: covers the tab, names the pages that may hold a query.
class IndexPages : public IFullTextPages {
public:
    explicit IndexPages(search::SearchIndex& index) : index_(index) {}
    PageQuery page_query(int, const QString& q) override {
        return [this, q] { return index_.pages_that_may_hold(q); };
    }
    void document_changed(int) override {}

private:
    search::SearchIndex& index_;
};

struct Book {
    QTemporaryDir home;
    PdfiumBridge bridge;
    QString hash = QString::fromLatin1(crypto::Crypto::random_bytes(32).toHex());
    QByteArray key = crypto::Crypto::random_key();
    std::shared_ptr<storage::TextStore> store;
    std::shared_ptr<search::SearchIndex> index;
    std::unique_ptr<IndexPages> pages;

    Book() {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        if (!bridge.open(book_path())) return;
        BridgeManager::instance().register_bridge(&bridge, kTab);
        store = std::make_shared<storage::TextStore>(hash, key);
        index = std::make_shared<search::SearchIndex>(hash, key);
        search::IndexBuilder builder(&bridge, store, index, bridge.page_count(), true);
        builder.setAutoDelete(false);
        builder.run();
        pages = std::make_unique<IndexPages>(*index);
    }
    ~Book() {
        BridgeManager::instance().unregister_bridge(kTab);
        if (index) index->close();
    }
    static Book& instance() {
        static Book book;
        return book;
    }
};

void search_once(benchmark::State& state, bool indexed) {
    Book& book = Book::instance();
    if (!book.pages) {
        state.SkipWithError("book not found (PELMAR_BENCH_PDF)");
        return;
    }
    for (auto _ : state) {
        SearchHandler handler(&book.bridge);
        if (indexed) handler.set_full_text_pages(book.pages.get());
        QElapsedTimer clock;
        double first_ms = -1;
        double all_ms = -1;
        double longest_ms = 0;
        double longest_cpu_ms = 0;
        qint64 slice_start = 0;
        double slice_cpu_start = 0;
        QObject::connect(&handler, &SearchHandler::search_progress, [&](int, int) {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = thread_cpu_ms();
            longest_ms = std::max(longest_ms, (now - slice_start) / 1e6);
            longest_cpu_ms = std::max(longest_cpu_ms, cpu - slice_cpu_start);
            slice_start = now;
            slice_cpu_start = cpu;
        });
        QObject::connect(&handler, &SearchHandler::current_hit_changed, [&](int, const TextSearchHit&, int) {
            if (first_ms < 0) first_ms = clock.nsecsElapsed() / 1e6;
        });
        QObject::connect(&handler, &SearchHandler::search_finished,
                         [&](int, int) { all_ms = clock.nsecsElapsed() / 1e6; });
        clock.start();
        const double request_cpu_start = thread_cpu_ms();
        Signal s;
        s.id = cmd::VIEW_SEARCH;
        s.payload = {{QStringLiteral("query"), query()}, {QStringLiteral("tab_id"), kTab}};
        handler.on_signal(s);
        slice_start = clock.nsecsElapsed();
        longest_ms = slice_start / 1e6;  // the request itself, index query included
        state.counters["request_ms"] = longest_ms;
        slice_cpu_start = thread_cpu_ms();
        longest_cpu_ms = slice_cpu_start - request_cpu_start;
        while (all_ms < 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.counters["first_hit_ms"] = first_ms;
        state.counters["all_hits_ms"] = all_ms;
        state.counters["hits"] = double(handler.hits().size());
        state.counters["pages_scanned"] = handler.pages_to_scan();
        state.counters["longest_slice_ms"] = longest_ms;
        state.counters["longest_slice_cpu_ms"] = longest_cpu_ms;
    }
}

void BM_SearchIndexed(benchmark::State& state) {
    search_once(state, true);
}
BENCHMARK(BM_SearchIndexed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchScanned(benchmark::State& state) {
    search_once(state, false);
}
BENCHMARK(BM_SearchScanned)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scan step: a page's text layer built and searched, as the handler does per page; the slowest page
// bounds how long a slice can take.
void BM_PageStep(benchmark::State& state) {
    Book& book = Book::instance();
    if (!book.pages) {
        state.SkipWithError("book not found (PELMAR_BENCH_PDF)");
        return;
    }
    for (auto _ : state) {
        double slowest = 0;
        int slowest_page = -1;
        double total = 0;
        for (int p = 0; p < book.bridge.page_count(); ++p) {
            QElapsedTimer clock;
            clock.start();
            const ui::viewer::TextLayer layer(&book.bridge, p);
            benchmark::DoNotOptimize(layer.find_all(query(), Qt::CaseInsensitive, false).size());
            const double ms = clock.nsecsElapsed() / 1e6;
            total += ms;
            if (ms > slowest) {
                slowest = ms;
                slowest_page = p;
            }
        }
        state.counters["slowest_page_ms"] = slowest;
        state.counters["slowest_page"] = slowest_page + 1;
        state.counters["mean_page_ms"] = total / book.bridge.page_count();
    }
}
BENCHMARK(BM_PageStep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The independent reader: pdftotext piped into grep, first hit and all hits. The book and the query travel as
// the shell's positional arguments, never inside the command text.
QString run_shell(const QString& script, double* ms) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), book_path(), query()});
    p.waitForFinished(300000);
    *ms = clock.nsecsElapsed() / 1e6;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void BM_PdftotextGrep(benchmark::State& state) {
    for (auto _ : state) {
        double first_ms = 0;
        double all_ms = 0;
        run_shell(QStringLiteral("pdftotext \"$1\" - | grep -m1 -q -i -F -- \"$2\""), &first_ms);
        const QString count =
            run_shell(QStringLiteral("pdftotext \"$1\" - | grep -o -i -F -- \"$2\" | wc -l"), &all_ms);
        state.counters["first_hit_ms"] = first_ms;
        state.counters["all_hits_ms"] = all_ms;
        state.counters["hits"] = count.toDouble();
    }
}
BENCHMARK(BM_PdftotextGrep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
