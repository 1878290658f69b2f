#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <utility>

namespace pelmar::ui::viewer {

// Places every page of a document on one virtual canvas ("layout pixels" = PDF points x zoom, origin at the
// canvas's top-left corner, y down) for one of seven modes. The first column sits at x = 0; nothing is
// centred here (the location model centres narrow content in the viewport).
//
// Setters only record their value and mark the layout dirty; the first query that needs pages rebuilds them,
// so any number of setters costs one linear rebuild. The queries are const but rebuild lazily: one layout
// must not be queried from two threads at once (it belongs to its viewer on the GUI thread).
class PageLayout {
public:
    // Mode numbers are shared with the layout commands and the UI state's layout mode. The modes of each pair
    // (0/1, 2/3, 4/5) place pages identically; modes 0, 2 and 4 are the viewer's page-at-a-time modes.
    enum Mode : int {
        Single = 0,
        Continuous = 1,
        TwoPage = 2,
        TwoPageContinuous = 3,
        TwoFacing = 4,
        TwoFacingContinuous = 5,
        Grid = 6,
    };

    // One page's placement in layout pixels. A default value (size -1 x -1) stands for "no such page".
    struct PageInfo {
        int page = 0;
        QPointF pos{0, 0};
        QSizeF size{-1, -1};
        int column = 0;
        int row = 0;

        QRectF rect() const { return QRectF(pos, size); }
    };

    PageLayout() = default;

    // Stores the mode; a value outside 0..6 is kept as given and places no pages at all.
    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    // A zoom of 0 or less counts as 1.0. A value fuzzily equal to the current zoom changes nothing.
    void set_zoom(double zoom);
    double zoom() const { return zoom_; }

    // Page sizes in PDF points, in page order. A list equal (fuzzily, per value) to the current one changes
    // nothing, so feeding the same sizes again does not force a rebuild.
    void set_page_sizes(const QList<QSizeF>& sizes);
    const QList<QSizeF>& page_sizes() const { return page_sizes_; }

    // Gaps in pixels at zoom 1.0 (scaled by the zoom when laid out). Negative values are stored as 0.
    void set_page_gap(int gap);
    void set_column_gap(int gap);
    int page_gap() const { return page_gap_; }
    int column_gap() const { return column_gap_; }

    // True while pages and total size wait for a rebuild.
    bool is_dirty() const { return dirty_; }

    // The page's size times the zoom; (0, 0) for a page outside the list. Does not rebuild.
    QSizeF scaled_size(int page) const;

    // Pages side by side: 1 (Single, Continuous, unknown modes), 2 (modes 2..5), 3 (Grid).
    int pages_per_row() const;

    // The (left, right) pages of the spread that shows `page` (clamped into the document); -1 for a missing
    // side, (-1, -1) without pages. Single, Continuous, Grid and unknown modes answer (page, page).
    std::pair<int, int> spread_for(int page) const;

    // Every page's placement, entry i describing page i.
    QList<PageInfo> all_pages() const;

    // The placement of page `index`, or a default PageInfo (size -1 x -1) for an index outside the layout.
    PageInfo page_info(int index) const;

    // The size of the whole canvas; (0, 0) without pages. A fresh layout reports (-1, -1) only until the
    // first query rebuilds it.
    QSizeF total_size() const;

    // The page under a canvas point (edges included); else the nearest page within 20 layout pixels (earlier
    // page on a tie); else -1.
    int page_at(QPointF point) const;

    // Pages, in page order, meeting the viewport at `scroll` grown by half its size on every side (so the
    // neighbours just off screen are included for prefetching).
    QList<PageInfo> visible_pages(QPointF scroll, QSize viewport) const;

    // Recomputes pages and total size now and clears the dirty flag.
    void rebuild() const;

private:
    void ensure_built() const;

    Mode mode_ = Single;
    double zoom_ = 1.0;
    int page_gap_ = 8;
    int column_gap_ = 8;
    QList<QSizeF> page_sizes_;

    mutable QList<PageInfo> pages_;
    mutable QSizeF total_size_{-1, -1};
    mutable bool dirty_ = true;
};

}  // namespace pelmar::ui::viewer
