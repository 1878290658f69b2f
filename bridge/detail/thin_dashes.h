#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QPolygonF>
#include <QRect>

class QPainter;

// Thin dashed strokes drawn the way poppler's rasteriser draws them, for the annotations our own painter draws
// without an appearance. Qt draws a pen of a pixel or less with its cosmetic stroker, which measures dashes
// along the major axis, so on a slope or a curve its dashes run long and fall beside poppler's; its edges
// are also shaded by plain coverage. Here the path is flattened (curves halved until within a pixel), dashed
// afresh from each subpath's start, each dash outlined with flat ends and mitred corners, and the outline
// filled on a grid of four by four samples per pixel where any sample an edge touches counts, the count
// shaded through a power of 1.5. Poppler snaps a stroke to whole pixels only when every part of it runs
// along an axis; such strokes keep Qt's drawing (`takes_fine_dashes` says which).
// Plain functions on values; any thread.
namespace pelmar::detail {

// A thin dashed stroke in device pixels: the path (curves allowed, several subpaths), the pen width and the
// dash and gap lengths.
struct ThinDashedStroke {
    QPainterPath path;
    double width = 1.0;
    QList<double> dashes;
};

// Whether `stroke` is drawn here rather than by Qt: dashed, under two pixels wide, and with a part that
// does not run along an axis.
bool takes_fine_dashes(const ThinDashedStroke& stroke);

// The subpaths of `path` as lines: each curve halved until both its control points lie within a pixel of
// its chord's middle (ten halvings at most); a closed subpath ends on its first point.
QList<QPolygonF> flattened_subpaths(const QPainterPath& path);

// The dashes of `subpaths` by `pattern` (dash, gap, dash, ...; an odd list goes on alternating), the pattern
// starting afresh at each subpath's first point; a dash may turn corners. Empty for a pattern of no length.
QList<QPolygonF> dash_pieces(const QList<QPolygonF>& subpaths, const QList<double>& pattern);

// The coverage of `stroke` over `area` (device pixels): per pixel the share of its sixteen samples inside
// the outline, shaded as described above, 0..255 in an 8-bit alpha image of `area`'s size.
QImage thin_dash_coverage(const ThinDashedStroke& stroke, const QRect& area);

// Paints `stroke` in `ink` onto `painter`'s device (the painter's transform is not used: the stroke is in
// device pixels), within the device's bounds.
void paint_thin_dashed(QPainter& painter, const ThinDashedStroke& stroke, const QColor& ink);

}  // namespace pelmar::detail
