#pragma once

// The engine draws a page's images from their unpacked pixels: a 2000 x 2800 photograph becomes one 17 MB block,
// copied once more into the page's image cache and scaled through a third, so one render of such a page asks for
// 25-30 MB and gives it back at its end. Under the C library's default heap, each of those renders gets fresh
// memory from the kernel: blocks that large are mapped and unmapped one by one, memory freed at the top of a
// heap goes back at once, and each worker thread allocates from a heap of its own, so the next render, on
// another worker, starts from nothing again. Fresh memory costs a page fault for each 4 KB page on first touch,
// about 20 us each on a virtual machine: 120-150 ms per render, twice the drawing itself, paid by every page
// image of a document just opened.
//
// prepare_heap_for_page_images() sets the heap up so that renders reuse memory:
//  - every thread allocates from the one heap, so memory one render gave back is the next one's, whichever
//    worker runs it;
//  - blocks up to kBlocksFromHeap come from the heap, and up to kKeptFree of free memory stays at its top;
//  - kReserved of address space at the heap's top (no memory until used) is marked for huge pages, so the first
//    renders touch it 2 MB at a time where the system allows transparent huge pages.
// Call it first thing in main, before any thread is made; later calls do nothing. With another allocator in
// place (a sanitizer's), it changes nothing.
namespace pelmar::engine {

inline constexpr long kBlocksFromHeap = 96L << 20;
inline constexpr long kKeptFree = 96L << 20;
inline constexpr long kReserved = 64L << 20;
// What give_back_free_heap() leaves resident: the next step's render (a photograph unpacked, its page image and
// a scaled copy) then takes memory already touched instead of a fault per 4 KB page.
inline constexpr long kKeptForNextRender = 48L << 20;

void prepare_heap_for_page_images();

// Hands the heap's free memory beyond kKeptForNextRender back to the system (what kKeptFree keeps at its top and
// the free blocks inside it), for a moment when no render is wanted. Holds the heap's lock while it runs: a few
// milliseconds for a few hundred megabytes. With another allocator in place, it does nothing.
void give_back_free_heap();

// The heap's free memory: what kKeptFree keeps at its top and the free blocks inside it. Zero with another
// allocator in place. Any thread; takes the heap's lock for a moment.
long free_heap_bytes();

}  // namespace pelmar::engine
