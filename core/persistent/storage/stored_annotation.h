#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>

// One annotation as the document cache keeps it per page; the page viewer fills it from a bridge annotation
// and reads it back. A plain value record.
namespace pelmar::core::persistent::storage {

struct StoredAnnotation {
    int id = 0;
    int page = 0;  // 0-based
    QString type;  // the bridge's type name, e.g. "Highlight"
    QRectF rect;   // PDF points: x, y, width, height
    QColor color = QColor(255, 255, 0);
    QColor interior;    // a shape's fill; invalid: not filled
    int opacity = 255;  // 0-255
    QString text;
    QString author;
    QString subject;
    qint64 modified = 0;        // kept and returned unchanged
    double stroke_width = 1.0;  // points
    int parent_shape_id = -1;   // -1: attached to no shape
    QList<QPointF> path;        // strokes and shapes
    QList<int> stroke_lengths;  // point counts of the separate strokes in `path`; empty: one stroke
    QList<QPointF> quads;       // quadrilateral points
    QMap<QString, QString> kept;  // the name and dates the file holds, by PDF key ("NM", "M", "CreationDate")
};

}  // namespace pelmar::core::persistent::storage
