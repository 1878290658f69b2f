#pragma once

#include <QList>
#include <QRectF>

#include <cmath>

// Reading order of a page's characters and their grouping into text lines, shared by the paragraph extractor
// and the marked-text extraction. Geometry is in PDF points, y up.
namespace pelmar::reading_order {

// Centres whose heights differ by at most this much are on one row and ordered left to right.
inline constexpr double kRowBand = 2.0;
// A character joins a line when its centre height is within this distance of the line's first character.
inline constexpr double kLineTolerance = 3.5;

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

// One text line: the union of its items' boxes and the items in the order they joined.
template <typename T>
struct Line {
    QRectF rect;
    QList<T> items;
};

// Groups items already in reading order into lines, top of the page first. The first item opens a line and
// fixes its anchor height; a later item joins while its centre height lies within kLineTolerance of that
// anchor, else it opens the next line.
template <typename T, typename BoxOf>
QList<Line<T>> group_lines(const QList<T>& sorted, BoxOf box_of) {
    QList<Line<T>> lines;
    Line<T> current;
    double anchor = 0.0;
    for (const T& item : sorted) {
        const QRectF box = box_of(item);
        if (current.items.isEmpty()) {
            current.rect = box;
            current.items.append(item);
            anchor = centre_height(box);
        } else if (std::abs(centre_height(box) - anchor) <= kLineTolerance) {
            current.rect = current.rect.united(box);
            current.items.append(item);
        } else {
            lines.append(current);
            current = Line<T>{box, {item}};
            anchor = centre_height(box);
        }
    }
    if (!current.items.isEmpty()) {
        lines.append(current);
    }
    return lines;
}

}  // namespace pelmar::reading_order
