#include "bridge/detail/annotation_types.h"

#include <QHash>

#include "bridge/pdfium/engine_api.h"

namespace pelmar::detail {

namespace {

// Engine subtype codes 1..28 by name; 27 (XFA widget) has no name of its own.
const char* const kNames[] = {nullptr,       "Text",       "Link",        "FreeText",       "Line",   "Square",
                              "Circle",      "Polygon",    "PolyLine",    "Highlight",      "Underline",
                              "Squiggly",    "StrikeOut",  "Stamp",       "Caret",          "Ink",    "Popup",
                              "FileAttachment", "Sound",   "Movie",       "Widget",         "Screen", "PrinterMark",
                              "TrapNet",     "Watermark",  "3D",          "RichMedia",      nullptr,  "Redact"};
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));

const QHash<QString, int>& table() {
    static const QHash<QString, int> names = [] {
        QHash<QString, int> out;
        for (int code = 1; code < kNameCount; ++code)
            if (kNames[code]) out.insert(QString::fromLatin1(kNames[code]), code);
        out.insert(QStringLiteral("Sticky"), FPDF_ANNOT_TEXT);
        out.insert(QStringLiteral("rect"), FPDF_ANNOT_SQUARE);
        out.insert(QStringLiteral("circle"), FPDF_ANNOT_CIRCLE);
        out.insert(QStringLiteral("ellipse"), FPDF_ANNOT_CIRCLE);
        out.insert(QStringLiteral("line"), FPDF_ANNOT_LINE);
        out.insert(QStringLiteral("arrow"), FPDF_ANNOT_LINE);
        return out;
    }();
    return names;
}

}  // namespace

int subtype_for_name(const QString& type) { return table().value(type, 0); }

int subtype_for_writing(const QString& type) {
    const int subtype = subtype_for_name(type);
    return subtype ? subtype : FPDF_ANNOT_HIGHLIGHT;
}

QString name_for_subtype(int subtype) {
    if (subtype > 0 && subtype < kNameCount && kNames[subtype]) return QString::fromLatin1(kNames[subtype]);
    return QStringLiteral("Unknown");
}

bool is_left_out(const QString& name) {
    static const QStringList left_out = {"Popup", "Link",      "Widget", "Screen", "PrinterMark",   "TrapNet",
                                         "Watermark", "3D", "Sound",  "Movie",  "FileAttachment"};
    return left_out.contains(name);
}

bool is_text_markup(int subtype) {
    return subtype == FPDF_ANNOT_HIGHLIGHT || subtype == FPDF_ANNOT_UNDERLINE || subtype == FPDF_ANNOT_SQUIGGLY ||
           subtype == FPDF_ANNOT_STRIKEOUT;
}

QColor default_colour(int subtype) {
    switch (subtype) {
    case FPDF_ANNOT_TEXT:
    case FPDF_ANNOT_FREETEXT:
    case FPDF_ANNOT_HIGHLIGHT: return QColor(255, 215, 0);
    case FPDF_ANNOT_LINE:
    case FPDF_ANNOT_SQUARE:
    case FPDF_ANNOT_CIRCLE:
    case FPDF_ANNOT_POLYGON:
    case FPDF_ANNOT_POLYLINE: return QColor(231, 76, 60);
    case FPDF_ANNOT_UNDERLINE:
    case FPDF_ANNOT_SQUIGGLY:
    case FPDF_ANNOT_STRIKEOUT: return QColor(255, 0, 0);
    default: return QColor(0, 0, 0);
    }
}

AnnotationKind kind_for_name(const QString& type) {
    static const QHash<QString, AnnotationKind> kinds = {
        {QStringLiteral("highlight"), AnnotationKind::Highlight},
        {QStringLiteral("underline"), AnnotationKind::Underline},
        {QStringLiteral("squiggly"), AnnotationKind::Squiggly},
        {QStringLiteral("strikeout"), AnnotationKind::StrikeOut},
        {QStringLiteral("text"), AnnotationKind::Text},
        {QStringLiteral("sticky"), AnnotationKind::Sticky},
        {QStringLiteral("freetext"), AnnotationKind::FreeText},
        {QStringLiteral("textbox"), AnnotationKind::TextBox},
        {QStringLiteral("cloud"), AnnotationKind::Cloud},
        {QStringLiteral("square"), AnnotationKind::Square},
        {QStringLiteral("rect"), AnnotationKind::Rect},
        {QStringLiteral("circle"), AnnotationKind::Circle},
        {QStringLiteral("ellipse"), AnnotationKind::Ellipse},
        {QStringLiteral("line"), AnnotationKind::Line},
        {QStringLiteral("arrow"), AnnotationKind::Arrow},
        {QStringLiteral("polygon"), AnnotationKind::Polygon},
        {QStringLiteral("polyline"), AnnotationKind::PolyLine},
        {QStringLiteral("ink"), AnnotationKind::Ink},
        {QStringLiteral("pen"), AnnotationKind::Pen},
    };
    return kinds.value(type.toLower(), AnnotationKind::Other);
}

}  // namespace pelmar::detail
