#include "bridge/pdfium/image_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace pelmar::engine {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

// Marks the whole huge pages inside a free block of heap as wanted in huge pages. The block is freed at once: it
// joins the free top of the heap, which kKeptFree keeps, and the next large blocks are cut from it.
void reserve_huge_pages() {
    void* block = std::malloc(std::size_t(kReserved));
    if (!block) return;
    const std::uintptr_t begin = (std::uintptr_t(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + std::uintptr_t(kReserved)) & ~(kHugePage - 1);
    // Refused where the system has no transparent huge pages: 4 KB pages then, as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace

void prepare_heap_for_page_images() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // Each setting is independent: one the library refuses leaves the others in place.
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, int(kBlocksFromHeap));
        mallopt(M_TRIM_THRESHOLD, int(kKeptFree));
        reserve_huge_pages();
#endif
    });
}

void give_back_free_heap() {
#if defined(__GLIBC__)
    // Held while the rest goes back, so it stays resident: allocating it touches nothing, and freed it is under
    // the trim threshold, so it stays with the heap.
    void* kept = std::malloc(std::size_t(kKeptForNextRender));
    malloc_trim(0);
    std::free(kept);
#endif
}

long free_heap_bytes() {
#if defined(__GLIBC__)
    return long(mallinfo2().fordblks);
#else
    return 0;
#endif
}

}  // namespace pelmar::engine
