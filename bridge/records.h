#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <utility>

// Value records that cross IPdfBridge. All geometry is in PDF points with y pointing up; a QRectF's (x, y) is
// its lower-left corner. Every record is a plain value type: copying one copies its lists.
namespace pelmar {

// Opaque handle of one page's loaded text. Made by IPdfBridge::load_text_page, valid only for that bridge,
// and given back to the same bridge's close_text_page exactly once, before that bridge's document is closed.
using TextPageHandle = void*;

// What a bridge can do. Callers ask before they act rather than interpreting a failure. The first eight names
// are also the capability names BridgeManager::select accepts; the last three have no name of their own
// there.
struct BridgeCapabilities {
    bool render = false;
    bool text = false;
    bool search = false;
    bool edit = false;
    bool annotate = false;
    bool compare = false;
    bool merge = false;
    bool split = false;
    bool extra_1 = false;
    bool extra_2 = false;
    bool extra_3 = false;
};

// Values of Link::kind.
enum LinkKind : int {
    LinkNone = 0,    // no action, an unmapped action kind, or an empty URI
    LinkUri = 1,     // a web address or any other URI not covered below
    LinkGoTo = 2,    // a destination inside this document (dest_page, dest_point)
    LinkFile = 3,    // a "file://" URI or a go-to into another file (uri holds the path)
    LinkMail = 4,    // a "mailto:" URI
    LinkLaunch = 5,  // launches a file (uri holds the path)
};

// How two documents are compared; the PDFium bridge compares nothing.
enum class CompareMode { Text, Visual };

// Outcome of IPdfBridge::compare; a bridge that cannot compare returns it default-constructed.
struct CompareResult {
    bool identical = false;
    int differing_pages = 0;
    QList<int> pages;
};

// One word laid on a page as invisible text: what it says and where it stands, in device pixels of the page
// drawn at some scale (the scale travels with the call), y down.
struct PlacedWord {
    QString text;
    QRectF box;
};

// One hit of IPdfBridge::search (page from 0, rectangle in page space).
struct SearchHit {
    int page = -1;
    QRectF rect;
};

// The text style of a text box: written as its default appearance (/DA) with the standard PDF font nearest
// to `family`, so every viewer draws its text alike.
struct TextStyle {
    QString family = QStringLiteral("Helvetica");
    double size = 12.0;
    bool bold = false;
    bool italic = false;
    QColor color{0, 0, 0};
};

// One annotation as it crosses the interface. Records read by the PDFium bridge carry the id the bridge names
// the annotation by for the document's life (detail::AnnotationIds: it stays the same whatever else is added
// to or taken from its page and wherever the page goes) and rectangles / ink points relative to the MediaBox's
// lower-left corner. `modified` and `quads` belong to the document cache: the bridge neither writes nor reads
// them.
struct Annotation {
    int id = 0;
    int page = 0;
    QRectF rect;
    QColor color{255, 255, 0};
    int alpha = 128;  // 0 transparent .. 255 opaque
    // The fill of a Square, Circle or Polygon (PDF key "IC", or the fill its appearance paints); invalid when
    // the shape is not filled. Other types ignore it.
    QColor interior;
    QString type = QStringLiteral("Highlight");
    QString contents;  // PDF key "Contents"
    QString author;    // PDF key "T"; written as "Pelmar" when empty
    QString subject;   // PDF key "Subj"
    qint64 modified = 0;
    QList<QPointF> quads;
    QList<QPointF> points;  // ink path, all strokes in drawing order
    double width = 1.0;
    bool flag = true;
    // Point counts of the separate ink strokes in `points`, in order. Empty: `points` is one stroke. Ignored
    // unless the counts add up to points.size().
    QList<int> stroke_lengths;
    // A FreeText's text style; the default style when unset.
    std::optional<TextStyle> text_style;
    // Text entries the editor never changes but must not lose when it writes the annotation anew (an undone
    // deletion): the annotation's name "NM" and its dates "M" and "CreationDate", by PDF key, as the file
    // holds them. Written back as they are; empty when the file has none.
    QMap<QString, QString> kept;
    // Not 0: the document keeps this annotation's own object aside (it was deleted), and writing the record
    // back returns that very object, every key and its place among the page's annotations, instead of
    // making a new one from the fields above.
    qint64 set_aside = 0;
    // Not -1 on the records of a duplicate: the id of the annotation of the same page it copies, and how far
    // the copy lies from it (MediaBox-relative points). A file's annotation is then saved as a copy of its
    // own dictionary, every key kept, rather than as the fields above describe it.
    int copy_of = -1;
    QPointF copy_shift;
};

// The keys of Annotation::kept.
inline const QStringList& kept_annotation_keys() {
    static const QStringList keys{QStringLiteral("NM"), QStringLiteral("M"), QStringLiteral("CreationDate")};
    return keys;
}

// `points` cut into its separate strokes by `lengths` (point counts in order). When the lengths do not split
// the points exactly (empty, a count below 1, a sum that differs), all points are one stroke.
inline QList<QList<QPointF>> split_strokes(const QList<QPointF>& points, const QList<int>& lengths) {
    qsizetype total = 0;
    for (int n : lengths) {
        if (n < 1) return {points};
        total += n;
    }
    if (lengths.isEmpty() || total != points.size()) return {points};
    QList<QList<QPointF>> strokes;
    qsizetype at = 0;
    for (int n : lengths) {
        strokes.append(points.mid(at, n));
        at += n;
    }
    return strokes;
}

// The parts of an annotation an update changes; unset parts (and every key the record does not model) stay as
// they are in the document. Geometry is relative to the MediaBox origin, as in Annotation.
struct AnnotationChange {
    std::optional<QRectF> rect;
    std::optional<QColor> color;  // the annotation colour (and the interior colour of a text markup)
    std::optional<int> alpha;
    std::optional<QString> contents;
    std::optional<QList<QPointF>> points;  // ink path; `stroke_lengths` splits it as in Annotation
    QList<int> stroke_lengths;
    std::optional<TextStyle> text_style;  // a FreeText's default appearance
    // Annotation keys written as text strings (for instance "State" and "StateModel" of a review state).
    QList<std::pair<QByteArray, QString>> strings;
    // The change gives back what a step of the history changed (an undo): the annotation is a step nearer to
    // how the file had it, and once no step of the user's is left on it, a save keeps the file's own.
    bool undoing = false;
};

// One outline entry. get_bookmarks returns the outline as a flat pre-order list; `parent` is the index of the
// parent entry in that list (-1 for top level), and `children` always stays empty.
struct Bookmark {
    QString title;
    int page = 0;  // 0 without a destination, -1 when the engine cannot resolve its page
    double x = 0.0;
    double y = 0.0;
    int parent = -1;
    bool flag = true;
    QColor color{0, 0, 0};
    int extra = 0;
    QList<Bookmark> children;
};

// One link annotation of a page; `kind` is a LinkKind value, `rect` is in page space.
struct Link {
    int page = 0;
    QRectF rect;
    int kind = LinkNone;
    QString uri;
    int dest_page = -1;
    QPointF dest_point;
    QString extra_text;
    QColor color{0, 0, 255};
    int extra = 0;
    bool flag = true;
};

// Kinds of form field, numbered as the engine numbers them.
enum class FormFieldKind : int {
    Unknown = 0,
    PushButton = 1,
    CheckBox = 2,
    RadioButton = 3,
    ComboBox = 4,
    ListBox = 5,
    Text = 6,
    Signature = 7,
};

// One form field of the document, read through its first widget. `value` is the field's value as the engine
// reports it ("Off" or the on-state's name for a check box); `options` are a choice field's labels or a radio
// group's export values; `rect` is the first widget's rectangle in page space.
struct FormFieldRecord {
    QString name;
    FormFieldKind kind = FormFieldKind::Unknown;
    QString value;
    bool checked = false;
    bool read_only = false;
    QStringList options;
    int page = 0;
    QRectF rect;
};

// One image placed on a page: its index among the page's images (page objects of kind image, in content
// order), its own pixel size and where it is drawn in page space.
struct PageImageRecord {
    int index = 0;
    QSize pixels;
    QRectF rect;
};

}  // namespace pelmar

// An annotation as the document held it travels in command results and payloads (an undone deletion writes
// it back whole).
Q_DECLARE_METATYPE(pelmar::Annotation)
