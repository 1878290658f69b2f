/*
 * Maps point lists through a matrix and reduces them to an axis-aligned box, so a rotated or
 * skewed shape is represented by the extent of its mapped corners.
 */
#include "content_filter/geometry.h"

#include <cmath>

namespace pelmar::vantrel {

std::vector<Point> map_points(const std::vector<Point>& points, const Matrix& m) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const auto& [x, y] : points) out.push_back(m.map(x, y));
    return out;
}

std::optional<BoundingBox> bounds_of(const std::vector<Point>& points) {
    if (points.empty()) return std::nullopt;
    // NaN marks a bound not set yet, and the first real coordinate replaces it. Points (NaN, 2)
    // and (3, 5) thus give x bounds 3 and 3, which is rejected below as having no width.
    double min_x = NAN, min_y = NAN, max_x = NAN, max_y = NAN;
    auto lower = [](double& acc, double v) {
        if (!std::isnan(v) && (std::isnan(acc) || v < acc)) acc = v;
    };
    auto upper = [](double& acc, double v) {
        if (!std::isnan(v) && (std::isnan(acc) || v > acc)) acc = v;
    };
    for (const auto& [x, y] : points) {
        lower(min_x, x);
        upper(max_x, x);
        lower(min_y, y);
        upper(max_y, y);
    }
    // A NaN left in a bound fails neither comparison and passes, as the box's own constructor allows.
    if (min_x >= max_x || min_y >= max_y) return std::nullopt;
    return BoundingBox{min_x, min_y, max_x, max_y};
}

}  // namespace pelmar::vantrel
