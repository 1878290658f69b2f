#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "bridge/detail/annotation_types.h"

class QPainter;

namespace pelmar::ui::viewer {

class AnnotationLayer;
class CoordinateMap;

// Paints the annotation views of one page onto a painter, converting PDF geometry to widget pixels through
// the viewer's coordinate map. Pen widths, offsets and handle sizes are widget pixels and do not follow the
// zoom, except a shape's border, which is as wide as the document says at the page's zoom. Stateless apart from the selection colour; GUI thread only.
class AnnotationRenderer {
public:
    // All views of the page in four passes: text markups, then notes/text boxes/clouds, then shapes, then
    // freehand paths. A baked view (one the page image shows) gets only its selection frame when selected. A
    // view whose page the location model does not know paints nothing.
    void paint_page(QPainter& painter, const AnnotationLayer& layer, int page,
                    const CoordinateMap& map) const;
    // One rectangle-based annotation by its kind (widget pixels). Nothing for a non-positive width or height.
    // An invalid colour paints black; the alpha is clamped to 0..255 and 0 paints opaque. A valid `interior`
    // fills a rectangle, square, circle or ellipse under its border, at the same alpha. `border` is the pen
    // width of a rectangle, square, circle or ellipse in pixels; one wider than 2 lies inside `rect`.
    void paint_rect_annotation(QPainter& painter, const QRectF& rect, const QColor& color, int alpha,
                               detail::AnnotationKind kind, const QString& text,
                               const QColor& interior = QColor(), double border = 2) const;
    // One freehand stroke (widget pixels); nothing for fewer than 2 points.
    void paint_path_annotation(QPainter& painter, const QList<QPointF>& points, const QColor& color,
                               int alpha, double width) const;
    // The dashed selection frame, 2 pixels outside the rectangle, with four corner handles.
    void paint_selection_border(QPainter& painter, const QRectF& rect) const;

private:
    QColor selection_color_{30, 136, 229, 200};
};

}  // namespace pelmar::ui::viewer
