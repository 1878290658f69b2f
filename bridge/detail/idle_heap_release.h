#pragma once

#include <QObject>
#include <QTimer>

// The heap is set up so renders reuse the memory earlier renders gave back
// (engine::prepare_heap_for_page_images, PageImageMemory): while the user pages and zooms, that saves a fault
// per 4 KB page. Once the window has been still for a moment, that memory is only held: a photograph document
// paged through leaves a few hundred megabytes free inside the heap, which the system counts as the
// program's. After kStillMs with no activity noted (a paint of the view, a thumbnail arriving), the kept
// page-image blocks are let go and the heap's free memory goes back to the system, on a worker; the next
// render after that pays its faults once again.
namespace pelmar::detail {

class IdleHeapRelease : public QObject {
public:
    static constexpr int kStillMs = 400;

    // The one of the program, made on first use; GUI thread only.
    static IdleHeapRelease& shared();

    // Something was drawn or is on its way: the release waits until kStillMs after the last such note. Cheap
    // (restarts a timer); GUI thread only.
    void note_activity();

    // Lets the kept page-image blocks go and hands the heap's free memory back to the system now. Any thread;
    // takes the heap's lock for a few milliseconds.
    static void release_now();

private:
    IdleHeapRelease();
    void still();

    QTimer timer_;
    bool noted_since_release_ = false;
};

}  // namespace pelmar::detail
