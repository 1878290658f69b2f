/*
 * Converts between PDF points and widget pixels for each tab and finds the page under a point.
 * Setters change a tab's context under the write lock; queries copy what they need under the read
 * lock, let go of it, and only then ask the layout, the bridge or another query. A conversion
 * first checks that the page exists, then combines the page's origin, height and zoom, flipping
 * the y axis. Since each of these is fetched under its own lock, a setter running on another
 * thread could fall between two steps.
 */
#include "handlers/location_brain.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <cmath>

#include "bridge/ipdf_bridge.h"
#include "support/layout/page_layout.h"

namespace pelmar {

namespace {

constexpr QSizeF kDefaultPageSize{612, 792};
// This height is in PDF points and is scaled by the zoom, whereas the gap and the hit margin below
// are widget pixels and stay the same at any zoom.
constexpr double kUncachedStackHeight = 792;
constexpr double kStackGap = 8;
constexpr double kHitMargin = 50;
// Keeps the stored zoom above zero, since the widget-to-PDF conversions and the hit test divide by
// it.
constexpr double kMinZoom = 0.01;
constexpr double kCentreShare = 0.5;

bool positive(const QSizeF& s) {
    return s.width() > 0 && s.height() > 0;
}

// One candidate page of a hit test: its widget origin and its size in widget pixels.
struct HitCandidate {
    int page;
    QPointF origin;
    QSizeF size;
};

// Distance terms of a point to a candidate, relative to its origin.
struct Offset {
    double dx;
    double dy;
};

// Both edges are inclusive. With a width of 612 and a margin of 50, dx may run from -50 to 662.
bool within(const Offset& d, const QSizeF& size, double margin) {
    return d.dx >= -margin && d.dx <= size.width() + margin && d.dy >= -margin &&
           d.dy <= size.height() + margin;
}

}  // namespace

LocationBrain& LocationBrain::instance() {
    static LocationBrain brain;
    return brain;
}

// T comes from the type of `fallback`, so callers spell it out where it matters, as with
// quint64{0}. `read` runs while the lock is held and must not call another locking method: the
// lock is not recursive, and a second request could wait forever behind a queued writer.
template <typename T, typename F>
T LocationBrain::ctx_read(int tab, T fallback, F&& read) const {
    QReadLocker guard(&lock_);
    const auto it = contexts_.constFind(tab);
    if (it == contexts_.constEnd()) {
        return fallback;
    }
    return read(*it);
}

// Lookup, creation and change happen under one write lock, so no reader sees a half-made change.
// `write` must not call back into this class, or it would block on the lock it already runs under.
template <typename F>
void LocationBrain::ctx_writable(int tab, F&& write) {
    QWriteLocker guard(&lock_);
    auto it = contexts_.find(tab);
    if (it == contexts_.end()) {
        it = contexts_.insert(tab, TabContext{});
    }
    write(*it);
}

double LocationBrain::zoom(int tab) const {
    return ctx_read(tab, 1.0, [](const TabContext& c) { return c.zoom; });
}

QPointF LocationBrain::scroll(int tab) const {
    return ctx_read(tab, QPointF(0, 0), [](const TabContext& c) { return c.scroll; });
}

QSize LocationBrain::viewport(int tab) const {
    return ctx_read(tab, QSize(1200, 800), [](const TabContext& c) { return c.viewport; });
}

quint64 LocationBrain::version(int tab) const {
    return ctx_read(tab, quint64{0}, [](const TabContext& c) { return c.version; });
}

bool LocationBrain::has_context(int tab) const {
    // Only the fallback can yield false, so the answer is exactly whether the lookup found a
    // context.
    return ctx_read(tab, false, [](const TabContext&) { return true; });
}

std::optional<LocationBrain::TabContext> LocationBrain::context(int tab) const {
    return ctx_read(tab, std::optional<TabContext>{}, [](const TabContext& c) { return std::optional(c); });
}

void LocationBrain::cache_bridge_size(int tab, const IPdfBridge* bridge, int page, const QSizeF& size) const {
    QWriteLocker guard(&lock_);
    auto it = contexts_.find(tab);
    // The bridge was asked without the lock, so the context may have changed since. Comparing the
    // pointers keeps a size from the former bridge out of the cache. The version is not raised.
    if (it != contexts_.end() && it->bridge == bridge) {
        it->page_sizes.insert(page, size);
    }
}

QSizeF LocationBrain::page_size(int tab, int page) const {
    struct Known {
        bool has_context = false;
        std::optional<QSizeF> cached;
        IPdfBridge* bridge = nullptr;
    };
    // Takes the cached size and the bridge pointer in one locked step, so that the bridge can be
    // called after the lock is released. A cached size that is not positive counts as missing and
    // leads on to the bridge.
    const Known known = ctx_read(tab, Known{}, [page](const TabContext& c) {
        Known k{true, std::nullopt, c.bridge};
        const auto it = c.page_sizes.constFind(page);
        if (it != c.page_sizes.constEnd() && positive(*it)) {
            k.cached = *it;
        }
        return k;
    });
    if (!known.has_context) {
        return kDefaultPageSize;
    }
    if (known.cached) {
        return *known.cached;
    }
    if (known.bridge) {
        const QSizeF reported = known.bridge->page_size(page);
        if (positive(reported)) {
            cache_bridge_size(tab, known.bridge, page, reported);
            return reported;
        }
    }
    return kDefaultPageSize;
}

// Unlike page_size(), accepts a cached entry of any size, even an empty one, and answers false
// where page_size() would fall back to its default.
bool LocationBrain::has_page(int tab, int page) const {
    struct Known {
        bool has_context = false;
        bool cached = false;
        IPdfBridge* bridge = nullptr;
    };
    const Known known = ctx_read(tab, Known{}, [page](const TabContext& c) {
        return Known{true, c.page_sizes.contains(page), c.bridge};
    });
    if (!known.has_context) {
        return false;
    }
    if (known.cached) {
        return true;
    }
    if (known.bridge) {
        const QSizeF reported = known.bridge->page_size(page);
        if (positive(reported)) {
            cache_bridge_size(tab, known.bridge, page, reported);
            return true;
        }
    }
    return false;
}

QPointF LocationBrain::page_origin_widget(int tab, int page) const {
    struct Known {
        bool has_context = false;
        std::optional<QPointF> explicit_origin;
        const ui::viewer::PageLayout* layout = nullptr;
        QPointF scroll;
        QSize viewport;
    };
    const Known known = ctx_read(tab, Known{}, [page](const TabContext& c) {
        const auto origin = c.page_origins.constFind(page);
        if (origin != c.page_origins.constEnd()) {
            // An explicit origin ends the search, so the layout, scroll and viewport are left
            // empty.
            return Known{true, *origin, nullptr, {}, {}};
        }
        return Known{true, std::nullopt, c.layout, c.scroll, c.viewport};
    });
    if (!known.has_context) {
        return QPointF(0, 0);
    }
    if (known.explicit_origin) {
        return *known.explicit_origin;
    }
    if (known.layout) {
        const auto info = known.layout->page_info(page);
        // A rectangle without width, or with a negative height, is not used; the page is then
        // placed by the stacking rule below.
        if (info.size.width() > 0 && info.size.height() >= 0) {
            double x = info.pos.x() - known.scroll.x();
            const double y = info.pos.y() - known.scroll.y();
            const double total_width = known.layout->total_size().width();
            // Shares the spare width equally on both sides: a viewport of 1200 and content of 1000
            // move the page 100 pixels right.
            if (known.viewport.width() > 0 && known.viewport.width() > total_width) {
                x += (known.viewport.width() - total_width) * kCentreShare;
            }
            return QPointF(x, y);
        }
    }
    // Stacked placement from the cached heights; the bridge is not asked and no horizontal scroll applies.
    // The sum runs over the cache, not over every index below the page, so a huge page index costs no more
    // than a small one.
    const double stacked_y = ctx_read(tab, 0.0, [page](const TabContext& c) {
        // Page 0 starts at the top of the stack, and negative indexes are placed there too.
        if (page < 1) {
            return -c.scroll.y();
        }
        double cached_heights = 0;
        qint64 cached_count = 0;
        for (auto it = c.page_sizes.constBegin(); it != c.page_sizes.constEnd(); ++it) {
            if (it.key() >= 0 && it.key() < page) {
                cached_heights += it->height();
                ++cached_count;
            }
        }
        // For page 3 with heights 800 and 700 cached for pages 0 and 2, one page is uncached: 800
        // + 700 + 792 = 2292. At zoom 2 with three gaps that is 4584 + 24 = 4608, less the
        // vertical scroll.
        const double uncached = static_cast<double>(page - cached_count);
        const double heights = cached_heights + uncached * kUncachedStackHeight;
        return heights * c.zoom + static_cast<double>(page) * kStackGap - c.scroll.y();
    });
    return QPointF(0, stacked_y);
}

LocationBrain::HitResult LocationBrain::hit_test(int tab, const QPointF& widget_point) const {
    struct Known {
        bool usable = false;
        const ui::viewer::PageLayout* layout = nullptr;
        double zoom = 1.0;
        QHash<int, QSizeF> sizes;
    };
    // Works on a copy, because page_origin_widget() takes the lock itself and is called for each
    // candidate below. An empty size cache makes the tab unusable here even if it has a layout.
    const Known known = ctx_read(tab, Known{}, [](const TabContext& c) {
        return Known{!c.page_sizes.isEmpty(), c.layout, c.zoom, c.page_sizes};
    });
    if (!known.usable) {
        return HitResult{};
    }

    // Candidates in the layout's order, or in page order without a layout; sizes in widget pixels.
    QList<HitCandidate> candidates;
    if (known.layout) {
        const auto pages = known.layout->all_pages();
        candidates.reserve(pages.size());
        for (const auto& info : pages) {
            // The layout's size is already in widget pixels, so it is not multiplied by the zoom
            // as the cached sizes below are.
            candidates.append({info.page, page_origin_widget(tab, info.page), info.size});
        }
    } else {
        QList<int> pages = known.sizes.keys();
        // Hash keys come in no fixed order. Sorting makes the lowest page win when several
        // candidates match in the same pass.
        std::sort(pages.begin(), pages.end());
        candidates.reserve(pages.size());
        for (const int page : pages) {
            candidates.append({page, page_origin_widget(tab, page), known.sizes.value(page) * known.zoom});
        }
    }

    // A page that contains the point beats a neighbour whose margin reaches over it; only then do margins
    // count.
    for (const double margin : {0.0, kHitMargin}) {
        for (const HitCandidate& c : candidates) {
            const Offset d{widget_point.x() - c.origin.x(), widget_point.y() - c.origin.y()};
            if (!within(d, c.size, margin)) {
                continue;
            }
            // Pulls a point in the margin onto the page edge. The inner max keeps the upper bound
            // from falling below 0 for a negative cached size, which std::clamp does not allow.
            const double dx = std::clamp(d.dx, 0.0, std::max(c.size.width(), 0.0));
            const double dy = std::clamp(d.dy, 0.0, std::max(c.size.height(), 0.0));
            HitResult hit;
            hit.page = c.page;
            if (known.layout) {
                // Both branches flip y. At zoom 2 on a page 792 points high, a point 100 pixels
                // below the top gives (1584 - 100) / 2 = 742 here and 792 - 100 / 2 = 742 in the
                // other branch.
                hit.pdf_point = QPointF(dx / known.zoom, (c.size.height() - dy) / known.zoom);
            } else {
                hit.pdf_point =
                    QPointF(dx / known.zoom, known.sizes.value(c.page).height() - dy / known.zoom);
            }
            return hit;
        }
    }
    return HitResult{};
}

QPointF LocationBrain::pdf_to_widget(int tab, int page, const QPointF& pdf_point) const {
    // Without this check an unknown page would be converted with the default size and give a
    // plausible but meaningless point.
    if (!has_page(tab, page)) {
        return QPointF(0, 0);
    }
    const QPointF o = page_origin_widget(tab, page);
    const double h = page_size(tab, page).height();
    const double z = zoom(tab);
    // With zoom 2, height 792 and origin (10, 20), the PDF point (100, 700) lands at x = 100 * 2 +
    // 10 = 210 and y = 92 * 2 + 20 = 204.
    return QPointF(pdf_point.x() * z + o.x(), (h - pdf_point.y()) * z + o.y());
}

QRectF LocationBrain::pdf_to_widget(int tab, int page, const QRectF& pdf_rect) const {
    if (!has_page(tab, page)) {
        return QRectF(0, 0, 0, 0);
    }
    const QPointF o = page_origin_widget(tab, page);
    const double h = page_size(tab, page).height();
    const double z = zoom(tab);
    // Sorts the edges so that a negative width or height still works: y 700 with height -100
    // becomes 600 to 700. The larger PDF y is the top edge, so y1 gives the widget y.
    const double x0 = std::min(pdf_rect.x(), pdf_rect.x() + pdf_rect.width());
    const double x1 = std::max(pdf_rect.x(), pdf_rect.x() + pdf_rect.width());
    const double y0 = std::min(pdf_rect.y(), pdf_rect.y() + pdf_rect.height());
    const double y1 = std::max(pdf_rect.y(), pdf_rect.y() + pdf_rect.height());
    return QRectF(x0 * z + o.x(), (h - y1) * z + o.y(), (x1 - x0) * z, (y1 - y0) * z);
}

QPointF LocationBrain::widget_to_pdf(int tab, int page, const QPointF& widget_point) const {
    if (!has_page(tab, page)) {
        return QPointF(0, 0);
    }
    const double z = zoom(tab);
    if (z <= 0) {
        return QPointF(0, 0);
    }
    const QPointF o = page_origin_widget(tab, page);
    const double h = page_size(tab, page).height();
    // Undoes pdf_to_widget(): with zoom 2, height 792 and origin (10, 20), (210, 204) returns to
    // (100, 700).
    return QPointF((widget_point.x() - o.x()) / z, h - (widget_point.y() - o.y()) / z);
}

QRectF LocationBrain::widget_to_pdf(int tab, int page, const QRectF& widget_rect) const {
    if (!has_page(tab, page)) {
        return QRectF(0, 0, 0, 0);
    }
    const double z = zoom(tab);
    if (z <= 0) {
        return QRectF(0, 0, 0, 0);
    }
    const QPointF o = page_origin_widget(tab, page);
    const double h = page_size(tab, page).height();
    // The widget rectangle's bottom edge becomes the PDF y. With zoom 2, height 792 and origin
    // (10, 20), a 100 x 50 rectangle at (210, 204) gives x 100, y 792 - 234 / 2 = 675 and size 50
    // x 25.
    return QRectF((widget_rect.x() - o.x()) / z, h - (widget_rect.y() + widget_rect.height() - o.y()) / z,
                  widget_rect.width() / z, widget_rect.height() / z);
}

void LocationBrain::create_context(int tab) {
    QWriteLocker guard(&lock_);
    if (!contexts_.contains(tab)) {
        contexts_.insert(tab, TabContext{});
    }
}

void LocationBrain::clear_context(int tab) {
    QWriteLocker guard(&lock_);
    auto it = contexts_.find(tab);
    if (it == contexts_.end()) {
        return;
    }
    TabContext fresh;
    fresh.bridge = it->bridge;
    // Carries the count on instead of restarting at 0, so a caller comparing versions notices the
    // reset. The layout, cached sizes and explicit origins are dropped.
    fresh.version = it->version + 1;
    *it = fresh;
}

void LocationBrain::destroy_context(int tab) {
    QWriteLocker guard(&lock_);
    // Forgets the stored pointers without deleting what they point to.
    contexts_.remove(tab);
}

void LocationBrain::set_bridge(int tab, IPdfBridge* bridge) {
    ctx_writable(tab, [bridge](TabContext& c) {
        // Neither this nor set_layout() raises the version, so a caller watching only the version
        // does not see a new pointer.
        if (c.bridge != bridge) {
            c.sizes_stale = true;
        }
        c.bridge = bridge;
    });
}

void LocationBrain::set_layout(int tab, const ui::viewer::PageLayout* layout) {
    ctx_writable(tab, [layout](TabContext& c) { c.layout = layout; });
}

void LocationBrain::set_zoom(int tab, double zoom) {
    const double stored = zoom >= kMinZoom ? zoom : kMinZoom;  // also catches NaN
    ctx_writable(tab, [stored](TabContext& c) {
        c.zoom = stored;
        ++c.version;
    });
}

void LocationBrain::set_scroll(int tab, const QPointF& scroll) {
    ctx_writable(tab, [scroll](TabContext& c) {
        // Counts as a change even when the offset equals the stored one.
        c.scroll = scroll;
        ++c.version;
    });
}

void LocationBrain::set_viewport(int tab, const QSize& viewport) {
    ctx_writable(tab, [viewport](TabContext& c) {
        // A width of zero or less merely turns off the centring in page_origin_widget().
        c.viewport = viewport;
        ++c.version;
    });
}

void LocationBrain::set_page_size(int tab, int page, const QSizeF& size) {
    // Leaves both the version and sizes_stale as they are, unlike set_all_page_sizes().
    ctx_writable(tab, [page, size](TabContext& c) { c.page_sizes.insert(page, size); });
}

void LocationBrain::set_all_page_sizes(int tab, const QList<QSizeF>& sizes) {
    // Built before the lock is taken, so the write lock covers only the move into place. An empty
    // list empties the cache, after which hit_test() finds no page until sizes are cached again.
    QHash<int, QSizeF> cache;
    cache.reserve(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        cache.insert(i, sizes[i]);
    }
    ctx_writable(tab, [&cache](TabContext& c) {
        c.page_sizes = std::move(cache);
        c.sizes_stale = false;
        ++c.version;
    });
}

void LocationBrain::set_page_origin(int tab, int page, const QPointF& origin) {
    // The origin is later returned as stored, with neither scroll nor zoom applied, so whoever
    // sets it must set it again when the page moves.
    ctx_writable(tab, [page, origin](TabContext& c) { c.page_origins.insert(page, origin); });
}

}  // namespace pelmar
