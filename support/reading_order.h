#pragma once

#include <QList>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <functional>

// Reading order of a page's characters and their grouping into text lines (in the columns of a page set in
// columns), shared by the paragraph extractor, the marked-text extraction, the text layer and the tagging
// provider. Geometry is in PDF points, y up.
namespace pelmar::reading_order {

// Centres whose heights differ by at most this much are on one row and ordered left to right.
inline constexpr double kRowBand = 2.0;

inline double centre_height(const QRectF& r) {
    return r.y() + r.height() / 2.0;
}

// Whether `a` is read before `b`: the higher centre first when the centres lie more than kRowBand apart,
// else the further-left box first. The relation is not transitive (bands chain), so it must only be used with
// merge_sort below.
inline bool reads_before(const QRectF& a, const QRectF& b) {
    const double ca = centre_height(a);
    const double cb = centre_height(b);
    if (std::abs(ca - cb) > kRowBand) {
        return ca > cb;
    }
    return a.x() < b.x();
}

// Sorts `items` with `before` by a bottom-up merge: every index it touches lies inside the list and it ends
// after log2(n) passes whatever the comparison answers, which a quicksort-style sort does not promise for a
// non-transitive comparison. Equal items keep their order.
template <typename T, typename Before>
void merge_sort(QList<T>& items, Before before) {
    const qsizetype n = items.size();
    if (n < 2) {
        return;
    }
    QList<T> buffer(n);
    QList<T>* from = &items;
    QList<T>* to = &buffer;
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype lo = 0; lo < n; lo += 2 * width) {
            const qsizetype mid = std::min(lo + width, n);
            const qsizetype hi = std::min(lo + 2 * width, n);
            qsizetype i = lo;
            qsizetype j = mid;
            qsizetype k = lo;
            while (i < mid && j < hi) {
                // Take from the right run only when it strictly comes first: keeps equal items in order.
                (*to)[k++] = before((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
            }
            while (i < mid) (*to)[k++] = (*from)[i++];
            while (j < hi) (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    if (from != &items) {
        items = *from;
    }
}

// Sorts items that carry a box (read through `box_of`) into reading order.
template <typename T, typename BoxOf>
void sort_reading_order(QList<T>& items, BoxOf box_of) {
    merge_sort(items, [&box_of](const T& a, const T& b) { return reads_before(box_of(a), box_of(b)); });
}

// One text line: the union of its items' boxes (flat items left out) and the items left to right.
template <typename T>
struct Line {
    QRectF rect;
    QList<T> items;
};

// Boxes lower than this are flat: the engine's word spaces and line ends (a point or a hairline on the
// baseline). They carry no height to compare, so they join the line that holds their baseline.
inline constexpr double kFlatHeight = 0.5;
// A box joins a line when its vertical extent overlaps the line's by at least this share of the lower of the
// two heights: letters, descenders, commas, apostrophes and superscripts of one printed line all overlap
// that much, the next line (below the previous one's descenders) not at all.
inline constexpr double kLineOverlap = 0.5;
// A box taller than this many line heights (a big bracket, a rule) joins its line without stretching it, so
// it cannot pull the next line in.
inline constexpr double kTallFactor = 2.0;

// Columns. A page set in columns has a gutter: a strip of white that runs down the page between blocks of
// text, as pdftotext and pdfminer's layout analysis find it, with lines set across it only above or below
// (a title, an abstract, a footer across the page). Read in rows, such a page joins the lines of two columns
// at the same height; read by columns, each column is read down before the next. The gutters are found on
// cuts across the page (page_scanlines) before the lines of the columns are built, so every reader of the
// page takes the same columns (in_column_order, PageColumns).

// A gutter is at least this many line heights wide (a line height being the median height of the page's
// lines, cut across): wider than a word space of justified type, as wide as the narrowest gutters papers are
// set with.
inline constexpr double kGutterWidth = 0.6;
// It runs down at least this many lines, with text on each side on at least kGutterSideShare of them.
inline constexpr int kGutterRows = 6;
inline constexpr double kGutterSideShare = 0.4;
// Each column beside it is at least this many line heights wide, and its text fills at least kColumnFill of
// its width on the median line.
inline constexpr double kColumnWidth = 10.0;
inline constexpr double kColumnFill = 0.6;
// The text beside the gutter on each side (its words closer than the gutter is wide), on the median line, is
// at least this many line heights long: a column's lines run across it, where the cells of a table next to
// a wide column of text are short.
inline constexpr double kColumnLine = 8.0;
// A line with text on one side only, at an end of the gutter's run and parted from the rest by more than this
// many line heights, belongs to the text above or below the columns (a title, a folio), not to a column.
inline constexpr double kColumnEndGap = 1.5;

namespace detail {

struct Interval {
    double left = 0;
    double right = 0;
    double width() const { return right - left; }
};

// The row's boxes as covered spans, left to right, those closer than `join` joined (the words of a line).
inline QList<Interval> covered(QList<QRectF> boxes, double join) {
    std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
    QList<Interval> out;
    for (const QRectF& b : boxes) {
        if (!out.isEmpty() && b.x() < out.last().right + join) {
            out.last().right = std::max(out.last().right, b.x() + b.width());
        } else {
            out.append({b.x(), b.x() + b.width()});
        }
    }
    return out;
}

// The widest part of `clear` that no span of `row` covers.
inline Interval clear_part(const QList<Interval>& row, Interval clear) {
    Interval best{clear.left, clear.left};
    double from = clear.left;
    for (const Interval& span : row) {
        if (span.right <= from) continue;
        if (span.left >= clear.right) break;
        if (span.left - from > best.width()) best = {from, span.left};
        from = std::max(from, span.right);
    }
    if (clear.right - from > best.width()) best = {from, clear.right};
    return best;
}

struct Gutter {
    Interval clear;
    qsizetype first = 0;  // rows first..last, top to bottom
    qsizetype last = 0;
    double middle() const { return (clear.left + clear.right) / 2; }
};

inline double median(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values.at(values.size() / 2);
}

// Whether the text on each side of `g` over its rows is set as columns: enough lines on each side, each
// column wide enough and well filled.
inline bool is_column_gutter(const QList<QList<Interval>>& rows, const Gutter& g, double line_height) {
    const qsizetype n = g.last - g.first + 1;
    if (n < kGutterRows) return false;
    int left_rows = 0;
    int right_rows = 0;
    double left_edge = g.clear.left;
    double right_edge = g.clear.right;
    for (qsizetype r = g.first; r <= g.last; ++r) {
        for (const Interval& span : rows.at(r)) {
            if (span.right <= g.clear.left) left_edge = std::min(left_edge, span.left);
            if (span.left >= g.clear.right) right_edge = std::max(right_edge, span.right);
        }
    }
    const double left_width = g.clear.left - left_edge;
    const double right_width = right_edge - g.clear.right;
    if (left_width < kColumnWidth * line_height || right_width < kColumnWidth * line_height) return false;
    QList<double> left_fill;
    QList<double> right_fill;
    QList<double> left_line;  // per row, the text beside the gutter on each side
    QList<double> right_line;
    // Words of a line beside the gutter lie closer to each other than the gutter is wide.
    const double word_gap = 0.9 * g.clear.width();
    for (qsizetype r = g.first; r <= g.last; ++r) {
        const QList<Interval>& row = rows.at(r);
        double left = 0;
        double right = 0;
        for (const Interval& span : row) {
            if (span.right <= g.clear.left) left += span.width();
            if (span.left >= g.clear.right) right += span.width();
        }
        qsizetype k = 0;
        while (k < row.size() && row.at(k).right <= g.clear.left) ++k;
        if (left > 0) {
            double from = row.at(k - 1).left;
            for (qsizetype j = k - 1; j > 0 && from - row.at(j - 1).right < word_gap; --j)
                from = row.at(j - 1).left;
            left_fill.append(left / left_width);
            left_line.append(row.at(k - 1).right - from);
            ++left_rows;
        }
        while (k < row.size() && row.at(k).left < g.clear.right) ++k;
        if (right > 0 && k < row.size()) {
            double to = row.at(k).right;
            for (qsizetype j = k + 1; j < row.size() && row.at(j).left - to < word_gap; ++j)
                to = row.at(j).right;
            right_fill.append(right / right_width);
            right_line.append(to - row.at(k).left);
            ++right_rows;
        }
    }
    const double side = kGutterSideShare * double(n);
    return left_rows >= side && right_rows >= side && median(left_fill) >= kColumnFill &&
           median(right_fill) >= kColumnFill && median(left_line) >= kColumnLine * line_height &&
           median(right_line) >= kColumnLine * line_height;
}

// Drops rows with text on one side only from the ends of the gutter's run where a wider space than lines
// leave parts them from the rest.
inline void trim_ends(const QList<QList<Interval>>& rows, const QList<QRectF>& rects, Gutter& g,
                      double line_height) {
    const auto one_sided = [&](qsizetype r) {
        bool left = false;
        bool right = false;
        for (const Interval& span : rows.at(r)) {
            left = left || span.right <= g.clear.left;
            right = right || span.left >= g.clear.right;
        }
        return !(left && right);
    };
    const auto gap = [&](qsizetype upper, qsizetype lower) {
        return rects.at(upper).y() - (rects.at(lower).y() + rects.at(lower).height());
    };
    while (g.first < g.last && one_sided(g.first) && gap(g.first, g.first + 1) > kColumnEndGap * line_height)
        ++g.first;
    while (g.last > g.first && one_sided(g.last) && gap(g.last - 1, g.last) > kColumnEndGap * line_height)
        --g.last;
}

}  // namespace detail

// The columns of one page: per text line its band, per band the x of its gutters.
struct ColumnLayout {
    QList<int> line_band;               // per line, its band (0 for every line of a page without gutters)
    QList<QList<double>> band_gutters;  // per band, the x of its gutters' middles, left to right

    // The column of an item of line `line` whose box is `box`: the number of its band's gutters left of the
    // box's centre.
    int column_of(qsizetype line, const QRectF& box) const {
        if (line < 0 || line >= line_band.size()) return 0;
        const QList<double>& gutters = band_gutters.at(line_band.at(line));
        const double centre = box.x() + box.width() / 2;
        return int(
            std::count_if(gutters.cbegin(), gutters.cend(), [centre](double g) { return g < centre; }));
    }
};

// The column gutters of one page's text lines, given as the boxes of each line's items with the lines top
// to bottom (page_scanlines' order). Lines no gutter runs beside are read across the page: a band of their
// own without gutters. Consecutive lines beside the same gutters form one band.
inline ColumnLayout column_layout(const QList<QList<QRectF>>& line_boxes) {
    const qsizetype n = line_boxes.size();
    ColumnLayout layout;
    layout.line_band = QList<int>(n, 0);
    layout.band_gutters = {QList<double>{}};
    if (n < kGutterRows) return layout;
    // The line height: the median height of the lines (a cut's boxes together), which glyph boxes of
    // single characters, shorter than their line, would underrate.
    QList<QRectF> rects;
    QList<double> heights;
    rects.reserve(n);
    for (const QList<QRectF>& boxes : line_boxes) {
        QRectF rect;
        for (const QRectF& b : boxes) rect = rect.isNull() ? b : rect.united(b);
        rects.append(rect);
        heights.append(rect.height());
    }
    const double line_height = detail::median(heights);
    if (line_height <= 0) return layout;
    const double min_width = kGutterWidth * line_height;
    QList<QList<detail::Interval>> rows;
    rows.reserve(n);
    for (const QList<QRectF>& boxes : line_boxes) rows.append(detail::covered(boxes, min_width));
    QList<detail::Gutter> gutters;
    const auto known = [&gutters](qsizetype r, const detail::Interval& gap) {
        return std::any_of(gutters.cbegin(), gutters.cend(), [&](const detail::Gutter& g) {
            return r >= g.first && r <= g.last && gap.left < g.clear.right && g.clear.left < gap.right;
        });
    };
    for (qsizetype r = 0; r < n; ++r) {
        const QList<detail::Interval>& row = rows.at(r);
        for (qsizetype k = 0; k + 1 < row.size(); ++k) {
            detail::Gutter g{{row.at(k).right, row.at(k + 1).left}, r, r};
            if (g.clear.width() < min_width || known(r, g.clear)) continue;
            while (g.last + 1 < n) {
                const detail::Interval next = detail::clear_part(rows.at(g.last + 1), g.clear);
                if (next.width() < min_width) break;
                g.clear = next;
                ++g.last;
            }
            detail::trim_ends(rows, rects, g, line_height);
            if (detail::is_column_gutter(rows, g, line_height)) gutters.append(g);
        }
    }
    if (gutters.isEmpty()) return layout;
    layout.band_gutters.clear();
    QList<double> previous{-1};
    for (qsizetype r = 0; r < n; ++r) {
        QList<double> active;
        for (const detail::Gutter& g : std::as_const(gutters))
            if (r >= g.first && r <= g.last) active.append(g.middle());
        std::sort(active.begin(), active.end());
        if (layout.band_gutters.isEmpty() || active != previous) layout.band_gutters.append(active);
        previous = active;
        layout.line_band[r] = int(layout.band_gutters.size() - 1);
    }
    return layout;
}

// The page cut across at the middle height of each of its boxes, top to bottom (heights closer than a point
// are one cut), and per cut the indices of the boxes it crosses. Unlike text lines grown box by box, a cut
// never chains the lines of two columns whose baselines are offset into one.
struct Scanlines {
    QList<double> heights;            // top to bottom
    QList<QList<qsizetype>> crossed;  // per cut, the boxes it crosses
    // The cut nearest to the middle of `box`, or -1 when there is none.
    qsizetype nearest(const QRectF& box) const {
        const double h = centre_height(box);
        const auto it = std::lower_bound(heights.cbegin(), heights.cend(), h, std::greater<double>());
        qsizetype best = it - heights.cbegin();
        if (best == heights.size() || (best > 0 && heights.at(best - 1) - h < h - heights.at(best))) --best;
        return best;
    }
};

inline Scanlines page_scanlines(const QList<QRectF>& boxes) {
    Scanlines out;
    QList<double> middles;
    for (const QRectF& b : boxes)
        if (b.height() >= kFlatHeight) middles.append(centre_height(b));
    std::sort(middles.begin(), middles.end(), std::greater<double>());
    for (const double h : std::as_const(middles))
        if (out.heights.isEmpty() || out.heights.last() - h >= 1.0) out.heights.append(h);
    out.crossed.resize(out.heights.size());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRectF& b = boxes.at(i);
        if (b.height() < kFlatHeight) continue;
        const auto first = std::lower_bound(out.heights.cbegin(), out.heights.cend(), b.y() + b.height(),
                                            std::greater<double>());
        for (auto it = first; it != out.heights.cend() && *it >= b.y(); ++it)
            out.crossed[it - out.heights.cbegin()].append(i);
    }
    return out;
}

// The columns of one page's boxes: where each box's band and column are, and which gutters run where.
class PageColumns {
public:
    explicit PageColumns(const QList<QRectF>& boxes) : boxes_(boxes), cuts_(page_scanlines(boxes)) {
        QList<QList<QRectF>> cut_boxes;
        cut_boxes.reserve(cuts_.crossed.size());
        for (const QList<qsizetype>& cut : std::as_const(cuts_.crossed)) {
            QList<QRectF> crossed;
            crossed.reserve(cut.size());
            for (const qsizetype i : cut) crossed.append(boxes_.at(i));
            cut_boxes.append(crossed);
        }
        layout_ = column_layout(cut_boxes);
    }

    // Whether any gutter was found: a page without one is read across.
    bool has_columns() const {
        return std::any_of(layout_.band_gutters.cbegin(), layout_.band_gutters.cend(),
                           [](const QList<double>& g) { return !g.isEmpty(); });
    }

    // (band, column) of box `i`, by the cut nearest to its middle; (0, 0) on a page without text.
    QPair<int, int> slot(qsizetype i) const {
        const QRectF& b = boxes_.at(i);
        const qsizetype cut = cuts_.nearest(b);
        if (cut < 0) return {0, 0};
        return {layout_.line_band.at(cut), layout_.column_of(cut, b)};
    }

    // Whether a gutter runs through `area` (x between its sides, on a line inside its height).
    bool gutter_inside(const QRectF& area) const {
        for (qsizetype c = 0; c < cuts_.heights.size(); ++c) {
            const double h = cuts_.heights.at(c);
            if (h < area.y() || h > area.y() + area.height()) continue;
            for (const double x : layout_.band_gutters.at(layout_.line_band.at(c)))
                if (x > area.x() && x < area.x() + area.width()) return true;
        }
        return false;
    }

private:
    QList<QRectF> boxes_;
    Scanlines cuts_;
    ColumnLayout layout_;
};

// Items of one page in column reading order: the page's columns (PageColumns), then band by band from the
// top, each band's columns from the left, and within a column the items in the order they came (the
// caller's order of rows). A page without columns comes back as it was.
template <typename T, typename BoxOf>
QList<T> in_column_order(const QList<T>& items, BoxOf box_of) {
    if (items.size() < kGutterRows) return items;
    QList<QRectF> boxes;
    boxes.reserve(items.size());
    for (const T& item : items) boxes.append(box_of(item));
    const PageColumns columns(boxes);
    if (!columns.has_columns()) return items;
    QList<QPair<int, int>> slot(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) slot[i] = columns.slot(i);
    QList<qsizetype> indices(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) indices[i] = i;
    std::stable_sort(indices.begin(), indices.end(),
                     [&slot](qsizetype a, qsizetype b) { return slot.at(a) < slot.at(b); });
    QList<T> out;
    out.reserve(items.size());
    for (const qsizetype i : indices) out.append(items.at(i));
    return out;
}

namespace detail {

struct LineBand {
    double bottom = 0;
    double top = 0;
    double height() const { return top - bottom; }
};

inline double overlap(const LineBand& band, const QRectF& box) {
    return std::min(band.top, box.y() + box.height()) - std::max(band.bottom, box.y());
}

}  // namespace detail

// Groups items into text lines by the vertical overlap of their boxes, whatever order they come in (the
// engine's order is best: a flat item then prefers the line of the item before it). A line keeps to one
// column of a page set in columns (PageColumns). Lines come in column reading order (band by band from the
// top, each band's columns from the left), within a column top first (by the middle of their extent), each
// line's items left to right by box centre; items of equal centre keep their order. A flat item whose
// baseline lies in no line's extent is left out.
template <typename T, typename BoxOf>
QList<Line<T>> group_lines(const QList<T>& items, BoxOf box_of) {
    QList<Line<T>> lines;
    QList<detail::LineBand> bands;
    QList<qsizetype> line_of(items.size(), -1);
    QList<QPair<int, int>> slot_of(items.size(), {0, 0});
    QList<QPair<int, int>> line_slot;
    if (items.size() >= kGutterRows) {
        QList<QRectF> boxes;
        boxes.reserve(items.size());
        for (const T& item : items) boxes.append(box_of(item));
        const PageColumns columns(boxes);
        if (columns.has_columns())
            for (qsizetype i = 0; i < items.size(); ++i) slot_of[i] = columns.slot(i);
    }
    qsizetype last = -1;
    qsizetype current = -1;  // the item being placed
    const auto find_line = [&](const QRectF& box) -> qsizetype {
        const auto fits = [&](qsizetype l) {
            const double lower = std::min(box.height(), bands.at(l).height());
            return line_slot.at(l) == slot_of.at(current) &&
                   detail::overlap(bands.at(l), box) >= kLineOverlap * lower;
        };
        if (last >= 0 && fits(last)) return last;
        for (qsizetype l = lines.size() - 1; l >= 0; --l) {
            if (fits(l)) return l;
        }
        return -1;
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QRectF box = box_of(items.at(i));
        if (box.height() < kFlatHeight) continue;
        current = i;
        qsizetype l = find_line(box);
        if (l < 0) {
            lines.append(Line<T>{box, {}});
            bands.append({box.y(), box.y() + box.height()});
            line_slot.append(slot_of.at(i));
            l = lines.size() - 1;
        } else {
            detail::LineBand& band = bands[l];
            if (box.height() <= kTallFactor * band.height()) {
                band.bottom = std::min(band.bottom, box.y());
                band.top = std::max(band.top, box.y() + box.height());
            }
            lines[l].rect = lines[l].rect.united(box);
        }
        line_of[i] = l;
        last = l;
    }
    // Flat items: the line of the nearest solid item before them when their baseline lies in its extent,
    // else any line whose extent holds it.
    qsizetype previous = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (line_of.at(i) >= 0) {
            previous = line_of.at(i);
            continue;
        }
        const double y = box_of(items.at(i)).y();
        const auto holds = [&](qsizetype l) {
            return line_slot.at(l) == slot_of.at(i) && bands.at(l).bottom <= y && y <= bands.at(l).top;
        };
        if (previous >= 0 && holds(previous)) {
            line_of[i] = previous;
            continue;
        }
        for (qsizetype l = 0; l < lines.size(); ++l) {
            if (holds(l)) {
                line_of[i] = l;
                break;
            }
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (line_of.at(i) >= 0) lines[line_of.at(i)].items.append(items.at(i));
    }
    for (Line<T>& line : lines) {
        std::stable_sort(line.items.begin(), line.items.end(), [&box_of](const T& a, const T& b) {
            const QRectF ba = box_of(a);
            const QRectF bb = box_of(b);
            return ba.x() + ba.width() / 2 < bb.x() + bb.width() / 2;
        });
    }
    QList<qsizetype> order(lines.size());
    for (qsizetype l = 0; l < lines.size(); ++l) order[l] = l;
    std::stable_sort(order.begin(), order.end(), [&bands, &line_slot](qsizetype a, qsizetype b) {
        if (line_slot.at(a) != line_slot.at(b)) return line_slot.at(a) < line_slot.at(b);
        return bands.at(a).bottom + bands.at(a).top > bands.at(b).bottom + bands.at(b).top;
    });
    QList<Line<T>> sorted;
    sorted.reserve(lines.size());
    for (qsizetype l : order) sorted.append(lines.at(l));
    return sorted;
}

}  // namespace pelmar::reading_order
