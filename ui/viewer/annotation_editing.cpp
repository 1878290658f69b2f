/*
 * Turns clicks, drags and reports of changes into edits of the annotation layer's views, recorded
 * as undoable steps where a history exists. The layer, history, coordinate map and bridge are
 * fetched from the hooks at the time of use and may be null. An edit the document already holds is
 * recorded with the command's last flag true; otherwise the command, or sync_ when there is no
 * history, does the writing. Move and resize take a snapshot at the start, change just the view
 * while the drag lasts, and pass the snapshot to write_changes at the end. Erasing collects views
 * in erased_ until on_erase_finished makes one step of them.
 */
#include "ui/viewer/annotation_editing.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/id_generator.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {

// Text that does not parse as a colour gives black, so a new view gets a valid colour.
QColor color_or_black(const QString& hex) {
    const QColor c = QColor::fromString(hex);
    return c.isValid() ? c : QColor(Qt::black);
}

// Handle zone size and outward reach in PDF points for a zoom.
std::pair<double, double> handle_zone(double zoom) {
    // At zoom 0.1 the formula below gives the same 200 and -100, so the zone stops growing there
    // without a jump, and a zero zoom does not reach the division.
    if (zoom <= 0.1) return {200.0, -100.0};
    // The zone keeps its size on screen: zoom 2 gives {10, -5}, from 5 points outside an edge to
    // 10 points inside it.
    const double c = 20.0 / zoom;
    return {c, -c / 2};
}

// Shifts everything a view is drawn from: its rectangle, its line rectangles and its path.
void translate(AnnotationView& v, const QPointF& d) {
    v.rect.translate(d);
    for (QRectF& r : v.rects) r.translate(d);
    for (QPointF& p : v.points) p += d;
}

// Points of a path inside box `from`, placed at the same relative spots inside box `to`.
QList<QPointF> scaled_points(const QList<QPointF>& points, const QRectF& from, const QRectF& to) {
    const QRectF a = from.normalized();
    const QRectF b = to.normalized();
    // A box without width or height, such as that of a straight line, keeps factor 1 on that axis
    // instead of dividing by zero. Going from x 10, width 20 to x 10, width 40, a point at x 15
    // lands at 10 + 5 * 2 = 20.
    const double sx = a.width() > 0 ? b.width() / a.width() : 1.0;
    const double sy = a.height() > 0 ? b.height() / a.height() : 1.0;
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF& p : points) out.append({b.x() + (p.x() - a.x()) * sx, b.y() + (p.y() - a.y()) * sy});
    return out;
}

}  // namespace

AnnotationEditor::AnnotationEditor(ViewerHooks& hooks, QObject* parent)
    : QObject(parent), hooks_(hooks), sync_(hooks) {}

// The selection is kept in the layer, not here. Without a layer the answer is -1, which callers
// treat like no selection.
int AnnotationEditor::selected_id() const {
    const AnnotationLayer* layer = hooks_.annotations();
    return layer ? layer->selected_id() : -1;
}

// An id of -1 clears the selection.
void AnnotationEditor::select(int id) {
    if (AnnotationLayer* layer = hooks_.annotations()) layer->set_selected(id);
}

// Puts a reported view on the layer, through the history if there is one, and selects it. The
// caller must have checked that the layer exists, because it is used here without a test.
void AnnotationEditor::push_added(AnnotationView view) {
    AnnotationLayer* layer = hooks_.annotations();
    // Read before the view is moved from; the selection at the end still needs it.
    const int id = view.id;
    if (const AnnotationView* old = layer->find(id)) {
        // A repeated report of the same id and type keeps the existing view and adds no second
        // undo step. With another type, the old view makes room for the new one.
        if (old->type == view.type) {
            hooks_.refresh_annotations();
            return;
        }
        layer->remove(id);
    }
    if (AnnotationHistory* history = hooks_.history()) {
        // The flag is true because the report already brought the document's ids: the annotation
        // is in the document and must not be written again.
        history->push(std::make_unique<SyncedAddCommand>(std::move(view), &sync_, true), *layer);
    } else {
        layer->add(std::move(view));
    }
    select(id);
}

void AnnotationEditor::on_annotation_added(int id, int document_id, int page, const QString& type,
                                           const QRectF& pdf_rect, const QString& color_hex, int opacity,
                                           int parent_shape_id) {
    if (!hooks_.annotations()) return;
    AnnotationView v;
    v.id = id;
    v.document_ids = {document_id};
    v.page = page;
    v.type = type;
    v.rect = pdf_rect;
    v.color = color_or_black(color_hex);
    v.opacity = opacity;
    v.parent_shape_id = parent_shape_id;
    v.stroke_width = 1.0;
    v.author = written_author();
    push_added(std::move(v));
    hooks_.refresh_annotations();
}

// One view stands for a markup of several lines: it keeps the document ids and line rectangles
// together, so it is selected and undone as one. An empty rectangle list is ignored.
void AnnotationEditor::on_multiline_annotation_added(int id, const QList<int>& document_ids, int page,
                                                     const QString& type, const QList<QRectF>& pdf_rects,
                                                     const QString& color_hex, int opacity) {
    if (!hooks_.annotations() || pdf_rects.isEmpty()) return;
    AnnotationView v;
    v.id = id;
    v.document_ids = document_ids;
    v.page = page;
    v.type = type;
    v.rects = pdf_rects;
    // The view's rectangle is the box around its lines: (10, 10) 100 x 12 and (10, 24) 60 x 12
    // give (10, 10) 100 x 26.
    for (const QRectF& r : pdf_rects) v.rect = v.rect.isNull() ? r : v.rect.united(r);
    v.color = color_or_black(color_hex);
    v.opacity = opacity;
    v.author = written_author();
    push_added(std::move(v));
    qCInfo(ui_log()) << "[ANNO-MULTI] id=" << id << "page=" << page << "type=" << type
                     << "rects=" << pdf_rects.size();
    hooks_.refresh_annotations();
}

// Adds the views as one group, so a single undo takes the whole batch back. Unlike a single
// addition, this leaves the selection alone.
void AnnotationEditor::on_annotation_batch_added(QList<AnnotationView> views, const QString& description) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer || views.isEmpty()) return;
    // Views whose id is already on the layer are dropped before the commands are built, so a
    // repeated report does not add them twice.
    views.removeIf([layer](const AnnotationView& v) { return layer->find(v.id) != nullptr; });
    std::vector<std::unique_ptr<AnnotationCommand>> commands;
    commands.reserve(size_t(views.size()));
    for (AnnotationView& v : views) commands.push_back(std::make_unique<SyncedAddCommand>(std::move(v), &sync_, true));
    auto group = std::make_unique<GroupCommand>(description, std::move(commands));
    // Without a history the group's redo is run once by hand to bring the views onto the layer,
    // and the group is then discarded.
    if (AnnotationHistory* history = hooks_.history())
        history->push(std::move(group), *layer);
    else
        group->redo(*layer);
    hooks_.refresh_annotations();
}

// Carries a reported rectangle, colour and opacity into the view and records no undo step. The
// other fields come from the old view, the page argument is not used, and an unknown id is
// ignored.
void AnnotationEditor::on_annotation_updated(int id, int, const QRectF& pdf_rect, const QString& color_hex,
                                             int opacity) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* old = layer ? layer->find(id) : nullptr;
    if (!old) return;
    AnnotationView v = *old;
    v.rect = pdf_rect;
    v.color = QColor::fromString(color_hex);
    v.opacity = opacity;
    layer->update(v);
    hooks_.refresh_annotations();
}

void AnnotationEditor::on_annotation_removed(int id) {
    if (AnnotationLayer* layer = hooks_.annotations()) {
        layer->remove(id);
        hooks_.refresh_annotations();
    }
}

// Takes one view off the layer while an erase is under way and keeps a copy for the undo step
// built by on_erase_finished. An id that is negative or not on the layer does nothing, so a second
// report for the same view is harmless.
void AnnotationEditor::take_erased(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* v = layer && id >= 0 ? layer->find(id) : nullptr;
    if (!v) return;
    // Copied first, since the pointer leads into the layer the view is about to leave.
    erased_.append(*v);
    // The selection and its popup go before the view does, so neither refers to an annotation that
    // is no longer there.
    if (selected_id() == id) {
        select(-1);
        hooks_.hide_comment_popup();
    }
    layer->remove(id);
    hooks_.refresh_annotations();
}

void AnnotationEditor::on_stroke_erased(int id) {
    take_erased(id);
}

// Same as on_stroke_erased, but the annotation is named by its document id, so the page's views
// are searched for the one that holds it.
void AnnotationEditor::on_ink_erased(int page, int document_id) {
    const AnnotationLayer* layer = hooks_.annotations();
    if (!layer || document_id < 0) return;
    // Returning at the first match also ends the loop before it could go on over a layer that
    // take_erased has just changed.
    for (const AnnotationView& v : layer->page_annotations(page))
        if (v.document_ids.contains(document_id)) return take_erased(v.id);
}

// Closes an erase: the views collected since the last one become a single step, however many
// strokes were hit. The flag is true because the erasing has already happened, and without a
// history the copies are simply dropped.
void AnnotationEditor::on_erase_finished() {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer || erased_.isEmpty()) return;
    std::vector<std::unique_ptr<AnnotationCommand>> commands;
    for (AnnotationView& v : erased_) commands.push_back(std::make_unique<SyncedDeleteCommand>(std::move(v), &sync_, true));
    // The views have been moved into the commands; emptying the list lets the next erase start
    // afresh.
    erased_.clear();
    auto step = std::make_unique<GroupCommand>(QStringLiteral("Erase"), std::move(commands));
    if (AnnotationHistory* history = hooks_.history()) history->push(std::move(step), *layer);
}

void AnnotationEditor::on_annotations_cleared(int page) {
    if (AnnotationLayer* layer = hooks_.annotations()) {
        layer->clear_page(page);
        hooks_.refresh_annotations();
    }
}

// Changes the text in the view alone, with no undo step and no write to the document from here.
// The geometry stays the same, so a repaint is enough.
void AnnotationEditor::on_comment_text_changed(int id, const QString& text) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* old = layer ? layer->find(id) : nullptr;
    if (!old) return;
    AnnotationView v = *old;
    v.contents = text;
    layer->update(v);
    hooks_.repaint_view();
}

// Returns true when an annotation was hit, which is then selected with its popup shown. A click on
// empty page space clears an existing selection but still returns false, so the caller can use the
// click for something else.
bool AnnotationEditor::try_click_annotation(const QPoint& pos) {
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    if (!layer || !map) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    if (hit.page < 0) return false;
    const int id = layer->hit_test(hit.page, hit.pdf_point.x(), hit.pdf_point.y(), 8);
    if (id < 0) {
        if (selected_id() < 0) return false;
        select(-1);
        hooks_.hide_comment_popup();
        hooks_.refresh_annotations();
        return false;
    }
    select(id);
    const AnnotationView* v = layer->find(id);
    if (!v) return false;
    // The popup gets a copy, so its arguments do not depend on a pointer into the layer while the
    // hook runs.
    const AnnotationView view = *v;
    hooks_.show_comment_popup(id, view.page, view.type, view.rect, view.contents);
    hooks_.refresh_annotations();
    return true;
}

// True for the annotation being resized and for those in the move snapshot, which includes the
// parent shape of a moved child.
bool AnnotationEditor::is_editing(int id) const {
    if (resizing_ && id == selected_id()) return true;
    return std::any_of(move_before_.cbegin(), move_before_.cend(), [id](const AnnotationView& v) { return v.id == id; });
}

void AnnotationEditor::begin_move() {
    // Cleared before the checks, so a press with nothing selected leaves no old snapshot for
    // end_move to write.
    move_before_.clear();
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* v = layer ? layer->find(layer->selected_id()) : nullptr;
    if (!v) return;
    move_before_.append(*v);
    // The parent shape travels with its child, so its starting place is needed too for the undo or
    // for a refusal by the document.
    if (v->parent_shape_id >= 0) {
        if (const AnnotationView* parent = layer->find(v->parent_shape_id)) move_before_.append(*parent);
    }
}

// Shifts the selected view from where it is now, so delta_px is the distance since the previous
// call, not since the press. The document is not written until end_move.
void AnnotationEditor::move_selected_annotation(const QPoint& delta_px) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer || !hooks_.map()) return;
    const int id = layer->selected_id();
    const AnnotationView* found = id >= 0 ? layer->find(id) : nullptr;
    if (!found) return;
    const double zoom = hooks_.zoom() > 0 ? hooks_.zoom() : 1.0;
    // Pixels become PDF points, and y changes sign because it grows downwards on screen but
    // upwards on the page: (20, 10) at zoom 2 is (10, -5).
    const QPointF d(delta_px.x() / zoom, -delta_px.y() / zoom);
    // Copied before the parent is updated; the pointer into the layer is not used after this.
    AnnotationView v = *found;
    if (v.parent_shape_id >= 0) {
        if (const AnnotationView* parent = layer->find(v.parent_shape_id)) {
            AnnotationView p = *parent;
            translate(p, d);
            layer->update(p);
        }
    }
    translate(v, d);
    layer->update(v);
    hooks_.refresh_annotations();
}

// Compares the snapshots with the layer and writes what moved to the document, one view at a time.
// The step holds just the changes the document accepted, so when a child is accepted and its
// parent refused, the undo covers the child alone.
void AnnotationEditor::write_changes(const QList<AnnotationView>& before, const QString& description) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer) return;
    QList<std::pair<AnnotationView, AnnotationView>> changes;
    for (const AnnotationView& b : before) {
        const AnnotationView* now = layer->find(b.id);
        // A press without a drag, or a drag back to the start, leaves the rectangle equal and
        // writes nothing; views gone from the layer are passed over.
        if (!now || now->rect == b.rect) continue;
        const AnnotationView after = *now;
        if (sync_.update(b, after)) {
            changes.append({b, after});
        } else {
            // The document kept it where it was (the status bar says why): so does the view.
            layer->update(b);
        }
    }
    hooks_.refresh_annotations();
    if (changes.isEmpty()) return;
    // Written already: the step only records the edit, so Ctrl+Z puts everything back in view and file.
    if (AnnotationHistory* history = hooks_.history())
        history->push(std::make_unique<SyncedUpdateCommand>(description, std::move(changes), &sync_, true),
                      *layer);
}

// Takes a change the document already holds, with both states supplied by the caller, so it
// updates the view and records the step without writing again.
void AnnotationEditor::on_annotation_changed(const AnnotationView& before, const AnnotationView& after,
                                             const QString& description) {
    AnnotationLayer* layer = hooks_.annotations();
    if (!layer || !layer->find(after.id)) return;
    layer->update(after);
    hooks_.refresh_annotations();
    if (AnnotationHistory* history = hooks_.history())
        history->push(std::make_unique<SyncedUpdateCommand>(
                          description, QList<std::pair<AnnotationView, AnnotationView>>{{before, after}}, &sync_,
                          true),
                      *layer);
}

void AnnotationEditor::end_move() {
    // The snapshot is emptied before the writing starts, so is_editing no longer reports the move
    // during the refresh, and a second end_move finds nothing to write.
    write_changes(std::exchange(move_before_, {}), QStringLiteral("Move"));
}

// Measures the distance from the point to each edge, positive on the inside, and picks the handle
// from the edges it is near. Top means the edge at r.y(), the smaller y, as in apply_resize. At
// zoom 1 on a 100 x 100 box at the origin, (15, -5) is TopLeft, (50, 5) is Top and (30, 5) is
// None.
ResizeHandle AnnotationEditor::hit_test_handle(const QPointF& p, const QRectF& r, double zoom) {
    const auto [c, b] = handle_zone(zoom);
    const double dl = p.x() - r.x();
    const double dr = r.x() + r.width() - p.x();
    const double dt = p.y() - r.y();
    const double db = r.y() + r.height() - p.y();
    // Beyond the outward reach of an edge there is no handle, even in line with another edge.
    if (dl < b || dr < b || dt < b || db < b) return ResizeHandle::None;
    const auto near = [&](double d) { return b <= d && d < c; };
    const bool l = near(dl), rt = near(dr), t = near(dt), bt = near(db);
    // Corners are tested before edges, since a point at a corner is near two edges. In a box so
    // small that opposite edges are both near, the first test that fits wins, here the top left.
    if (l && t) return ResizeHandle::TopLeft;
    if (rt && t) return ResizeHandle::TopRight;
    if (l && bt) return ResizeHandle::BottomLeft;
    if (rt && bt) return ResizeHandle::BottomRight;
    // An edge has its handle at its middle only: the rest of it is the annotation's own border, which a
    // press grabs to move it (an unfilled shape is nothing else).
    const QPointF middle = r.normalized().center();
    const bool across_middle_x = std::abs(p.x() - middle.x()) < c;
    const bool across_middle_y = std::abs(p.y() - middle.y()) < c;
    if (t && across_middle_x) return ResizeHandle::Top;
    if (bt && across_middle_x) return ResizeHandle::Bottom;
    if (l && across_middle_y) return ResizeHandle::Left;
    if (rt && across_middle_y) return ResizeHandle::Right;
    return ResizeHandle::None;
}

// Moves just the edges the handle belongs to by d, the whole offset since the press, and leaves
// the opposite ones in place.
QRectF AnnotationEditor::apply_resize(const QRectF& rect, const QPointF& d, ResizeHandle handle) {
    double left = rect.x(), right = rect.x() + rect.width();
    double top = rect.y(), bottom = rect.y() + rect.height();
    switch (handle) {
        case ResizeHandle::TopLeft:
            left += d.x();
            top += d.y();
            break;
        case ResizeHandle::Top:
            top += d.y();
            break;
        case ResizeHandle::TopRight:
            right += d.x();
            top += d.y();
            break;
        case ResizeHandle::Left:
            left += d.x();
            break;
        case ResizeHandle::Right:
            right += d.x();
            break;
        case ResizeHandle::BottomLeft:
            left += d.x();
            bottom += d.y();
            break;
        case ResizeHandle::Bottom:
            bottom += d.y();
            break;
        case ResizeHandle::BottomRight:
            right += d.x();
            bottom += d.y();
            break;
        case ResizeHandle::None:
            break;
    }
    // Dragging an edge past its opposite turns the box over instead of giving a negative size:
    // left 10 and right 60 with the left edge moved by 70 become 80 and 60, normalized to x 60,
    // width 20.
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

void AnnotationEditor::begin_resize_annotation(const QPoint& pos, ResizeHandle handle) {
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    const AnnotationView* v = (selected_id() >= 0 && layer && map) ? layer->find(selected_id()) : nullptr;
    if (!v) return;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    // The press must fall on the annotation's own page, because the offsets are measured in that
    // page's coordinates. Otherwise no resize begins and the later updates do nothing.
    if (hit.page != v->page) return;
    resizing_ = true;
    resize_handle_ = handle;
    resize_press_point_ = hit.pdf_point;
    resize_start_rect_ = v->rect;
    // The whole view is kept: its path is the source for scaling and its state is what an undo or
    // a refusal brings back.
    resize_before_ = *v;
}

void AnnotationEditor::update_resize_annotation(const QPoint& pos) {
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    if (!resizing_ || selected_id() < 0 || !layer || !map) return;
    const AnnotationView* found = layer->find(selected_id());
    if (!found) return;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    if (hit.page != found->page) return;
    // Worked out from the starting box and the press point, not from the last update, so rounding
    // does not build up and dragging back restores the first size.
    QRectF r = apply_resize(resize_start_rect_, hit.pdf_point - resize_press_point_, resize_handle_);
    if (IPdfBridge* bridge = hooks_.bridge()) {
        // Clips the box to the page: on a page 600 wide, a right edge dragged to 650 stops at 600.
        r &= QRectF(QPointF(0, 0), bridge->page_size(found->page));
        // A box under 4 points in either direction is not applied; the view keeps the last size
        // that was large enough.
        if (r.width() >= 4 && r.height() >= 4) {
            AnnotationView v = *found;
            v.rect = r;
            // A stroke's ink follows its box: the points scale from the box the resize started with.
            v.points = scaled_points(resize_before_.points, resize_start_rect_, r);
            layer->update(v);
        }
    }
    hooks_.update_popup_position();
    hooks_.refresh_annotations();
}

void AnnotationEditor::end_resize_annotation() {
    const bool was_resizing = resizing_;
    // The resize is over before the checks below can return early, so is_editing does not stay
    // true for an annotation that is gone.
    resizing_ = false;
    resize_handle_ = ResizeHandle::None;
    AnnotationLayer* layer = hooks_.annotations();
    if (selected_id() < 0 || !layer || !layer->find(selected_id())) return;
    // The snapshot is written only if its annotation is still the selected one.
    if (was_resizing && resize_before_.id == selected_id())
        write_changes({resize_before_}, QStringLiteral("Resize"));
    // The popup comes back after 50 ms, and the selection is looked up again then because it may
    // have changed or gone. With this as the context object, the call is dropped if the editor is
    // destroyed first.
    QTimer::singleShot(50, this, [this] {
        AnnotationLayer* l = hooks_.annotations();
        const AnnotationView* v = (selected_id() >= 0 && l) ? l->find(selected_id()) : nullptr;
        if (!v) return;
        const AnnotationView view = *v;
        hooks_.show_comment_popup(selected_id(), view.page, view.type, view.rect, view.contents);
    });
}

void AnnotationEditor::delete_selected_annotation() {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* found = (selected_id() >= 0 && layer) ? layer->find(selected_id()) : nullptr;
    if (!found) return;
    // The copy outlives the removal from the layer and holds what an undo needs to bring the
    // annotation back.
    AnnotationView copy = *found;
    hooks_.hide_comment_popup();
    select(-1);
    if (AnnotationHistory* history = hooks_.history()) {
        history->push(std::make_unique<SyncedDeleteCommand>(std::move(copy), &sync_), *layer);
    } else {
        layer->remove(copy.id);
        sync_.remove(copy);
    }
    hooks_.refresh_annotations();
}

// Takes back a sticky note or text that was placed and left blank, as though it had never been
// added; text of spaces alone counts as blank.
void AnnotationEditor::forget_empty_note(int id, const QString& text) {
    AnnotationLayer* layer = hooks_.annotations();
    AnnotationHistory* history = hooks_.history();
    const AnnotationView* v = layer ? layer->find(id) : nullptr;
    if (!v || !history || !text.trimmed().isEmpty()) return;
    if (v->kind != detail::AnnotationKind::Sticky && v->kind != detail::AnnotationKind::Text) return;
    // Applies only while the note's own addition is the newest step. If something else was edited
    // since, undoing would take back that edit instead, so the note stays. With no newest step the
    // cast gives null and nothing happens.
    const auto* placed = dynamic_cast<const SyncedAddCommand*>(history->newest());
    if (!placed || placed->view().id != id) return;
    history->undo_and_forget(*layer);
    if (selected_id() == id) select(-1);
    hooks_.refresh_annotations();
}

// When the history has nothing it can undo, the selection and popup are left alone. Otherwise both
// are cleared, as the step may have removed or changed the selected annotation.
void AnnotationEditor::undo_annotation() {
    AnnotationLayer* layer = hooks_.annotations();
    AnnotationHistory* history = hooks_.history();
    if (!layer || !history || !history->undo(*layer)) return;
    select(-1);
    hooks_.hide_comment_popup();
    hooks_.update_popup_position();
    hooks_.refresh_annotations();
}

void AnnotationEditor::redo_annotation() {
    AnnotationLayer* layer = hooks_.annotations();
    AnnotationHistory* history = hooks_.history();
    if (!layer || !history || !history->redo(*layer)) return;
    select(-1);
    hooks_.hide_comment_popup();
    hooks_.update_popup_position();
    hooks_.refresh_annotations();
}

void AnnotationEditor::set_color(int id, const QColor& color) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    if (!found) return;
    const AnnotationView before = *found;
    AnnotationView v = before;
    v.color = color;
    if (AnnotationHistory* history = hooks_.history()) {
        // A step of its own, written by its first redo: Ctrl+Z gives the old colour back in view and file.
        history->push(std::make_unique<SyncedUpdateCommand>(
                          QStringLiteral("Change Color"),
                          QList<std::pair<AnnotationView, AnnotationView>>{{before, v}}, &sync_, false),
                      *layer);
    } else if (sync_.update(before, v)) {
        // Without a history the document is asked first, and a refusal leaves the view in its old
        // colour.
        layer->update(v);
    }
    hooks_.refresh_annotations();
}

// Returns the copy's id, or -1 if the original is unknown, there is no history, or the step was
// not applied. The copy is not selected.
int AnnotationEditor::duplicate(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    AnnotationHistory* history = hooks_.history();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    if (!found || !history) return -1;
    AnnotationView copy = *found;
    copy.id = IdGenerator::instance().next(u"runtime");
    // Another annotation of the document: it takes the ids the document answers when it writes it.
    copy.document_ids.clear();
    // A copy is another annotation: it takes no name or dates of the one it copies.
    copy.kept.clear();
    // The copy sits 10 points right and up so that it does not hide the original; the records
    // below must be shifted by the same amount or view and document would disagree.
    translate(copy, QPointF(10, 10));
    copy.selected = false;
    // Written from what the document holds of the original (border width, fill, text style and the rest),
    // shifted as the view is.
    QList<Annotation> records = sync_.records(*found);
    for (Annotation& record : records) {
        record.kept.clear();
        // The document writes a file's annotation's copy from the file's own object.
        record.copy_of = record.id;
        record.copy_shift = QPointF(10, 10);
        record.rect.translate(10, 10);
        for (QPointF& p : record.points) p += QPointF(10, 10);
        for (QPointF& p : record.quads) p += QPointF(10, 10);
    }
    // A copy the document refused is no step of the history.
    const bool applied =
        history->push(std::make_unique<SyncedAddCommand>(copy, &sync_, false, std::move(records)), *layer);
    hooks_.refresh_annotations();
    return applied ? copy.id : -1;
}

// Removes the view and adds it again so that it comes last in the layer. This changes the view
// alone: nothing is written to the document and no undo step is made.
void AnnotationEditor::bring_to_front(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    if (!found) return;
    const AnnotationView v = *found;
    // Read before the removal so that the selection can be set again afterwards.
    const bool was_selected = layer->selected_id() == id;
    layer->remove(id);
    layer->add(v);
    if (was_selected) select(id);
    hooks_.refresh_annotations();
}

}  // namespace pelmar::ui::viewer
