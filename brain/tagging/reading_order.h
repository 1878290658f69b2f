#pragma once

#include <QList>
#include <algorithm>
#include <cmath>
#include <utility>

// Reading order of positioned runs: by page, then by line (y values more than `line_tolerance` apart), then
// by x within a line. "Same line" is not transitive (runs stepping by less than the tolerance chain
// together), so no standard sort may be given this comparison: a bottom-up merge sort stays in bounds and
// ends whatever the comparison answers.
namespace pelmar::brain::tagging::reading_order {

constexpr double kLineTolerance = 2.0;

// a before b. `higher_y_first` puts the larger y first (top of a y-up page first).
template <typename Node>
bool before(const Node& a, const Node& b, bool higher_y_first) {
    if (a.page != b.page) return a.page < b.page;
    const double ay = a.bbox.y();
    const double by = b.bbox.y();
    if (std::abs(ay - by) > kLineTolerance) return higher_y_first ? ay > by : ay < by;
    return a.bbox.x() < b.bbox.x();
}

template <typename Node>
void sort(QList<Node>& nodes, bool higher_y_first) {
    const qsizetype n = nodes.size();
    if (n < 2) return;
    QList<Node> buffer(n);
    QList<Node>* from = &nodes;
    QList<Node>* to = &buffer;
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype lo = 0; lo < n; lo += 2 * width) {
            const qsizetype mid = std::min(lo + width, n);
            const qsizetype hi = std::min(lo + 2 * width, n);
            qsizetype i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                (*to)[k++] =
                    std::move(before((*from)[j], (*from)[i], higher_y_first) ? (*from)[j++] : (*from)[i++]);
            while (i < mid) (*to)[k++] = std::move((*from)[i++]);
            while (j < hi) (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &nodes) nodes = std::move(*from);
}

}  // namespace pelmar::brain::tagging::reading_order
