#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>

class QPainter;

// Dashed strokes drawn the way poppler's rasteriser draws them, for the annotations our own painter draws
// without an appearance. Qt's pen differs from it in three ways that show on a page: a pen of a pixel or
// less goes through Qt's cosmetic stroker, which measures dashes along the major axis, so on a slope or a
// curve its dashes run long; a closed path's last dash is joined to its first; and edges are shaded by plain
// coverage where poppler snaps strokes that run along the axes to whole pixels. Here the path is flattened
// (curves halved until within a pixel), dashed afresh from each subpath's start, each dash outlined segment
// by segment with flat ends and mitred corners; when every segment runs along an axis, the outline's edges
// are snapped to whole pixels (a stroke at least a pixel wide); the outline is then filled on a grid of four
// by four samples per pixel where any sample an edge touches counts, the count shaded through a power of
// 1.5, and cut to the box of the appearance it belongs to as poppler cuts it. Plain functions on values; any
// thread.
namespace pelmar::detail {

// A dashed stroke in device pixels: the path (curves allowed, several subpaths), the pen width and the dash
// and gap lengths; and the box it is drawn in (null: none), as other viewers draw an annotation's appearance
// inside its box: only the rows of whole pixels the box reaches into, and along a row only the samples up to
// the one its right edge lies on. A frame set inside its box by half its width and snapped outwards to the
// next whole pixel (a thin frame at a small zoom) loses its right side to all but one column of samples and
// its lower side altogether, as poppler draws it.
struct DashedStroke {
    QPainterPath path;
    double width = 1.0;
    QList<double> dashes;
    QRectF box;
};

// Whether `stroke` is drawn here: dashed with a pattern of some length, of some width, and with not more
// dashes than a picture needs (a pattern far shorter than the path is left to Qt's pen).
bool drawn_as_sampled(const DashedStroke& stroke);

// The subpaths of `path` as lines: each curve halved until both its control points lie within a pixel of
// its chord's middle (ten halvings at most); a closed subpath ends on its first point.
QList<QPolygonF> flattened_subpaths(const QPainterPath& path);

// The dashes of `subpaths` by `pattern` (dash, gap, dash, ...; an odd list goes on alternating), the pattern
// starting afresh at each subpath's first point; a dash may turn corners. Empty for a pattern of no length.
QList<QPolygonF> dash_pieces(const QList<QPolygonF>& subpaths, const QList<double>& pattern);

// The coverage of `stroke` over `area` (device pixels): per pixel the shade of its sixteen samples inside
// the outline, 0..255 in an 8-bit alpha image of `area`'s size.
QImage dashed_stroke_coverage(const DashedStroke& stroke, const QRect& area);

// Paints `stroke` in `ink` onto `painter`'s device (the painter's transform is not used: the stroke is in
// device pixels), within the device's bounds and the painter's clip.
void paint_dashed_stroke(QPainter& painter, const DashedStroke& stroke, const QColor& ink);

}  // namespace pelmar::detail
