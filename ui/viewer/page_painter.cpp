#include "ui/viewer/page_painter.h"

#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "ui/viewer/render_cache.h"

namespace pelmar::ui::viewer {

namespace {

// Entries kept beyond the wanted ones: the neighbours the prefetch brings in.
constexpr int kPrefetchRoom = 4;

QSize image_size(QSizeF size_pt, double zoom) {
    return {int(size_pt.width() * zoom), int(size_pt.height() * zoom)};
}

// Where the page's image (of `image` pixels, unturned) lies in the viewport once turned.
QRectF page_slot(const PagePainter::Page& page, QSize image) {
    const bool quarter = page.view_rotation == 90 || page.view_rotation == 270;
    return {page.origin, quarter ? QSizeF(image).transposed() : QSizeF(image)};
}

// From the page's unturned image (of `image` pixels) to the viewport: the image turned into its slot.
QTransform page_transform(const PagePainter::Page& page, QSize image) {
    const QPointF centre = page_slot(page, image).center();
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(page.view_rotation);
    t.translate(-image.width() / 2.0, -image.height() / 2.0);
    return t;
}

// The page drawn from a cached image at another zoom, or as an empty sheet until its own image arrives.
void paint_stand_in(QPainter& painter, RenderCache& cache, int page, double zoom, QSize image) {
    const QRectF target(QPointF(0, 0), QSizeF(image));
    const QPixmap nearest = cache.nearest(page, zoom);
    if (!nearest.isNull()) {
        painter.drawPixmap(target, nearest, QRectF(nearest.rect()));
        return;
    }
    painter.fillRect(target, Qt::white);
    painter.setPen(QColor(0xc8, 0xc8, 0xc8));
    painter.drawRect(target.adjusted(0, 0, -1, -1));
}

}  // namespace

PagePainter::PagePainter(RenderCache& cache, std::function<void()> repaint)
    : cache_(cache), repaint_(std::move(repaint)) {}

bool PagePainter::is_tiled(QSizeF size_pt, double zoom) {
    return whole_page_bytes(size_pt, zoom) > kWholePageLimit;
}

qint64 PagePainter::whole_page_bytes(QSizeF size_pt, double zoom) {
    const QSize image = image_size(size_pt, zoom);
    return qint64(image.width()) * image.height() * 4;
}

QPixmap PagePainter::image_for(const RenderCache::Key& key, double zoom, const QRect& region, bool& current,
                               bool on_screen, QSize page_pixels) {
    const QPixmap pixmap = cache_.lookup(key);
    current = !pixmap.isNull() && !cache_.is_stale(key);
    if (current) return pixmap;
    cache_.request(key, zoom, region, repaint_, on_screen);
    // Made at once from a larger image of the page, when the cache holds one, until the render comes.
    if (!pixmap.isNull() || !region.isEmpty() || !cache_.scale_from_larger(key, page_pixels)) return pixmap;
    return cache_.lookup(key);
}

void PagePainter::paint(QPainter* painter, const QList<Page>& pages, double zoom, const QRect& viewport) {
    const double bucket = RenderCache::bucket_zoom(zoom);
    QSet<RenderCache::Key> wanted;
    QSet<RenderCache::Key> margin;
    QSet<int> current;
    // Renders are asked for in the order painted: the page under the middle of the viewport, the one the
    // reader looks at, first, then the others by their distance from it (a page above that is larger takes
    // the engine longer).
    const QPointF middle = QRectF(viewport).center();
    const auto distance = [&middle, zoom](const Page& page) {
        const QRectF slot = page_slot(page, image_size(page.size_pt, zoom));
        const double dx = std::max({slot.left() - middle.x(), 0.0, middle.x() - slot.right()});
        const double dy = std::max({slot.top() - middle.y(), 0.0, middle.y() - slot.bottom()});
        return dx * dx + dy * dy;
    };
    QList<Page> ordered = pages;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&distance](const Page& a, const Page& b) { return distance(a) < distance(b); });
    const auto in_viewport = [&viewport](const QTransform& transform, QSize image) {
        return transform.mapRect(QRectF(QPointF(0, 0), QSizeF(image))).intersects(QRectF(viewport));
    };
    // Every whole page goes on its way before any is painted: a page made at once from a larger image of it
    // (scale_from_larger) takes the GUI thread a few milliseconds, which the renders of the others need not
    // wait for.
    for (const Page& page : std::as_const(ordered)) {
        const QSize image = image_size(page.size_pt, zoom);
        if (page.page < 0 || image.isEmpty() || is_tiled(page.size_pt, zoom)) continue;
        const bool on_screen = in_viewport(page_transform(page, image), image);
        cache_.request({page.page, bucket, -1}, zoom, QRect(), repaint_, on_screen);
    }
    for (const Page& page : std::as_const(ordered)) {
        const QSize image = image_size(page.size_pt, zoom);
        if (page.page < 0 || image.isEmpty()) continue;
        const QTransform transform = page_transform(page, image);
        if (painter) {
            painter->save();
            painter->setTransform(transform, true);
        }
        if (!is_tiled(page.size_pt, zoom)) {
            const RenderCache::Key key{page.page, bucket, -1};
            wanted.insert(key);
            bool fresh = false;
            // The pages painted include a margin around the viewport, painted ahead for a scroll: those in the
            // viewport itself render first.
            const bool on_screen = in_viewport(transform, image);
            if (!on_screen) margin.insert(key);
            // Scaled down from a larger image only for a paint: until the paint the page's render may well be
            // here (after a zoom, within a few milliseconds), and the paint takes it (hand_over_finished).
            const QPixmap pixmap = image_for(key, zoom, QRect(), fresh, on_screen, painter ? image : QSize());
            if (fresh) current.insert(page.page);
            if (pixmap.isNull()) {
                if (painter) paint_stand_in(*painter, cache_, page.page, zoom, image);
            } else if (painter) {
                painter->drawPixmap(QPointF(0, 0), pixmap);
            }
        } else if (paint_tiles(painter, page.page, zoom, image, transform.inverted().mapRect(QRectF(viewport)),
                               wanted)) {
            current.insert(page.page);
        }
        if (painter) painter->restore();
    }
    cache_.set_wanted(wanted, margin);
    cache_.set_entry_floor(int(wanted.size()) + kPrefetchRoom);
    if (painter) current_ = current;
}

bool PagePainter::paint_tiles(QPainter* painter, int page, double zoom, QSize image, const QRectF& shown_area,
                              QSet<RenderCache::Key>& wanted) {
    // Only the tiles under the viewport, in the image's own pixels.
    const QRect shown = shown_area.toAlignedRect() & QRect(QPoint(0, 0), image);
    if (shown.isEmpty()) return false;
    const double bucket = RenderCache::bucket_zoom(zoom);
    const int t = RenderCache::kTileSize;
    QList<QPair<QPoint, QPixmap>> ready;
    bool missing = false;
    bool all_current = true;
    for (int ty = shown.top() / t; ty <= shown.bottom() / t; ++ty) {
        for (int tx = shown.left() / t; tx <= shown.right() / t; ++tx) {
            const RenderCache::Key key{page, bucket, ty * RenderCache::kTileColumns + tx};
            wanted.insert(key);
            bool fresh = false;
            const QPixmap tile =
                image_for(key, zoom, QRect(tx * t, ty * t, t, t) & QRect(QPoint(0, 0), image), fresh);
            all_current = all_current && fresh;
            if (tile.isNull())
                missing = true;
            else
                ready.append({QPoint(tx * t, ty * t), tile});
        }
    }
    if (!painter) return all_current;
    if (missing) paint_stand_in(*painter, cache_, page, zoom, image);
    for (const auto& [at, tile] : ready) painter->drawPixmap(at, tile);
    return all_current;
}

}  // namespace pelmar::ui::viewer
