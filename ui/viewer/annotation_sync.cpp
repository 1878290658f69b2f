#include "ui/viewer/annotation_sync.h"

#include <QDebug>
#include <QHash>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/logging/log_categories.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_remap.h"
#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {

const QString kSource = QStringLiteral("Viewer");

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

// The rectangle a view is written with: its own, or for a stroke drawn in this session (whose view holds only
// its points) the box of its points grown by half the line width and a point, as the stroke was written.
QRectF written_rect(const AnnotationView& v) {
    if (v.rect.width() > 0 && v.rect.height() > 0) return v.rect.normalized();
    if (v.points.isEmpty()) return v.rect.normalized();
    double left = v.points.first().x(), right = left, bottom = v.points.first().y(), top = bottom;
    for (const QPointF& p : v.points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    const QRectF box(QPointF(left, bottom), QPointF(right, top));
    const double grow = v.stroke_width / 2.0 + 1.0;
    return box.adjusted(-grow, -grow, grow, grow);
}

// The view of the one document annotation `i` of `v`: a text markup is one per line, any other view one.
AnnotationView line_view(const AnnotationView& v, int i) {
    if (v.rects.isEmpty()) return v;
    AnnotationView line = v;
    line.rect = v.rects.at(i);
    line.rects.clear();
    line.document_ids = {v.document_ids.value(i, -1)};
    return line;
}

// The id a create answers; -1 when it names none.
int created_id(const HandlerResult& r) {
    return r.ok ? r.data.value(payload_keys::kId, -1).toInt() : -1;
}

// The document id of a view that shows one annotation (a line of a text markup, or any other view).
int document_id(const AnnotationView& v) {
    return v.document_ids.value(0, -1);
}

QString refusal(const QString& what, const AnnotationView& v, const QString& why) {
    return QStringLiteral("The %1 could not be %2: %3")
        .arg(v.type.isEmpty() ? QStringLiteral("annotation") : v.type.toLower(), what,
             why.isEmpty() ? QStringLiteral("the document did not take it") : why);
}

}  // namespace

HandlerResult AnnotationSync::issue(CommandId id, QVariantMap payload) const {
    CommandRouter* router = hooks_.router();
    if (!router) return {};
    if (hooks_.tab_id() > 0) payload.insert(payload_keys::kTabId, hooks_.tab_id());
    return router->issue(id, 0, kSource, payload);
}

void AnnotationSync::report(const QString& text) const {
    qCWarning(ui_log()) << "[Viewer]" << text;
    issue(cmd::STATUS_MESSAGE, {{payload_keys::kText, text},
                                {QStringLiteral("timeout"), 8000},
                                {QStringLiteral("severity"), QStringLiteral("warning")}});
}

int AnnotationSync::create_one(const AnnotationView& given) const {
    AnnotationView v = given;
    v.rect = written_rect(given);
    QVariantMap payload{{payload_keys::kPage, v.page},       {payload_keys::kType, document_type(v.type)},
                        {payload_keys::kRect, v.rect},       {payload_keys::kColor, color_name(v)},
                        {payload_keys::kOpacity, v.opacity}, {payload_keys::kText, v.contents}};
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
    const HandlerResult r = issue(cmd::PDF_ANNOT_CREATE, payload);
    const int id = created_id(r);
    if (id < 0) report(refusal(QStringLiteral("written into the document"), v, r.error));
    return id;
}

int AnnotationSync::restore_one(const AnnotationView& v, const Annotation& record) const {
    const HandlerResult r =
        issue(cmd::PDF_ANNOT_CREATE,
              {{payload_keys::kPage, record.page}, {payload_keys::kRecord, QVariant::fromValue(record)}});
    const int id = created_id(r);
    if (id < 0) report(refusal(QStringLiteral("written back into the document"), v, r.error));
    return id;
}

QList<Annotation> AnnotationSync::records(const AnnotationView& v) const {
    QList<Annotation> out;
    auto one = [&](const AnnotationView& line) {
        const int id = document_id(line);
        if (id < 0) return;
        const HandlerResult r =
            issue(cmd::PDF_ANNOT_GET_BY_ID, {{payload_keys::kPage, line.page}, {payload_keys::kId, id}});
        if (r.data.value(payload_keys::kRecord).canConvert<Annotation>())
            out.append(r.data.value(payload_keys::kRecord).value<Annotation>());
    };
    for (int i = 0; i < std::max<qsizetype>(v.rects.size(), 1); ++i) one(line_view(v, i));
    return out;
}

namespace {

bool text_style_differs(const AnnotationView& a, const AnnotationView& b) {
    return a.font_family != b.font_family || a.font_size != b.font_size || a.bold != b.bold ||
           a.italic != b.italic || a.color != b.color;
}

}  // namespace

bool AnnotationSync::update_one(const AnnotationView& before, const AnnotationView& after,
                                bool undoing) const {
    const int id = document_id(before);
    if (id < 0) {
        report(refusal(QStringLiteral("changed in the document"), before,
                       QStringLiteral("the document holds no such annotation")));
        return false;
    }
    QVariantMap payload{{payload_keys::kId, id},
                        {payload_keys::kPage, before.page},
                        {payload_keys::kRect, after.rect.normalized()}};
    if (undoing) payload.insert(payload_keys::kUndoing, true);
    // Only what changed is named: a move or resize leaves the annotation's colours, and the appearance that
    // shows them, as the file has them (a text box's /C would become an opaque background).
    if (color_name(after) != color_name(before)) payload.insert(payload_keys::kColor, color_name(after));
    if (after.opacity != before.opacity) payload.insert(payload_keys::kOpacity, after.opacity);
    // A text box whose font or text colour changed gets a new default appearance; its colour is the text's,
    // which the document keeps there, not as the box's background.
    if (after.kind == detail::AnnotationKind::TextBox && text_style_differs(before, after)) {
        payload.remove(payload_keys::kColor);
        payload.insert(payload_keys::kFontFamily, after.font_family);
        payload.insert(payload_keys::kFontSize, after.font_size >= 1 ? after.font_size : 12);
        payload.insert(payload_keys::kBold, after.bold);
        payload.insert(payload_keys::kItalic, after.italic);
        payload.insert(payload_keys::kTextColor, color_name(after));
    }
    // A pen stroke is drawn from its points, not its rectangle: a moved or resized stroke sends them along,
    // or the document would keep the old ink under the new rectangle.
    if (!after.points.isEmpty()) {
        payload.insert(payload_keys::kPoints, point_list(after.points));
        payload.insert(payload_keys::kStrokeLengths, length_list(after.stroke_lengths));
    }
    const HandlerResult r = issue(cmd::PDF_ANNOT_UPDATE, payload);
    const bool updated = r.ok;
    if (!updated) report(refusal(QStringLiteral("changed in the document"), before, r.error));
    return updated;
}

bool AnnotationSync::remove_one(const AnnotationView& v, QList<Annotation>* taken) const {
    const int id = document_id(v);
    if (id < 0) {
        report(refusal(QStringLiteral("removed from the document"), v,
                       QStringLiteral("the document holds no such annotation")));
        return false;
    }
    const HandlerResult r =
        issue(cmd::PDF_ANNOT_DELETE, {{payload_keys::kPage, v.page}, {payload_keys::kId, id}});
    const bool removed = r.ok;
    if (!removed) {
        report(refusal(QStringLiteral("removed from the document"), v, r.error));
        return false;
    }
    if (taken && r.data.value(payload_keys::kRecord).canConvert<Annotation>())
        taken->append(r.data.value(payload_keys::kRecord).value<Annotation>());
    return true;
}

bool AnnotationSync::create(AnnotationView& v, const QList<Annotation>& records) const {
    QList<int> ids;
    if (!records.isEmpty()) {
        for (const Annotation& record : records) ids.append(restore_one(v, record));
    } else {
        for (int i = 0; i < std::max<qsizetype>(v.rects.size(), 1); ++i) ids.append(create_one(line_view(v, i)));
    }
    // What the document took is what the view names from now on, whatever it held before.
    v.document_ids = ids;
    return !ids.contains(-1);
}

bool AnnotationSync::update(const AnnotationView& before, const AnnotationView& after, bool undoing) const {
    if (before.rects.isEmpty() || before.rects.size() != after.rects.size())
        return update_one(before, after, undoing);
    bool ok = true;
    for (int i = 0; i < before.rects.size(); ++i)
        ok = update_one(line_view(before, i), line_view(after, i), undoing) && ok;
    return ok;
}

bool AnnotationSync::remove(const AnnotationView& v, QList<Annotation>* taken) const {
    if (taken) taken->clear();
    if (v.rects.isEmpty()) return remove_one(v, taken);
    bool ok = true;
    for (int i = 0; i < v.rects.size(); ++i) ok = remove_one(line_view(v, i), taken) && ok;
    return ok;
}

namespace {

// A step's view and the records it writes back both name a page: both follow a page-list change, or the step
// is lost with its page.
bool remap_view_and_records(const PageRemap& remap, AnnotationView& view, QList<Annotation>& records) {
    view.page = remap.map(view.page);
    bool kept = view.page >= 0;
    for (Annotation& record : records) {
        record.page = remap.map(record.page);
        kept = kept && record.page >= 0;
    }
    return kept;
}

}  // namespace

SyncedAddCommand::SyncedAddCommand(AnnotationView view, const AnnotationSync* sync, bool written,
                                   QList<Annotation> records)
    : view_(cleared(std::move(view))), sync_(sync), in_document_(written), records_(std::move(records)) {}

void SyncedAddCommand::redo(AnnotationLayer& layer) {
    applied_ = false;
    if (layer.find(view_.id)) return;
    if (!in_document_) {
        if (!sync_ || !sync_->create(view_, records_)) return;
        in_document_ = true;
    }
    layer.add(view_);
    applied_ = true;
}

void SyncedAddCommand::undo(AnnotationLayer& layer) {
    if (!applied_) return;
    // The view as it stands now: what it learnt after the step (a line's two ends) comes back with a redo.
    if (const AnnotationView* now = layer.find(view_.id)) {
        view_ = *now;
        view_.selected = false;
    }
    // What the document held goes with the step, so a redo writes back every key, not the view's few.
    QList<Annotation> taken;
    if (!sync_ || sync_->remove(view_, &taken)) {
        layer.remove(view_.id);
        in_document_ = false;
        if (!taken.isEmpty()) records_ = taken;
        applied_ = false;
    }
}

QString SyncedAddCommand::description() const {
    return QStringLiteral("Add %1").arg(view_.type);
}

bool SyncedAddCommand::remap_pages(const PageRemap& remap) {
    return remap_view_and_records(remap, view_, records_);
}

SyncedDeleteCommand::SyncedDeleteCommand(AnnotationView view, const AnnotationSync* sync, bool done)
    : view_(cleared(std::move(view))), sync_(sync), done_(done) {}

void SyncedDeleteCommand::redo(AnnotationLayer& layer) {
    if (done_) {
        done_ = false;
        applied_ = true;
        return;
    }
    applied_ = false;
    if (!layer.find(view_.id)) return;
    QList<Annotation> taken;
    // A deletion the document refused leaves the view as well: screen and file keep agreeing.
    if (sync_ && !sync_->remove(view_, &taken)) return;
    layer.remove(view_.id);
    records_ = taken;
    applied_ = true;
}

void SyncedDeleteCommand::undo(AnnotationLayer& layer) {
    if (!applied_) return;
    // Written back from what the document held when it was taken (every key as it was); an eraser's
    // deletion, which took it before this step, is written from the view. A refusal leaves it deleted.
    if (sync_ && !sync_->create(view_, records_)) return;
    layer.add(view_);
    applied_ = false;
}

SyncedUpdateCommand::SyncedUpdateCommand(QString description,
                                         QList<std::pair<AnnotationView, AnnotationView>> changes,
                                         const AnnotationSync* sync, bool done)
    : description_(std::move(description)), changes_(std::move(changes)), sync_(sync), done_(done) {
    for (auto& [before, after] : changes_) {
        before = cleared(before);
        after = cleared(after);
    }
}

void SyncedUpdateCommand::apply(AnnotationLayer& layer, bool forward) {
    applied_ = false;
    for (const auto& [before, after] : changes_) {
        AnnotationView from = forward ? before : after;
        AnnotationView to = forward ? after : before;
        const AnnotationView* shown = layer.find(to.id);
        if (!shown) continue;
        // The annotation the view shows now: an undone deletion since may have written it back anew.
        from.document_ids = to.document_ids = shown->document_ids;
        if (sync_ && !sync_->update(from, to, !forward)) continue;
        layer.update(to);
        applied_ = true;
    }
}

void SyncedUpdateCommand::redo(AnnotationLayer& layer) {
    if (std::exchange(done_, false)) return;
    apply(layer, true);
}

void SyncedUpdateCommand::undo(AnnotationLayer& layer) {
    apply(layer, false);
}

QString SyncedDeleteCommand::description() const {
    return QStringLiteral("Delete %1").arg(view_.type);
}

bool SyncedDeleteCommand::remap_pages(const PageRemap& remap) {
    return remap_view_and_records(remap, view_, records_);
}

bool SyncedUpdateCommand::remap_pages(const PageRemap& remap) {
    bool kept = true;
    for (auto& [before, after] : changes_) {
        before.page = remap.map(before.page);
        after.page = remap.map(after.page);
        kept = kept && before.page >= 0 && after.page >= 0;
    }
    return kept;
}

}  // namespace pelmar::ui::viewer
