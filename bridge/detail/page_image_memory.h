#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>

#include <vector>

// Memory for the page images the engine draws into. A page image of a new size (a step of zoom) needs memory
// the program has not touched yet, and the kernel hands it out a small page at a time: for a page at 150% that
// costs more than drawing it (about 20 ms on a virtual machine, against 1 ms for the drawing). Large images
// therefore get memory the kernel may back by huge pages, and the memory of an image let go is kept for the
// next one (a page drawn again at its size touches nothing new). Any thread.
namespace pelmar::detail {

class PageImageMemory {
public:
    // Images smaller than this come from Qt as usual (thumbnails, tiles).
    static constexpr qsizetype kLargeBytes = qsizetype(2) << 20;
    // How much memory of images let go is kept for the next ones.
    static constexpr qsizetype kKeptBytes = qsizetype(32) << 20;

    // The one store of the program (its images may outlive any bridge).
    static PageImageMemory& shared();

    // An RGB32 image of `size` (its pixels undefined); null when there is no memory for it.
    QImage image(const QSize& size);
    // An image of `size` and `format` in kept memory whatever its size (its pixels undefined); null when
    // there is no memory for it. For memory filled anew on every drawing, such as the sheet our own painter
    // paints a page's annotations on: memory from the allocator costs a fault per small page on first touch,
    // and given back from another thread it costs that thread's heap a tidy-up.
    QImage kept_image(const QSize& size, QImage::Format format);

    // Frees the memory kept for the next images but the newest block, which the next page at the same size
    // takes (the user stopped: nothing is drawn for a while). Images still out give theirs back to be kept as
    // before.
    void let_go_kept();

    // How much memory of images let go is kept now.
    qsizetype kept_bytes() const;

private:
    struct Block {
        void* memory = nullptr;
        qsizetype bytes = 0;
    };
    static void give_back(void* block);
    void keep(Block block);
    Block take(qsizetype bytes);

    mutable QMutex mutex_;
    std::vector<Block> kept_;  // oldest first
    qsizetype kept_bytes_ = 0;
};

}  // namespace pelmar::detail
