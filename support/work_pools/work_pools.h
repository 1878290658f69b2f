#pragma once

class QThreadPool;

namespace pelmar {

// Our own background threads, apart from Qt's global pool. The GUI thread's own image work (a smoothly scaled
// page, a format conversion) splits itself over Qt's global pool and waits for every piece, so anything of ours
// that sits there for long (a page waiting for the engine, a tool job, a network request) would hold the window
// still until it ends.
enum class WorkPool {
    PageRenders,  // page images for the view: short, many, each waiting for the engine
    LongTasks,    // tool jobs, account requests, structure pre-reading: few, each may take seconds
};

// The pool for that kind of work, made on first use with the application as its parent, so it waits for its
// threads when the application ends; a later application gets new ones. Any thread.
QThreadPool* work_pool(WorkPool which);

}  // namespace pelmar
