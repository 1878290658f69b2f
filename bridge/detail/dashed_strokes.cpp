#include "bridge/detail/dashed_strokes.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace pelmar::detail {

namespace {

// A curve is halved until its control points lie within this many pixels of its chord's middle.
constexpr double kFlatness = 1.0;
constexpr int kMostHalvings = 10;
// The corner of two segments is mitred up to this ratio of the miter's length to the width, as a page's
// default line state does; beyond it the corner is cut off.
constexpr double kMiterLimit = 10.0;
// Samples per pixel along each axis.
constexpr int kSamples = 4;
// More dashes than this on one stroke (a pattern far shorter than the path) are left to Qt.
constexpr double kMostDashes = 50000;

double distance(QPointF a, QPointF b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

void flatten_curve(QPolygonF& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, int depth) {
    const QPointF middle = (p0 + p3) / 2;
    auto off = [&](QPointF c) {
        const QPointF d = c - middle;
        return d.x() * d.x() + d.y() * d.y() > kFlatness * kFlatness;
    };
    if (depth >= kMostHalvings || (!off(p1) && !off(p2))) {
        out.append(p3);
        return;
    }
    const QPointF l1 = (p0 + p1) / 2, h = (p1 + p2) / 2, r2 = (p2 + p3) / 2;
    const QPointF l2 = (l1 + h) / 2, r1 = (h + r2) / 2;
    const QPointF m = (l2 + r1) / 2;
    flatten_curve(out, p0, l1, l2, m, depth + 1);
    flatten_curve(out, m, r1, r2, p3, depth + 1);
}

// `points` without a point equal to the one before it.
QPolygonF without_repeats(const QPolygonF& points) {
    QPolygonF out;
    for (const QPointF& p : points)
        if (out.isEmpty() || out.last() != p) out.append(p);
    return out;
}

// Two parallel edges of the outline (each given by the index of its first point) that, when both run along
// the same axis, snap the points first..last lying on either edge or midway between them to whole pixels.
struct SnapHint {
    int edge0 = 0;
    int edge1 = 0;
    int first = 0;
    int last = 0;
};

// The outline of a stroke: its points, the ranges of them that form each closed part, and the snap hints.
struct Outline {
    std::vector<QPointF> points;
    std::vector<std::pair<int, int>> parts;  // first and last index of each part
    std::vector<SnapHint> hints;

    int size() const { return int(points.size()); }
    void part(std::initializer_list<QPointF> corners) {
        const int first = size();
        points.insert(points.end(), corners);
        parts.emplace_back(first, size() - 1);
    }
};

// Adds one dash's outline: per segment a rectangle (flat at the dash's ends) whose first corner comes back as
// its last, and at each corner the wedge that fills its outer side, mitred within the limit, which starts
// and ends on the corner point; with the hints that tie each rectangle's sides and ends together.
void outline_dash(const QPolygonF& dash, double width, Outline& out) {
    const QPolygonF p = without_repeats(dash);
    const double half = width / 2;
    const int segments = int(p.size()) - 1;
    int first = 0, left0 = 0, left1 = 0, left2 = 0, right0 = 0, right1 = 0, right2 = 0, join0 = 0, join1 = 0,
        join2 = 0;
    for (int seg = 0; seg < segments; ++seg) {
        const QPointF a = p[seg], b = p[seg + 1];
        const bool last = seg == segments - 1;
        const double length = distance(a, b);
        const double dx = (b.x() - a.x()) / length, dy = (b.y() - a.y()) / length;
        const double wdx = half * dx, wdy = half * dy;
        if (seg == 0) first = out.size();
        out.part({QPointF(a.x() - wdy, a.y() + wdx), QPointF(a.x() + wdy, a.y() - wdx),
                  QPointF(b.x() + wdy, b.y() - wdx), QPointF(b.x() - wdy, b.y() + wdx),
                  QPointF(a.x() - wdy, a.y() + wdx)});
        left2 = out.size() - 4;   // the start of the side from a to b
        right2 = out.size() - 2;  // the start of the side from b back to a
        join2 = out.size();
        if (!last) {
            const QPointF c = p[seg + 2];
            const double next_length = distance(b, c);
            const double nx = (c.x() - b.x()) / next_length, ny = (c.y() - b.y()) / next_length;
            const double wnx = half * nx, wny = half * ny;
            const double cross = dx * ny - dy * nx;
            const double dot = -(dx * nx + dy * ny);
            if (cross != 0 || dx * nx < 0 || dy * ny < 0) {
                double miter = (kMiterLimit + 1) * (kMiterLimit + 1), m = 0;
                if (dot <= 0.9999) {
                    miter = std::max(2 / (1 - dot), 1.0);
                    m = std::sqrt(miter - 1);
                }
                const bool mitred = std::sqrt(miter) <= kMiterLimit;
                if (cross < 0) {
                    const QPointF side(b.x() - wny, b.y() + wnx), back(b.x() - wdy, b.y() + wdx);
                    if (mitred)
                        out.part({b, side, QPointF(b.x() - wdy + wdx * m, b.y() + wdx + wdy * m), back, b});
                    else
                        out.part({b, side, back, b});
                } else {
                    const QPointF side(b.x() + wdy, b.y() - wdx), next(b.x() + wny, b.y() - wnx);
                    if (mitred)
                        out.part({b, side, QPointF(b.x() + wdy + wdx * m, b.y() - wdx + wdy * m), next, b});
                    else
                        out.part({b, side, next, b});
                }
            }
        }
        if (seg == 0) {
            out.hints.push_back({first, left2 + 1, first, first + 1});
            if (last) out.hints.push_back({first, left2 + 1, left2 + 1, left2 + 2});
        } else {
            if (seg >= 2) {
                out.hints.push_back({left1, right1, left0 + 1, right0});
                out.hints.push_back({left1, right1, join0, left2});
            } else {
                out.hints.push_back({left1, right1, first, left2});
            }
            out.hints.push_back({left1, right1, right2 + 1, right2 + 1});
        }
        left0 = left1;
        left1 = left2;
        right0 = right1;
        right1 = right2;
        join0 = join1;
        join1 = join2;
        if (last) {
            if (seg >= 2) {
                out.hints.push_back({left1, right1, left0 + 1, right0});
                out.hints.push_back({left1, right1, join0, out.size() - 1});
            } else {
                out.hints.push_back({left1, right1, first, out.size() - 1});
            }
            if (seg > 0) out.hints.push_back({left1 - 1, left1 + 1, left1 + 1, left1 + 2});
        }
    }
}

// Where one hint moves coordinates: near `low` to `to_low`, near the middle to `to_middle`, near `high` to
// `to_high`, along x when `vertical` (its edges run up and down), along y otherwise.
struct Snap {
    bool vertical = false;
    double low = 0, middle = 0, high = 0;
    double to_low = 0, to_middle = 0, to_high = 0;
    int first = 0, last = 0;
};

// Snaps the outline to whole pixels when all its hinted edges run along the axes; leaves it as it is
// otherwise (a stroke with one slanted part is not snapped anywhere). Every snap is worked out from the
// outline as built, then applied in turn; an edge pair within a pixel becomes a pixel wide, and the far edge
// stops just short of the next pixel.
void snap_to_pixels(Outline& out) {
    std::vector<Snap> snaps;
    for (const SnapHint& hint : out.hints) {
        const QPointF a0 = out.points[size_t(hint.edge0)], a1 = out.points[size_t(hint.edge0 + 1)];
        const QPointF b0 = out.points[size_t(hint.edge1)], b1 = out.points[size_t(hint.edge1 + 1)];
        Snap snap;
        double low = 0, high = 0;
        if (a0.x() == a1.x() && b0.x() == b1.x()) {
            snap.vertical = true;
            low = a0.x();
            high = b0.x();
        } else if (a0.y() == a1.y() && b0.y() == b1.y()) {
            low = a0.y();
            high = b0.y();
        } else {
            return;
        }
        if (low > high) std::swap(low, high);
        const double to_low = std::floor(low + 0.5);
        double to_high = std::floor(high + 0.5);
        if (to_high == to_low) to_high += 1;
        snap.low = low;
        snap.high = high;
        snap.middle = (low + high) / 2;
        snap.to_low = to_low;
        snap.to_high = to_high - 0.01;
        snap.to_middle = (snap.to_low + snap.to_high) / 2;
        snap.first = hint.first;
        snap.last = hint.last;
        snaps.push_back(snap);
    }
    auto near = [](double v, double at) { return v > at - 0.01 && v < at + 0.01; };
    for (const Snap& snap : snaps) {
        for (int i = snap.first; i <= snap.last; ++i) {
            QPointF& p = out.points[size_t(i)];
            double v = snap.vertical ? p.x() : p.y();
            if (near(v, snap.low))
                v = snap.to_low;
            else if (near(v, snap.middle))
                v = snap.to_middle;
            else if (near(v, snap.high))
                v = snap.to_high;
            (snap.vertical ? p.rx() : p.ry()) = v;
        }
    }
}

// The outline of `stroke`'s dashes as closed polygons, snapped where poppler snaps them.
std::vector<QPolygonF> outline(const DashedStroke& stroke) {
    Outline out;
    for (const QPolygonF& dash : dash_pieces(flattened_subpaths(stroke.path), stroke.dashes))
        outline_dash(dash, stroke.width, out);
    snap_to_pixels(out);
    std::vector<QPolygonF> polygons;
    for (const auto& [first, last] : out.parts)
        polygons.emplace_back(QList<QPointF>(out.points.begin() + first, out.points.begin() + last + 1));
    return polygons;
}

// The samples one edge crosses in one row of samples, and how it turns the winding there.
struct Crossing {
    int x0 = 0;
    int x1 = 0;
    int winding = 0;
};

// The shade of a pixel with `n` of its sixteen samples inside.
const std::array<uchar, kSamples * kSamples + 1>& shades() {
    static const std::array<uchar, kSamples* kSamples + 1> table = [] {
        std::array<uchar, kSamples * kSamples + 1> t{};
        for (int n = 0; n <= kSamples * kSamples; ++n)
            t[n] = uchar(std::lround(std::pow(double(n) / (kSamples * kSamples), 1.5) * 255));
        return t;
    }();
    return table;
}

// The rows of pixels and the columns of samples (both counted from `area`'s corner) that `box` lets show,
// as first and last; everything for a null box.
struct Bounds {
    int first_row = std::numeric_limits<int>::min();
    int last_row = std::numeric_limits<int>::max();
    int first_sample = std::numeric_limits<int>::min();
    int last_sample = std::numeric_limits<int>::max();
};

Bounds bounds_of(const QRectF& box, const QRect& area) {
    Bounds b;
    if (box.isNull()) return b;
    const QRectF n = box.normalized();
    b.first_row = int(std::floor(n.top())) - area.y();
    b.last_row = int(std::ceil(n.bottom())) - 1 - area.y();
    b.first_sample = int(std::floor(n.left() * kSamples)) - area.x() * kSamples;
    b.last_sample = int(std::floor(n.right() * kSamples)) - area.x() * kSamples;
    return b;
}

// The coverage of `polygons` (device pixels) over `area`, within `box` (DashedStroke): every sample an edge
// passes through counts as inside, and so does every sample between edges where the winding is not zero.
QImage coverage_of(const std::vector<QPolygonF>& polygons, const QRect& area, const QRectF& box) {
    QImage image(area.size(), QImage::Format_Alpha8);
    if (image.isNull()) return image;
    image.fill(0);
    const int rows = area.height() * kSamples, columns = area.width() * kSamples;
    std::vector<std::vector<Crossing>> crossings(size_t(std::max(rows, 0)));
    auto add = [&](int row, int x0, int x1, int winding) {
        if (row < 0 || row >= rows) return;
        crossings[size_t(row)].push_back({std::min(x0, x1), std::max(x0, x1), winding});
    };
    const double ox = area.x() * double(kSamples), oy = area.y() * double(kSamples);
    for (const QPolygonF& polygon : polygons) {
        // Each part's edges, closed back to its first point unless it ends there already.
        const qsizetype edges =
            polygon.size() > 1 && polygon.first() == polygon.last() ? polygon.size() - 1 : polygon.size();
        for (qsizetype i = 0; i < edges; ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            double ax = a.x() * kSamples - ox, ay = a.y() * kSamples - oy;
            double bx = b.x() * kSamples - ox, by = b.y() * kSamples - oy;
            if (ay == by) {
                add(int(std::floor(ay)), int(std::floor(ax)), int(std::floor(bx)), 0);
                continue;
            }
            const int winding = ay > by ? 1 : -1;
            if (ay > by) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            const int first = std::max(int(std::floor(ay)), 0),
                      last = std::min(int(std::floor(by)), rows - 1);
            auto counted = [&](int row) { return ay <= row && row < by ? winding : 0; };
            if (ax == bx) {
                const int x = int(std::floor(ax));
                for (int row = first; row <= last; ++row) add(row, x, x, counted(row));
                continue;
            }
            const double slope = (bx - ax) / (by - ay), base = ax - ay * slope;
            const double low = std::min(ax, bx), high = std::max(ax, bx);
            int x0 = int(std::floor(std::clamp(base + first * slope, low, high)));
            for (int row = first; row <= last; ++row) {
                const int x1 = int(std::floor(std::clamp(base + (row + 1) * slope, low, high)));
                add(row, x0, x1, counted(row));
                x0 = x1;
            }
        }
    }
    const auto& shade = shades();
    const Bounds bounds = bounds_of(box, area);
    std::vector<int> counts(size_t(area.width()), 0);
    for (int y = std::max(bounds.first_row, 0); y < area.height() && y <= bounds.last_row; ++y) {
        std::fill(counts.begin(), counts.end(), 0);
        bool any = false;
        for (int sub = 0; sub < kSamples; ++sub) {
            std::vector<Crossing>& line = crossings[size_t(y * kSamples + sub)];
            std::sort(line.begin(), line.end(),
                      [](const Crossing& l, const Crossing& r) { return l.x0 < r.x0; });
            size_t i = 0;
            while (i < line.size()) {
                int x0 = line[i].x0, x1 = line[i].x1, winding = line[i].winding;
                ++i;
                while (i < line.size() && (line[i].x0 <= x1 || winding != 0)) {
                    x1 = std::max(x1, line[i].x1);
                    winding += line[i].winding;
                    ++i;
                }
                x0 = std::max({x0, 0, bounds.first_sample});
                x1 = std::min({x1, columns - 1, bounds.last_sample});
                for (int px = x0 / kSamples; x0 <= x1 && px <= x1 / kSamples; ++px) {
                    counts[size_t(px)] +=
                        std::min(x1, px * kSamples + kSamples - 1) - std::max(x0, px * kSamples) + 1;
                    any = true;
                }
            }
        }
        if (!any) continue;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < area.width(); ++x)
            out[x] = shade[size_t(std::min(counts[size_t(x)], kSamples * kSamples))];
    }
    return image;
}

}  // namespace

QList<QPolygonF> flattened_subpaths(const QPainterPath& path) {
    QList<QPolygonF> out;
    QPolygonF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (!current.isEmpty()) out.append(current);
            current = QPolygonF({QPointF(e)});
        } else if (e.isLineTo()) {
            current.append(QPointF(e));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF start = current.isEmpty() ? QPointF(e) : current.last();
            if (current.isEmpty()) current.append(start);
            flatten_curve(current, start, QPointF(e), QPointF(path.elementAt(i + 1)),
                          QPointF(path.elementAt(i + 2)), 0);
            i += 2;
        }
    }
    if (!current.isEmpty()) out.append(current);
    return out;
}

QList<QPolygonF> dash_pieces(const QList<QPolygonF>& subpaths, const QList<double>& pattern) {
    double total = 0;
    for (double d : pattern) {
        if (d < 0) return {};
        total += d;
    }
    if (total <= 0) return {};
    QList<QPolygonF> out;
    for (const QPolygonF& subpath : subpaths) {
        bool on = true;
        qsizetype index = 0;
        double left = pattern[0];  // of the current dash or gap
        QPolygonF piece;
        bool open = false;  // `piece` has its first point
        for (qsizetype k = 0; k + 1 < subpath.size(); ++k) {
            QPointF a = subpath[k];
            const QPointF b = subpath[k + 1];
            double length = distance(a, b);
            while (length > 0) {
                QPointF reached = b;
                if (left >= length) {
                    left -= length;
                    length = 0;
                } else {
                    reached = a + (b - a) * (left / length);
                    length -= left;
                    left = 0;
                }
                if (on) {
                    if (!open) piece = QPolygonF({a});
                    open = true;
                    piece.append(reached);
                }
                a = reached;
                if (left <= 0) {
                    if (on && open) out.append(piece);
                    open = false;
                    on = !on;
                    index = (index + 1) % pattern.size();
                    left = pattern[index];
                }
            }
        }
        if (on && open) out.append(piece);
    }
    return out;
}

bool drawn_as_sampled(const DashedStroke& stroke) {
    if (stroke.dashes.isEmpty() || stroke.width <= 0) return false;
    double total = 0;
    for (double d : stroke.dashes) {
        if (d < 0) return false;
        total += d;
    }
    if (total <= 0) return false;
    double length = 0;
    for (const QPolygonF& subpath : flattened_subpaths(stroke.path))
        for (qsizetype i = 0; i + 1 < subpath.size(); ++i) length += distance(subpath[i], subpath[i + 1]);
    return length / total < kMostDashes;
}

QImage dashed_stroke_coverage(const DashedStroke& stroke, const QRect& area) {
    return coverage_of(outline(stroke), area, stroke.box);
}

void paint_dashed_stroke(QPainter& painter, const DashedStroke& stroke, const QColor& ink) {
    const std::vector<QPolygonF> polygons = outline(stroke);
    if (polygons.empty()) return;
    QRectF bounds;
    for (const QPolygonF& polygon : polygons) bounds |= polygon.boundingRect();
    QRect area = bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (const QPaintDevice* device = painter.device()) area &= QRect(0, 0, device->width(), device->height());
    painter.save();
    painter.resetTransform();
    if (painter.hasClipping()) area &= painter.clipBoundingRect().toAlignedRect();
    painter.restore();
    if (area.isEmpty()) return;
    const QImage shares = coverage_of(polygons, area, stroke.box);
    if (shares.isNull()) return;
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    const QRgb colour = ink.rgba();
    for (int y = 0; y < area.height(); ++y) {
        const uchar* in = shares.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = qPremultiply(
                qRgba(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour) * in[x] / 255));
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(area.topLeft(), image);
    painter.restore();
}

}  // namespace pelmar::detail
