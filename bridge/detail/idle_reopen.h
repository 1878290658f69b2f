#pragma once

#include <functional>

// The engine keeps what it read of a document (a photograph's compressed bytes among it) until the document
// closes: paging through a document of large photographs leaves the file's picture data in memory, well over
// a hundred megabytes. An open document that the user has not changed can shed that by being read afresh from
// its file while the window is still. Each open document puts its own reopening here; the still window's
// release (IdleHeapRelease) asks them all.
namespace pelmar::detail {

class IdleReopen {
public:
    enum class Outcome {
        Reopened,  // read afresh
        Done,      // nothing to shed, or never to be reopened (changed, or its file changed)
        Busy,      // in use (a background worker): to be asked again later
    };
    using Reopen = std::function<Outcome()>;
    // How long the engine must have lain unused (no render, thumbnail or index read of any document) before
    // any document is read afresh.
    static constexpr int kEngineRestMs = 1000;

    // Adds a document's reopening; the id returned removes it. Any thread.
    static int add(Reopen reopen);
    // Removes it, waiting for an ask of it still running; afterwards it is never called again. Any thread but
    // one that holds the engine lock while an ask may run (reopen_unused never waits for that lock).
    static void remove(int id);
    struct Asked {
        bool busy = false;      // the engine or a document was in use: ask again a while later
        bool reopened = false;  // a document was read afresh
    };
    // Asks every document in turn, once the engine has lain unused for kEngineRestMs (asking takes the
    // engine, so that is judged once, before the first). Any thread; a worker's: a reopening reads the
    // file's cross-reference table.
    static Asked reopen_unused();
    // Asks document `id` on a worker without waiting for a still window: the pages read meanwhile hold much
    // memory (a document read from end to end by the full-text index, or paged through, would keep all its
    // pictures until the user stops). The worker lets the user's paging and zooming go first and asks again
    // while the document is in use, for a few seconds at most. A second call while one is on its way does
    // nothing. Any thread.
    static void reopen_soon(int id);
};

}  // namespace pelmar::detail
