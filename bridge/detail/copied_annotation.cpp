#include "bridge/detail/copied_annotation.h"

#include <QJsonArray>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "bridge/detail/annotation_types.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"

namespace pelmar::detail {

namespace {

// The keys that name the original alone: a copy is another annotation, with no name, dates, pop-up, reply
// link or structure entry of the one it copies.
const char* const kOriginalsOwnKeys[] = {"/NM", "/M", "/CreationDate", "/Popup", "/IRT", "/StructParent"};
// What an annotation of a copied page refers to on that page, kept by the copy of the file's dictionary.
const char* const kCopysOwnReferences[] = {"/P", "/Popup", "/IRT", "/StructParent"};
// Point lists drawn inside /Rect, flat (x y pairs) or, for /InkList, one list per stroke.
const char* const kCopiedFlatPoints[] = {"/L", "/Vertices", "/QuadPoints", "/CL"};

std::optional<QRectF> copy_rect_of(const QJsonValue& value) {
    const QJsonArray n = value.toArray();
    if (n.size() != 4) return std::nullopt;
    for (const QJsonValue& v : n)
        if (!v.isDouble()) return std::nullopt;
    const double l = n[0].toDouble(), b = n[1].toDouble(), r = n[2].toDouble(), t = n[3].toDouble();
    return QRectF(QPointF(std::min(l, r), std::min(b, t)), QPointF(std::max(l, r), std::max(b, t)));
}

double copy_rounded(double v) {
    return std::round(v * 1e4) / 1e4;
}

// The x y pairs of `points` carried as `place` carries a point.
template <typename Place>
QJsonArray copy_points_placed(QJsonArray points, const Place& place) {
    for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
        if (!points.at(i).isDouble() || !points.at(i + 1).isDouble()) continue;
        const QPointF p = place(QPointF(points.at(i).toDouble(), points.at(i + 1).toDouble()));
        points[i] = copy_rounded(p.x());
        points[i + 1] = copy_rounded(p.y());
    }
    return points;
}

}  // namespace

bool place_stand_in(FPDF_ANNOTATION source, FPDF_ANNOTATION copy, const QPointF& shift) {
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(source, &r)) return false;
    const FS_RECTF shifted{
        std::min(r.left, r.right) + float(shift.x()), std::max(r.top, r.bottom) + float(shift.y()),
        std::max(r.left, r.right) + float(shift.x()), std::min(r.top, r.bottom) + float(shift.y())};
    return FPDFAnnot_SetRect(copy, &shifted);
}

CopiedAnnotations::CopiedAnnotations(QHash<QString, QJsonObject> originals)
    : originals_(std::move(originals)) {}

QString CopiedAnnotations::place_key(const AnnotationPlace& place) {
    return QStringLiteral("%1 %2").arg(place.page).arg(place.index);
}

bool CopiedAnnotations::copied(QJsonObject& dict, const ChangedAnnotation& noted) const {
    if (!noted.copy_of) return false;
    const CopyOf<AnnotationPlace>& of = *noted.copy_of;
    const auto found = originals_.constFind(place_key(of.source));
    if (found == originals_.cend()) return false;
    const bool page_copy = of.page;
    const QPointF shift = of.shift;
    const QJsonObject& source = *found;
    const std::optional<QRectF> from = copy_rect_of(source.value(QStringLiteral("/Rect")));
    // A copied page's annotation the user changed since (moved it, filled it in) is saved as the document
    // holds it; one left alone lies where its source lies in the file (the engine may have grown the
    // rectangle it copied while drawing).
    if (page_copy && noted.changed) return false;
    const std::optional<QRectF> to = page_copy ? from : copy_rect_of(dict.value(QStringLiteral("/Rect")));
    if (!from || !to || QStringLiteral("/") + of.kind != source.value(QStringLiteral("/Subtype")).toString())
        return false;
    // Shifted as the duplicate was, then carried onto the stand-in's rectangle (moved or resized since).
    const QRectF shifted = from->translated(shift);
    auto place = [&](const QPointF& p) { return placed_point(shifted, *to, p + shift); };
    QJsonObject copy = source;
    if (page_copy) {
        // The same annotation on another page: its name and dates stay; what it refers to is the copied
        // page's (its page, its pop-up, the annotation it replies to).
        for (const char* key : kCopysOwnReferences) {
            const QString name = QLatin1String(key);
            if (dict.contains(name))
                copy.insert(name, dict.value(name));
            else
                copy.remove(name);
        }
    } else {
        for (const char* key : kOriginalsOwnKeys) copy.remove(QLatin1String(key));
        // The page it is on is the stand-in's.
        if (dict.contains(QStringLiteral("/P")))
            copy.insert(QStringLiteral("/P"), dict.value(QStringLiteral("/P")));
    }
    // The stand-in's own name, when the engine gave it one, names the copy.
    if (dict.contains(QStringLiteral("/NM")))
        copy.insert(QStringLiteral("/NM"), dict.value(QStringLiteral("/NM")));
    copy.insert(QStringLiteral("/Rect"), QJsonArray{copy_rounded(to->left()), copy_rounded(to->top()),
                                                    copy_rounded(to->right()), copy_rounded(to->bottom())});
    for (const char* key : kCopiedFlatPoints) {
        const QString name = QLatin1String(key);
        if (copy.value(name).isArray())
            copy.insert(name, copy_points_placed(copy.value(name).toArray(), place));
    }
    if (copy.value(QStringLiteral("/InkList")).isArray()) {
        QJsonArray strokes = copy.value(QStringLiteral("/InkList")).toArray();
        for (qsizetype i = 0; i < strokes.size(); ++i)
            if (strokes.at(i).isArray()) strokes[i] = copy_points_placed(strokes.at(i).toArray(), place);
        copy.insert(QStringLiteral("/InkList"), strokes);
    }
    dict = copy;
    return true;
}

}  // namespace pelmar::detail
