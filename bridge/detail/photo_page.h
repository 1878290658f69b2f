#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSize>
#include <QTransform>

#include <functional>
#include <optional>
#include <utility>
#include <string_view>

#include "bridge/pdfium/engine_api.h"

class QPainter;

namespace pelmar::detail {

// A page that is nothing but photographs (a scan, a picture book), drawn small from the photographs themselves.
// The engine decodes each picture whole whatever the scale (a 2000 x 2800 photograph: 40-90 ms, under the
// process-wide engine lock, where no page on screen can be drawn meanwhile). Here the engine only hands over the
// stored JPEG bytes, and each picture is decoded at a fraction of its size (the JPEG decoder's own reduced decode)
// and drawn where the page places it, on any thread and without the engine.
class PhotoPage {
public:
    // The page's pictures when the engine would draw nothing else under them at `scale` (pixels per point):
    // image objects first in the page's drawing order, each one JPEG (a single DCTDecode filter) in
    // DeviceGray or DeviceRGB, not transparent, not clipped and not in an optional-content section; after
    // them only text and lines without transparency (a caption, a scan's hidden text), which the engine draws
    // here, over nothing, for draw() to lay over the pictures; and no annotations (form fields included).
    // Nothing otherwise, and for a page of no pictures or more than a few. `region` (device pixels of the
    // page image at `scale`; empty: the whole page) is the part to draw, as for the engine's render of a
    // region; nothing when it lies off the page. Engine lock held; the page stays the caller's, who closes it
    // after: when text or lines follow the pictures, the pictures have been taken off it (the document itself
    // is unchanged).
    static std::optional<PhotoPage> read(FPDF_PAGE page, float scale, const QRect& region = QRect());

    // The page image (or its region) at the scale it was read for, on white, as the engine draws it but for
    // the pictures' resampling; null when a picture's bytes do not decode as its colour space says (the
    // engine then draws it), or once `give_up` (asked before each picture) answered true. Any thread, no
    // lock; at most kMostDecodes pictures are decoded at once in the process, whoever asks.
    QImage draw(const std::function<bool()>& give_up = {}) const;

    // The most pictures a page may hold to be drawn this way.
    static constexpr int kMostPictures = 8;
    // The most pictures decoded at once: a photograph of a few thousand pixels a side drawn above its own
    // resolution decodes whole, some 20-40 MB.
    static constexpr int kMostDecodes = 3;

private:
    struct Picture {
        QByteArray jpeg;
        QSize pixels;       // the image's own width and height
        bool gray = false;  // DeviceGray, else DeviceRGB
        QTransform to_page; // the unit square (y up) to page space
    };

    // Draws what follows the first `pictures` objects of the page, within `out.over_at_`, into `out.over_`
    // (transparent elsewhere), with the pictures taken off the page first; false when the engine would not.
    static bool draw_over_pictures(FPDF_PAGE page, int pictures, const QRect& whole, const QRect& part,
                                   PhotoPage& out);
    // The picture decoded at the JPEG decoder's largest reduction (1/2, 1/4, 1/8) that still gives one pixel
    // or more per device pixel along each of its sides; null when it does not decode.
    static QImage decode(const Picture& picture, const QTransform& pixels_to_device);
    // The decode, averaged down to the size it shows when it is over twice that, for a transformed draw.
    static QImage shrunk_for_transform(const QImage& pixels, const Picture& picture,
                                       const QTransform& pixels_to_device);
    // Draws a picture placed upright (scaled, flipped or moved, not turned) at its device size; false,
    // drawing nothing, for one turned or sheared, or one reaching far beyond what `painter` draws.
    static bool draw_upright(QPainter& painter, const QImage& pixels, const QTransform& to_device);

    QList<Picture> pictures_;
    QSize size_;                // the pixels drawn: the page image's, or its region's
    QTransform page_to_device_; // page space to those pixels
    QImage over_;               // the engine's drawing of the text and lines over the pictures; null: none
    QRect over_at_;             // where over_ lies in the pixels drawn
};

// Pictures decoded lately, so that the same picture drawn again (its page at another zoom, the next tile of
// it, its thumbnail after the page) is not decoded again. A JPEG's decoding is bound by reading its compressed
// bytes, which a reduced decode does not shorten (a 1.4 MB photograph: 15-20 ms at any reduction), while
// scaling a decoded picture down takes a millisecond or two. Kept by the bytes' content (two 64-bit hashes and
// the length), so a picture of any document or engine load finds its decode and an edited one cannot; bounded
// by kByteBudget, the least recently used going first; emptied when the window has been still a while, or
// has settled at half its zoom or less (IdleHeapRelease), with the rest of the memory renders leave behind.
// Thread-safe.
class DecodedPictures {
public:
    static constexpr qint64 kByteBudget = qint64(48) << 20;

    // The one of the process.
    static DecodedPictures& shared();

    // The picture of these bytes decoded at `reduction` (1, 2, 4 or 8) or at a smaller one (more pixels), the
    // least reduced kept; null when none is. A use.
    QImage find(const QByteArray& jpeg, int reduction);
    // Keeps the decode of the bytes at `reduction`, unless one at that reduction or a smaller one is kept or
    // the image alone passes the budget; older ones go down to the budget.
    void keep(const QByteArray& jpeg, int reduction, const QImage& pixels);
    // Lets every decode go.
    void clear();
    qint64 bytes() const;
    // How many decodes were asked to be kept so far, kept or not: the pictures decoded since the process began.
    quint64 decodes() const;

private:
    struct Entry {
        size_t hash = 0, check = 0;
        qsizetype length = 0;
        int reduction = 1;
        QImage pixels;
        qint64 bytes = 0;
        quint64 last_used = 0;
    };
    static std::pair<size_t, size_t> hashes(const QByteArray& jpeg);

    mutable QMutex mutex_;
    QList<Entry> entries_;
    qint64 bytes_ = 0;
    quint64 clock_ = 0;
    quint64 decodes_ = 0;
};

// Whether the document's pictures may be drawn by PhotoPage at all. An image can carry a soft mask, a
// colour-key or stencil mask, a /Decode array, or an /OC entry (a layer that may be switched off), which the
// engine applies when it draws the picture but its C interface does not report; such a picture decoded on its
// own would show what the page hides. An image's dictionary is never compressed (a stream cannot sit in an
// object stream), so each file the document's pages came from is searched once for those keys (by
// SourceFiles, outside every lock); any file that names one keeps the whole document on the engine's path.
class PhotoFiles {
public:
    // Whether the PDF bytes name /SMask (other than /None), /Mask, /Decode or /OC as a key.
    static bool may_mask_images(const QByteArray& pdf);
    // The same for one name (decoded, without its slash) and the bytes after it.
    static bool masks_pictures(std::string_view name, std::string_view after);
    // The longest of those keys (Decode): a longer name is none of them.
    static constexpr size_t kLongestMaskKey = 6;
};

// The pages whose photographs did not decode (PhotoPage::draw gave nothing), so that each is drawn by the
// engine from then on instead of being decoded in vain before the engine's drawing every time. Kept for the
// document's life: forgotten when the page list changes (another document, pages inserted, deleted or moved:
// an index then names another page). Thread-safe; a drawing may end after the bridge, so it is shared, and a
// failure reported by a drawing begun before the page list changed is ignored.
class UndecodedPhotographs {
public:
    // Whom a drawing begun now reports its failure as.
    struct Mark {
        int page = -1;
        quint64 generation = 0;
    };
    Mark mark(int page) const {
        QMutexLocker lock(&mutex_);
        return {page, generation_};
    }
    void failed(const Mark& mark) {
        QMutexLocker lock(&mutex_);
        if (mark.generation == generation_) pages_.insert(mark.page);
    }
    bool known(int page) const {
        QMutexLocker lock(&mutex_);
        return pages_.contains(page);
    }
    void forget() {
        QMutexLocker lock(&mutex_);
        ++generation_;
        pages_.clear();
    }

private:
    mutable QMutex mutex_;
    quint64 generation_ = 0;
    QSet<int> pages_;
};

}  // namespace pelmar::detail
