#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QSizeF>

#include <functional>

#include "ui/viewer/render_cache.h"

class QPainter;

namespace pelmar::ui::viewer {

// Draws the pages on screen from a render cache without ever waiting for the engine. A page whose image at
// the zoom is cached is drawn as it is; one that is not is drawn from the nearest zoom the cache holds,
// scaled, or as an empty page frame, and its image is requested in the background (the cache calls `repaint`
// once it has arrived). Above a size where a whole-page image would be wasteful, only the tiles of the page
// that meet the viewport are rendered and kept. Each paint tells the cache which images it wants (requests
// for others are dropped before they reach the engine) and keeps them from being evicted. GUI thread only;
// the cache is not owned and must outlive the painter.
class PagePainter {
public:
    // One page to draw: where its slot lies in the viewport (widget pixels), the page's size in points as
    // the engine renders it, and the view rotation that turns the image into the slot.
    struct Page {
        int page = -1;
        QPointF origin;
        QSizeF size_pt;
        int view_rotation = 0;
    };

    // Whole-page images above this many bytes are not made; the page is drawn in tiles instead.
    static constexpr qint64 kWholePageLimit = qint64(24) << 20;

    PagePainter(RenderCache& cache, std::function<void()> repaint);

    // Whether a page of `size_pt` at `zoom` is drawn in tiles.
    static bool is_tiled(QSizeF size_pt, double zoom);
    // The bytes of the whole image of a page of `size_pt` at `zoom`.
    static qint64 whole_page_bytes(QSizeF size_pt, double zoom);

    // Draws the pages onto `painter` (which paints the viewport `viewport`) at `zoom`. Without a painter it
    // only asks for the images the paint will want (a document just opened gets its renders going before its
    // first paint).
    void paint(QPainter* painter, const QList<Page>& pages, double zoom, const QRect& viewport);

    // Whether the last paint drew `page` from images of its own zoom that show the document's annotations as
    // they are now (no stand-in, nothing stale). An image that has gone stale is drawn until its new render
    // arrives, and that render is asked for.
    bool shows_current(int page) const { return current_.contains(page); }

private:
    // True when every tile drawn was cached and current.
    bool paint_tiles(QPainter* painter, int page, double zoom, QSize image, const QRectF& shown_area,
                     QSet<RenderCache::Key>& wanted);
    // The cached image of `key`, asking for a new render when there is none or it is stale; `current` tells
    // whether the image returned is cached and up to date; `on_screen`, whether it lies in the viewport
    // itself rather than in the margin painted ahead around it; `page_pixels`, the size of a whole page's
    // image.
    QPixmap image_for(const RenderCache::Key& key, double zoom, const QRect& region, bool& current,
                      bool on_screen = true, QSize page_pixels = {});

    RenderCache& cache_;
    std::function<void()> repaint_;
    QSet<int> current_;
};

}  // namespace pelmar::ui::viewer
