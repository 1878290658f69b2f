// Annotations of PdfiumBridge. Rectangles and ink points cross the interface relative to the lower-left
// corner of the page's MediaBox, in both directions, so a record read back and written again lands where it
// was.
#include <QMutexLocker>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "bridge/detail/annotation_appearance.h"
#include "bridge/detail/annotation_colour.h"
#include "bridge/detail/annotation_types.h"
#include "bridge/detail/copied_annotation.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/own_appearance.h"
#include "bridge/detail/set_aside.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

// A MediaBox-relative rectangle in page space, normalised (x/width and y/height in either order).
FS_RECTF to_page_space(const QRectF& rect, const FS_RECTF& media) {
    const double x0 = std::min(rect.x(), rect.x() + rect.width()),
                 x1 = std::max(rect.x(), rect.x() + rect.width());
    const double y0 = std::min(rect.y(), rect.y() + rect.height()),
                 y1 = std::max(rect.y(), rect.y() + rect.height());
    FS_RECTF out;
    out.left = float(x0 + media.left);
    out.right = float(x1 + media.left);
    out.bottom = float(y0 + media.bottom);
    out.top = float(y1 + media.bottom);
    return out;
}

bool set_string(FPDF_ANNOTATION annot, const char* key, const QString& value) {
    const QVector<FPDF_WCHAR> wide = detail::to_widestring(value);
    return FPDFAnnot_SetStringValue(annot, key, wide.constData());
}

QString read_annot_string(FPDF_ANNOTATION annot, const char* key) {
    return detail::read_utf16([annot, key](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetStringValue(annot, key, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

// The strokes to write: `stroke_lengths` when it splits `points` exactly, else all points as one stroke.
QList<QList<QPointF>> strokes_of(const Annotation& a) {
    return split_strokes(a.points, a.stroke_lengths);
}

// Writes one ink stroke per entry that has at least two points.
void add_ink(FPDF_ANNOTATION annot, const Annotation& a, const FS_RECTF& media) {
    for (const QList<QPointF>& stroke : strokes_of(a)) {
        if (stroke.size() < 2) continue;
        QVector<FS_POINTF> points;
        points.reserve(stroke.size());
        for (const QPointF& p : stroke)
            points.append(FS_POINTF{float(p.x() + media.left), float(p.y() + media.bottom)});
        FPDFAnnot_AddInkStroke(annot, points.constData(), size_t(points.size()));
    }
}

void read_ink(FPDF_ANNOTATION annot, const FS_RECTF& media, Annotation& out) {
    const unsigned long paths = FPDFAnnot_GetInkListCount(annot);
    for (unsigned long path = 0; path < paths; ++path) {
        const unsigned long count = FPDFAnnot_GetInkListPath(annot, path, nullptr, 0);
        if (count == 0) continue;
        QVector<FS_POINTF> buffer(qsizetype(count), FS_POINTF{0, 0});
        const unsigned long got = FPDFAnnot_GetInkListPath(annot, path, buffer.data(), count);
        if (got != count) continue;
        for (const FS_POINTF& p : buffer) out.points.append(QPointF(p.x - media.left, p.y - media.bottom));
        out.stroke_lengths.append(int(count));
    }
}

// A line's two ends or a polygon's corners, where the page shows them (an edit may have moved them since the
// engine read them), so the viewer picks the annotation by its stroke and a copy is drawn where it was.
// `placed_from`: the rectangle its points belong to, when they moved.
void read_vertices(FPDF_ANNOTATION annot, int subtype, const FS_RECTF& media,
                   const std::optional<QRectF>& placed_from, Annotation& out) {
    if (subtype != FPDF_ANNOT_LINE && subtype != FPDF_ANNOT_POLYGON && subtype != FPDF_ANNOT_POLYLINE) return;
    const std::optional<detail::OwnDrawn> drawn = detail::read_own_drawn(annot, subtype, placed_from);
    if (!drawn) return;
    for (const QPointF& p : drawn->points)
        out.points.append(QPointF(p.x() - media.left, p.y() - media.bottom));
}

// Subtypes with an interior colour: the shapes a file may fill.
bool has_interior(int subtype) {
    return subtype == FPDF_ANNOT_SQUARE || subtype == FPDF_ANNOT_CIRCLE || subtype == FPDF_ANNOT_POLYGON;
}

// An annotation's appearance colours, parsed from its stream on the first ask and kept for the other readers
// of the same annotation.
class DrawnOnce {
public:
    explicit DrawnOnce(FPDF_ANNOTATION annot) : annot_(annot) {}
    const detail::DrawnColours& get() {
        if (!colours_) colours_ = detail::drawn_colours(annot_);
        return *colours_;
    }

private:
    FPDF_ANNOTATION annot_;
    std::optional<detail::DrawnColours> colours_;
};

// A shape's fill: its /IC, or, while an appearance stream draws it (the engine then reads no colour entry),
// the colour that stream fills with, which is what other viewers show.
void read_interior(FPDF_ANNOTATION annot, int subtype, DrawnOnce& drawn, Annotation& out) {
    if (!has_interior(subtype)) return;
    unsigned int r = 0, g = 0, b = 0, a = 0;
    if (FPDFAnnot_HasKey(annot, "AP")) {
        if (const std::optional<QColor> fill = drawn.get().fill) out.interior = *fill;
    } else if (FPDFAnnot_HasKey(annot, "IC") &&
               FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_InteriorColor, &r, &g, &b, &a)) {
        out.interior = QColor(int(r), int(g), int(b));
    }
}

// The line width: the /Border entry's, else (a file that gives it in a border style dictionary, which the
// engine does not read) the width its appearance strokes with, else 1.
double read_width(FPDF_ANNOTATION annot, DrawnOnce& drawn) {
    float radius_h = 0, radius_v = 0, border = 1;
    if (FPDFAnnot_HasKey(annot, "Border") && FPDFAnnot_GetBorder(annot, &radius_h, &radius_v, &border))
        return border;
    if (const std::optional<double> width = drawn.get().stroke_width) return *width;
    return 1.0;
}

// The first colour source that gives one: the annotation colour, the interior colour, the rendered
// appearance, the subtype's default.
void read_colour(FPDF_PAGE page, FPDF_ANNOTATION annot, int subtype, const FS_RECTF& rect,
                 const FS_RECTF& media, DrawnOnce& drawn_colours, Annotation& out) {
    // A text box without a background is drawn in its default appearance's colour.
    if (subtype == FPDF_ANNOT_FREETEXT && !FPDFAnnot_HasKey(annot, "C")) {
        if (const std::optional<QColor> text = detail::first_colour(read_annot_string(annot, "DA"))) {
            out.color = *text;
            out.alpha = 255;
            return;
        }
    }
    // The engine answers a missing colour entry with a made-up default, so the entry itself must be there.
    const std::pair<FPDFANNOT_COLORTYPE, const char*> sources[] = {{FPDFANNOT_COLORTYPE_Color, "C"},
                                                                   {FPDFANNOT_COLORTYPE_InteriorColor, "IC"}};
    for (const auto& [kind, key] : sources) {
        unsigned int r = 0, g = 0, b = 0, a = 0;
        if (FPDFAnnot_HasKey(annot, key) && FPDFAnnot_GetColor(annot, kind, &r, &g, &b, &a)) {
            out.color = QColor(int(r), int(g), int(b));
            out.alpha = int(a);
            return;
        }
    }
    if (FPDFAnnot_HasKey(annot, "AP")) {
        // The engine reads no colour while an appearance stream draws the annotation: the stream's first
        // colour operator (the one the editor writes first) names it, and /CA its opacity.
        const QString content = detail::read_utf16([annot](void* buffer, unsigned long bytes) {
            return FPDFAnnot_GetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, static_cast<FPDF_WCHAR*>(buffer), bytes);
        });
        // A filled shape's stream may set its fill colour first: its border is the colour it strokes with.
        std::optional<QColor> drawn =
            has_interior(subtype) ? drawn_colours.get().stroke : std::optional<QColor>();
        if (!drawn) drawn = detail::first_colour(content);
        if (drawn && FPDFAnnot_HasKey(annot, "C")) {
            float opacity = 1;
            if (!FPDFAnnot_GetNumberValue(annot, "CA", &opacity)) opacity = 1;
            out.color = *drawn;
            out.alpha = int(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255));
            return;
        }
        if (const auto sampled = detail::sample_annotation_colour(page, rect, media)) {
            out.color = *sampled;
            out.alpha = 255;
            return;
        }
    }
    out.color = detail::default_colour(subtype);
    out.alpha = 255;
}

bool near(float a, float b) {
    return std::fabs(a - b) < 2.0f;
}

// `rect` (MediaBox-relative) in page space, clipped to the MediaBox; nullopt when nothing of it is on the
// page.
std::optional<FS_RECTF> clipped_to_page(const QRectF& rect, const FS_RECTF& media) {
    FS_RECTF out = to_page_space(rect, media);
    out.left = std::max(out.left, media.left);
    out.bottom = std::max(out.bottom, media.bottom);
    out.right = std::min(out.right, media.right);
    out.top = std::min(out.top, media.top);
    if (out.left >= out.right || out.bottom >= out.top) return std::nullopt;
    return out;
}

// Moves the annotation to `to`; a text markup's quads follow (each corner keeps its place relative to the
// rectangle), so the marked area moves with it. A line's or polygon's points, which the engine cannot write,
// follow when the file is saved (AnnotationChanges::note_placed_from).
bool move_annotation(FPDF_ANNOTATION annot, const FS_RECTF& to) {
    FS_RECTF from{};
    if (!FPDFAnnot_GetRect(annot, &from)) return false;
    const float from_left = std::min(from.left, from.right), from_bottom = std::min(from.bottom, from.top);
    const float from_width = std::fabs(from.right - from.left),
                from_height = std::fabs(from.top - from.bottom);
    const float sx = from_width > 0 ? (to.right - to.left) / from_width : 1.0f;
    const float sy = from_height > 0 ? (to.top - to.bottom) / from_height : 1.0f;
    auto map_x = [&](float x) { return to.left + (x - from_left) * sx; };
    auto map_y = [&](float y) { return to.bottom + (y - from_bottom) * sy; };
    const size_t quads = FPDFAnnot_CountAttachmentPoints(annot);
    for (size_t i = 0; i < quads; ++i) {
        FS_QUADPOINTSF q{};
        if (!FPDFAnnot_GetAttachmentPoints(annot, i, &q)) continue;
        q = FS_QUADPOINTSF{map_x(q.x1), map_y(q.y1), map_x(q.x2), map_y(q.y2),
                           map_x(q.x3), map_y(q.y3), map_x(q.x4), map_y(q.y4)};
        FPDFAnnot_SetAttachmentPoints(annot, i, &q);
    }
    return FPDFAnnot_SetRect(annot, &to);
}

// Sets the colour and opacity the change names, keeping the other from the annotation. The engine refuses a
// colour while an appearance stream draws the annotation, and that stream would go on showing the old colour:
// it is dropped, so viewers draw the annotation from its new colour.
bool recolour(FPDF_ANNOTATION annot, int subtype, const AnnotationChange& change) {
    unsigned int r = 0, g = 0, b = 0, a = 255;
    // The engine reads no colour while an appearance stream is there, so the stream goes first.
    if (FPDFAnnot_HasKey(annot, "AP")) FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_Color, &r, &g, &b, &a);
    if (change.color) {
        r = unsigned(change.color->red());
        g = unsigned(change.color->green());
        b = unsigned(change.color->blue());
    }
    if (change.alpha) a = unsigned(std::clamp(*change.alpha, 0, 255));
    bool ok = FPDFAnnot_SetColor(annot, FPDFANNOT_COLORTYPE_Color, r, g, b, a);
    if (detail::is_text_markup(subtype) && FPDFAnnot_HasKey(annot, "IC"))
        ok = FPDFAnnot_SetColor(annot, FPDFANNOT_COLORTYPE_InteriorColor, r, g, b, a) && ok;
    return ok;
}

// Whether the change's colour and opacity are those the annotation has (read from its /C and /CA, which the
// engine reads only without an appearance stream). A move names them as they were: recolouring would draw the
// annotation anew, and a file's annotation that has no appearance would lose what only its own dictionary
// gives other viewers (a dashed border, say).
bool colour_unchanged(FPDF_ANNOTATION annot, const AnnotationChange& change) {
    unsigned int r = 0, g = 0, b = 0, a = 255;
    if (FPDFAnnot_HasKey(annot, "AP") || !FPDFAnnot_HasKey(annot, "C") ||
        !FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_Color, &r, &g, &b, &a))
        return false;
    if (change.color && QColor(int(r), int(g), int(b)) != QColor(change.color->red(), change.color->green(),
                                                                  change.color->blue()))
        return false;
    return !change.alpha || int(a) == std::clamp(*change.alpha, 0, 255);
}

// Whether `points` (MediaBox-relative) are `annot`'s ink strokes carried from its /Rect onto `to` (page space),
// as a move or resize carries them: its appearance then still shows them once placed on the new /Rect.
bool ink_follows_rect(FPDF_ANNOTATION annot, const FS_RECTF& media, const FS_RECTF& to,
                      const QList<QPointF>& points) {
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(annot, &r)) return false;
    Annotation old;
    read_ink(annot, media, old);
    if (old.points.size() != points.size()) return false;
    const QRectF from(QPointF(std::min(r.left, r.right) - media.left, std::min(r.bottom, r.top) - media.bottom),
                      QPointF(std::max(r.left, r.right) - media.left, std::max(r.bottom, r.top) - media.bottom));
    const QRectF onto(QPointF(to.left - media.left, to.bottom - media.bottom),
                      QPointF(to.right - media.left, to.top - media.bottom));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF expected = detail::placed_point(from, onto, old.points[i]);
        if (std::abs(expected.x() - points[i].x()) > 0.5 || std::abs(expected.y() - points[i].y()) > 0.5)
            return false;
    }
    return true;
}

constexpr int kPrintFlag = 4;
constexpr double kArrowHeadLength = 14.0;

// The strokes of a line or arrow record, MediaBox-relative: from its first to its last point, or, without
// points, across its rectangle from the upper left to the lower right corner (as the viewer draws a line that
// only has a rectangle); an arrow adds its two head strokes.
QList<QList<QPointF>> line_strokes(const Annotation& a, bool arrow) {
    QPointF from, to;
    if (a.points.size() >= 2) {
        from = a.points.first();
        to = a.points.last();
    } else {
        const QRectF r = a.rect.normalized();
        from = QPointF(r.left(), r.bottom());
        to = QPointF(r.right(), r.top());
    }
    QList<QList<QPointF>> strokes{{from, to}};
    if (arrow) strokes.append(detail::arrow_head(from, to, kArrowHeadLength));
    return strokes;
}

// The rectangle that holds every stroke with its line width, united with `rect`.
QRectF with_strokes(const QRectF& rect, const QList<QList<QPointF>>& strokes, double width) {
    QRectF out = rect.normalized();
    const double grow = width / 2.0 + 1.0;
    for (const QList<QPointF>& stroke : strokes)
        for (const QPointF& p : stroke) out = out.united(QRectF(p.x() - grow, p.y() - grow, 2 * grow, 2 * grow));
    return out;
}

// Writes the appearance stream the viewer's drawing of the annotation corresponds to, from the annotation's
// own rectangle, colour, opacity, border width and ink (a text box's from its text and /DA, so every viewer
// shows its text as typed); a subtype without one keeps none, so a stale one cannot hide its new look.
// `width` and `drawn_fill` are the border width and the fill the annotation was drawn with before the edit (a
// file may give them only in its old stream, or in a border style the engine does not read).
bool write_appearance(FPDF_ANNOTATION annot, int subtype, double width, const QColor& drawn_fill) {
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(annot, &r)) return false;
    detail::AppearanceSpec spec;
    spec.subtype = subtype;
    spec.rect = QRectF(QPointF(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                       QPointF(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    spec.width = width;
    // The engine reads no colour entry while a stream is there: the old one goes first.
    if (FPDFAnnot_HasKey(annot, "AP")) FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    unsigned int red = 0, green = 0, blue = 0, alpha = 255;
    if (FPDFAnnot_HasKey(annot, "C")) FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_Color, &red, &green, &blue, &alpha);
    spec.color = QColor(int(red), int(green), int(blue));
    spec.translucent = alpha < 255;
    unsigned int fill_alpha = 255;
    if (has_interior(subtype) && FPDFAnnot_HasKey(annot, "IC") &&
        FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_InteriorColor, &red, &green, &blue, &fill_alpha))
        spec.interior = QColor(int(red), int(green), int(blue));
    else if (drawn_fill.isValid())
        spec.interior = drawn_fill;
    if (subtype == FPDF_ANNOT_INK) spec.strokes = detail::ink_strokes(annot);
    const QByteArray content = subtype == FPDF_ANNOT_FREETEXT ? detail::free_text_appearance(annot)
                                                              : detail::appearance_content(spec);
    if (content.isEmpty()) return true;
    const QVector<FPDF_WCHAR> wide = detail::to_widestring(QString::fromLatin1(content));
    if (!FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, wide.constData())) return false;
    detail::own_appearance_written(annot);
    return true;
}

// Whether the engine makes annotations of `subtype` (it refuses a Line, Polygon, PolyLine or Caret, say).
bool engine_makes(int subtype) {
    switch (subtype) {
        case FPDF_ANNOT_CIRCLE:
        case FPDF_ANNOT_FILEATTACHMENT:
        case FPDF_ANNOT_FREETEXT:
        case FPDF_ANNOT_HIGHLIGHT:
        case FPDF_ANNOT_INK:
        case FPDF_ANNOT_LINK:
        case FPDF_ANNOT_POPUP:
        case FPDF_ANNOT_SQUARE:
        case FPDF_ANNOT_SQUIGGLY:
        case FPDF_ANNOT_STAMP:
        case FPDF_ANNOT_STRIKEOUT:
        case FPDF_ANNOT_TEXT:
        case FPDF_ANNOT_UNDERLINE:
            return true;
        default:
            return false;
    }
}

QRectF normalised(const FS_RECTF& r) {
    return QRectF(QPointF(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                  QPointF(std::max(r.left, r.right), std::max(r.top, r.bottom)));
}

// What the annotation at `index` shows of the file, when anything.
struct FileLookPlace {
    const detail::FileLook* look = nullptr;
    int subtype = 0;
    QRectF rect;  // where the file has the annotation whose appearance it is
    QString name;
    QRectF onto;  // where the annotation is now
};

std::optional<FileLookPlace> file_look_place(FPDF_PAGE loaded, int page, int index, FPDF_ANNOTATION annot,
                                             const detail::FileLooks& looks, bool pages_as_read,
                                             int source_index) {
    if (source_index < 0) return std::nullopt;
    detail::EngineAnnot other(source_index != index ? FPDFPage_GetAnnot(loaded, source_index) : nullptr);
    const FPDF_ANNOTATION source = source_index != index ? other.get() : annot;
    FS_RECTF from{}, to{};
    if (!source || !FPDFAnnot_GetRect(source, &from) || !FPDFAnnot_GetRect(annot, &to)) return std::nullopt;
    FileLookPlace place;
    place.subtype = FPDFAnnot_GetSubtype(source);
    place.rect = normalised(from);
    place.name = read_annot_string(source, "NM");
    place.onto = normalised(to);
    place.look = looks.find(page, place.subtype, place.rect, place.name, pages_as_read);
    if (!place.look) return std::nullopt;
    return place;
}

enum class LookTaken { None, Placed, DrawnByFile };

// Gives the annotation at `index` the look the opened file has for it, or, for a duplicate's stand-in, for
// its original, placed on its rectangle as other viewers place that appearance: what the saved file will
// show. An appearance that needs the file's resources is left to be drawn from the file.
LookTaken take_file_look(FPDF_PAGE loaded, int page, int index, const detail::FileLooks& looks,
                         bool pages_as_read, int source_index, FileLookPlace* drawn_by_file) {
    if (index < 0 || index >= FPDFPage_GetAnnotCount(loaded)) return LookTaken::None;
    detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded, index));
    if (!annot) return LookTaken::None;
    const std::optional<FileLookPlace> place =
        file_look_place(loaded, page, index, annot.get(), looks, pages_as_read, source_index);
    if (!place) return LookTaken::None;
    if (place->look->needs_resources) {
        *drawn_by_file = *place;
        return LookTaken::DrawnByFile;
    }
    const QByteArray content = detail::placed_look(*place->look, place->onto);
    if (content.isEmpty()) return LookTaken::None;
    if (FPDFAnnot_HasKey(annot.get(), "AP"))
        FPDFAnnot_SetAP(annot.get(), FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    const QVector<FPDF_WCHAR> wide = detail::to_widestring(QString::fromLatin1(content));
    if (!FPDFAnnot_SetAP(annot.get(), FPDF_ANNOT_APPEARANCEMODE_NORMAL, wide.constData()))
        return LookTaken::None;
    detail::own_appearance_written(annot.get());
    return LookTaken::Placed;
}

bool has_border(int subtype) {
    return subtype == FPDF_ANNOT_INK || subtype == FPDF_ANNOT_SQUARE || subtype == FPDF_ANNOT_CIRCLE ||
           subtype == FPDF_ANNOT_FREETEXT;
}

}  // namespace

bool PdfiumBridge::annotate(int page, const Annotation& annotation) {
    return add_annotation(page, annotation).has_value();
}

std::optional<int> PdfiumBridge::add_annotation(int page, const Annotation& annotation) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return std::nullopt;
    annotations_changed(page);
    source_files_.annotation_made();
    detail::EnginePage loaded(document_, page);
    if (!loaded) return std::nullopt;

    const FS_RECTF media = detail::shown_box(loaded.get());
    // The engine cannot make Line annotations: a line or arrow is written as Ink carrying its strokes, which
    // every viewer draws.
    const detail::AnnotationKind kind = detail::kind_for_name(annotation.type);
    const bool as_line = kind == detail::AnnotationKind::Line || kind == detail::AnnotationKind::Arrow;
    int subtype = as_line ? FPDF_ANNOT_INK : detail::subtype_for_writing(annotation.type);
    // A duplicate of a kind the engine cannot make (a Polygon) stands in as ink through its points, or as a
    // highlight of its box, until the save writes the copy itself; it is made only as such a stand-in.
    const bool stand_in = annotation.copy_of >= 0 && !engine_makes(subtype);
    if (stand_in) subtype = annotation.points.size() >= 2 ? FPDF_ANNOT_INK : FPDF_ANNOT_HIGHLIGHT;
    const double width = std::max(annotation.width, 0.0);
    QRectF wanted = annotation.rect;
    Annotation ink = annotation;
    if (as_line) {
        const QList<QList<QPointF>> strokes = line_strokes(annotation, kind == detail::AnnotationKind::Arrow);
        ink.points.clear();
        ink.stroke_lengths.clear();
        for (const QList<QPointF>& stroke : strokes) {
            ink.points.append(stroke);
            ink.stroke_lengths.append(int(stroke.size()));
        }
        wanted = with_strokes(wanted, strokes, width);
    } else if (subtype == FPDF_ANNOT_INK) {
        wanted = with_strokes(wanted, strokes_of(annotation), width);
    }
    const std::optional<FS_RECTF> clipped = clipped_to_page(wanted, media);
    if (!clipped) return std::nullopt;
    FS_RECTF rect = *clipped;

    bool ok = true;
    bool copied = false;
    int id = -1;
    const int count_before = FPDFPage_GetAnnotCount(loaded.get());
    {
        detail::EngineAnnot annot(FPDFPage_CreateAnnot(loaded.get(), subtype));
        if (!annot) return std::nullopt;
        id = annotation_ids_.appended(page, count_before);
        ok = FPDFAnnot_SetRect(annot.get(), &rect);
        const QColor& c = annotation.color;
        const unsigned int alpha = unsigned(std::clamp(annotation.alpha, 0, 255));
        // A text box's /C is its background: it is left out, so other viewers draw no opaque box over the page.
        if (subtype != FPDF_ANNOT_FREETEXT)
            ok = FPDFAnnot_SetColor(annot.get(), FPDFANNOT_COLORTYPE_Color, unsigned(c.red()), unsigned(c.green()),
                                    unsigned(c.blue()), alpha) && ok;
        if (detail::is_text_markup(subtype)) {
            FPDFAnnot_SetColor(annot.get(), FPDFANNOT_COLORTYPE_InteriorColor, unsigned(c.red()),
                               unsigned(c.green()), unsigned(c.blue()), alpha);
            const FS_QUADPOINTSF quad{rect.left, rect.bottom, rect.right, rect.bottom,
                                      rect.left, rect.top,    rect.right, rect.top};
            ok = FPDFAnnot_AppendAttachmentPoints(annot.get(), &quad) && ok;
        }
        if (has_interior(subtype) && annotation.interior.isValid()) {
            const QColor& fill = annotation.interior;
            ok = FPDFAnnot_SetColor(annot.get(), FPDFANNOT_COLORTYPE_InteriorColor, unsigned(fill.red()),
                                    unsigned(fill.green()), unsigned(fill.blue()), alpha) &&
                 ok;
        }
        if (subtype == FPDF_ANNOT_INK) add_ink(annot.get(), ink, media);
        if (has_border(subtype)) ok = FPDFAnnot_SetBorder(annot.get(), 0, 0, float(width)) && ok;
        FPDFAnnot_SetFlags(annot.get(), kPrintFlag);
        if (subtype == FPDF_ANNOT_FREETEXT) {
            // Viewers draw a text box's frame and text in its /DA colour: the record's colour, unless a text
            // style names its own.
            TextStyle fallback;
            fallback.color = annotation.color;
            const TextStyle style = annotation.text_style.value_or(fallback);
            ok = set_string(annot.get(), "DA",
                            detail::default_appearance(style.family, style.size, style.bold, style.italic,
                                                       style.color)) &&
                 ok;
        }
        if (!annotation.contents.isEmpty()) set_string(annot.get(), "Contents", annotation.contents);
        for (auto it = annotation.kept.cbegin(); it != annotation.kept.cend(); ++it) {
            if (kept_annotation_keys().contains(it.key()) && !it.value().isEmpty())
                set_string(annot.get(), it.key().toLatin1().constData(), it.value());
        }
        set_string(annot.get(), "T",
                   annotation.author.isEmpty() ? QStringLiteral("Pelmar") : annotation.author);
        set_string(annot.get(), "Subj", annotation.subject.isEmpty() ? annotation.type : annotation.subject);
        ok = write_appearance(annot.get(), subtype, width, QColor()) && ok;
        if (ok && annotation.copy_of >= 0) {
            // A duplicate of one of the file's annotations: the save writes it from the file's own object.
            const int source_index =
                annotation_ids_.index_of(page, annotation.copy_of, FPDFPage_GetAnnotCount(loaded.get()));
            detail::EngineAnnot source(source_index >= 0 ? FPDFPage_GetAnnot(loaded.get(), source_index)
                                                         : nullptr);
            // A copy of a stand-in is another copy of the same original, shifted the two steps (a move of the
            // stand-in since is carried by its rectangle). An annotation the user changed, or deleted, is no
            // longer the file's to copy.
            std::optional<detail::CopyOf<int>> of = annotation_changes_.copy_of(annotation.copy_of);
            if (of) {
                of->shift += annotation.copy_shift;
                of->page = false;
            } else if (source && !annotation_changes_.changed_now(annotation.copy_of) &&
                       !annotation_changes_.is_set_aside(annotation.copy_of)) {
                of = detail::CopyOf<int>{annotation.copy_of, annotation.copy_shift,
                                         detail::name_for_subtype(FPDFAnnot_GetSubtype(source.get())), false};
            }
            copied = of && source && detail::place_stand_in(source.get(), annot.get(), annotation.copy_shift);
            if (copied) annotation_changes_.copy_made(id, *of);
            ok = copied || !stand_in;
        }
    }
    // The copy shows what the saved file will: the original's own appearance.
    if (ok && copied) want_file_look_locked(loaded.get(), page, FPDFPage_GetAnnotCount(loaded.get()) - 1);
    if (!ok) {
        // Half an annotation is worse than none: the caller is told, and the page keeps what it had.
        remove_annotation_locked(loaded.get(), page, FPDFPage_GetAnnotCount(loaded.get()) - 1);
        return std::nullopt;
    }
    if (!FPDFPage_GenerateContent(loaded.get())) return std::nullopt;
    return id;
}

bool PdfiumBridge::apply_annotation(int page, const Annotation& annotation) {
    return annotate(page, annotation);
}

QList<Annotation> PdfiumBridge::get_annotations(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    const FS_RECTF media = detail::shown_box(loaded.get());
    QList<Annotation> out;
    const int count = FPDFPage_GetAnnotCount(loaded.get());
    for (int i = 0; i < count; ++i) {
        detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot) continue;
        const int subtype = FPDFAnnot_GetSubtype(annot.get());
        Annotation record;
        record.page = page;
        record.id = annotation_ids_.id_at(page, i, count);
        record.type = detail::name_for_subtype(subtype);
        if (detail::is_left_out(record.type)) continue;
        // A duplicate's stand-in is listed as the kind it copies, which the saved file holds.
        if (const std::optional<detail::CopyOf<int>> of = annotation_changes_.copy_of(record.id))
            record.type = of->kind;
        // What no viewer shows on screen is not offered to be picked, moved or listed either.
        if (!detail::annotation_shows(FPDFAnnot_GetFlags(annot.get()), false)) continue;
        FS_RECTF r{};
        if (!FPDFAnnot_GetRect(annot.get(), &r)) continue;
        r = FS_RECTF{std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                     std::min(r.top, r.bottom)};
        record.rect =
            QRectF(r.left - media.left, r.bottom - media.bottom, r.right - r.left, r.top - r.bottom);
        DrawnOnce drawn(annot.get());
        read_colour(loaded.get(), annot.get(), subtype, r, media, drawn, record);
        read_interior(annot.get(), subtype, drawn, record);
        record.contents = read_annot_string(annot.get(), "Contents");
        record.author = read_annot_string(annot.get(), "T");
        record.subject = read_annot_string(annot.get(), "Subj");
        if (subtype == FPDF_ANNOT_INK) read_ink(annot.get(), media, record);
        read_vertices(annot.get(), subtype, media, annotation_changes_.placed_from(record.id), record);
        for (const QString& key : kept_annotation_keys()) {
            const QString value = read_annot_string(annot.get(), key.toLatin1().constData());
            if (!value.isEmpty()) record.kept.insert(key, value);
        }
        record.width = read_width(annot.get(), drawn);
        if (subtype == FPDF_ANNOT_FREETEXT) {
            // A text box that names no border has none to keep: written anew it must not gain one.
            if (!FPDFAnnot_HasKey(annot.get(), "Border") && !FPDFAnnot_HasKey(annot.get(), "BS"))
                record.width = 0;
            // Its font, size and text colour, so a copy or a restored one is written with them.
            if (const auto da = detail::read_default_appearance(read_annot_string(annot.get(), "DA"))) {
                TextStyle style;
                style.family = da->family;
                style.size = da->size;
                style.bold = da->bold;
                style.italic = da->italic;
                style.color = da->color;
                record.text_style = style;
            }
        }
        out.append(record);
    }
    return out;
}

bool PdfiumBridge::annotations_absent() {
    return source_files_.annotations_absent();
}

QList<Annotation> PdfiumBridge::get_all_annotations() {
    const int count = page_count();
    QList<Annotation> out;
    for (int page = 0; page < count; ++page) out.append(get_annotations(page));
    return out;
}

bool PdfiumBridge::clear_annotations(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    annotations_changed(page);
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    for (int i = FPDFPage_GetAnnotCount(loaded.get()) - 1; i >= 0; --i) remove_annotation_locked(loaded.get(), page, i);
    FPDFPage_GenerateContent(loaded.get());
    return true;
}

bool PdfiumBridge::clear_all_annotations() {
    const int count = page_count();
    for (int page = 0; page < count; ++page) clear_annotations(page);
    return true;
}

bool PdfiumBridge::delete_annotation_at(int page, const QRectF& rect, const QString& type) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    annotations_changed(page);
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    // A name outside the type table matches any subtype: the rectangle alone picks the annotation.
    const int subtype = detail::subtype_for_name(type);
    const FS_RECTF target = to_page_space(rect, detail::shown_box(loaded.get()));
    for (int i = FPDFPage_GetAnnotCount(loaded.get()) - 1; i >= 0; --i) {
        FS_RECTF r{};
        {
            detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), i));
            if (!annot) continue;
            if (subtype != 0 && FPDFAnnot_GetSubtype(annot.get()) != subtype) continue;
            if (!FPDFAnnot_GetRect(annot.get(), &r)) continue;
        }
        const float l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
        const float b = std::min(r.bottom, r.top), t = std::max(r.bottom, r.top);
        if (!(near(l, target.left) && near(rt, target.right) && near(t, target.top) &&
              near(b, target.bottom)))
            continue;
        if (!remove_annotation_locked(loaded.get(), page, i)) return false;
        FPDFPage_GenerateContent(loaded.get());
        return true;
    }
    return false;
}

bool PdfiumBridge::delete_annotations_by_type(int page, const QString& type) {
    // A name outside the type table must never select every annotation of the page, and links, popups and
    // form fields are never removed by type.
    const int subtype = detail::subtype_for_deleting(type);
    if (subtype == 0) return false;
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    annotations_changed(page);
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    int removed = 0;
    for (int i = FPDFPage_GetAnnotCount(loaded.get()) - 1; i >= 0; --i) {
        int found = 0;
        {
            detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), i));
            if (!annot) continue;
            found = FPDFAnnot_GetSubtype(annot.get());
        }
        if (found == subtype && remove_annotation_locked(loaded.get(), page, i)) ++removed;
    }
    if (removed > 0) FPDFPage_GenerateContent(loaded.get());
    return removed > 0;
}

// The annotation an id names, when the reader lists it (ids of hidden annotations name nothing).
std::optional<int> PdfiumBridge::listed_annotation_locked(FPDF_PAGE page, int page_index, int id,
                                                          int* subtype) {
    const int index = annotation_ids_.index_of(page_index, id, FPDFPage_GetAnnotCount(page));
    if (index < 0) return std::nullopt;
    detail::EngineAnnot annot(FPDFPage_GetAnnot(page, index));
    if (!annot) return std::nullopt;
    const int found = FPDFAnnot_GetSubtype(annot.get());
    if (detail::is_left_out(detail::name_for_subtype(found))) return std::nullopt;
    if (!detail::annotation_shows(FPDFAnnot_GetFlags(annot.get()), false)) return std::nullopt;
    if (subtype) *subtype = found;
    return index;
}

bool PdfiumBridge::update_annotation(int page, int id, const AnnotationChange& change) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    annotations_changed(page);
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    int subtype = 0;
    const std::optional<int> index = listed_annotation_locked(loaded.get(), page, id, &subtype);
    if (!index) return false;
    const FS_RECTF media = detail::shown_box(loaded.get());
    std::optional<FS_RECTF> rect;
    if (change.rect) {
        rect = clipped_to_page(*change.rect, media);
        if (!rect) return false;
    }
    detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), *index));
    if (!annot) return false;
    if (change.undoing)
        annotation_changes_.undone(id);
    else
        annotation_changes_.changed(id);
    // A duplicate recoloured or retyped is no longer a copy of its original's keys.
    if (change.color || change.alpha || change.contents || change.text_style || !change.strings.isEmpty())
        annotation_changes_.copy_changed(id);
    bool ok = true;
    // Set when the appearance no longer shows the annotation's keys and is drawn again from them.
    bool redraw = false;
    // The look the redrawn appearance keeps, read while the old one is still there.
    DrawnOnce drawn(annot.get());
    const double width = read_width(annot.get(), drawn);
    Annotation drawn_fill;
    read_interior(annot.get(), subtype, drawn, drawn_fill);
    // Where the file's styles find it (its /Rect, an ink's strokes) before our change moves it.
    const std::optional<detail::OwnDrawn> placed =
        rect || change.points ? detail::read_own_drawn(annot.get(), subtype) : std::nullopt;
    // Strokes that only follow their rectangle keep the appearance, which follows /Rect by itself.
    const bool strokes_follow = change.points && subtype == FPDF_ANNOT_INK && rect &&
                                ink_follows_rect(annot.get(), media, *rect, *change.points);
    if (rect) {
        // Points the engine cannot move (a line's ends, a polygon's corners) follow in the saved file.
        if (const std::optional<QRectF> from = detail::rect_of_placed_points(annot.get()))
            annotation_changes_.note_placed_from(id, *from);
        ok = move_annotation(annot.get(), *rect) && ok;
    }
    // An appearance the engine made up hides the colours the change is compared with; it is made anew anyway.
    if (change.color || change.alpha) detail::drop_engine_appearance(annot.get());
    if ((change.color || change.alpha) && !colour_unchanged(annot.get(), change)) {
        ok = recolour(annot.get(), subtype, change) && ok;
        redraw = true;
    }
    if (change.contents) {
        ok = set_string(annot.get(), "Contents", *change.contents) && ok;
        redraw = redraw || subtype == FPDF_ANNOT_FREETEXT;
    }
    if (change.points && subtype == FPDF_ANNOT_INK) {
        Annotation ink;
        ink.points = *change.points;
        ink.stroke_lengths = change.stroke_lengths;
        ok = FPDFAnnot_RemoveInkList(annot.get()) && ok;
        add_ink(annot.get(), ink, media);
        redraw = redraw || !strokes_follow;
    }
    if (change.text_style) {
        if (subtype != FPDF_ANNOT_FREETEXT) return false;
        const TextStyle& style = *change.text_style;
        ok = set_string(annot.get(), "DA", detail::default_appearance(style.family, style.size, style.bold,
                                                                      style.italic, style.color)) &&
             ok;
        redraw = true;
    }
    for (const auto& [key, value] : change.strings) ok = set_string(annot.get(), key.constData(), value) && ok;
    if (redraw) ok = write_appearance(annot.get(), subtype, width, drawn_fill.interior) && ok;
    if (placed) note_style_move_locked(page, annot.get(), *placed);
    // Undone back to what the file has, it shows the file's own appearance again, not a drawing of ours.
    if (redraw && change.undoing && !annotation_changes_.changed_now(id))
        want_file_look_locked(loaded.get(), page, *index);
    return ok;
}

int PdfiumBridge::file_look_source_locked(FPDF_PAGE loaded, int page, int index) {
    const int count = FPDFPage_GetAnnotCount(loaded);
    const int id = annotation_ids_.id_at(page, index, count);
    if (const std::optional<detail::CopyOf<int>> of = annotation_changes_.copy_of(id))
        return annotation_ids_.index_of(page, of->source, count);
    return annotation_changes_.ever_changed(id) && !annotation_changes_.changed_now(id) ? index : -1;
}

void PdfiumBridge::want_file_look_locked(FPDF_PAGE loaded, int page, int index) {
    wanting_looks_.append({page, index});
    give_file_looks_locked(loaded, page);
}

void PdfiumBridge::give_file_looks_locked(FPDF_PAGE loaded, int page) {
    const auto on_page = [page](const std::pair<int, int>& wanted) { return wanted.first == page; };
    if (std::none_of(wanting_looks_.cbegin(), wanting_looks_.cend(), on_page)) return;
    // Not read yet: the read starts, and the page is drawn again when it ends.
    const std::shared_ptr<const detail::FileLooks> looks = looks_.looks();
    if (!looks) return;
    for (const auto& [wanted_page, index] : std::as_const(wanting_looks_)) {
        if (wanted_page != page) continue;
        FileLookPlace place;
        const bool by_file =
            take_file_look(loaded, page, index, *looks, !pages_moved_,
                           file_look_source_locked(loaded, page, index), &place) == LookTaken::DrawnByFile;
        from_file_.removeIf([&](const std::pair<int, DrawnFromFile>& d) {
            return d.first == page && d.second.index == index;
        });
        if (by_file) from_file_.append({page, {index, place.subtype, place.rect, place.name, place.onto}});
    }
    wanting_looks_.removeIf(on_page);
}

QList<PdfiumBridge::DrawnFromFile> PdfiumBridge::drawn_from_file_locked(FPDF_PAGE loaded, int page,
                                                                        bool printing) {
    QList<DrawnFromFile> out;
    if (from_file_.isEmpty() || pages_moved_) return out;
    QList<std::pair<int, DrawnFromFile>> kept;
    for (const auto& [at_page, entry] : std::as_const(from_file_)) {
        if (at_page != page) {
            kept.append({at_page, entry});
            continue;
        }
        if (entry.index >= FPDFPage_GetAnnotCount(loaded)) continue;
        detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded, entry.index));
        FS_RECTF now{};
        // Changed since (recoloured again, or no longer a copy): it shows its own drawing from now on. The
        // file's annotation it shows stays the one found when it was asked for (an original moved since is
        // still copied as the file has it).
        if (!annot || file_look_source_locked(loaded, page, entry.index) < 0 ||
            !FPDFAnnot_GetRect(annot.get(), &now))
            continue;
        DrawnFromFile drawn = entry;
        drawn.onto = normalised(now);
        kept.append({at_page, drawn});
        // Set aside (deleted, or a copy undone) it is not drawn, and comes back with Redo or Undo.
        if (detail::annotation_shows(FPDFAnnot_GetFlags(annot.get()), printing)) out.append(drawn);
    }
    from_file_ = kept;
    return out;
}

void PdfiumBridge::note_style_move_locked(int page, FPDF_ANNOTATION annot, const detail::OwnDrawn& before) {
    const std::optional<detail::OwnDrawn> after = detail::read_own_drawn(annot, before.subtype);
    if (!after) return;
    const QRectF from = detail::style_key_rect(before.subtype, before.rect, before.strokes);
    const QRectF to = detail::style_key_rect(after->subtype, after->rect, after->strokes);
    if (from == to) return;
    styles_.moved({page, before.subtype, from, to, before.unique_name, !pages_moved_});
}

bool PdfiumBridge::delete_annotation(int page, int id) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    annotations_changed(page);
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    const std::optional<int> index = listed_annotation_locked(loaded.get(), page, id, nullptr);
    return index && remove_annotation_locked(loaded.get(), page, *index);
}

bool PdfiumBridge::remove_annotation_locked(FPDF_PAGE loaded, int page, int index) {
    const int count = FPDFPage_GetAnnotCount(loaded);
    if (!FPDFPage_RemoveAnnot(loaded, index)) return false;
    annotation_ids_.removed(page, index, count);
    return true;
}

std::optional<qint64> PdfiumBridge::set_aside_annotation(int page, int id) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return std::nullopt;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return std::nullopt;
    const std::optional<int> index = listed_annotation_locked(loaded.get(), page, id, nullptr);
    if (!index) return std::nullopt;
    detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), *index));
    if (!annot) return std::nullopt;
    annotations_changed(page);
    int flags = -1;
    if (!detail::hide_set_aside(annot.get(), &flags)) return std::nullopt;
    const qint64 token = ++set_aside_count_;
    annotation_changes_.set_aside(id, token, flags);
    return token;
}

bool PdfiumBridge::bring_back_annotation(int page, qint64 token) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (token <= 0 || !page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    const std::optional<std::pair<int, int>> set_aside = annotation_changes_.set_aside_under(token);
    if (!set_aside) return false;
    const auto [id, flags] = *set_aside;
    const int index = annotation_ids_.index_of(page, id, FPDFPage_GetAnnotCount(loaded.get()));
    detail::EngineAnnot annot(index >= 0 ? FPDFPage_GetAnnot(loaded.get(), index) : nullptr);
    if (!annot || !detail::show_brought_back(annot.get(), flags)) return false;
    annotations_changed(page);
    annotation_changes_.brought_back(id);
    return true;
}

}  // namespace pelmar
