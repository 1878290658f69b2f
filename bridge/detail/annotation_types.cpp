/*
 * Answers questions about annotation type names from one constant table, kRows. Lookups by name go
 * through a hash built from that table, lookups by subtype walk it from the top, and the public
 * functions then test the row's use bits to choose between its subtype and their own fallback.
 * Where rows share a subtype, their order decides which name it reads back as. Kinds and default
 * colours do not come from the table: each has its own list, to be kept in step by hand when a
 * type is added.
 */
#include "bridge/detail/annotation_types.h"

#include <QHash>

#include "bridge/pdfium/engine_api.h"

namespace pelmar::detail {

namespace {

// What an operation may do with a row's annotations.
enum Use : unsigned {
    kWritten = 1,  // annotate writes this subtype for the name
    kListed = 2,   // the reader lists annotations of this subtype
    kDeleted = 4,  // deleting by this type name removes them
};

// Several rows may share a subtype, but a name should stand once, since the hash keeps the last
// row of a repeated name. A `use` of 0, as for Link, Popup and Widget, keeps the name known while
// refusing writing, listing and deleting.
struct Row {
    const char* name;
    int subtype;
    unsigned use;
};

// Reader names first (name_for_subtype takes the first row of a subtype), then the writing aliases.
constexpr Row kRows[] = {
    {"Text", FPDF_ANNOT_TEXT, kWritten | kListed | kDeleted},
    {"Link", FPDF_ANNOT_LINK, 0},
    {"FreeText", FPDF_ANNOT_FREETEXT, kWritten | kListed | kDeleted},
    {"Line", FPDF_ANNOT_LINE, kWritten | kListed | kDeleted},
    {"Square", FPDF_ANNOT_SQUARE, kWritten | kListed | kDeleted},
    {"Circle", FPDF_ANNOT_CIRCLE, kWritten | kListed | kDeleted},
    {"Polygon", FPDF_ANNOT_POLYGON, kWritten | kListed | kDeleted},
    {"PolyLine", FPDF_ANNOT_POLYLINE, kListed | kDeleted},
    {"Highlight", FPDF_ANNOT_HIGHLIGHT, kWritten | kListed | kDeleted},
    {"Underline", FPDF_ANNOT_UNDERLINE, kWritten | kListed | kDeleted},
    {"Squiggly", FPDF_ANNOT_SQUIGGLY, kWritten | kListed | kDeleted},
    {"StrikeOut", FPDF_ANNOT_STRIKEOUT, kWritten | kListed | kDeleted},
    {"Stamp", FPDF_ANNOT_STAMP, kWritten | kListed | kDeleted},
    {"Caret", FPDF_ANNOT_CARET, kListed | kDeleted},
    {"Ink", FPDF_ANNOT_INK, kWritten | kListed | kDeleted},
    {"Popup", FPDF_ANNOT_POPUP, 0},
    {"FileAttachment", FPDF_ANNOT_FILEATTACHMENT, kDeleted},
    {"Sound", FPDF_ANNOT_SOUND, kDeleted},
    {"Movie", FPDF_ANNOT_MOVIE, kDeleted},
    {"Widget", FPDF_ANNOT_WIDGET, 0},
    {"Screen", FPDF_ANNOT_SCREEN, kDeleted},
    {"PrinterMark", FPDF_ANNOT_PRINTERMARK, kDeleted},
    {"TrapNet", FPDF_ANNOT_TRAPNET, kDeleted},
    {"Watermark", FPDF_ANNOT_WATERMARK, kDeleted},
    {"3D", FPDF_ANNOT_THREED, kDeleted},
    {"RichMedia", FPDF_ANNOT_RICHMEDIA, kListed | kDeleted},
    {"Redact", FPDF_ANNOT_REDACT, kListed | kDeleted},
    {"Sticky", FPDF_ANNOT_TEXT, kWritten | kDeleted},
    {"rect", FPDF_ANNOT_SQUARE, kWritten | kDeleted},
    {"circle", FPDF_ANNOT_CIRCLE, kWritten | kDeleted},
    {"ellipse", FPDF_ANNOT_CIRCLE, kWritten | kDeleted},
    {"line", FPDF_ANNOT_LINE, kWritten | kDeleted},
    {"arrow", FPDF_ANNOT_LINE, kWritten | kDeleted},
};

const Row* row_for_name(const QString& type) {
    // Built on the first call, which the language guards against concurrent callers. The stored
    // pointers stay valid because kRows has static storage. Case counts: "Circle" and "circle" are
    // two rows with different bits.
    static const QHash<QString, const Row*> rows = [] {
        QHash<QString, const Row*> out;
        for (const Row& row : kRows) out.insert(QString::fromLatin1(row.name), &row);
        return out;
    }();
    return rows.value(type, nullptr);
}

// The first match wins, so FPDF_ANNOT_TEXT gives "Text" and not "Sticky", and FPDF_ANNOT_LINE
// gives "Line" and not "arrow".
const Row* row_for_subtype(int subtype) {
    for (const Row& row : kRows)
        if (row.subtype == subtype) return &row;
    return nullptr;
}

}  // namespace

// The use bits are not tested here, so "Link" gives its subtype although the writing and deleting
// lookups refuse it.
int subtype_for_name(const QString& type) {
    const Row* row = row_for_name(type);
    return row ? row->subtype : 0;
}

int subtype_for_writing(const QString& type) {
    const Row* row = row_for_name(type);
    // "PolyLine" has a row without kWritten and so becomes Highlight, as an unknown name does;
    // "arrow" has the bit and gives FPDF_ANNOT_LINE.
    return row && (row->use & kWritten) ? row->subtype : FPDF_ANNOT_HIGHLIGHT;
}

int subtype_for_deleting(const QString& type) {
    const Row* row = row_for_name(type);
    // An alias gives the same subtype as the reader's name: after this call "Sticky" and "Text"
    // can no longer be told apart.
    return row && (row->use & kDeleted) ? row->subtype : 0;
}

QString name_for_subtype(int subtype) {
    const Row* row = row_for_subtype(subtype);
    return row ? QString::fromLatin1(row->name) : QStringLiteral("Unknown");
}

bool is_left_out(const QString& name) {
    // "Unknown" (codes without a row) is listed, as before.
    const Row* row = row_for_name(name);
    // Expects a name as name_for_subtype gives it. The aliases have no kListed bit, so "Sticky"
    // counts as left out while "Text" does not.
    return row && !(row->use & kListed);
}

bool is_text_markup(int subtype) {
    return subtype == FPDF_ANNOT_HIGHLIGHT || subtype == FPDF_ANNOT_UNDERLINE ||
           subtype == FPDF_ANNOT_SQUIGGLY || subtype == FPDF_ANNOT_STRIKEOUT;
}

QColor default_colour(int subtype) {
    switch (subtype) {
        case FPDF_ANNOT_TEXT:
        case FPDF_ANNOT_FREETEXT:
        case FPDF_ANNOT_HIGHLIGHT:
            return QColor(255, 215, 0);
        case FPDF_ANNOT_LINE:
        case FPDF_ANNOT_SQUARE:
        case FPDF_ANNOT_CIRCLE:
        case FPDF_ANNOT_POLYGON:
        case FPDF_ANNOT_POLYLINE:
            return QColor(231, 76, 60);
        case FPDF_ANNOT_UNDERLINE:
        case FPDF_ANNOT_SQUIGGLY:
        case FPDF_ANNOT_STRIKEOUT:
            return QColor(255, 0, 0);
        // Ink, Stamp and Caret end up here too, as does a subtype without a row.
        default:
            return QColor(0, 0, 0);
    }
}

AnnotationKind kind_for_name(const QString& type) {
    // Keys must be lower case, because the lookup lowers the name first. The names differ from
    // those of kRows: "pen", "cloud" and "textbox" have a kind but no row, while "Stamp" has a row
    // and gives Other.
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
