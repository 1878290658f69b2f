/*
 * Turns pointer gestures and text selections into router commands that carry page positions, and
 * keeps the annotation layer's views in step with the strokes reported back. A gesture runs begin,
 * extend, end: each position is mapped from the viewport to a page point first, and the page and
 * end points of a shape are kept between calls. A stroke's view is built up in the layer from the
 * begin and extend reports, then completed at commit with what the document holds. A view taken
 * out by an undo is kept aside by id until a redo report puts it back.
 */
#include "ui/viewer/annotation_gestures.h"

#include <QDebug>
#include <QTimer>
#include <QVariantList>

#include "support/logging/log_categories.h"
#include "bridge/records.h"
#include "bus/command_router.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_remap.h"
#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {
// The third argument of the router calls made here, except the markup command, which passes
// "Toolbar".
const QString kViewer = QStringLiteral("Viewer");
}

// The comparison is case-sensitive, so "underline" falls through to the last line and gives a
// highlight in #ffd700 at opacity 100.
AnnotationGestures::MarkupKind AnnotationGestures::markup_kind(const QString& type) {
    if (type == u"Underline") return {viewer_cmd::MARKUP_UNDERLINE, QStringLiteral("#0088ff"), 200};
    if (type == u"StrikeOut") return {viewer_cmd::MARKUP_STRIKEOUT, QStringLiteral("#ff0000"), 200};
    if (type == u"Squiggly") return {viewer_cmd::MARKUP_SQUIGGLY, QStringLiteral("#ff0000"), 200};
    return {viewer_cmd::MARKUP_HIGHLIGHT, QStringLiteral("#ffd700"), 100};
}

AnnotationGestures::AnnotationGestures(ViewerHooks& hooks, QObject* parent) : QObject(parent), hooks_(hooks) {}

// The selection's index range is turned into rectangles by the page's text layer, and all of them
// go out in one command. With a range of 10 to 25, rects_in_range is asked for 15 characters from
// index 10. Nothing is issued when the range is empty, the page has no text page, or no rectangles
// come back.
void AnnotationGestures::apply_markup(const QString& type, const TextCursor& cursor) {
    TextLayerManager* manager = hooks_.text_layers();
    CommandRouter* router = hooks_.router();
    if (!manager || !router || !cursor.has_selection()) return;
    const int start = cursor.start_index();
    const int end = cursor.end_index();
    if (end - start <= 0) return;
    TextLayer* layer = manager->get(cursor.page);
    if (!layer || !layer->has_text_page()) return;
    const QList<QRectF> rects = layer->rects_in_range(start, end - start);
    if (rects.isEmpty()) return;
    const MarkupKind kind = markup_kind(type);
    QVariantList list;
    for (const QRectF& r : rects) list << QVariant(r);
    qCInfo(ui_log()) << "[apply_markup]" << type << "page=" << cursor.page << "lines=" << rects.size();
    router->issue_async(kind.command, 0, QStringLiteral("Toolbar"),
                        {{payload_keys::kPage, cursor.page},
                         {payload_keys::kRects, list},
                         {payload_keys::kColor, kind.color},
                         {payload_keys::kOpacity, kind.opacity}});
}

// The cursor is changed when it held only a caret: the word chosen here stays selected after the
// call.
void AnnotationGestures::apply_markup_at_caret(const QString& type, TextCursor& cursor) {
    TextLayerManager* manager = hooks_.text_layers();
    if (!manager || !cursor.has_caret()) return;
    if (cursor.has_selection()) {
        apply_markup(type, cursor);
        return;
    }
    TextLayer* layer = manager->get(cursor.page);
    if (!layer || !layer->has_text_page()) return;
    const QRectF box = layer->char_box(cursor.position);
    // Written as a negated test so that a NaN size is turned away along with zero and negative
    // ones.
    if (!(box.width() > 0 && box.height() > 0)) return;
    // The box's centre, not its corner: the corner lies as near the previous character as this one.
    cursor.select_word(cursor.page, box.center().x(), box.center().y(), manager, 5.0);
    // select_word may find no word at the caret; then no command is issued and no repaint is asked
    // for.
    if (cursor.has_selection()) {
        apply_markup(type, cursor);
        hooks_.repaint_view();
    }
}

// On false, page and point are left untouched, so callers must check the answer before they use
// either.
bool AnnotationGestures::point_at(const QPoint& widget_pos, int* page, QPointF* point) const {
    CoordinateMap* map = hooks_.map();
    if (!map) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(widget_pos));
    if (hit.page < 0) return false;
    *page = hit.page;
    *point = hit.pdf_point;
    return true;
}

// The path shared by strokes and shapes: both the begin and the extend steps are issued from here,
// told apart by the action string alone.
void AnnotationGestures::issue_point_action(CommandId command, const QString& action, const QPoint& widget_pos) {
    CommandRouter* router = hooks_.router();
    int page = -1;
    QPointF point;
    if (!router || !point_at(widget_pos, &page, &point)) return;
    router->issue_async(
        command, 0, kViewer,
        {{payload_keys::kPage, page}, {QStringLiteral("point"), point}, {QStringLiteral("action"), action}});
}

// No position is looked up, so a gesture released outside every page still reaches its handler's
// end.
void AnnotationGestures::issue_end(CommandId command) {
    if (CommandRouter* router = hooks_.router()) {
        router->issue_async(command, 0, kViewer, {{QStringLiteral("action"), QStringLiteral("end")}});
    }
}

void AnnotationGestures::begin_stroke(const QPoint& widget_pos) {
    if (hooks_.has_document()) issue_point_action(draw_command_, QStringLiteral("begin"), widget_pos);
}

void AnnotationGestures::extend_stroke(const QPoint& widget_pos) {
    if (hooks_.has_document()) issue_point_action(draw_command_, QStringLiteral("extend"), widget_pos);
}

void AnnotationGestures::end_stroke() { issue_end(draw_command_); }

// The page and start point are recorded whether a shape command or a box command is active, but
// only a shape command is told of the start. A press off every page leaves the earlier state as it
// was.
void AnnotationGestures::begin_shape(const QPoint& widget_pos) {
    int page = -1;
    QPointF point;
    if (!hooks_.has_document() || !hooks_.router() || !point_at(widget_pos, &page, &point)) return;
    shape_page_ = page;
    shape_start_ = shape_end_ = point;
    if (box_command_ == 0) issue_point_action(shape_command_, QStringLiteral("begin"), widget_pos);
}

void AnnotationGestures::extend_shape(const QPoint& widget_pos) {
    int page = -1;
    QPointF point;
    if (!hooks_.has_document() || !hooks_.router() || !point_at(widget_pos, &page, &point)) return;
    // The end point follows the pointer only on the page where the drag began, since points of
    // another page are in that page's own coordinates. A drag that strays onto the next page keeps
    // its last point on the first.
    if (page == shape_page_) shape_end_ = point;
    if (box_command_ == 0) issue_point_action(shape_command_, QStringLiteral("extend"), widget_pos);
}

void AnnotationGestures::end_box() {
    CommandRouter* router = hooks_.router();
    const int page = shape_page_;
    // Cleared before the checks below, so a box that is turned away leaves no page behind for the
    // next gesture.
    shape_page_ = -1;
    // Normalising lets the drag run in any direction: from (100, 200) to (90, 260) gives x 90,
    // width 10 and height 60, which passes the size check. From (100, 200) to (103, 260) the width
    // is 3 and nothing is issued.
    const QRectF box = QRectF(shape_start_, shape_end_).normalized();
    // A click or a slip of the hand is no box.
    if (!router || page < 0 || box.width() < 4 || box.height() < 4) return;
    router->issue_async(box_command_, 0, kViewer, {{payload_keys::kPage, page}, {payload_keys::kRect, box}});
    // The new annotation's id is not known here, so it is looked up by a hit test at the centre of
    // the box once the delay has passed, (95, 230) for a box at (90, 200) sized 10 by 60. Page and
    // box are captured by value because another drag may have begun by then. Passing this as
    // context drops the call if the object is destroyed first.
    QTimer::singleShot(100, this, [this, page, box] {
        AnnotationLayer* layer = hooks_.annotations();
        if (!layer) return;
        const int id = layer->hit_test(page, box.center().x(), box.center().y(), 4);
        const AnnotationView* v = id >= 0 ? layer->find(id) : nullptr;
        if (!v) return;
        // A copy, because the pointer leads into the layer and the calls below may change what the
        // layer holds.
        const AnnotationView view = *v;
        layer->set_selected(id);
        if (view.kind == detail::AnnotationKind::TextBox || view.kind == detail::AnnotationKind::FreeText) {
            hooks_.refresh_annotations();
            emit text_box_placed(id);
            return;
        }
        hooks_.show_comment_popup(id, page, view.type, view.rect, view.contents);
        hooks_.focus_comment_popup();
    });
}

void AnnotationGestures::end_shape() {
    if (!hooks_.router()) return;
    // A box command was never sent a begin, so it must not be sent an end either.
    if (box_command_ != 0) return end_box();
    issue_end(shape_command_);
    // Read now and captured by value, because the member is reset below before the timer fires.
    // With no page recorded, the viewer's current page is used.
    const int page = shape_page_ >= 0 ? shape_page_ : hooks_.current_page();
    QTimer::singleShot(100, this, [this, page] {
        AnnotationLayer* layer = hooks_.annotations();
        if (!layer) return;
        const QRectF r = QRectF(shape_start_, shape_end_ - shape_start_).normalized();
        const int id = layer->hit_test(page, r.center().x(), r.center().y(), 4);
        const AnnotationView* v = id >= 0 ? layer->find(id) : nullptr;
        if (!v) return;
        const AnnotationView view = *v;
        hooks_.show_comment_popup(id, page, QStringLiteral("Rectangle"), view.rect, view.contents);
    });
    shape_page_ = -1;
}

// The view starts with neither points nor a rectangle; the commit report relies on the empty
// rectangle to recognise a stroke not yet completed from the document.
void AnnotationGestures::on_stroke_begun(int id, int page, const QString& color_hex, int opacity,
                                         double stroke_width) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer) return;
    active_stroke_id_ = id;
    AnnotationView v;
    v.id = id;
    v.page = page;
    v.type = QStringLiteral("Pen");
    v.author = written_author();
    v.color = QColor::fromString(color_hex);
    v.opacity = opacity;
    v.stroke_width = stroke_width;
    layer->add(std::move(v));
    hooks_.refresh_annotations();
}

void AnnotationGestures::on_stroke_extended(int id, const QPointF& pdf_pt) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    if (!found) return;
    // The layer hands out a const view, so the point is added to a copy that update then puts in
    // place of the old one.
    AnnotationView v = *found;
    v.points.append(pdf_pt);
    layer->update(v);
    hooks_.refresh_annotations();
}

void AnnotationGestures::on_stroke_committed(int id, int page, int document_id) {
    // The view learns the stroke as the document holds it (the annotation the draw handler wrote, by the id
    // the document gave it): its rectangle and every point, the first included, so later edits and undo
    // steps find and rewrite it. A line or arrow just drawn comes with its box only, which says nothing of
    // the corners it joins: it learns its two ends the same way, and is drawn and picked along them.
    AnnotationLayer* layer = hooks_.annotations();
    CommandRouter* router = hooks_.router();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    // Points without a rectangle mark a stroke drawn through the extend reports. Views that
    // already have both are left as they are.
    const bool stroke = found && !found->points.isEmpty() && found->rect.isEmpty();
    const bool line =
        found && found->points.isEmpty() &&
        (found->kind == detail::AnnotationKind::Line || found->kind == detail::AnnotationKind::Arrow);
    if (router && document_id >= 0 && (stroke || line)) {
        QVariantMap one{{payload_keys::kPage, page}, {payload_keys::kId, document_id}};
        if (hooks_.tab_id() > 0) one.insert(payload_keys::kTabId, hooks_.tab_id());
        // Issued synchronously, unlike the gesture commands, because the record is read from the
        // result straight away.
        const QVariant record =
            router->issue(cmd::PDF_ANNOT_GET_BY_ID, 0, kViewer, one).data.value(payload_keys::kRecord);
        const Annotation written =
            record.canConvert<Annotation>() ? record.value<Annotation>() : Annotation();
        const bool ink = written.type == u"Ink" || (line && written.type == u"Line");
        // A line needs both of its ends, so a record with fewer than two points leaves the view
        // with its box only. A failed lookup or another type also changes nothing.
        if (record.canConvert<Annotation>() && ink && (!line || written.points.size() >= 2)) {
            AnnotationView v = *found;
            v.document_ids = {written.id};
            v.rect = written.rect;
            v.points = written.points;
            v.stroke_lengths = written.stroke_lengths;
            layer->update(v);
        }
    }
    // Reset whether or not the view was completed, since the stroke is over either way.
    active_stroke_id_ = -1;
    hooks_.refresh_annotations();
}

// The view is dropped without being kept, so a cancelled stroke cannot come back through a redo
// report.
void AnnotationGestures::on_stroke_cancelled(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer) return;
    layer->remove(id);
    active_stroke_id_ = -1;
    hooks_.refresh_annotations();
}

void AnnotationGestures::on_stroke_undone(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer) return;
    // Kept before the removal, while the pointer into the layer is still valid.
    if (const AnnotationView* v = layer->find(id)) undone_strokes_.insert(id, *v);
    layer->remove(id);
    hooks_.refresh_annotations();
}

void AnnotationGestures::on_stroke_redone(int id, int document_id) {
    AnnotationLayer* layer = hooks_.annotations();
    // Without a kept view there is nothing to restore; take would otherwise hand back a default
    // one. As take also removes the entry, a repeated report for the same id does nothing.
    if (!layer || !undone_strokes_.contains(id)) return;
    AnnotationView v = undone_strokes_.take(id);
    // The annotation the undo took is gone for good: the view names the one written back.
    v.document_ids = {document_id};
    layer->add(std::move(v));
    hooks_.refresh_annotations();
}

void AnnotationGestures::remap_pages(const PageRemap& remap) {
    // A negative page means no shape is under way and is not mapped. If the mapping itself answers
    // a negative page, a box drag ends without issuing its command.
    if (shape_page_ >= 0) shape_page_ = remap.map(shape_page_);
    for (auto it = undone_strokes_.begin(); it != undone_strokes_.end();) {
        it->page = remap.map(it->page);
        // erase returns the next entry, so the iterator is advanced here and not in the loop
        // header.
        it = it->page < 0 ? undone_strokes_.erase(it) : std::next(it);
    }
}

}  // namespace pelmar::ui::viewer
