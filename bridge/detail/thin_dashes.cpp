/*
 * Turns a thin dashed path into a small tinted image and lays it on the painter's device. The path
 * is broken into line segments, those are cut into dashes, and each dash becomes rectangles and
 * corner wedges, which are rasterised in one pass so that overlaps do not darken.
 * takes_fine_dashes is the gate to ask first: the painting code does not repeat its limits on
 * width and length. Coordinates are device pixels until coverage_of scales them to samples. The
 * only state shared between calls is the table of shades, constant once built.
 */
#include "bridge/detail/thin_dashes.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pelmar::detail {

namespace {

// Under this device width a dashed stroke is thin.
constexpr double kThinWidth = 2.0;
// A curve is halved until its control points lie within this many pixels of its chord's middle.
constexpr double kFlatness = 1.0;
// Bounds the recursion: one curve gives at most 2^10 = 1024 segments, even when its control points
// lie so far out that the flatness test keeps failing.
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

// Appends the curve's points after p0, which the caller must have put in `out` already; each
// finished stretch adds only its end point, so no joint appears twice.
void flatten_curve(QPolygonF& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, int depth) {
    const QPointF middle = (p0 + p3) / 2;
    // Measured from the chord's middle, not from the chord, and squared to spare a root. A
    // straight curve is halved too while it is long: from (0,0) to (8,0) a control point at (2,0)
    // is 2 pixels from (4,0), so it splits.
    auto off = [&](QPointF c) {
        const QPointF d = c - middle;
        return d.x() * d.x() + d.y() * d.y() > kFlatness * kFlatness;
    };
    if (depth >= kMostHalvings || (!off(p1) && !off(p2))) {
        out.append(p3);
        return;
    }
    // De Casteljau's halving: m is the curve's point at t = 0.5, l1 and l2 control the half before
    // it, r1 and r2 the half after it.
    const QPointF l1 = (p0 + p1) / 2, h = (p1 + p2) / 2, r2 = (p2 + p3) / 2;
    const QPointF l2 = (l1 + h) / 2, r1 = (h + r2) / 2;
    const QPointF m = (l2 + r1) / 2;
    // The first half must run first: points are appended in path order, and it ends by appending
    // m, where the second half starts.
    flatten_curve(out, p0, l1, l2, m, depth + 1);
    flatten_curve(out, m, r1, r2, p3, depth + 1);
}

// `points` without a point equal to the one before it.
QPolygonF without_repeats(const QPolygonF& points) {
    // Two equal neighbours would make a segment of length zero, and outline_dash divides by each
    // segment's length. A dash that shrinks to one point here has no segment and draws nothing.
    QPolygonF out;
    for (const QPointF& p : points)
        if (out.isEmpty() || out.last() != p) out.append(p);
    return out;
}

// The outline of one dash: a rectangle per segment (flat at both ends) and, at each corner, the wedge that
// fills its outer side, mitred within the limit. All are filled together under the nonzero rule.
void outline_dash(const QPolygonF& dash, double width, std::vector<QPolygonF>& out) {
    const QPolygonF p = without_repeats(dash);
    const double half = width / 2;
    for (qsizetype i = 0; i + 1 < p.size(); ++i) {
        const QPointF a = p[i], b = p[i + 1];
        const double length = distance(a, b);
        const double dx = (b.x() - a.x()) / length, dy = (b.y() - a.y()) / length;
        const double wdx = half * dx, wdy = half * dy;
        // The segment widened by half the pen to each side. From (0,0) to (10,0) at width 1 the
        // corners are (0,0.5), (0,-0.5), (10,-0.5) and (10,0.5).
        out.push_back(QPolygonF({QPointF(a.x() - wdy, a.y() + wdx), QPointF(a.x() + wdy, a.y() - wdx),
                                 QPointF(b.x() + wdy, b.y() - wdx), QPointF(b.x() - wdy, b.y() + wdx)}));
        if (i + 2 >= p.size()) break;
        const QPointF c = p[i + 2];
        const double next_length = distance(b, c);
        const double nx = (c.x() - b.x()) / next_length, ny = (c.y() - b.y()) / next_length;
        const double wnx = half * nx, wny = half * ny;
        // The sign of `cross` tells which way the path turns. `dot` is the cosine of the angle
        // between the two segments at b: -1 when the path goes straight on, 0 at a right angle, 1
        // when it doubles back.
        const double cross = dx * ny - dy * nx;
        const double dot = -(dx * nx + dy * ny);
        if (cross == 0 && dx * nx >= 0 && dy * ny >= 0) continue;  // straight on: no corner
        // `miter` is the square of the miter's length over the width, and `m` how far the tip
        // reaches past b, in half widths. A right angle gives 2 / (1 - 0) = 2 and m = 1; the ratio
        // 1.41 is within the limit. The starting value, 11 squared, stands for a path that nearly
        // doubles back, where the division would blow up: it fails the limit, so that corner is
        // cut off.
        double miter = (kMiterLimit + 1) * (kMiterLimit + 1), m = 0;
        if (dot <= 0.9999) {
            miter = std::max(2 / (1 - dot), 1.0);
            m = std::sqrt(miter - 1);
        }
        const bool mitred = std::sqrt(miter) <= kMiterLimit;
        QPolygonF wedge({b});
        // The wedge fills the side away from the turn. From (0,0) over (10,0) to (10,-10) at width
        // 1, cross is -1 and the wedge is (10,0), (10.5,0), (10.5,0.5), (10,0.5). Both branches
        // list their points in the same rotation as the rectangles, so windings add up where
        // shapes overlap; the opposite rotation would cancel them and leave holes.
        if (cross < 0) {
            wedge.append(QPointF(b.x() - wny, b.y() + wnx));
            if (mitred) wedge.append(QPointF(b.x() - wdy + wdx * m, b.y() + wdx + wdy * m));
            wedge.append(QPointF(b.x() - wdy, b.y() + wdx));
        } else {
            wedge.append(QPointF(b.x() + wdy, b.y() - wdx));
            if (mitred) wedge.append(QPointF(b.x() + wdy + wdx * m, b.y() - wdx + wdy * m));
            wedge.append(QPointF(b.x() + wny, b.y() - wnx));
        }
        out.push_back(wedge);
    }
}

std::vector<QPolygonF> outline(const ThinDashedStroke& stroke) {
    std::vector<QPolygonF> out;
    for (const QPolygonF& dash : dash_pieces(flattened_subpaths(stroke.path), stroke.dashes))
        outline_dash(dash, stroke.width, out);
    return out;
}

// The samples one edge crosses in one row of samples, and how it turns the winding there.
struct Crossing {
    // Sample columns counted from the area's left edge, both ends included, x0 <= x1. They may lie
    // outside the area until coverage_of clips the merged spans.
    int x0 = 0;
    int x1 = 0;
    // +1 or -1 by the edge's direction, 0 where the edge only touches the row and must not change
    // what is inside.
    int winding = 0;
};

// The shade of a pixel with `n` of its sixteen samples inside.
const std::array<uchar, kSamples * kSamples + 1>& shades() {
    // Built once, on the first call. Raising the share to 1.5 lightens partly covered pixels: 4
    // samples of 16 give 0.125 * 255, rounded to 32, and 8 give 90 where plain coverage would give
    // about 128.
    static const std::array<uchar, kSamples * kSamples + 1> table = [] {
        std::array<uchar, kSamples * kSamples + 1> t{};
        for (int n = 0; n <= kSamples * kSamples; ++n)
            t[n] = uchar(std::lround(std::pow(double(n) / (kSamples * kSamples), 1.5) * 255));
        return t;
    }();
    return table;
}

// The coverage of `polygons` (device pixels) over `area`: every sample an edge passes through counts as
// inside, and so does every sample between edges where the winding is not zero.
QImage coverage_of(const std::vector<QPolygonF>& polygons, const QRect& area) {
    QImage image(area.size(), QImage::Format_Alpha8);
    if (image.isNull()) return image;
    image.fill(0);
    const int rows = area.height() * kSamples, columns = area.width() * kSamples;
    std::vector<std::vector<Crossing>> crossings(size_t(std::max(rows, 0)));
    // Rows outside the area are dropped, but columns are kept as they are: an edge left of the
    // area still decides whether the samples to its right are inside.
    auto add = [&](int row, int x0, int x1, int winding) {
        if (row < 0 || row >= rows) return;
        crossings[size_t(row)].push_back({std::min(x0, x1), std::max(x0, x1), winding});
    };
    const double ox = area.x() * double(kSamples), oy = area.y() * double(kSamples);
    for (const QPolygonF& polygon : polygons) {
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            // The modulo joins the last point to the first, so polygons need not repeat their
            // starting point.
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            double ax = a.x() * kSamples - ox, ay = a.y() * kSamples - oy;
            double bx = b.x() * kSamples - ox, by = b.y() * kSamples - oy;
            // A level edge marks the samples it runs through but carries no winding; the slope
            // below would also divide by zero for it.
            if (ay == by) {
                add(int(std::floor(ay)), int(std::floor(ax)), int(std::floor(bx)), 0);
                continue;
            }
            // Taken before the swap, which puts the upper end first and so loses the edge's
            // direction.
            const int winding = ay > by ? 1 : -1;
            if (ay > by) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            const int first = std::max(int(std::floor(ay)), 0), last = std::min(int(std::floor(by)), rows - 1);
            // An edge touches more rows than it counts in. From 1.5 to 4.2 it touches rows 1 to 4
            // but turns the winding in 2, 3 and 4 only. The half-open test gives a row at a shared
            // corner to just one of two edges that continue downwards, so it is not counted twice.
            auto counted = [&](int row) { return ay <= row && row < by ? winding : 0; };
            if (ax == bx) {
                const int x = int(std::floor(ax));
                for (int row = first; row <= last; ++row) add(row, x, x, counted(row));
                continue;
            }
            const double slope = (bx - ax) / (by - ay), base = ax - ay * slope;
            const double low = std::min(ax, bx), high = std::max(ax, bx);
            // Clamped because the first and last rows reach past the edge's ends, where the line's
            // equation would give columns the edge never visits.
            int x0 = int(std::floor(std::clamp(base + first * slope, low, high)));
            for (int row = first; row <= last; ++row) {
                const int x1 = int(std::floor(std::clamp(base + (row + 1) * slope, low, high)));
                add(row, x0, x1, counted(row));
                // The next row starts in the column where this one ended, so a shallow edge leaves
                // no gap between rows.
                x0 = x1;
            }
        }
    }
    const auto& shade = shades();
    std::vector<int> counts(size_t(area.width()), 0);
    for (int y = 0; y < area.height(); ++y) {
        std::fill(counts.begin(), counts.end(), 0);
        bool any = false;
        for (int sub = 0; sub < kSamples; ++sub) {
            std::vector<Crossing>& line = crossings[size_t(y * kSamples + sub)];
            std::sort(line.begin(), line.end(), [](const Crossing& l, const Crossing& r) { return l.x0 < r.x0; });
            size_t i = 0;
            while (i < line.size()) {
                int x0 = line[i].x0, x1 = line[i].x1, winding = line[i].winding;
                ++i;
                // A span grows while the next crossing overlaps it or the winding is still open,
                // so the inside is filled and no sample counts twice. Crossings 2..3 with +1 and
                // 9..9 with -1 merge into 2..9, which adds 2, 4 and 2 samples to the first three
                // pixels.
                while (i < line.size() && (line[i].x0 <= x1 || winding != 0)) {
                    x1 = std::max(x1, line[i].x1);
                    winding += line[i].winding;
                    ++i;
                }
                // Clipped only after merging, so edges beyond the area have had their effect on
                // the winding. A span wholly outside ends with x0 > x1 and the loop does not run.
                x0 = std::max(x0, 0);
                x1 = std::min(x1, columns - 1);
                for (int px = x0 / kSamples; x0 <= x1 && px <= x1 / kSamples; ++px) {
                    counts[size_t(px)] += std::min(x1, px * kSamples + kSamples - 1) - std::max(x0, px * kSamples) + 1;
                    any = true;
                }
            }
        }
        if (!any) continue;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < area.width(); ++x) out[x] = shade[size_t(std::min(counts[size_t(x)], kSamples * kSamples))];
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
            // A lone move gives a subpath of one point; dash_pieces finds no segment in it.
            if (!current.isEmpty()) out.append(current);
            current = QPolygonF({QPointF(e)});
        } else if (e.isLineTo()) {
            current.append(QPointF(e));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // A curve takes three elements: this one is the first control point, the next two are
            // the second control point and the end. All three are consumed here, hence the extra
            // step of two.
            const QPointF start = current.isEmpty() ? QPointF(e) : current.last();
            if (current.isEmpty()) current.append(start);
            flatten_curve(current, start, QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2)), 0);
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
    // Also catches an empty pattern, so pattern[0] below exists, and ensures that the loop over a
    // segment gets on: some entry is longer than zero.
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
            // Walks the segment dash by dash. Pattern 3, 2 on a line of 10 gives dashes at 0..3
            // and 5..8. `left` and `piece` outlive the segment, so a dash goes on around a corner.
            // An entry of length zero uses up no length and just moves to the next entry.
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
                    // Kept apart from `index` so that an odd list alternates: with the single
                    // entry 3, index stays 0 while dash and gap take turns.
                    on = !on;
                    index = (index + 1) % pattern.size();
                    left = pattern[index];
                }
            }
        }
        // The subpath ended inside a dash; keep the part drawn so far.
        if (on && open) out.append(piece);
    }
    return out;
}

bool takes_fine_dashes(const ThinDashedStroke& stroke) {
    if (stroke.dashes.isEmpty() || stroke.width <= 0 || stroke.width >= kThinWidth) return false;
    double total = 0;
    for (double d : stroke.dashes) total += std::max(d, 0.0);
    if (total <= 0) return false;
    bool slanted = false;
    double length = 0;
    for (const QPolygonF& subpath : flattened_subpaths(stroke.path)) {
        for (qsizetype i = 0; i + 1 < subpath.size(); ++i) {
            const QPointF d = subpath[i + 1] - subpath[i];
            // Judged on the flattened lines, so a curve normally counts as slanted. The tolerance
            // keeps rounding noise on a level or upright line from counting.
            slanted = slanted || (std::abs(d.x()) > 1e-6 && std::abs(d.y()) > 1e-6);
            length += std::hypot(d.x(), d.y());
        }
    }
    // length / total is how often the whole pattern repeats: 1000 pixels at 3, 2 make 200 rounds.
    return slanted && length / total < kMostDashes;
}

QImage thin_dash_coverage(const ThinDashedStroke& stroke, const QRect& area) {
    return coverage_of(outline(stroke), area);
}

void paint_thin_dashed(QPainter& painter, const ThinDashedStroke& stroke, const QColor& ink) {
    const std::vector<QPolygonF> polygons = outline(stroke);
    if (polygons.empty()) return;
    QRectF bounds;
    for (const QPolygonF& polygon : polygons) bounds |= polygon.boundingRect();
    // A pixel of margin, because an edge exactly on a pixel border marks the sample after it: an
    // edge at x = 10 touches pixel 10, which the aligned bounds leave out.
    QRect area = bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    // Keeps a path that runs far off the device from asking for a huge image.
    if (const QPaintDevice* device = painter.device()) area &= QRect(0, 0, device->width(), device->height());
    if (area.isEmpty()) return;
    const QImage shares = coverage_of(polygons, area);
    if (shares.isNull()) return;
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    const QRgb colour = ink.rgba();
    for (int y = 0; y < area.height(); ++y) {
        const uchar* in = shares.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The ink's own alpha is scaled by the share, then premultiplied as the image format
        // demands: alpha 128 at share 90 gives 45.
        for (int x = 0; x < area.width(); ++x)
            out[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour) * in[x] / 255));
    }
    painter.save();
    // The image is already in device pixels; the painter's transform would move or scale it a
    // second time.
    painter.resetTransform();
    painter.drawImage(area.topLeft(), image);
    painter.restore();
}

}  // namespace pelmar::detail
