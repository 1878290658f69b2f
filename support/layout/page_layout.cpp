/*
 * Places a document's pages on one canvas for the chosen mode and answers questions about it:
 * where a page lies, which page is under a point, which pages are near the viewport. The setters
 * only store a changed value and mark the layout stale; the first query that needs positions
 * rebuilds the whole list, and later ones reuse it. Sizes and gaps are multiplied by the zoom
 * during the rebuild, so positions are in zoomed units.
 */
#include "support/layout/page_layout.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace pelmar::ui::viewer {

namespace {

// Equality of two stored values: exact-zero values within 1e-12, otherwise Qt's relative comparison.
bool same_value(double a, double b) {
    // qFuzzyCompare scales its tolerance by the smaller value, so against zero it would accept
    // nothing but zero itself.
    if (a == 0.0 || b == 0.0) {
        return std::abs(a - b) <= 1e-12;
    }
    return qFuzzyCompare(a, b);
}

bool same_sizes(const QList<QSizeF>& a, const QList<QSizeF>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same_value(a[i].width(), b[i].width()) || !same_value(a[i].height(), b[i].height())) {
            return false;
        }
    }
    return true;
}

// Lays pages out two per row starting with page `first` at height `y` on row `first_row`. Returns the y after
// the last row (gap included) and widens `widest` to the widest row.
double place_pairs(const QList<QSizeF>& scaled, int first, int first_row, double y, double pg, double cg,
                   double& widest, QList<PageLayout::PageInfo>& out) {
    const int n = static_cast<int>(scaled.size());
    int row = first_row;
    // Example: pages 100 and 120 wide with a gap of 10 put the right page at x 110 and make the
    // row 230 wide; a last page without a partner stands alone in column 0.
    for (int i = first; i < n; i += 2, ++row) {
        const QSizeF left = scaled[i];
        out.append({i, QPointF(0, y), left, 0, row});
        double row_height = left.height();
        double row_width = left.width();
        if (i + 1 < n) {
            const QSizeF right = scaled[i + 1];
            out.append({i + 1, QPointF(left.width() + cg, y), right, 1, row});
            row_height = std::max(row_height, right.height());
            row_width = left.width() + cg + right.width();
        }
        widest = std::max(widest, row_width);
        y += row_height + pg;
    }
    return y;
}

}  // namespace

void PageLayout::set_mode(Mode mode) {
    if (mode != mode_) {
        mode_ = mode;
        dirty_ = true;
    }
}

void PageLayout::set_zoom(double zoom) {
    // Written as a negation so that NaN, for which zoom > 0.0 is false, also falls back to 1.0.
    if (!(zoom > 0.0)) {
        zoom = 1.0;
    }
    if (qFuzzyCompare(zoom, zoom_)) {
        return;
    }
    zoom_ = zoom;
    dirty_ = true;
}

void PageLayout::set_page_sizes(const QList<QSizeF>& sizes) {
    if (same_sizes(sizes, page_sizes_)) {
        return;
    }
    page_sizes_ = sizes;
    dirty_ = true;
}

void PageLayout::set_page_gap(int gap) {
    if (gap != page_gap_) {
        page_gap_ = std::max(gap, 0);
        dirty_ = true;
    }
}

void PageLayout::set_column_gap(int gap) {
    if (gap != column_gap_) {
        column_gap_ = std::max(gap, 0);
        dirty_ = true;
    }
}

QSizeF PageLayout::scaled_size(int page) const {
    if (page < 0 || page >= page_sizes_.size()) {
        return QSizeF(0, 0);
    }
    return page_sizes_[page] * zoom_;
}

int PageLayout::pages_per_row() const {
    switch (mode_) {
        case TwoPage:
        case TwoPageContinuous:
        case TwoFacing:
        case TwoFacingContinuous:
            return 2;
        case Grid:
            return 3;
        default:
            return 1;
    }
}

std::pair<int, int> PageLayout::spread_for(int page) const {
    const int count = static_cast<int>(page_sizes_.size());
    if (count == 0) {
        return {-1, -1};
    }
    const int p = std::clamp(page, 0, count - 1);
    switch (mode_) {
        case TwoPage:
        case TwoPageContinuous: {
            // Clearing the lowest bit gives the even page of the pair: 4 and 5 both give 4.
            const int left = p & ~1;
            return {left, left + 1 < count ? left + 1 : -1};
        }
        case TwoFacing:
        case TwoFacingContinuous: {
            if (p == 0) {
                return {0, -1};
            }
            // Page 0 stands alone, so pairs begin at odd pages: 3 and 4 both give 3, matching the
            // rows that rebuild() makes from page 1.
            const int left = (p - 1) | 1;
            return {left, left + 1 < count ? left + 1 : -1};
        }
        default:
            return {p, p};
    }
}

QList<PageLayout::PageInfo> PageLayout::all_pages() const {
    ensure_built();
    return pages_;
}

PageLayout::PageInfo PageLayout::page_info(int index) const {
    ensure_built();
    if (index < 0 || index >= pages_.size()) {
        return PageInfo{};
    }
    // Pages are appended in ascending order in each mode, so the list index equals the page
    // number.
    return pages_[index];
}

QSizeF PageLayout::total_size() const {
    ensure_built();
    return total_size_;
}

int PageLayout::page_at(QPointF point) const {
    ensure_built();
    for (const PageInfo& info : pages_) {
        if (info.rect().contains(point)) {
            return info.page;
        }
    }
    int best = -1;
    double best_distance = 0.0;
    for (const PageInfo& info : pages_) {
        const QRectF r = info.rect();
        // Distance to the page's span on this axis, 0 inside it: for a page from x 0 to 600, x 610
        // gives 10 and x 300 gives 0.
        const double dx = std::max({r.x() - point.x(), 0.0, point.x() - (r.x() + r.width())});
        const double dy = std::max({r.y() - point.y(), 0.0, point.y() - (r.y() + r.height())});
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (best < 0 || distance < best_distance) {
            best = info.page;
            best_distance = distance;
        }
    }
    // The limit of 20 is in canvas units and does not grow with the zoom.
    return (best >= 0 && best_distance <= 20.0) ? best : -1;
}

QList<PageLayout::PageInfo> PageLayout::visible_pages(QPointF scroll, QSize viewport) const {
    ensure_built();
    const double w = viewport.width();
    const double h = viewport.height();
    // The viewport grown by half its size on each side: 600 high at scroll y 1000 covers 700 to
    // 1900.
    const QRectF query(scroll.x() - w / 2, scroll.y() - h / 2, 2 * w, 2 * h);
    QList<PageInfo> out;
    for (const PageInfo& info : pages_) {
        if (info.rect().intersects(query)) {
            out.append(info);
        }
    }
    return out;
}

// Const queries reach this and may rewrite the cached layout, so calls on one object must not
// overlap between threads.
void PageLayout::ensure_built() const {
    if (dirty_) {
        rebuild();
    }
}

void PageLayout::rebuild() const {
    pages_.clear();
    pages_.reserve(page_sizes_.size());
    if (page_sizes_.isEmpty()) {
        total_size_ = QSizeF(0, 0);
        dirty_ = false;
        return;
    }
    const double pg = static_cast<double>(page_gap_) * zoom_;
    const double cg = static_cast<double>(column_gap_) * zoom_;
    QList<QSizeF> scaled;
    scaled.reserve(page_sizes_.size());
    for (const QSizeF& s : page_sizes_) {
        scaled.append(s * zoom_);
    }
    const int n = static_cast<int>(scaled.size());

    switch (mode_) {
        case Single:
        case Continuous: {
            double y = 0.0;
            double widest = 0.0;
            for (int i = 0; i < n; ++i) {
                pages_.append({i, QPointF(0, y), scaled[i], 0, i});
                widest = std::max(widest, scaled[i].width());
                y += scaled[i].height() + pg;
            }
            // Each page added a gap after itself, so the last one is taken off: three pages 100
            // high with gap 10 end at y 330, total 320.
            total_size_ = QSizeF(widest, y - pg);
            break;
        }
        case TwoPage:
        case TwoPageContinuous: {
            double widest = 0.0;
            const double y = place_pairs(scaled, 0, 0, 0.0, pg, cg, widest, pages_);
            total_size_ = QSizeF(widest, y - pg);
            break;
        }
        case TwoFacing:
        case TwoFacingContinuous: {
            // The first page takes row 0 alone, so the pairs start at page 1 on row 1; with a
            // single page place_pairs adds nothing and returns the y it was given.
            pages_.append({0, QPointF(0, 0), scaled[0], 0, 0});
            double widest = std::max(scaled[0].width(), 0.0);
            const double y = place_pairs(scaled, 1, 1, scaled[0].height() + pg, pg, cg, widest, pages_);
            total_size_ = QSizeF(widest, y - pg);
            break;
        }
        case Grid: {
            // Each cell is as large as the widest and the tallest page require, so columns and
            // rows line up when sizes differ.
            double cell_w = 0.0;
            double cell_h = 0.0;
            for (const QSizeF& s : scaled) {
                cell_w = std::max(cell_w, s.width());
                cell_h = std::max(cell_h, s.height());
            }
            for (int i = 0; i < n; ++i) {
                const int column = i % 3;
                const int row = i / 3;
                pages_.append(
                    {i, QPointF(column * (cell_w + cg), row * (cell_h + pg)), scaled[i], column, row});
            }
            // Rounds up: 7 pages need (7 + 2) / 3 = 3 rows. The width below counts three columns
            // even when there are fewer pages.
            const int rows = (n + 2) / 3;
            total_size_ = QSizeF(3 * cell_w + 2 * cg, rows * cell_h + (rows - 1) * pg);
            break;
        }
        default:
            // Unknown mode: nothing placed, the previous canvas size stays.
            break;
    }
    dirty_ = false;
}

}  // namespace pelmar::ui::viewer
