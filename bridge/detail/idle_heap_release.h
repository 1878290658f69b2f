#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

// The heap is set up so renders reuse the memory earlier renders gave back
// (engine::prepare_heap_for_page_images, PageImageMemory): while the user pages and zooms, that saves a fault
// per 4 KB page. Once the user has left the window alone, that memory is only held: a photograph document
// paged through leaves a few hundred megabytes free inside the heap, which the system counts as the
// program's. After kStillMs with no activity noted (a paint of the view, a thumbnail arriving, a page-store
// encoding ending), the kept page-image blocks but the newest are let go and the heap's free memory beyond
// what the next render needs goes back to the system, on a worker. Not sooner: released between the steps of
// someone paging and zooming, the memory made each next step pay its faults again (End, Home and back to Fit
// Page on a photograph document took two to four times as long). The engine's own memory of the documents
// read goes at the same moment (IdleReopen).
namespace pelmar::detail {

class IdleHeapRelease : public QObject {
public:
    static constexpr int kStillMs = 5000;
    static constexpr int kSettledMs = 500;

    // The one of the program, made on first use; GUI thread only.
    static IdleHeapRelease& shared();

    // Something was drawn or is on its way: the release waits until kStillMs after the last such note. Cheap
    // (restarts a timer); GUI thread only.
    void note_activity();

    // Reads afresh the open documents the user has not changed (IdleReopen), lets the kept page-image blocks
    // but the newest go and hands the heap's free memory back to the system now. True when a document was in
    // use and kept what the engine holds of it; the still window then asks again after kStillMs. Any thread;
    // holds the heap's lock for 20-40 ms when a few hundred megabytes go.
    static bool release_now();

    // The view went to at most half its zoom: the images of the zoom it left were four times those it draws
    // now, and the heap's free memory they leave is far beyond what the next step takes. Once nothing has
    // been drawn for kSettledMs, that memory beyond engine::kKeptForNextRender goes back, with the pictures
    // decoded (DecodedPictures) and the page-image blocks kept for that zoom (all but the newest), not only at
    // the still moment. Paging and zooming in keep them: their next step takes memory of that size again. GUI
    // thread only.
    void note_zoomed_out();

    // `work` runs on the GUI thread each time the window has been still, before the memory goes back: a view
    // lets go of page images far from what it shows. Dropped once `owner` is gone. GUI thread only.
    void on_still(QObject* owner, std::function<void()> work);

private:
    IdleHeapRelease();
    void still();
    void settled();
    // Asks the documents that were in use again; the kept page-image blocks and the heap's free memory go
    // back only when one was read afresh. True when one is still in use. A worker's.
    static bool reopen_when_free();

    QTimer timer_;
    // Runs kSettledMs after the last activity once the view zoomed out.
    QTimer settled_timer_;
    bool noted_since_release_ = false;
    // A document was in use at the last release: it is asked again when the timer next runs out.
    bool reopen_pending_ = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> still_work_;
};

}  // namespace pelmar::detail
