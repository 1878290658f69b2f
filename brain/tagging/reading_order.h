#pragma once

#include "support/reading_order.h"

#include <QList>
#include <cmath>

// Reading order of positioned runs: by page, then by line (y values more than kLineTolerance apart), then by
// x within a line. "Same line" is not transitive (runs stepping by less than the tolerance chain together),
// so the runs are sorted with the bounded merge sort that the page-text extraction uses (header only).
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
    pelmar::reading_order::merge_sort(
        nodes, [higher_y_first](const Node& a, const Node& b) { return before(a, b, higher_y_first); });
}

}  // namespace pelmar::brain::tagging::reading_order
