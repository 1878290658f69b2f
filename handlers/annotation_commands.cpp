#include "handlers/annotation_commands.h"

#include <QColor>
#include <QSet>

#include <cmath>
#include <optional>

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"

namespace pelmar {

namespace {

// "page" from the payload, else the tab's current page.
int page_of(const Signal& s, const TabDocument& doc) {
    return s.payload.contains(payload_keys::kPage) ? s.payload.value(payload_keys::kPage).toInt()
                                                   : doc.current_page();
}

// The id of the one annotation of `after` whose id `before` does not have; -1 when there is none.
int added_id(const QList<Annotation>& before, const QList<Annotation>& after) {
    QSet<int> known;
    for (const Annotation& a : before) {
        known.insert(a.id);
    }
    for (const Annotation& a : after) {
        if (!known.contains(a.id)) {
            return a.id;
        }
    }
    return -1;
}

bool edges_near(const QRectF& a, const QRectF& b) {
    auto near = [](double x, double y) { return std::fabs(x - y) <= 2.0; };
    const QRectF n = a.normalized(), m = b.normalized();
    return near(n.left(), m.left()) && near(n.right(), m.right()) && near(n.top(), m.top()) &&
           near(n.bottom(), m.bottom());
}

// Why an update or deletion that names no annotation by its id is refused.
HandlerResult no_id() {
    return error_result(QStringLiteral("No id: the annotation to change is named by its id"));
}

// The result of a bridge call that changes annotations: marks the document modified when it did.
HandlerResult changed(bool ok, const TabDocument& doc) {
    if (!ok) {
        return HandlerResult{};
    }
    doc.mark_modified();
    return ok_result();
}

}  // namespace

QVariantMap AnnotationCommands::to_map(const Annotation& a, bool with_author) {
    QVariantMap m{{payload_keys::kId, a.id},
                  {payload_keys::kPage, a.page},
                  {payload_keys::kType, a.type},
                  {payload_keys::kRect, a.rect},
                  {payload_keys::kColor, a.color.name()},
                  {payload_keys::kOpacity, a.alpha},
                  {payload_keys::kText, a.contents}};
    if (with_author) {
        m.insert(QStringLiteral("author"), a.author);
    }
    return m;
}

HandlerResult AnnotationCommands::run(const Signal& s, const TabDocument& doc) {
    if (s.id < cmd::PDF_ANNOT_CREATE || s.id > cmd::PDF_ANNOT_GET_INFO) {
        return HandlerResult{};
    }
    if (!doc.has_document()) {
        return error_result(QStringLiteral("No document"));
    }
    switch (s.id) {
        case cmd::PDF_ANNOT_CREATE:
            return create(s, doc);
        case cmd::PDF_ANNOT_GET_ALL:
            return get_all(s, doc);
        case cmd::PDF_ANNOT_GET_BY_ID:
            return get_by_id(s, doc);
        case cmd::PDF_ANNOT_UPDATE:
            return update(s, doc);
        case cmd::PDF_ANNOT_DELETE:
        case cmd::PDF_ANNOT_DELETE_AT:
            return remove(s, doc);
        case cmd::PDF_ANNOT_DELETE_TYPE:
            return remove_type(s, doc);
        case cmd::PDF_ANNOT_CLEAR_PAGE:
            return clear_page(s, doc);
        case cmd::PDF_ANNOT_CLEAR_ALL:
            return clear_all(doc);
        case cmd::PDF_ANNOT_HIT_TEST:
            return hit_test(s, doc);
        case cmd::PDF_ANNOT_COUNT:
            return count(s, doc);
        case cmd::PDF_ANNOT_EXPORT:
            return error_result(s.payload.value(payload_keys::kOutPath).toString().isEmpty()
                                    ? QStringLiteral("No out_path")
                                    : QStringLiteral("Not implemented"));
        case cmd::PDF_ANNOT_IMPORT:
            return error_result(s.payload.value(QStringLiteral("in_path")).toString().isEmpty()
                                    ? QStringLiteral("No in_path")
                                    : QStringLiteral("Not implemented"));
        case cmd::PDF_ANNOT_FLATTEN:
            return error_result(QStringLiteral("Not implemented"));
        case cmd::PDF_ANNOT_GET_INFO:
            return get_info(s, doc);
        default:
            return HandlerResult{};
    }
}

namespace {

// The annotation `id` of the page as the document holds it, or nothing.
std::optional<Annotation> record_of(IPdfBridge& bridge, int page, int id) {
    for (const Annotation& a : bridge.get_annotations(page))
        if (a.id == id) return a;
    return std::nullopt;
}

}  // namespace

HandlerResult AnnotationCommands::create(const Signal& s, const TabDocument& doc) {
    const QVariantMap& p = s.payload;
    const int page = page_of(s, doc);
    if (p.value(payload_keys::kRecord).canConvert<Annotation>()) {
        // An annotation written back as the document held it (an undone deletion, a redone addition).
        Annotation record = p.value(payload_keys::kRecord).value<Annotation>();
        record.page = page;
        return write_record(record, doc);
    }
    const QRectF rect = p.value(payload_keys::kRect).toRectF();
    if (!(rect.width() > 0) || !(rect.height() > 0)) {
        return error_result(QStringLiteral("Invalid rect"));
    }
    const QString type = p.value(payload_keys::kType).toString();
    Annotation record;
    record.page = page;
    record.type = type;
    record.rect = rect;
    record.color = QColor::fromString(p.value(payload_keys::kColor, QStringLiteral("#000000")).toString());
    record.alpha = p.value(payload_keys::kOpacity, 255).toInt();
    record.contents = p.value(payload_keys::kText).toString();
    // A re-created or imported comment keeps who wrote it.
    record.author = p.value(QStringLiteral("author")).toString();
    if (record.author.isEmpty()) record.author = QStringLiteral("Pelmar");
    // Ink keeps its path: a re-created stroke (undo of a delete, a duplicate) must not come back empty.
    for (const QVariant& point : p.value(payload_keys::kPoints).toList())
        record.points.append(point.toPointF());
    for (const QVariant& length : p.value(payload_keys::kStrokeLengths).toList())
        record.stroke_lengths.append(length.toInt());
    // A re-created shape keeps its fill.
    record.interior = QColor::fromString(p.value(payload_keys::kInterior).toString());
    if (p.contains(QStringLiteral("line_width")))
        record.width = p.value(QStringLiteral("line_width")).toDouble();
    // A re-created annotation keeps its subject, name and dates.
    record.subject = p.value(payload_keys::kSubject).toString();
    const QVariantMap kept = p.value(payload_keys::kKept).toMap();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) record.kept.insert(it.key(), it.value().toString());

    return write_record(record, doc);
}

HandlerResult AnnotationCommands::write_record(const Annotation& record, const TabDocument& doc) {
    if (record.set_aside != 0) {
        // The very object the deletion set aside comes back, not a new one made from the record.
        if (std::optional<HandlerResult> back = bring_back(record, doc)) return *back;
    }
    if (!(record.rect.width() > 0) || !(record.rect.height() > 0)) {
        return error_result(QStringLiteral("Invalid rect"));
    }
    IPdfBridge& bridge = *doc.bridge();
    const int page = record.page;
    // Answer the id the bridge gave the new annotation, so get-by-id, update and hit tests find it.
    const std::optional<int> written = bridge.add_annotation(page, record);
    const bool ok = written.has_value();
    const int id = written.value_or(-1);
    HandlerResult r =
        ok ? ok_result() : error_result(QStringLiteral("the document did not take the annotation"));
    r.data = {{payload_keys::kId, id}, {payload_keys::kPage, page}, {payload_keys::kType, record.type}};
    if (ok) {
        doc.mark_modified();
    }
    return r;
}

std::optional<HandlerResult> AnnotationCommands::bring_back(const Annotation& record, const TabDocument& doc) {
    IPdfBridge& bridge = *doc.bridge();
    const QList<Annotation> before = bridge.get_annotations(record.page);
    if (!bridge.bring_back_annotation(record.page, record.set_aside)) return std::nullopt;
    doc.mark_modified();
    HandlerResult r = ok_result();
    r.data = {{payload_keys::kId, added_id(before, bridge.get_annotations(record.page))},
              {payload_keys::kPage, record.page},
              {payload_keys::kType, record.type}};
    return r;
}

HandlerResult AnnotationCommands::get_all(const Signal& s, const TabDocument& doc) {
    const QList<Annotation> list = doc.bridge()->get_annotations(page_of(s, doc));
    QVariantList maps;
    for (const Annotation& a : list) {
        maps << to_map(a, true);
    }
    return ok_result({{payload_keys::kAnnotations, maps}, {payload_keys::kCount, qint64(list.size())}});
}

HandlerResult AnnotationCommands::get_by_id(const Signal& s, const TabDocument& doc) {
    const int id = s.payload.value(payload_keys::kId, -1).toInt();
    if (const std::optional<Annotation> a = record_of(*doc.bridge(), page_of(s, doc), id)) {
        QVariantMap m = to_map(*a, false);
        m.insert(payload_keys::kRecord, QVariant::fromValue(*a));
        return ok_result(m);
    }
    return error_result(QStringLiteral("Not found"));
}

HandlerResult AnnotationCommands::update(const Signal& s, const TabDocument& doc) {
    const QVariantMap& p = s.payload;
    const int page = page_of(s, doc);
    const QRectF rect = p.value(payload_keys::kRect).toRectF();
    const QString type = p.value(payload_keys::kType).toString();
    IPdfBridge& bridge = *doc.bridge();

    // The annotation to change is the one its id names: a rectangle could name another one lying at the same
    // place.
    if (!p.contains(payload_keys::kId)) {
        return no_id();
    }
    const std::optional<Annotation> target = record_of(bridge, page, p.value(payload_keys::kId).toInt());
    if (!target) {
        return error_result(QStringLiteral("Not found"));
    }
    const Annotation old = *target;

    // Only what the payload names changes; everything else the annotation carries stays, in its place.
    AnnotationChange change;
    if (rect.width() > 0 && rect.height() > 0) {
        change.rect = rect;
    }
    const QColor color = QColor::fromString(p.value(payload_keys::kColor).toString());
    if (color.isValid()) {
        change.color = color;
    }
    if (p.contains(payload_keys::kOpacity)) {
        change.alpha = p.value(payload_keys::kOpacity).toInt();
    }
    if (p.contains(payload_keys::kText)) {
        change.contents = p.value(payload_keys::kText).toString();
    }
    if (p.contains(payload_keys::kPoints)) {
        change.points = QList<QPointF>();
        for (const QVariant& point : p.value(payload_keys::kPoints).toList())
            change.points->append(point.toPointF());
        for (const QVariant& length : p.value(payload_keys::kStrokeLengths).toList())
            change.stroke_lengths.append(length.toInt());
    }
    change.undoing = p.value(payload_keys::kUndoing).toBool();
    if (p.contains(payload_keys::kFontSize)) {
        change.text_style = TextStyle{p.value(payload_keys::kFontFamily).toString(),
                                      p.value(payload_keys::kFontSize).toDouble(),
                                      p.value(payload_keys::kBold).toBool(), p.value(payload_keys::kItalic).toBool(),
                                      QColor::fromString(p.value(payload_keys::kTextColor).toString())};
    }
    if (type.isEmpty() || type.compare(old.type, Qt::CaseInsensitive) == 0) {
        if (!bridge.update_annotation(page, old.id, change)) {
            return error_result(QStringLiteral("Update failed"));
        }
        doc.mark_modified();
        return ok_result({{payload_keys::kId, old.id}});
    }
    return replace_with_type(page, old, type, change, doc);
}

HandlerResult AnnotationCommands::replace_with_type(int page, const Annotation& old, const QString& type,
                                                    const AnnotationChange& change, const TabDocument& doc) {
    // The engine cannot change a subtype in place: the annotation the id names is replaced by a new one of
    // the other type, which starts from the old record so what the payload does not name stays.
    IPdfBridge& bridge = *doc.bridge();
    Annotation record = old;
    record.id = 0;
    record.type = type;
    record.rect = change.rect.value_or(old.rect);
    record.color = change.color.value_or(old.color);
    record.alpha = change.alpha.value_or(old.alpha);
    record.contents = change.contents.value_or(old.contents);
    if (change.points) {
        record.points = *change.points;
        record.stroke_lengths = change.stroke_lengths;
    }
    if (record.author.isEmpty()) {
        record.author = QStringLiteral("Pelmar");
    }
    if (!bridge.delete_annotation(page, old.id)) {
        return error_result(QStringLiteral("Update failed"));
    }
    const std::optional<int> written = bridge.add_annotation(page, record);
    if (!written) {
        // Put the old annotation back rather than lose it.
        bridge.apply_annotation(page, old);
        doc.mark_modified();
        return error_result(QStringLiteral("Update failed"));
    }
    doc.mark_modified();
    return ok_result({{payload_keys::kId, *written}});
}

HandlerResult AnnotationCommands::remove(const Signal& s, const TabDocument& doc) {
    const int page = page_of(s, doc);
    // An id names one annotation even when others share its rectangle.
    int id = -1;
    if (s.payload.contains(payload_keys::kId)) {
        id = s.payload.value(payload_keys::kId).toInt();
    } else if (s.id != cmd::PDF_ANNOT_DELETE_AT) {
        return no_id();
    } else {
        // A deletion by place acts only where the place names one annotation.
        const QRectF rect = s.payload.value(payload_keys::kRect).toRectF();
        const QString type = s.payload.value(payload_keys::kType).toString();
        QList<int> there;
        for (const Annotation& a : doc.bridge()->get_annotations(page))
            if (edges_near(a.rect, rect) &&
                (type.isEmpty() || a.type.compare(type, Qt::CaseInsensitive) == 0))
                there.append(a.id);
        if (there.isEmpty()) return error_result(QStringLiteral("Not found"));
        if (there.size() > 1)
            return error_result(
                QStringLiteral(
                    "%1 annotations of that kind lie at that place: name the one to delete by its id")
                    .arg(there.size()));
        id = there.first();
    }
    // The answer carries the annotation as it was, so an undo can write it back whole.
    std::optional<Annotation> was = record_of(*doc.bridge(), page, id);
    // Set aside where the document can keep it, so an undo returns the very object.
    const std::optional<qint64> token = doc.bridge()->set_aside_annotation(page, id);
    if (was && token) was->set_aside = *token;
    HandlerResult r = changed(token || doc.bridge()->delete_annotation(page, id), doc);
    if (r.ok && was) r.data.insert(payload_keys::kRecord, QVariant::fromValue(*was));
    return r;
}

HandlerResult AnnotationCommands::remove_type(const Signal& s, const TabDocument& doc) {
    const QString type = s.payload.value(payload_keys::kType).toString();
    return changed(doc.bridge()->delete_annotations_by_type(page_of(s, doc), type), doc);
}

HandlerResult AnnotationCommands::clear_page(const Signal& s, const TabDocument& doc) {
    return changed(doc.bridge()->clear_annotations(page_of(s, doc)), doc);
}

HandlerResult AnnotationCommands::clear_all(const TabDocument& doc) {
    return changed(doc.bridge()->clear_all_annotations(), doc);
}

HandlerResult AnnotationCommands::hit_test(const Signal& s, const TabDocument& doc) {
    const QPointF point(s.payload.value(QStringLiteral("x"), 0.0).toDouble(),
                        s.payload.value(QStringLiteral("y"), 0.0).toDouble());
    const double tol = s.payload.value(QStringLiteral("tol"), 8.0).toDouble();
    for (const Annotation& a : doc.bridge()->get_annotations(page_of(s, doc))) {
        const QRectF r = a.rect.normalized();
        const QRectF grown(r.left() - tol, r.top() - tol, r.width() + 2 * tol, r.height() + 2 * tol);
        if (grown.contains(point)) {
            return ok_result({{payload_keys::kId, a.id}, {payload_keys::kType, a.type}});
        }
    }
    return ok_result({{payload_keys::kId, -1}});
}

HandlerResult AnnotationCommands::count(const Signal& s, const TabDocument& doc) {
    return ok_result({{payload_keys::kCount, qint64(doc.bridge()->get_annotations(page_of(s, doc)).size())}});
}

HandlerResult AnnotationCommands::get_info(const Signal& s, const TabDocument& doc) {
    const int page = s.payload.value(payload_keys::kPage, -1).toInt();
    if (page < 0) {
        return ok_result({{payload_keys::kTotal, qint64(doc.bridge()->get_all_annotations().size())}});
    }
    return ok_result({{payload_keys::kPage, page},
                      {payload_keys::kCount, qint64(doc.bridge()->get_annotations(page).size())}});
}

}  // namespace pelmar
