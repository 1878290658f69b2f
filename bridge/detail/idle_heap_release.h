#pragma once

#include <QObject>
#include <QTimer>

// The heap is set up so renders reuse the memory earlier renders gave back
// (engine::prepare_heap_for_page_images, PageImageMemory): while the user pages and zooms, that saves a fault
// per 4 KB page. Once the user has left the window alone, that memory is only held: a photograph document
// paged through leaves a few hundred megabytes free inside the heap, which the system counts as the
// program's. After kStillMs with no activity noted (a paint of the view, a thumbnail arriving, a page-store
// encoding ending), the kept page-image blocks but the newest are let go and the heap's free memory beyond
// what the next render needs goes back to the system, on a worker. Not sooner: released between the steps of
// someone paging and zooming, the memory made each next step pay its faults again (End, Home and back to Fit
// Page on a photograph document took two to four times as long).
namespace pelmar::detail {

class IdleHeapRelease : public QObject {
public:
    static constexpr int kStillMs = 5000;

    // The one of the program, made on first use; GUI thread only.
    static IdleHeapRelease& shared();

    // Something was drawn or is on its way: the release waits until kStillMs after the last such note. Cheap
    // (restarts a timer); GUI thread only.
    void note_activity();

    // Lets the kept page-image blocks but the newest go and hands the heap's free memory back to the system
    // now. Any thread; holds the heap's lock for 20-40 ms when a few hundred megabytes go.
    static void release_now();

private:
    IdleHeapRelease();
    void still();

    QTimer timer_;
    bool noted_since_release_ = false;
};

}  // namespace pelmar::detail
