#include "bridge/detail/copied_annotation.h"

#include <QJsonArray>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

#include "bridge/detail/annotation_types.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/set_aside.h"

namespace pelmar::detail {

namespace {

const QString kCopySource = QStringLiteral("/") + QLatin1String(kCopySourceKey);
const QString kCopyOf = QStringLiteral("/") + QLatin1String(kCopyOfKey);

// The keys that name the original alone: a copy is another annotation, with no name, dates, pop-up, reply
// link or structure entry of the one it copies.
const char* const kOriginalsOwnKeys[] = {"/NM", "/M", "/CreationDate", "/Popup", "/IRT", "/StructParent"};
// What an annotation of a copied page refers to on that page, kept by the copy of the file's dictionary.
const char* const kCopysOwnReferences[] = {"/P", "/Popup", "/IRT", "/StructParent"};
// Point lists drawn inside /Rect, flat (x y pairs) or, for /InkList, one list per stroke.
const char* const kCopiedFlatPoints[] = {"/L", "/Vertices", "/QuadPoints", "/CL"};

QString copy_mark_of(FPDF_ANNOTATION annot, const char* key) {
    if (!FPDFAnnot_HasKey(annot, key)) return {};
    return read_utf16([annot, key](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetStringValue(annot, key, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

// The text of a string of qpdf's JSON ("u:" text; "b:" bytes read as Latin-1).
QString copy_mark_text(const QJsonValue& value) {
    const QString text = value.toString();
    if (text.startsWith(QLatin1String("u:"))) return text.mid(2);
    if (text.startsWith(QLatin1String("b:")))
        return QString::fromLatin1(QByteArray::fromHex(text.mid(2).toLatin1()));
    return {};
}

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

bool mark_copy(FPDF_ANNOTATION source, FPDF_ANNOTATION copy, qint64 token, const QPointF& shift,
               bool source_changed) {
    if (token <= 0) return false;
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(source, &r)) return false;
    // A copy of a stand-in is another copy of the same original, shifted the two steps (a move of the
    // stand-in since is carried by its rectangle).
    const QStringList chained = copy_mark_of(source, kCopyOfKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QPointF total = shift;
    QString kind = name_for_subtype(FPDFAnnot_GetSubtype(source));
    if (chained.size() == 4) {
        bool token_ok = false, dx_ok = false, dy_ok = false;
        token = chained[0].toLongLong(&token_ok);
        total += QPointF(chained[1].toDouble(&dx_ok), chained[2].toDouble(&dy_ok));
        kind = chained[3];
        if (!token_ok || !dx_ok || !dy_ok || token <= 0) return false;
    } else {
        if (source_changed) return false;
        bool known = false;
        const qint64 existing = copy_mark_of(source, kCopySourceKey).toLongLong(&known);
        if (known && existing > 0)
            token = existing;
        else if (!FPDFAnnot_SetStringValue(source, kCopySourceKey,
                                           to_widestring(QString::number(token)).constData()))
            return false;
    }
    // The stand-in lies where the copy will: its own rectangle may have been grown for the strokes it draws.
    const FS_RECTF shifted{
        std::min(r.left, r.right) + float(shift.x()), std::max(r.top, r.bottom) + float(shift.y()),
        std::max(r.left, r.right) + float(shift.x()), std::min(r.top, r.bottom) + float(shift.y())};
    if (!FPDFAnnot_SetRect(copy, &shifted)) return false;
    const QString mark = QStringLiteral("%1 %2 %3 %4")
                             .arg(token)
                             .arg(total.x(), 0, 'g', 9)
                             .arg(total.y(), 0, 'g', 9)
                             .arg(kind);
    return FPDFAnnot_SetStringValue(copy, kCopyOfKey, to_widestring(mark).constData());
}

void mark_page_copy(FPDF_DOCUMENT document, int source, int copy, const std::function<qint64()>& next_token,
                    const std::function<bool(int index)>& changed) {
    EnginePage from(document, source), to(document, copy);
    if (!from || !to || FPDFPage_GetAnnotCount(from.get()) != FPDFPage_GetAnnotCount(to.get())) return;
    for (int i = 0; i < FPDFPage_GetAnnotCount(from.get()); ++i) {
        EngineAnnot original(FPDFPage_GetAnnot(from.get(), i)), copied(FPDFPage_GetAnnot(to.get(), i));
        if (!original || !copied) continue;
        const FPDF_ANNOTATION_SUBTYPE subtype = FPDFAnnot_GetSubtype(original.get());
        // A stand-in's copy is a stand-in of the same original (its mark came along); an annotation the user
        // changed is copied as the document holds it.
        if (subtype != FPDFAnnot_GetSubtype(copied.get()) || subtype == FPDF_ANNOT_POPUP ||
            FPDFAnnot_HasKey(original.get(), kCopyOfKey) || changed(i))
            continue;
        bool known = false;
        qint64 token = copy_mark_of(original.get(), kCopySourceKey).toLongLong(&known);
        if (!known || token <= 0) {
            token = next_token();
            if (!FPDFAnnot_SetStringValue(original.get(), kCopySourceKey,
                                          to_widestring(QString::number(token)).constData()))
                continue;
        }
        const QString mark = QStringLiteral("%1 0 0 %2 page").arg(token).arg(name_for_subtype(subtype));
        FPDFAnnot_SetStringValue(copied.get(), kCopyOfKey, to_widestring(mark).constData());
    }
}

QString copied_kind(FPDF_ANNOTATION annot) {
    const QStringList parts = copy_mark_of(annot, kCopyOfKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() == 4 ? parts[3] : QString();
}

int copy_source_index(FPDF_PAGE page, FPDF_ANNOTATION annot) {
    const QStringList parts = copy_mark_of(annot, kCopyOfKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return -1;
    const int count = FPDFPage_GetAnnotCount(page);
    for (int i = 0; i < count; ++i) {
        EngineAnnot other(FPDFPage_GetAnnot(page, i));
        if (other && copy_mark_of(other.get(), kCopySourceKey) == parts[0]) return i;
    }
    return -1;
}

void copy_changed(FPDF_ANNOTATION annot) {
    if (FPDFAnnot_HasKey(annot, kCopyOfKey))
        FPDFAnnot_SetStringValue(annot, kCopyOfKey, to_widestring(QString()).constData());
}

bool drop_copy_keys(QJsonObject& dict) {
    bool changed = false;
    for (const QString& key : {kCopySource, kCopyOf}) {
        if (!dict.contains(key)) continue;
        dict.remove(key);
        changed = true;
    }
    return changed;
}

CopiedAnnotations::CopiedAnnotations(const QJsonObject& saved, const QJsonObject& opened) {
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
        const QString token = copy_mark_text(dict.value(kCopySource));
        if (token.isEmpty()) continue;
        // The engine keeps the opened file's object numbers: the same number with the same kind is the
        // source.
        const QJsonObject original =
            opened.value(it.key()).toObject().value(QStringLiteral("value")).toObject();
        if (original.value(QStringLiteral("/Subtype")) != dict.value(QStringLiteral("/Subtype")) ||
            !copy_rect_of(original.value(QStringLiteral("/Rect"))))
            continue;
        sources_.insert(token, original);
    }
}

bool CopiedAnnotations::copied(QJsonObject& dict, bool edited) const {
    const QStringList parts = copy_mark_text(dict.value(kCopyOf)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool page_copy = parts.size() == 5 && parts[4] == QLatin1String("page");
    if ((parts.size() != 4 && !page_copy) || !sources_.contains(parts[0])) return false;
    bool dx_ok = false, dy_ok = false;
    const QPointF shift(parts[1].toDouble(&dx_ok), parts[2].toDouble(&dy_ok));
    const QJsonObject source = sources_.value(parts[0]);
    const std::optional<QRectF> from = copy_rect_of(source.value(QStringLiteral("/Rect")));
    // A copied page's annotation the user changed since (moved it, filled it in) is saved as the document
    // holds it; one left alone lies where its source lies in the file (the engine may have grown the
    // rectangle it copied while drawing).
    if (page_copy && edited) return false;
    const std::optional<QRectF> to = page_copy ? from : copy_rect_of(dict.value(QStringLiteral("/Rect")));
    if (!dx_ok || !dy_ok || !from || !to ||
        QStringLiteral("/") + parts[3] != source.value(QStringLiteral("/Subtype")).toString())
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
