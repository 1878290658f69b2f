// The encrypted document cache's full-text index on the large book from Debian's c++-annotations-pdf:
//  - building the index the way the program does (the index builder over every page: text from the bridge,
//    encrypted text file, index row, then optimize), with its time and the process's peak memory;
//  - a search through the index (the search handler's index route: the best 500 pages) against the route
//    without it, scanning every page's text as the bridge reads it, and, as a plain floor, a scan of the same
//    pages' text already in memory. Each is timed per query (100 queries; 5 for the bridge scan, which takes
//    seconds a pass); the median is reported.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bridge/pdfium_bridge.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/search/index_builder.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/text_store.h"

namespace {

using namespace pelmar::core::persistent;

constexpr int kQueries = 100;
constexpr int kBridgeScans = 5;
constexpr int kCandidatePages = 500;
const char* const kWords[] = {"template", "constructor", "iterator",  "namespace", "exception",
                              "virtual",  "lambda",      "allocator", "operator",  "inheritance"};

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

QString query_for(int i) {
    return QString::fromLatin1(kWords[i % std::size(kWords)]);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The book indexed once for the query benchmarks, with its page texts kept for the in-memory floor.
struct Book {
    QTemporaryDir home;
    pelmar::PdfiumBridge bridge;
    QString hash = QString::fromLatin1(crypto::Crypto::random_bytes(32).toHex());
    QByteArray key = crypto::Crypto::random_key();
    std::shared_ptr<storage::TextStore> store;
    std::shared_ptr<search::SearchIndex> index;
    QList<QString> texts;

    Book() {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        bridge.open(book_path());
    }
    bool build() {
        store = std::make_shared<storage::TextStore>(hash, key);
        index = std::make_shared<search::SearchIndex>(hash, key);
        search::IndexBuilder builder(&bridge, store, index, bridge.page_count(), true);
        builder.setAutoDelete(false);
        builder.run();
        return index->indexed_count() == bridge.page_count();
    }
    static Book& instance() {
        static Book book;
        return book;
    }
};

void BM_IndexWholeBook(benchmark::State& state) {
    Book& book = Book::instance();
    if (!book.bridge.is_open()) {
        state.SkipWithError("book not found (PELMAR_BENCH_PDF)");
        return;
    }
    const double rss_before = peak_rss_mb();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!book.build()) state.SkipWithError("index incomplete");
        state.counters["index_s"] = timer.elapsed() / 1000.0;
    }
    for (int i = 0; i < book.bridge.page_count(); ++i) book.texts.append(book.store->load(i));
    state.counters["pages"] = book.bridge.page_count();
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_growth_MB"] = peak_rss_mb() - rss_before;
}
BENCHMARK(BM_IndexWholeBook)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Runs `one_query(i)` for `count` queries and reports the median in milliseconds.
template <typename F>
void run_queries(benchmark::State& state, int count, F&& one_query) {
    Book& book = Book::instance();
    if (!book.index) {
        state.SkipWithError("index not built");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < count; ++i) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(one_query(book, i));
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    state.counters["median_ms"] = median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

// The search handler's index route: the best 500 candidate pages.
void BM_QueryIndexPages(benchmark::State& state) {
    run_queries(state, kQueries, [](Book& book, int i) {
        return book.index->query_pages(query_for(i), kCandidatePages).size();
    });
}
BENCHMARK(BM_QueryIndexPages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full hits (snippet with marks, rank) for the same 500 pages.
void BM_QueryIndexHits(benchmark::State& state) {
    run_queries(state, kQueries,
                [](Book& book, int i) { return book.index->query(query_for(i), kCandidatePages).size(); });
}
BENCHMARK(BM_QueryIndexHits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The route without the index: every page's text read through the bridge and searched. A pass takes seconds,
// so the median is over kBridgeScans queries.
void BM_ScanThroughBridge(benchmark::State& state) {
    run_queries(state, kBridgeScans, [](Book& book, int i) {
        int pages = 0;
        const QString q = query_for(i);
        for (int p = 0; p < book.bridge.page_count(); ++p)
            if (book.bridge.extract_text(p).contains(q, Qt::CaseInsensitive)) ++pages;
        return pages;
    });
}
BENCHMARK(BM_ScanThroughBridge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the same pages' text already in memory, scanned.
void BM_ScanTextInMemory(benchmark::State& state) {
    run_queries(state, kQueries, [](Book& book, int i) {
        int pages = 0;
        const QString q = query_for(i);
        for (const QString& text : book.texts)
            if (text.contains(q, Qt::CaseInsensitive)) ++pages;
        return pages;
    });
}
BENCHMARK(BM_ScanTextInMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (Book::instance().index) Book::instance().index->close();
    benchmark::Shutdown();
    return 0;
}
