/*
 * Answers read requests from the inspector cache when it can and from Python when it cannot.
 * read() checks the path, hashes the document, tries the cache, and otherwise calls
 * read_all_uncached(), which picks the worker processes or the in-process extraction; only a
 * complete result is stored. read_page() and read_streaming() are built on a read of the whole
 * document and divide its nodes by page. Page numbers count from 0 throughout.
 */
#include "brain/tagging/inspector_reader.h"

#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_python.h"
#include "brain/tagging/reading_order.h"
#include "core/persistent/storage/doc_cache_paths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

using core::persistent::storage::DocCachePaths;

QMutex g_state_mutex;
// Consulted by read() before a cache lookup. Saving does not look at it, so a complete fresh read
// is still stored while lookups are off.
bool g_cache_enabled = true;

bool cache_enabled() {
    QMutexLocker lock(&g_state_mutex);
    return g_cache_enabled;
}

}  // namespace

QString InspectorReader::last_error() {
    return inspector_python::last_start_error();
}

void InspectorReader::set_cache_enabled(bool enabled) {
    QMutexLocker lock(&g_state_mutex);
    g_cache_enabled = enabled;
}

void InspectorReader::set_verbose(bool) {
    QMutexLocker lock(&g_state_mutex);
}

QString InspectorReader::error_string(Error error) {
    switch (error) {
        case Error::Ok:
            return QStringLiteral("OK");
        case Error::NotCompiled:
            return QStringLiteral("Python not compiled in");
        case Error::ImportFailed:
            return QStringLiteral("Python import failed");
        case Error::ModuleNotFound:
            return QStringLiteral("pdf_inspector not found");
        case Error::InvalidPath:
            return QStringLiteral("Invalid PDF path");
        case Error::FileNotFound:
            return QStringLiteral("PDF file not found");
        case Error::PythonException:
            return QStringLiteral("Python exception");
        case Error::Timeout:
            return QStringLiteral("Extraction timeout");
        case Error::NoText:
            return QStringLiteral("No text extracted");
        case Error::Cancelled:
            return QStringLiteral("Cancelled");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new error lacks its text.
    return QStringLiteral("Unknown error");
}

bool InspectorReader::interpreter_running() {
    return inspector_python::interpreter_running();
}

bool InspectorReader::is_available() {
    static QMutex check_mutex;
    // -1 means not asked yet. The first answer, good or bad, then stands for the life of the
    // process, unlike check_availability(), which asks again on each call.
    static int cached_result = -1;
    QMutexLocker lock(&check_mutex);
    if (cached_result < 0) cached_result = inspector_python::module_imports() ? 1 : 0;
    return cached_result == 1;
}

InspectorReader::Availability InspectorReader::check_availability() {
    return inspector_python::availability();
}

QString InspectorReader::module_version() {
    return inspector_python::module_version();
}

int InspectorReader::reads_in_flight() {
    return inspector_python::reads_in_flight();
}

// Takes the larger of the module's count and the highest node page plus one. A count of 0 with a
// node on page 4 gives 5, and a count of 10 with the last node on page 7 stays 10, which keeps
// trailing blank pages. Without nodes the module's count stands, but never below 0.
int InspectorReader::document_page_count(int module_count, const InspectorNodes& nodes) {
    int highest = -1;
    for (const InspectorNode& node : nodes) highest = std::max(highest, node.page);
    return std::max(module_count, highest + 1);
}

void InspectorReader::sort_nodes(InspectorNodes& nodes) {
    reading_order::sort(nodes, false);
}

InspectorResult InspectorReader::read_all_uncached(const QString& pdf_path, const InspectorReadOptions& options) {
    QElapsedTimer timer;
    timer.start();
    const InspectorWorkerModule module = inspector_python::worker_module();
    InspectorResult result;
    if (module.usable()) {
        InspectorWorkerResult read = InspectorWorkers::run(module, pdf_path, options);
        result = std::move(read.read);
        // Only the inner result was moved from, so the list of slow pages beside it is still
        // intact.
        result.slow_pages = read.slow_pages;
    } else {
        // This route takes no options: it extracts every page and cuts the range afterwards, and
        // the cancelled callback is not consulted. Cutting before sorting spares the work on nodes
        // that are dropped.
        result = inspector_python::extract(pdf_path);
        if (result.success) {
            keep_range(result.nodes, options.first_page, options.last_page);
            sort_nodes(result.nodes);
        }
    }
    result.pdf_path = pdf_path;
    result.elapsed_ms = timer.elapsed();
    return result;
}

InspectorResult InspectorReader::read_all(const QString& pdf_path, const QByteArray& key) {
    return read(pdf_path, key, {});
}

InspectorResult InspectorReader::read(const QString& pdf_path, const QByteArray& key,
                                      const InspectorReadOptions& options) {
    QElapsedTimer timer;
    timer.start();
    InspectorResult result;
    result.pdf_path = pdf_path;
    if (pdf_path.isEmpty()) {
        result.error = QStringLiteral("Empty pdf_path");
        return result;
    }
    if (!QFileInfo(pdf_path).isFile()) {
        result.error = QStringLiteral("File not found: ") + pdf_path;
        return result;
    }
    const QString hash = DocCachePaths::document_hash(pdf_path);
    // Both parts are needed: the hash names the cache entry and the key is passed to load and save
    // it. Without either one the document is still read, only uncached.
    const bool use_cache = !key.isEmpty() && !hash.isEmpty();
    if (use_cache && cache_enabled() && InspectorCache::exists(hash)) {
        InspectorResult cached = InspectorCache::load(hash, key);
        if (cached.success && !cached.nodes.isEmpty()) {
            // The cache holds whole documents, so a request for some pages is cut from the full
            // list here.
            keep_range(cached.nodes, options.first_page, options.last_page);
            cached.elapsed_ms = timer.elapsed();
            cached.from_cache = true;
            cached.pdf_path = pdf_path;
            cached.doc_hash = hash;
            return cached;
        }
    }
    result = read_all_uncached(pdf_path, options);
    result.elapsed_ms = timer.elapsed();
    result.doc_hash = hash;
    if (result.success && !result.nodes.isEmpty()) {
        // Settled before the range test below, which compares last_page with it.
        result.page_count = document_page_count(result.page_count, result.nodes);
        // A partial read must not be saved, since later reads would take it for the whole
        // document. With 10 pages, a last_page of 9 or any negative value counts as whole, while 8
        // does not.
        const bool whole = options.first_page <= 0 &&
                           (options.last_page < 0 || options.last_page >= result.page_count - 1);
        if (use_cache && whole && result.slow_pages.isEmpty())
            InspectorCache::save(hash, key, result.nodes, result.page_count);
    }
    return result;
}

// Both bounds are inclusive and a negative last means no upper bound: 2 and 4 keep pages 2, 3 and
// 4, and 0 and 0 keep the first page alone.
void InspectorReader::keep_range(InspectorNodes& nodes, int first, int last) {
    if (first <= 0 && last < 0) return;
    nodes.removeIf([first, last](const InspectorNode& n) { return n.page < first || (last >= 0 && n.page > last); });
}

InspectorResult InspectorReader::read_page(const QString& pdf_path, int page, const QByteArray& key) {
    // Reads the whole document even for one page, so that a read with a key can fill the cache for
    // the pages asked for next. A page without nodes is a success with an empty list.
    const InspectorResult all = read_all(pdf_path, key);
    if (!all.success) return all;
    InspectorResult result;
    result.success = true;
    result.page_count = all.page_count;
    result.doc_hash = all.doc_hash;
    result.from_cache = all.from_cache;
    result.elapsed_ms = all.elapsed_ms;
    result.pdf_path = pdf_path;
    for (const InspectorNode& node : all.nodes)
        if (node.page == page) result.nodes.append(node);
    return result;
}

// The callback starts only after the whole document has been read. False covers a missing
// callback, a failed read and a callback that asked to stop.
bool InspectorReader::read_streaming(const QString& pdf_path, const PageCallback& callback,
                                     const QByteArray& key) {
    if (!callback) return false;
    const InspectorResult all = read_all(pdf_path, key);
    if (!all.success) return false;
    QMap<int, InspectorNodes> pages;
    for (const InspectorNode& node : all.nodes) pages[node.page].append(node);
    // Runs over page numbers and not over the map's keys, so a page without text still gets its
    // call, with an empty list.
    for (int page = 0; page < all.page_count; ++page)
        if (!callback(page, pages.value(page))) return false;
    return true;
}

}  // namespace pelmar::brain::tagging
