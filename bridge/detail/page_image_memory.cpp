#include "bridge/detail/page_image_memory.h"

#include <QMutexLocker>

#include <cstdlib>

#include <sys/mman.h>

namespace pelmar::detail {

namespace {

// A kept block serves an image of at least half its size, so a small image does not hold a large block.
constexpr qsizetype kWasteFactor = 2;

struct Owned {
    PageImageMemory* store;
    void* memory;
    qsizetype bytes;
};

}  // namespace

PageImageMemory& PageImageMemory::shared() {
    // Never destroyed: images may be let go by other threads while the program ends.
    static PageImageMemory* store = new PageImageMemory;
    return *store;
}

QImage PageImageMemory::image(const QSize& size) {
    if (size.isEmpty()) return {};
    if (qsizetype(size.width()) * 4 * size.height() < kLargeBytes) return QImage(size, QImage::Format_RGB32);
    return kept_image(size, QImage::Format_RGB32);
}

QImage PageImageMemory::kept_image(const QSize& size, QImage::Format format) {
    if (size.isEmpty() || QImage::toPixelFormat(format).bitsPerPixel() != 32) return QImage(size, format);
    const qsizetype stride = qsizetype(size.width()) * 4;
    const qsizetype bytes = stride * size.height();
    // Whole huge pages, aligned to them, so the kernel can back every part by one.
    const qsizetype rounded = (bytes + kLargeBytes - 1) / kLargeBytes * kLargeBytes;
    Block block = take(rounded);
    if (!block.memory) {
        block.memory = std::aligned_alloc(size_t(kLargeBytes), size_t(rounded));
        if (!block.memory) return QImage(size, format);
        block.bytes = rounded;
        madvise(block.memory, size_t(rounded), MADV_HUGEPAGE);
    }
    auto* owned = new Owned{this, block.memory, block.bytes};
    QImage image(static_cast<uchar*>(block.memory), size.width(), size.height(), stride, format,
                 &PageImageMemory::give_back, owned);
    if (image.isNull()) give_back(owned);
    return image;
}

qsizetype PageImageMemory::kept_bytes() const {
    QMutexLocker lock(&mutex_);
    return kept_bytes_;
}

void PageImageMemory::let_go_kept() {
    std::vector<Block> gone;
    {
        QMutexLocker lock(&mutex_);
        if (kept_.size() <= 1) return;
        gone.assign(kept_.begin(), kept_.end() - 1);
        kept_.erase(kept_.begin(), kept_.end() - 1);
        kept_bytes_ = kept_.front().bytes;
    }
    for (const Block& b : gone) std::free(b.memory);
}

void PageImageMemory::give_back(void* block) {
    auto* owned = static_cast<Owned*>(block);
    owned->store->keep(Block{owned->memory, owned->bytes});
    delete owned;
}

void PageImageMemory::keep(Block block) {
    std::vector<Block> gone;
    {
        QMutexLocker lock(&mutex_);
        kept_.push_back(block);
        kept_bytes_ += block.bytes;
        while (kept_bytes_ > kKeptBytes && !kept_.empty()) {
            gone.push_back(kept_.front());
            kept_bytes_ -= kept_.front().bytes;
            kept_.erase(kept_.begin());
        }
    }
    for (const Block& b : gone) std::free(b.memory);
}

PageImageMemory::Block PageImageMemory::take(qsizetype bytes) {
    QMutexLocker lock(&mutex_);
    // The newest block that fits without much waste: the one most likely still in the caches.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->bytes < bytes || it->bytes > kWasteFactor * bytes) continue;
        const Block found = *it;
        kept_bytes_ -= found.bytes;
        kept_.erase(std::next(it).base());
        return found;
    }
    return {};
}

}  // namespace pelmar::detail
