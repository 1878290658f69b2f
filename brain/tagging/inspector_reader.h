#pragma once

#include "brain/tagging/inspector_records.h"
#include "brain/tagging/inspector_workers.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Reads a PDF's positioned text runs through the embedded interpreter's pdf_inspector module (found in the
// program's own module folder, never in the working folder), keeps the usable ones and puts them in reading
// order, smaller y first. read_all answers from the inspector cache when it can and stores fresh results.
//
// Threads: static operations, any thread. Each call into Python takes the interpreter lock for just that
// call; the program's main thread gives the lock up once start-up is done, so reads on other threads run
// while the GUI runs. When the interpreter is finalised, reads in flight are interrupted and waited for (a
// bounded wait) with the lock released, and later reads fail with "Cancelled" without touching Python. No
// operation throws: interpreter failures come back as texts in the result ("Python error: ...", "std error:
// ...", "Python init failed: ...").
namespace pelmar::brain::tagging {

class InspectorReader {
public:
    enum class Error : std::uint8_t {
        Ok = 0,
        NotCompiled = 1,
        ImportFailed = 2,
        ModuleNotFound = 3,
        InvalidPath = 4,
        FileNotFound = 5,
        PythonException = 6,
        Timeout = 7,
        NoText = 8,
        Cancelled = 9,
    };

    struct Availability {
        bool python_compiled = true;
        bool python_initialized = false;
        bool module_found = false;
        QString python_version;  // first word of sys.version
        QString module_version;  // pdf_inspector.__version__, or empty
        QString error;
    };

    // Called once per page in order; returning false stops the delivery.
    using PageCallback = std::function<bool(int page, const InspectorNodes& nodes)>;

    // The text of the last failed interpreter start.
    static QString last_error();
    // Whether read_all may answer from the cache (it stores fresh results either way).
    static void set_cache_enabled(bool enabled);
    static void set_verbose(bool verbose);
    static QString error_string(Error error);

    // Whether an interpreter already runs in this process; never starts one.
    static bool interpreter_running();
    // Whether pdf_inspector imports; tested once per process and then remembered.
    static bool is_available();
    // A fresh, detailed test.
    static Availability check_availability();
    // pdf_inspector.__version__, or empty (also when the module does not import or no interpreter runs).
    static QString module_version();

    // One read, no cache: through parallel worker processes when the module speaks their protocol (a page
    // range reads only its pages, each page has a time limit, the cancel test ends the read), else through the
    // embedded interpreter, keeping the range's pages. page_count is what the module reports (0 when it has no
    // page-count function or that function raises).
    static InspectorResult read_all_uncached(const QString& pdf_path, const InspectorReadOptions& options = {});
    // read_all for a page range with a cancel test, progress and a page time limit: the whole document from
    // the cache when it is there (the range's pages kept), else read_all_uncached. Only a complete read of
    // every page is stored in the cache.
    static InspectorResult read(const QString& pdf_path, const QByteArray& key, const InspectorReadOptions& options);
    // Cache-aware read keyed by the document hash; `key` encrypts the cache file, and an empty key keeps the
    // cache out entirely. page_count is document_page_count of the module's count and the nodes.
    static InspectorResult read_all(const QString& pdf_path, const QByteArray& key);
    // read_all, keeping the nodes of one 0-based page.
    static InspectorResult read_page(const QString& pdf_path, int page, const QByteArray& key);
    // read_all, then every page from 0 to page_count - 1 to the callback (an empty list for a page without
    // runs). False without a callback, on a failed read, or when the callback stops.
    static bool read_streaming(const QString& pdf_path, const PageCallback& callback, const QByteArray& key);

    // The page count every reader of the module settles on: the larger of the module's count and the
    // highest page of the runs plus one (a document whose last pages hold no text keeps them).
    static int document_page_count(int module_count, const InspectorNodes& nodes);
    // Keeps the nodes of pages first..last (0-based, inclusive; last -1: to the end).
    static void keep_range(InspectorNodes& nodes, int first, int last);
    // Reading order with the smaller y first; see reading_order.h.
    static void sort_nodes(InspectorNodes& nodes);

    // Reads that have entered the interpreter section (waiting for the lock or running).
    static int reads_in_flight();
};

}  // namespace pelmar::brain::tagging
