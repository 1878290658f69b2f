#pragma once

#include "brain/tagging/inspector_records.h"

#include <QString>
#include <functional>

// The parallel read of a document's pages: the pages are cut into short chunks, and up to `workers` worker
// processes, each a separate Python interpreter running the pdf_inspector module as a program, read one chunk
// each; the runs come back as JSON lines and are merged in page order. Every page is given a time limit: a
// worker that spends longer on one page is ended, the page is reported in `slow_pages` and its chunk goes on
// from the next page in a fresh worker. A document-level failure (a password needed, an invalid file) ends
// the read with the worker's reason.
//
// Threads: run() blocks the calling thread (never the GUI thread) until the read ends, polling the workers
// and the cancel test every few milliseconds; a cancelled read ends every worker at once and fails with
// "Cancelled". The progress callback is called on the calling thread.
namespace pelmar::brain::tagging {

struct InspectorWorkerModule {
    QString python;       // the interpreter program, the same version as the embedded one
    QString module_file;  // pdf_inspector.py, as the embedded interpreter imports it
    bool usable() const { return !python.isEmpty() && !module_file.isEmpty(); }
};

struct InspectorReadOptions {
    int first_page = 0;       // 0-based, inclusive
    int last_page = -1;       // -1: to the last page
    int page_count_hint = 0;  // the document's page count when the caller knows it; 0: asked of a worker
    int workers = 0;          // 0: one per processor, at most kMaxWorkers
    int page_time_limit_ms = 30000;
    std::function<bool()> cancelled;
    std::function<void(int done, int total)> on_page;

    static constexpr int kMaxWorkers = 6;
};

struct InspectorWorkerResult {
    InspectorResult read;   // nodes in reading order (y up, top of the page first per page)
    QList<int> slow_pages;  // 0-based pages given up for the time limit or a crashed worker
};

class InspectorWorkers {
public:
    static InspectorWorkerResult run(const InspectorWorkerModule& module, const QString& pdf_path,
                                     const InspectorReadOptions& options);
    // 1 paragraph; 2 heading for runs at least 1.2 times the size most characters are set in (the module's
    // own rule, applied to the merged pages).
    static void mark_headings(InspectorNodes& nodes);
};

}  // namespace pelmar::brain::tagging
