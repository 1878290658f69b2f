#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "bridge/detail/annotation_types.h"

namespace pelmar::ui::viewer {

// The author (/T) of what the editor's tools write: their handlers leave it empty, and the bridge writes
// this.
inline QString written_author() {
    return QStringLiteral("Pelmar");
}

// The viewer's record of one annotation, a plain value. Geometry is in PDF points of its page (y up); pen
// widths are widget pixels, apart from `stroke_width`. The layer parses `type` into `kind` as the view enters
// it; code that tells types apart compares kinds.
struct AnnotationView {
    int id = -1;
    int page = -1;
    // The document's ids of what the view shows (the bridge's, which stay the same for the document's life):
    // one, or for a text markup with `rects` one per rectangle, in their order. Every edit names its
    // annotations in the document by them. Empty until the document holds it.
    QList<int> document_ids;
    QString type;
    detail::AnnotationKind kind = detail::AnnotationKind::Other;  // set from `type` by AnnotationLayer
    QRectF rect;
    QList<QRectF> rects;  // one rectangle per text line of a text markup
    QColor color;
    QColor interior;  // a shape's fill; invalid: not filled
    int opacity = 255;
    QString contents;
    QString author;
    QString subject;
    QMap<QString, QString> kept;  // entries kept as the document holds them (Annotation::kept)
    int parent_shape_id = -1;
    bool baked = false;  // the page image shows it as it is; the renderer draws only its selection
    double stroke_width = 1.0;  // the line or border width the document holds, in points
    QList<QPointF> points;  // freehand path
    // Point counts of the separate strokes in `points` (as Annotation::stroke_lengths); empty: one stroke.
    QList<int> stroke_lengths;
    bool selected = false;
    bool hovered = false;
    QString font_family = QStringLiteral("Helvetica");
    int font_size = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

}  // namespace pelmar::ui::viewer
