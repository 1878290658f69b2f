#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "bbox.h"

namespace pelmar::vantrel {

// A PDF matrix [a b c d e f]: a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f). `A.then(B)` applies A
// first and B second (the standard's A × B).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Matrix translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

    Matrix then(const Matrix& m) const {
        return Matrix{a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                      c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }

    std::pair<double, double> map(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};

using Point = std::pair<double, double>;

// Every point mapped through `m`, in the same order.
std::vector<Point> map_points(const std::vector<Point>& points, const Matrix& m);

// The smallest box holding `points` (NaN coordinates skipped); nothing when it has no area (min >= max on
// either axis) or there are no points.
std::optional<BoundingBox> bounds_of(const std::vector<Point>& points);

}  // namespace pelmar::vantrel
