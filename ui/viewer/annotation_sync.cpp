#include "ui/viewer/annotation_sync.h"

#include <QDebug>
#include <QHash>
#include <QVariantList>

#include <cmath>

#include "app/logging/log_categories.h"
#include "bus/command_router.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_remap.h"
#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {

const QString kSource = QStringLiteral("Viewer");

bool edges_near(const QRectF& a, const QRectF& b) {
    const QRectF x = a.normalized(), y = b.normalized();
    return std::abs(x.left() - y.left()) <= 2 && std::abs(x.right() - y.right()) <= 2 &&
           std::abs(x.top() - y.top()) <= 2 && std::abs(x.bottom() - y.bottom()) <= 2;
}

// The document's name for a viewer type: handlers report shapes and strokes under their own names ("Rect",
// "Pen", "Sticky"), which the document stores as Square, Ink and Text annotations; lines and arrows are
// written as ink carrying their strokes.
QString document_type(const QString& type) {
    static const QHash<QString, QString> names{
        {QStringLiteral("rect"), QStringLiteral("Square")},
        {QStringLiteral("square"), QStringLiteral("Square")},
        {QStringLiteral("circle"), QStringLiteral("Circle")},
        {QStringLiteral("ellipse"), QStringLiteral("Circle")},
        {QStringLiteral("line"), QStringLiteral("Line")},
        {QStringLiteral("arrow"), QStringLiteral("Arrow")},
        {QStringLiteral("pen"), QStringLiteral("Ink")},
        {QStringLiteral("ink"), QStringLiteral("Ink")},
        {QStringLiteral("sticky"), QStringLiteral("Text")},
        {QStringLiteral("text"), QStringLiteral("Text")},
    };
    return names.value(type.toLower(), type);
}

QString color_name(const AnnotationView& v) {
    return (v.color.isValid() ? v.color : QColor(Qt::black)).name(QColor::HexRgb);
}

QVariantList point_list(const QList<QPointF>& points) {
    QVariantList out;
    out.reserve(points.size());
    for (const QPointF& point : points) out.append(point);
    return out;
}

QVariantList length_list(const QList<int>& lengths) {
    QVariantList out;
    out.reserve(lengths.size());
    for (int n : lengths) out.append(n);
    return out;
}

AnnotationView cleared(AnnotationView v) {
    v.selected = false;
    v.hovered = false;
    return v;
}

}  // namespace

HandlerResult AnnotationSync::issue(CommandId id, QVariantMap payload) const {
    CommandRouter* router = hooks_.router();
    if (!router) return {};
    if (hooks_.tab_id() > 0) payload.insert(payload_keys::kTabId, hooks_.tab_id());
    return router->issue(id, 0, kSource, payload);
}

bool AnnotationSync::create_one(const AnnotationView& v) const {
    QVariantMap payload{{payload_keys::kPage, v.page},
                        {payload_keys::kType, document_type(v.type)},
                        {payload_keys::kRect, v.rect.normalized()},
                        {payload_keys::kColor, color_name(v)},
                        {payload_keys::kOpacity, v.opacity},
                        {payload_keys::kText, v.contents}};
    if (!v.author.isEmpty()) payload.insert(QStringLiteral("author"), v.author);
    if (!v.subject.isEmpty()) payload.insert(payload_keys::kSubject, v.subject);
    if (!v.kept.isEmpty()) {
        QVariantMap kept;
        for (auto it = v.kept.cbegin(); it != v.kept.cend(); ++it) kept.insert(it.key(), it.value());
        payload.insert(payload_keys::kKept, kept);
    }
    if (v.interior.isValid()) payload.insert(payload_keys::kInterior, v.interior.name(QColor::HexRgb));
    payload.insert(QStringLiteral("line_width"), v.stroke_width);
    if (!v.points.isEmpty()) {
        payload.insert(payload_keys::kPoints, point_list(v.points));
        payload.insert(payload_keys::kStrokeLengths, length_list(v.stroke_lengths));
    }
    const int before = find_document_id(v);
    const HandlerResult r = issue(cmd::PDF_ANNOT_CREATE, payload);
    // Other handlers hear the command too and answer "not mine"; what the document holds afterwards decides.
    const int after = find_document_id(v);
    const bool created = r.ok || (after >= 0 && after != before);
    if (!created) qCWarning(ui_log()) << "[Viewer] annotation create refused:" << v.id << r.error;
    return created;
}

int AnnotationSync::find_document_id(const AnnotationView& v) const {
    const HandlerResult r = issue(cmd::PDF_ANNOT_GET_ALL, {{payload_keys::kPage, v.page}});
    if (!r.ok) return -1;
    int found = -1;
    for (const QVariant& item : r.data.value(payload_keys::kAnnotations).toList()) {
        const QVariantMap m = item.toMap();
        if (written_as(v, m.value(payload_keys::kType).toString(), m.value(payload_keys::kRect).toRectF()))
            found = m.value(payload_keys::kId).toInt();
    }
    return found;
}

bool AnnotationSync::written_as(const AnnotationView& v, const QString& type, const QRectF& rect) {
    // A line or arrow is stored as ink whose rectangle holds its strokes (line width, arrowhead) around the
    // view's drag box.
    const QString wanted = document_type(v.type);
    const bool line = wanted == QLatin1String("Line") || wanted == QLatin1String("Arrow");
    return line ? type == QLatin1String("Ink") && rect.adjusted(-1, -1, 1, 1).contains(v.rect.normalized()) &&
                      v.rect.normalized().adjusted(-20, -20, 20, 20).contains(rect)
                : edges_near(rect, v.rect) && type.compare(wanted, Qt::CaseInsensitive) == 0;
}

bool AnnotationSync::update_one(const AnnotationView& before, const AnnotationView& after) const {
    const int id = find_document_id(before);
    if (id < 0) {
        qCWarning(ui_log()) << "[Viewer] annotation not in the document:" << before.id << before.type;
        return false;
    }
    QVariantMap payload{{payload_keys::kId, id},
                        {payload_keys::kPage, before.page},
                        {payload_keys::kRect, after.rect.normalized()},
                        {payload_keys::kColor, color_name(after)},
                        {payload_keys::kOpacity, after.opacity}};
    // A pen stroke is drawn from its points, not its rectangle: a moved or resized stroke sends them along,
    // or the document would keep the old ink under the new rectangle.
    if (!after.points.isEmpty()) {
        payload.insert(payload_keys::kPoints, point_list(after.points));
        payload.insert(payload_keys::kStrokeLengths, length_list(after.stroke_lengths));
    }
    const HandlerResult r = issue(cmd::PDF_ANNOT_UPDATE, payload);
    // As for a creation, another handler's "not mine" is no refusal: the document's handler answers the id.
    const bool updated = r.ok || r.data.contains(payload_keys::kId);
    if (!updated) qCWarning(ui_log()) << "[Viewer] annotation update refused:" << before.id << r.error;
    return updated;
}

bool AnnotationSync::remove_one(const AnnotationView& v) const {
    // Removed by the id an update of the same view would change, so both act on the same annotation.
    const int id = find_document_id(v);
    if (id < 0) {
        qCWarning(ui_log()) << "[Viewer] annotation not in the document:" << v.id << v.type;
        return false;
    }
    const HandlerResult r =
        issue(cmd::PDF_ANNOT_DELETE, {{payload_keys::kPage, v.page}, {payload_keys::kId, id}});
    // As for a creation: another handler's "not mine" must not count as a refusal when the annotation went.
    const bool removed = r.ok || find_document_id(v) != id;
    if (!removed) qCWarning(ui_log()) << "[Viewer] annotation delete refused:" << v.id << r.error;
    return removed;
}

namespace {

// A text markup is one document annotation per line: the view of line `i`.
AnnotationView line_view(const AnnotationView& v, int i) {
    AnnotationView line = v;
    line.rect = v.rects.at(i);
    line.rects.clear();
    return line;
}

}  // namespace

bool AnnotationSync::create(const AnnotationView& v) const {
    if (v.rects.isEmpty()) return create_one(v);
    bool ok = true;
    for (int i = 0; i < v.rects.size(); ++i) ok = create_one(line_view(v, i)) && ok;
    return ok;
}

bool AnnotationSync::update(const AnnotationView& before, const AnnotationView& after) const {
    if (before.rects.isEmpty() || before.rects.size() != after.rects.size()) return update_one(before, after);
    bool ok = true;
    for (int i = 0; i < before.rects.size(); ++i)
        ok = update_one(line_view(before, i), line_view(after, i)) && ok;
    return ok;
}

bool AnnotationSync::remove(const AnnotationView& v) const {
    if (v.rects.isEmpty()) return remove_one(v);
    bool ok = true;
    for (int i = 0; i < v.rects.size(); ++i) ok = remove_one(line_view(v, i)) && ok;
    return ok;
}

SyncedAddCommand::SyncedAddCommand(AnnotationView view, const AnnotationSync* sync, bool written)
    : view_(cleared(std::move(view))), sync_(sync), in_document_(written) {}

void SyncedAddCommand::redo(AnnotationLayer& layer) {
    applied_ = false;
    if (layer.find(view_.id)) return;
    if (!in_document_) {
        if (!sync_ || !sync_->create(view_)) return;
        in_document_ = true;
    }
    layer.add(view_);
    applied_ = true;
}

void SyncedAddCommand::undo(AnnotationLayer& layer) {
    if (!applied_) return;
    layer.remove(view_.id);
    if (sync_ && sync_->remove(view_)) in_document_ = false;
    applied_ = false;
}

QString SyncedAddCommand::description() const {
    return QStringLiteral("Add %1").arg(view_.type);
}

bool SyncedAddCommand::remap_pages(const PageRemap& remap) {
    view_.page = remap.map(view_.page);
    return view_.page >= 0;
}

SyncedDeleteCommand::SyncedDeleteCommand(AnnotationView view, const AnnotationSync* sync, bool done)
    : view_(cleared(std::move(view))), sync_(sync), done_(done) {}

void SyncedDeleteCommand::redo(AnnotationLayer& layer) {
    if (done_) {
        done_ = false;
        applied_ = true;
        return;
    }
    applied_ = layer.find(view_.id) != nullptr;
    if (!applied_) return;
    layer.remove(view_.id);
    if (sync_) sync_->remove(view_);
}

void SyncedDeleteCommand::undo(AnnotationLayer& layer) {
    if (!applied_) return;
    layer.add(view_);
    if (sync_) sync_->create(view_);
    applied_ = false;
}

QString SyncedDeleteCommand::description() const {
    return QStringLiteral("Delete %1").arg(view_.type);
}

bool SyncedDeleteCommand::remap_pages(const PageRemap& remap) {
    view_.page = remap.map(view_.page);
    return view_.page >= 0;
}

}  // namespace pelmar::ui::viewer
