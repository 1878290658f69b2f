#pragma once

#include <QList>
#include <QRectF>

#include <algorithm>
#include <cmath>

// Reading order of a page's characters and their grouping into text lines, shared by the paragraph extractor
// and the marked-text extraction. Geometry is in PDF points, y up.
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
// engine's order is best: a flat item then prefers the line of the item before it). Lines come top of the
// page first (by the middle of their extent), each line's items left to right by box centre; items of equal
// centre keep their order. A flat item whose baseline lies in no line's extent is left out.
template <typename T, typename BoxOf>
QList<Line<T>> group_lines(const QList<T>& items, BoxOf box_of) {
    QList<Line<T>> lines;
    QList<detail::LineBand> bands;
    QList<qsizetype> line_of(items.size(), -1);
    qsizetype last = -1;
    const auto find_line = [&](const QRectF& box) -> qsizetype {
        const auto fits = [&](qsizetype l) {
            const double lower = std::min(box.height(), bands.at(l).height());
            return detail::overlap(bands.at(l), box) >= kLineOverlap * lower;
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
        qsizetype l = find_line(box);
        if (l < 0) {
            lines.append(Line<T>{box, {}});
            bands.append({box.y(), box.y() + box.height()});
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
        const auto holds = [&](qsizetype l) { return bands.at(l).bottom <= y && y <= bands.at(l).top; };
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
    std::stable_sort(order.begin(), order.end(), [&bands](qsizetype a, qsizetype b) {
        return bands.at(a).bottom + bands.at(a).top > bands.at(b).bottom + bands.at(b).top;
    });
    QList<Line<T>> sorted;
    sorted.reserve(lines.size());
    for (qsizetype l : order) sorted.append(lines.at(l));
    return sorted;
}

}  // namespace pelmar::reading_order
