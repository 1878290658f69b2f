#pragma once

#include "brain/tagging/block_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>

// The block record's JSON form: one object per record, keys named after the fields. Stateless and safe to
// call from any thread. The writer writes form 2: "v" (2), "id", "page" and "bbox" always, any other member
// only when it differs from what the reader takes for a missing one (zeros, false, empty texts and lists,
// invalid colours, the record's initial values; a sub-record of defaults is left out whole),
// "text_normalized" only when it differs from "text", positions and lengths on the page to 1/100 pt
// (json_fields.h: rounded_points; ratios, scores and font sizes keep every digit), character boxes as one
// flat array of four numbers per box, non-finite doubles as null. The reader takes form 2 and the first form
// (every member, full doubles, boxes as [x, y, w, h] arrays, "text_normalized" always there) and never fails:
// it accepts any object, and every key that is missing or of another JSON type reads as the field's default
// (a form version other than 1 or 2 only draws a warning on "pelmar.ui"), so damaged input yields a record,
// never an error.
namespace pelmar::brain::tagging {

class JsonTextWriter;

class BlockRecordSerializer {
public:
    static QJsonObject to_json(const BlockRecord& record);
    // The same object as JSON text, straight into `writer`: what a writer of many records uses.
    static void write(JsonTextWriter& writer, const BlockRecord& record);
    static BlockRecord from_json(const QJsonObject& object);
    static QJsonArray to_json_array(const QList<BlockRecord>& records);
    // One record per element; an element that is not an object gives a default record.
    static QList<BlockRecord> from_json_array(const QJsonArray& array);
    // True exactly when "id", "page" and "bbox" are all present, whatever their values.
    static bool is_valid_json(const QJsonObject& object);

    static QJsonObject signals_to_json(const BlockSignals& value);
    static BlockSignals signals_from_json(const QJsonObject& object);
    static QJsonObject validation_to_json(const Validation& value);
    static Validation validation_from_json(const QJsonObject& object);
    static QJsonObject paragraph_boundary_to_json(const ParagraphBoundary& value);
    static ParagraphBoundary paragraph_boundary_from_json(const QJsonObject& object);
    static QJsonObject indent_class_to_json(const IndentClassification& value);
    static IndentClassification indent_class_from_json(const QJsonObject& object);
    static QJsonObject line_stats_to_json(const LineStats& value);
    static LineStats line_stats_from_json(const QJsonObject& object);
    static QJsonObject line_metrics_to_json(const LineMetrics& value);
    static LineMetrics line_metrics_from_json(const QJsonObject& object);
    static QJsonObject audit_to_json(const AuditEntry& value);
    static AuditEntry audit_from_json(const QJsonObject& object);

    // [x, y, width, height] for a rectangle with positive width and height, [] for any other.
    static QJsonArray rect_to_array(const QRectF& rect);
    // Exactly four elements give the rectangle (non-numbers as 0); any other length the null rectangle.
    static QRectF rect_from_array(const QJsonArray& array);
    static QJsonArray point_to_array(const QPointF& point);
    static QPointF point_from_array(const QJsonArray& array);
    // "#rrggbb" for an opaque colour, "r,g,b,a" otherwise; the null text for an invalid colour.
    static QString color_to_string(const QColor& color);
    // "#" forms go to Qt's parser; "r,g,b,a" needs four parts in 0..255; anything else is invalid.
    static QColor color_from_string(const QString& text);
};

}  // namespace pelmar::brain::tagging
