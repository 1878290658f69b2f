// Annotations of PdfiumBridge. Rectangles and ink points cross the interface relative to the lower-left
// corner of the page's MediaBox, in both directions, so a record read back and written again lands where it
// was.
#include <QMutexLocker>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "bridge/detail/annotation_colour.h"
#include "bridge/detail/annotation_types.h"
#include "bridge/detail/engine_util.h"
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
    QList<QList<QPointF>> strokes;
    const bool split =
        !a.stroke_lengths.isEmpty() &&
        std::all_of(a.stroke_lengths.cbegin(), a.stroke_lengths.cend(), [](int n) { return n > 0; }) &&
        std::accumulate(a.stroke_lengths.cbegin(), a.stroke_lengths.cend(), qsizetype(0)) == a.points.size();
    if (!split) return {a.points};
    qsizetype at = 0;
    for (int n : a.stroke_lengths) {
        strokes.append(a.points.mid(at, n));
        at += n;
    }
    return strokes;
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

// The first colour source that gives one: the annotation colour, the interior colour, the rendered
// appearance, the subtype's default.
void read_colour(FPDF_PAGE page, FPDF_ANNOTATION annot, int subtype, const FS_RECTF& rect,
                 const FS_RECTF& media, Annotation& out) {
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
// rectangle), so the marked area moves with it.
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
    FPDFAnnot_GetColor(annot, FPDFANNOT_COLORTYPE_Color, &r, &g, &b, &a);
    if (change.color) {
        r = unsigned(change.color->red());
        g = unsigned(change.color->green());
        b = unsigned(change.color->blue());
    }
    if (change.alpha) a = unsigned(std::clamp(*change.alpha, 0, 255));
    if (FPDFAnnot_HasKey(annot, "AP")) FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    bool ok = FPDFAnnot_SetColor(annot, FPDFANNOT_COLORTYPE_Color, r, g, b, a);
    if (detail::is_text_markup(subtype) && FPDFAnnot_HasKey(annot, "IC"))
        ok = FPDFAnnot_SetColor(annot, FPDFANNOT_COLORTYPE_InteriorColor, r, g, b, a) && ok;
    return ok;
}

// Index on `page` of the annotation an id names; -1 for an id of another page.
int index_of(int page, int id) {
    return (id >> 16) == page && id >= 0 ? (id & 0xFFFF) : -1;
}

}  // namespace

bool PdfiumBridge::annotate(int page, const Annotation& annotation) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;

    const FS_RECTF media = detail::media_box(loaded.get());
    const int subtype = detail::subtype_for_writing(annotation.type);
    const std::optional<FS_RECTF> clipped = clipped_to_page(annotation.rect, media);
    if (!clipped) return false;
    FS_RECTF rect = *clipped;

    {
        detail::EngineAnnot annot(FPDFPage_CreateAnnot(loaded.get(), subtype));
        if (!annot) return false;
        FPDFAnnot_SetRect(annot.get(), &rect);
        const QColor& c = annotation.color;
        const unsigned int alpha = unsigned(std::clamp(annotation.alpha, 0, 255));
        FPDFAnnot_SetColor(annot.get(), FPDFANNOT_COLORTYPE_Color, unsigned(c.red()), unsigned(c.green()),
                           unsigned(c.blue()), alpha);
        if (detail::is_text_markup(subtype)) {
            FPDFAnnot_SetColor(annot.get(), FPDFANNOT_COLORTYPE_InteriorColor, unsigned(c.red()),
                               unsigned(c.green()), unsigned(c.blue()), alpha);
            const FS_QUADPOINTSF quad{rect.left, rect.bottom, rect.right, rect.bottom,
                                      rect.left, rect.top,    rect.right, rect.top};
            FPDFAnnot_AppendAttachmentPoints(annot.get(), &quad);
        }
        if (subtype == FPDF_ANNOT_INK) add_ink(annot.get(), annotation, media);
        if (!annotation.contents.isEmpty()) set_string(annot.get(), "Contents", annotation.contents);
        set_string(annot.get(), "T",
                   annotation.author.isEmpty() ? QStringLiteral("Pelmar") : annotation.author);
        set_string(annot.get(), "Subj", annotation.subject.isEmpty() ? annotation.type : annotation.subject);
    }
    return FPDFPage_GenerateContent(loaded.get());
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
    const FS_RECTF media = detail::media_box(loaded.get());
    QList<Annotation> out;
    const int count = FPDFPage_GetAnnotCount(loaded.get());
    for (int i = 0; i < count; ++i) {
        detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot) continue;
        const int subtype = FPDFAnnot_GetSubtype(annot.get());
        Annotation record;
        record.page = page;
        record.id = (page << 16) | (i & 0xFFFF);
        record.type = detail::name_for_subtype(subtype);
        if (detail::is_left_out(record.type)) continue;
        FS_RECTF r{};
        if (!FPDFAnnot_GetRect(annot.get(), &r)) continue;
        r = FS_RECTF{std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                     std::min(r.top, r.bottom)};
        record.rect =
            QRectF(r.left - media.left, r.bottom - media.bottom, r.right - r.left, r.top - r.bottom);
        read_colour(loaded.get(), annot.get(), subtype, r, media, record);
        record.contents = read_annot_string(annot.get(), "Contents");
        record.author = read_annot_string(annot.get(), "T");
        record.subject = read_annot_string(annot.get(), "Subj");
        if (subtype == FPDF_ANNOT_INK) read_ink(annot.get(), media, record);
        out.append(record);
    }
    return out;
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
    if (!page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    for (int i = FPDFPage_GetAnnotCount(loaded.get()) - 1; i >= 0; --i) FPDFPage_RemoveAnnot(loaded.get(), i);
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
    if (!page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    // A name outside the type table matches any subtype: the rectangle alone picks the annotation.
    const int subtype = detail::subtype_for_name(type);
    const FS_RECTF target = to_page_space(rect, detail::media_box(loaded.get()));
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
        if (!FPDFPage_RemoveAnnot(loaded.get(), i)) return false;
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
    if (!page_in_range_locked(page)) return false;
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
        if (found == subtype && FPDFPage_RemoveAnnot(loaded.get(), i)) ++removed;
    }
    if (removed > 0) FPDFPage_GenerateContent(loaded.get());
    return removed > 0;
}

// The annotation an id names, when the reader lists it (ids of hidden annotations name nothing).
std::optional<int> PdfiumBridge::listed_annotation_locked(FPDF_PAGE page, int page_index, int id,
                                                          int* subtype) {
    const int index = index_of(page_index, id);
    if (index < 0 || index >= FPDFPage_GetAnnotCount(page)) return std::nullopt;
    detail::EngineAnnot annot(FPDFPage_GetAnnot(page, index));
    if (!annot) return std::nullopt;
    const int found = FPDFAnnot_GetSubtype(annot.get());
    if (detail::is_left_out(detail::name_for_subtype(found))) return std::nullopt;
    if (subtype) *subtype = found;
    return index;
}

bool PdfiumBridge::update_annotation(int page, int id, const AnnotationChange& change) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    int subtype = 0;
    const std::optional<int> index = listed_annotation_locked(loaded.get(), page, id, &subtype);
    if (!index) return false;
    const FS_RECTF media = detail::media_box(loaded.get());
    std::optional<FS_RECTF> rect;
    if (change.rect) {
        rect = clipped_to_page(*change.rect, media);
        if (!rect) return false;
    }
    detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), *index));
    if (!annot) return false;
    bool ok = true;
    if (rect) ok = move_annotation(annot.get(), *rect) && ok;
    if (change.color || change.alpha) ok = recolour(annot.get(), subtype, change) && ok;
    if (change.contents) ok = set_string(annot.get(), "Contents", *change.contents) && ok;
    if (change.points && subtype == FPDF_ANNOT_INK) {
        Annotation ink;
        ink.points = *change.points;
        ink.stroke_lengths = change.stroke_lengths;
        ok = FPDFAnnot_RemoveInkList(annot.get()) && ok;
        add_ink(annot.get(), ink, media);
    }
    return ok;
}

bool PdfiumBridge::delete_annotation(int page, int id) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    const std::optional<int> index = listed_annotation_locked(loaded.get(), page, id, nullptr);
    return index && FPDFPage_RemoveAnnot(loaded.get(), *index);
}

}  // namespace pelmar
