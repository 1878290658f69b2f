#pragma once

#include <QHash>
#include <QPointF>
#include <QReadWriteLock>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace pelmar {

class IPdfBridge;

namespace ui::viewer {
class PageLayout;
}

// The process-wide model of where each tab's pages sit on screen. Per tab it keeps the document bridge, the
// viewer's page layout, a cache of page sizes, zoom, scroll, viewport and optional explicit page origins, and
// answers conversions between a page's PDF points (origin lower-left, y up) and widget pixels (origin
// top-left of the viewport, y down), and which page lies under a widget point. It draws nothing and issues no
// command.
//
// Threads and ownership: the tab table is guarded by one non-recursive read-write lock. Every operation holds
// it only over its own lookup and field access and releases it before calling another operation, the layout
// or the bridge, so composite answers are assembled step by step and never deadlock. The bridge and layout
// pointers are not owned: whoever stores one must replace it, or destroy the context, before that object goes
// away. The layout is read without protection from this lock, so all callers are expected on the GUI thread.
class LocationBrain {
public:
    // One tab's model. Defaults are what a fresh context holds.
    struct TabContext {
        IPdfBridge* bridge = nullptr;
        const ui::viewer::PageLayout* layout = nullptr;
        QHash<int, QSizeF> page_sizes;  // page index -> size in PDF points
        bool sizes_stale = true;  // set on create, clear and bridge change; cleared by set_all_page_sizes
        double zoom = 1.0;        // widget pixels per PDF point, never below 0.01
        QPointF scroll{0, 0};     // viewport scroll offset in widget pixels
        QSize viewport{1200, 800};
        QHash<int, QPointF> page_origins;  // explicit widget top-left of a page; beats every other rule
        quint64 version = 0;               // counts zoom, scroll, viewport, size-list changes and clears
    };

    // The answer of hit_test: page -1 and point (0, 0) when no page was hit.
    struct HitResult {
        int page = -1;
        QPointF pdf_point{0, 0};
    };

    // The process-wide model, made on first use and kept until exit.
    static LocationBrain& instance();

    // A private, empty model (the program uses instance(); tests make their own).
    LocationBrain() = default;
    LocationBrain(const LocationBrain&) = delete;
    LocationBrain& operator=(const LocationBrain&) = delete;

    // Queries. None of them creates a context; a tab without one gets zoom 1.0, scroll (0, 0), viewport
    // 1200 x 800, version 0, page size 612 x 792, no page, origin (0, 0), page -1 and zero conversions.
    double zoom(int tab) const;
    QPointF scroll(int tab) const;
    QSize viewport(int tab) const;
    quint64 version(int tab) const;
    bool has_context(int tab) const;

    // The page's size in PDF points: the cached size when positive, else the bridge's (then cached) when
    // positive, else 612 x 792. Never fails; an unknown page simply gets the Letter default.
    QSizeF page_size(int tab, int page) const;

    // Whether the cache holds the page (whatever its size), or the bridge reports a positive size for it
    // (then cached). Use this, not page_size, to tell a real page from the default.
    bool has_page(int tab, int page) const;

    // Widget position of the page's top-left corner: an explicit origin as stored; else the layout's
    // rectangle minus the scroll, centred horizontally when the content is narrower than the viewport; else
    // pages stacked 8 px apart from the cached heights (792 for uncached pages), minus the vertical scroll
    // only.
    QPointF page_origin_widget(int tab, int page) const;

    // The page under a widget point, allowing a 50-pixel margin around each page; a point in the margin is
    // pulled onto the nearest page edge. A page that contains the point wins over one whose margin merely
    // reaches it. Page -1 when the tab has no context or no cached page sizes.
    HitResult hit_test(int tab, const QPointF& widget_point) const;

    // PDF point of `page` -> widget point. (0, 0) when has_page is false. Does not check that the point lies
    // on the page.
    QPointF pdf_to_widget(int tab, int page, const QPointF& pdf_point) const;

    // PDF rectangle -> widget rectangle, normalised first, so the answer never has a negative size.
    // (0, 0, 0, 0) when has_page is false.
    QRectF pdf_to_widget(int tab, int page, const QRectF& pdf_rect) const;

    // Widget point -> PDF point of `page`. (0, 0) when has_page is false.
    QPointF widget_to_pdf(int tab, int page, const QPointF& widget_point) const;

    // Widget rectangle -> PDF rectangle (x, y = lower-left). Not normalised: a negative size stays negative.
    // (0, 0, 0, 0) when has_page is false.
    QRectF widget_to_pdf(int tab, int page, const QRectF& widget_rect) const;

    // Changes. None refuses its input; each except clear and destroy first makes a default context for a tab
    // that has none.

    // Adds a default context; an existing one stays untouched (version included).
    void create_context(int tab);
    // Resets an existing context to the defaults but keeps its bridge; counts as a change. No context:
    // nothing.
    void clear_context(int tab);
    // Removes the context; the next change starts a fresh one at version 0.
    void destroy_context(int tab);
    // Stores the bridge (not owned); a different pointer marks the sizes stale but keeps the cache.
    void set_bridge(int tab, IPdfBridge* bridge);
    // Stores the layout (not owned, may be null); the layout must outlive the pointer stored here.
    void set_layout(int tab, const ui::viewer::PageLayout* layout);
    // Stores the zoom, raised to at least 0.01 (NaN stores 0.01).
    void set_zoom(int tab, double zoom);
    void set_scroll(int tab, const QPointF& scroll);
    // Stores the size as given, an invalid one included.
    void set_viewport(int tab, const QSize& viewport);
    // Inserts or replaces one cached size, whatever its value.
    void set_page_size(int tab, int page, const QSizeF& size);
    // Replaces the whole cache with entry i -> sizes[i] and clears sizes_stale.
    void set_all_page_sizes(int tab, const QList<QSizeF>& sizes);
    // Inserts or replaces the explicit widget origin of a page.
    void set_page_origin(int tab, int page, const QPointF& origin);

    // A copy of the tab's context, or none. For inspection (tests, debug output).
    std::optional<TabContext> context(int tab) const;

private:
    // Runs `read` on the tab's context under the read lock; `fallback` when there is none.
    template <typename T, typename F>
    T ctx_read(int tab, T fallback, F&& read) const;
    // Runs `write` on the tab's context under the write lock, making a default context first when needed.
    template <typename F>
    void ctx_writable(int tab, F&& write);

    // Stores a size the bridge reported, unless the context went away or changed bridge meanwhile.
    void cache_bridge_size(int tab, const IPdfBridge* bridge, int page, const QSizeF& size) const;

    mutable QReadWriteLock lock_;
    mutable QHash<int, TabContext> contexts_;
};

}  // namespace pelmar
