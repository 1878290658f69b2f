/*
 * Routes the viewer's mouse, key, wheel and paint events to the drag state machine, the annotation
 * tools, the text cursor and the search highlights. Pen and shape presses set a grab here and are
 * followed to their release without the state machine, which handles the other drags. Text actions
 * need the page's text, which may still be being read on a worker, so they pass through
 * with_text_of or with_fonts_of. These run the action at once or park it in the single pending
 * slot until the page's load signal arrives. A newer request replaces a parked one, and a drag or
 * release made during a waiting press is kept and replayed afterwards.
 */
#include "ui/viewer/viewer_interaction.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <utility>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/selection_clipboard.h"
#include "ui/viewer/text_editor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {

// With no focused widget all three casts yield null, so the answer is false.
bool focus_in_text_field() {
    QWidget* w = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

bool pen_or_shape(ToolMode mode) {
    return mode == ToolMode::Draw || mode == ToolMode::Shape;
}

// The crosshair is the fallback for every mode not listed, which includes Draw, Shape and Comment.
Qt::CursorShape cursor_for_mode(ToolMode mode) {
    switch (mode) {
        case ToolMode::Hand:
            return Qt::OpenHandCursor;
        case ToolMode::Select:
        case ToolMode::Text:
            return Qt::IBeamCursor;
        default:
            return Qt::CrossCursor;
    }
}

}  // namespace

// Opposite corners share a pointer because they resize along the same diagonal.
Qt::CursorShape ViewerInteraction::cursor_for_handle(ResizeHandle handle) {
    switch (handle) {
        case ResizeHandle::TopLeft:
        case ResizeHandle::BottomRight:
            return Qt::SizeFDiagCursor;
        case ResizeHandle::TopRight:
        case ResizeHandle::BottomLeft:
            return Qt::SizeBDiagCursor;
        case ResizeHandle::Top:
        case ResizeHandle::Bottom:
            return Qt::SizeVerCursor;
        case ResizeHandle::Left:
        case ResizeHandle::Right:
            return Qt::SizeHorCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// The gesture layer's signals open and close the text box editor, so placing a box needs no
// further call from here. The inline editor is created only when the hooks supply a view widget,
// which is why its users test editor_ for null first.
ViewerInteraction::ViewerInteraction(ViewerHooks& hooks, QObject* parent)
    : QObject(parent),
      hooks_(hooks),
      annotations_(hooks, this),
      gestures_(hooks, this),
      comments_(hooks, this),
      text_box_(hooks, comments_, this) {
    connect(&gestures_, &AnnotationGestures::text_box_placed, &text_box_, &TextBoxEditor::begin);
    connect(&gestures_, &AnnotationGestures::box_tool_left, &text_box_, &TextBoxEditor::end);
    if (QWidget* w = hooks_.view_widget()) {
        editor_ = new TextEditor(hooks_.router(), hooks_.map(), w);
    }
    // The caret changes phase every 500 ms, a full blink per second. The timer may still be
    // running after the cursor lost its caret, as after a cut, and the check in the handler then
    // saves a pointless repaint.
    caret_timer_.setInterval(500);
    connect(&caret_timer_, &QTimer::timeout, this, [this] {
        if (!cursor_.has_caret()) return;
        caret_phase_ = !caret_phase_;
        hooks_.repaint_view();
    });
}

ViewerInteraction::~ViewerInteraction() = default;

// Turns a distance on screen into page units, so that a hit margin feels the same at each zoom: 8
// pixels are 4 units at zoom 2 and 16 at zoom 0.5. From zoom 0.1 downwards the factor stays at 10,
// so 8 pixels give at most 80 units and a zero zoom never divides.
double ViewerInteraction::tolerance_px(double pixels) const {
    const double zoom = hooks_.zoom();
    return zoom <= 0.1 ? pixels * 10 : pixels / zoom;
}

// The drag is dropped without its release action. Parked actions that are not presses, such as a
// copy, survive the tool change.
void ViewerInteraction::tool_mode_changed() {
    input_.state = ViewerInput::DragState::None;
    text_box_.end();
    // A press still waiting for its page's text belonged to the old tool.
    if (pending_.press) pending_ = {};
}

void ViewerInteraction::reset_for_document() {
    // A parked action is recognised by its page number alone, so one left from the previous
    // document would run when the same page number of the new one loads.
    pending_ = {};
    cursor_.clear();
    search_.clear();
    input_.state = ViewerInput::DragState::None;
    pen_grab_ = false;
}

// The caret and selection are dropped because they hold a page number and character positions from
// before the change, while search hits and gestures are renumbered through the remap. Clearing the
// selection also discards any parked text action.
void ViewerInteraction::remap_pages(const PageRemap& remap) {
    if (cursor_.has_caret() || cursor_.has_selection()) clear_text_selection();
    edit_overlay_.mode = 0;
    search_.remap_pages(remap);
    gestures_.remap_pages(remap);
}

// Without a document or pages the event is ignored, so Qt can offer it to the parent widget.
void ViewerInteraction::wheel(QWheelEvent* event) {
    if (!event) return;
    if (!hooks_.has_document() || hooks_.page_count() < 1) {
        event->ignore();
        return;
    }
    input_.handle_wheel(event, *this);
}

// The order of the tests decides who gets a key. Page keys and caretless arrows are settled before
// the text field test, the editing and shortcut keys come after it, and whatever no test claims
// ends in the state machine's key handler.
void ViewerInteraction::key_press(QKeyEvent* event) {
    if (!event) return;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool caret = has_text_caret();
    // Shift alone and every Alt combination are swallowed here, so none of the shortcuts below has
    // to exclude Alt.
    if (key == Qt::Key_Shift || (mods & Qt::AltModifier)) {
        event->accept();
        return;
    }
    // Ignored even when a caret is set, which leaves paging to the parent chain.
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    if (!caret && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        input_.handle_key_press(event, *this);
        return;
    }
    // While a line or text edit has the focus, the keys below belong to it. Without this test,
    // Backspace in such a field could delete the selected annotation.
    if (focus_in_text_field()) {
        event->ignore();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && annotations_.selected_id() >= 0) {
        annotations_.delete_selected_annotation();
        event->accept();
        return;
    }
    // With a caret these keys fall through to the handler at the end. Without one they jump to the
    // first or last page, a negative tab id being sent as 0, and the event counts as handled even
    // when there is no router.
    if ((key == Qt::Key_Home || key == Qt::Key_End) && !caret) {
        if (CommandRouter* router = hooks_.router()) {
            router->issue_async(key == Qt::Key_Home ? cmd::NAV_FIRST_PAGE : cmd::NAV_LAST_PAGE,
                                TabId(std::max(hooks_.tab_id(), 0)), QStringLiteral("Keyboard"), {});
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        // Dropping the grab without "end": the draw handler never sees the gesture finish.
        pen_grab_ = false;
        input_.state = ViewerInput::DragState::None;
        if (caret) clear_text_selection();
        hooks_.hide_comment_popup();
        // Escape lets go of everything: an annotation left selected would be what a later Delete removes.
        if (annotations_.selected_id() >= 0) {
            annotations_.select(-1);
            hooks_.refresh_annotations();
        }
        if (hooks_.tool_mode() != ToolMode::Hand) hooks_.set_tool_mode(ToolMode::Hand);
        event->accept();
        hooks_.repaint_view();
        return;
    }
    if (ctrl && key == Qt::Key_Z) {
        (mods & Qt::ShiftModifier) ? annotations_.redo_annotation() : annotations_.undo_annotation();
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_Y) {
        annotations_.redo_annotation();
        event->accept();
        return;
    }
    // With nothing selected the key is not consumed here and goes on to the state machine's
    // handler.
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert) && cursor_.has_selection()) {
        copy_selection();
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_X && cursor_.has_selection()) {
        cut_selection();
        event->accept();
        return;
    }
    // Paste is taken only during an inline text edit; at other times the key falls through.
    if (ctrl && key == Qt::Key_V && editor_ && editor_->is_editing()) {
        paste_from_clipboard();
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_A && caret) {
        select_all_text();
        event->accept();
        return;
    }
    input_.handle_key_press(event, *this);
}

// The view takes the focus first, so that the keys that follow a click come to the viewer. The
// press then either starts a pen or shape grab or goes to the state machine, never both.
void ViewerInteraction::mouse_press(QMouseEvent* event) {
    if (!event) return;
    if (QWidget* w = hooks_.view_widget()) w->setFocus(Qt::MouseFocusReason);
    const ToolMode mode = hooks_.tool_mode();
    // In the Draw tool the annotation test is false, so a left press draws even on top of an
    // annotation. Only the Shape tool can pick one up instead.
    if (event->button() == Qt::LeftButton && pen_or_shape(mode) && !shape_press_on_annotation(event)) {
        // The grab marks the gesture as owned by this class until release or Escape. Moves are
        // followed while it is set even if the event reports no left button.
        pen_grab_ = true;
        hooks_.set_view_cursor(Qt::CrossCursor);
        // A box tool (the Text Box) makes its annotation from the dragged box when the drag ends.
        if (mode == ToolMode::Shape && gestures_.box_command() != 0) {
            gestures_.begin_shape(event->position().toPoint());
            event->accept();
            return;
        }
        const CommandId command = mode == ToolMode::Draw ? gestures_.draw_command() : gestures_.shape_command();
        gestures_.issue_point_action(command, QStringLiteral("begin"), event->position().toPoint());
        event->accept();
        return;
    }
    input_.handle_mouse_press(event, *this);
}

bool ViewerInteraction::shape_press_on_annotation(QMouseEvent* event) const {
    // In the Shape tool a press on what an annotation draws (its stroke or fill), or on a handle of the
    // selected one, picks it (and on the selected one starts a move or resize) instead of drawing over it;
    // anywhere else, empty space inside another annotation's box included, the tool draws.
    if (hooks_.tool_mode() != ToolMode::Shape) return false;
    const QPoint pos = event->position().toPoint();
    QRectF rect;
    QPointF point;
    // The selected annotation is tried first because its handles can be hit slightly outside its
    // box. The rectangle and point are needed by the signature only, and their values are not used
    // here.
    if (selected_view_under(pos, tolerance_px(8), &rect, &point)) return true;
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    if (!layer || !map) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    return hit.page >= 0 && layer->hit_test(hit.page, hit.pdf_point.x(), hit.pdf_point.y(), 8) >= 0;
}

// Reports whether a viewport position touches the selected annotation. The box, widened by grow in
// page units, is a first filter, and then a handle or something drawn must be hit. The outputs are
// filled as soon as the annotation is found, even if the result is then false, so read them only
// on true. Without a selection, layer or map they stay untouched.
bool ViewerInteraction::selected_view_under(const QPoint& pos, double grow, QRectF* rect,
                                            QPointF* point) const {
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    const int id = annotations_.selected_id();
    const AnnotationView* v = (layer && map && id >= 0) ? layer->find(id) : nullptr;
    if (!v) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    *rect = v->rect;
    *point = hit.pdf_point;
    // The page must match because page coordinates repeat from page to page. With a grow of 4, a
    // box from 100 to 200 accepts 96 to 204. The rectangle is normalized first, since contains
    // would otherwise depend on the sign of its width and height.
    if (hit.page < 0 || hit.page != v->page ||
        !v->rect.normalized().adjusted(-grow, -grow, grow, grow).contains(hit.pdf_point))
        return false;
    // Inside the box, only a handle or what the annotation draws is the annotation's.
    return AnnotationEditor::hit_test_handle(hit.pdf_point, v->rect, hooks_.zoom()) != ResizeHandle::None ||
           layer->draws_at(id, hit.pdf_point.x(), hit.pdf_point.y(), tolerance_px(8));
}

// Tries the pen or shape grab first, then hovering over the selected annotation, then a resize or
// move in progress, and last the ordinary drag and pointer rules. The first three end the call, so
// at most one of them sets the pointer.
void ViewerInteraction::mouse_move(QMouseEvent* event) {
    if (!event) return;
    const QPoint pos = event->position().toPoint();
    const ToolMode mode = hooks_.tool_mode();
    // A move drag is followed like a resize; otherwise hovering the selected annotation would swallow it.
    const bool resize_state = input_.state == ViewerInput::DragState::ResizeAnnotation ||
                              input_.state == ViewerInput::DragState::MoveAnnotation;
    if (pen_or_shape(mode) && !resize_state && ((event->buttons() & Qt::LeftButton) || pen_grab_)) {
        if (mode == ToolMode::Shape && gestures_.box_command() != 0) {
            gestures_.extend_shape(pos);
            event->accept();
            return;
        }
        const CommandId command = mode == ToolMode::Draw ? gestures_.draw_command() : gestures_.shape_command();
        gestures_.issue_point_action(command, QStringLiteral("extend"), pos);
        event->accept();
        return;
    }
    QRectF rect;
    QPointF point;
    // The grow of 0 limits the hover pointer to the box itself, while a press in the Shape tool
    // also accepts a margin around it.
    if (!annotations_.is_resizing() && !resize_state && selected_view_under(pos, 0, &rect, &point)) {
        const ResizeHandle handle = AnnotationEditor::hit_test_handle(point, rect, hooks_.zoom());
        hooks_.set_view_cursor(handle == ResizeHandle::None ? Qt::SizeAllCursor : cursor_for_handle(handle));
        event->accept();
        return;
    }
    if (annotations_.is_resizing() || resize_state) {
        input_.handle_mouse_move(event, *this);
        event->accept();
        return;
    }
    AnnotationLayer* layer = hooks_.annotations();
    if (annotations_.selected_id() >= 0 && layer && layer->find(annotations_.selected_id())) {
        hooks_.set_view_cursor(Qt::ArrowCursor);
    }
    // Runs before the tool rules below, which set the pointer again for Hand, Select and Text.
    update_pointer_for_mode(pos);
    input_.handle_mouse_move(event, *this);
    // The drag state is read after the state machine has seen the move, so the closed hand shows
    // only while a pan is really in progress.
    if (mode == ToolMode::Hand) {
        hooks_.set_view_cursor(input_.state == ViewerInput::DragState::Pan ? Qt::ClosedHandCursor
                                                                           : Qt::OpenHandCursor);
    } else if ((mode == ToolMode::Select || mode == ToolMode::Text) && hooks_.has_document()) {
        const TextHit hit = text_hit_at(pos);
        // The pointer follows text already read; a page still being read shows the arrow until then.
        TextLayer* tl = (hit.valid && hooks_.text_layers()) ? hooks_.text_layers()->loaded(hit.page) : nullptr;
        const double t = tolerance_px(8);
        // The pointer becomes an I-beam when a character lies within 8 screen pixels. An empty
        // layer is ruled out before the lookup.
        const bool over_text =
            tl && tl->char_count() > 0 && tl->char_at(hit.point.x(), hit.point.y(), t, t) >= 0;
        hooks_.set_view_cursor(over_text ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
}

// Covers Draw, Shape and Comment only and leaves the pointer alone in other modes. Over a page the
// crosshair shows, and off every page the arrow does.
void ViewerInteraction::update_pointer_for_mode(const QPoint& pos) {
    const ToolMode mode = hooks_.tool_mode();
    if (!pen_or_shape(mode) && mode != ToolMode::Comment) return;
    const bool dragging =
        input_.state == ViewerInput::DragState::Draw || input_.state == ViewerInput::DragState::Shape;
    CoordinateMap* map = hooks_.map();
    if (dragging) {
        hooks_.set_view_cursor(Qt::CrossCursor);
    } else if (!map) {
        hooks_.set_view_cursor(Qt::ArrowCursor);
    } else {
        const bool on_page = map->widget_to_page_pdf(QPointF(pos)).page >= 0;
        hooks_.set_view_cursor(on_page ? Qt::CrossCursor : Qt::ArrowCursor);
    }
}

// A grabbed pen or shape gesture ends here with its own end command and accepts the event. Any
// other release goes through the state machine, after which the event is ignored, even when it
// finished a drag.
void ViewerInteraction::mouse_release(QMouseEvent* event) {
    if (!event) return;
    const ToolMode mode = hooks_.tool_mode();
    if (pen_or_shape(mode) && pen_grab_) {
        // The grab is released before the end is issued, so whatever the command sets off already
        // finds the gesture over.
        pen_grab_ = false;
        hooks_.set_view_cursor(Qt::CrossCursor);
        if (mode == ToolMode::Shape && gestures_.box_command() != 0)
            gestures_.end_shape();
        else
            gestures_.issue_end(mode == ToolMode::Draw ? gestures_.draw_command()
                                                       : gestures_.shape_command());
        event->accept();
        return;
    }
    // Remembered because the state machine ends the drag during the release, and the test below
    // must know which kind it was.
    const ViewerInput::DragState before = input_.state;
    input_.handle_mouse_release(event, *this);
    hooks_.set_view_cursor(annotations_.selected_id() >= 0 ? Qt::SizeAllCursor : cursor_for_mode(mode));
    if (before == ViewerInput::DragState::MoveAnnotation ||
        before == ViewerInput::DragState::ResizeAnnotation) {
        AnnotationLayer* layer = hooks_.annotations();
        const AnnotationView* v = layer ? layer->find(annotations_.selected_id()) : nullptr;
        if (v) {
            // The copy keeps the values passed to the popup independent of the layer's own storage
            // while the call runs.
            const AnnotationView view = *v;
            hooks_.show_comment_popup(view.id, view.page, view.type, view.rect, view.contents);
        }
    }
    event->ignore();
}

// A comment under the pointer wins over word selection. The margin of 4 passed to the hit test is
// in the units that call takes and is not scaled by the zoom here. Off every page, or without a
// map or layer, the event is left as it came.
void ViewerInteraction::mouse_double_click(QMouseEvent* event) {
    if (!event) return;
    AnnotationLayer* layer = hooks_.annotations();
    CoordinateMap* map = hooks_.map();
    if (!hooks_.has_document() || !map || !layer) return;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(event->position());
    if (hit.page < 0) return;
    if (comments_.open_comment(layer->hit_test(hit.page, hit.pdf_point.x(), hit.pdf_point.y(), 4))) {
        event->accept();
        return;
    }
    input_.handle_double_click(event, *this);
    event->accept();
}

// Later calls paint over earlier ones: search hits lie lowest, then the edit overlay, the
// selection and the caret.
void ViewerInteraction::paint(QPainter& painter, bool caret_visible, int first_visible_page,
                              int last_visible_page, bool single_page_layout) {
    CoordinateMap* map = hooks_.map();
    TextLayerManager* layers = hooks_.text_layers();
    if (!map) return;
    if (!search_.hits().isEmpty()) {
        // A single page layout highlights only the current page. Otherwise a valid visible range,
        // such as 3 to 5, limits the work, and a negative or reversed range falls back to painting
        // the hits without a range.
        if (single_page_layout) {
            search_.paint_range(painter, layers, *map, hooks_.current_page(), hooks_.current_page());
        } else if (first_visible_page >= 0 && last_visible_page >= first_visible_page) {
            search_.paint_range(painter, layers, *map, first_visible_page, last_visible_page);
        } else {
            search_.paint(painter, layers, *map);
        }
    }
    edit_overlay_.paint(painter, layers, *map);
    // The page scrolled or zoomed under the text box being typed into: the editor stays on it.
    text_box_.follow();
    // A selection shows whatever made it (a double click or Select All work in every tool); the caret
    // belongs to the text tools.
    selection_renderer_.paint_selection(painter, cursor_, layers, *map);
    const ToolMode mode = hooks_.tool_mode();
    // The caret needs both the caller's permission and the lit half of the blink.
    if ((mode == ToolMode::Select || mode == ToolMode::Text) && caret_visible && caret_phase_) {
        selection_renderer_.paint_caret(painter, cursor_, layers, *map);
    }
}

ViewerInteraction::TextHit ViewerInteraction::text_hit_at(const QPoint& pos) const {
    CoordinateMap* map = hooks_.map();
    if (!hooks_.has_document() || !map) return {};
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    if (hit.page < 0) return {};
    return {hit.page, hit.pdf_point, true};
}

// Returns true only if the caret was placed during this call. False can also mean that the page's
// text is still being read and the caret will follow, so it does not prove that there is no text
// under the pointer.
bool ViewerInteraction::try_place_caret(const QPoint& pos) {
    const ToolMode mode = hooks_.tool_mode();
    TextLayerManager* layers = hooks_.text_layers();
    if ((mode != ToolMode::Select && mode != ToolMode::Text) || !hooks_.has_document() || !layers)
        return false;
    const TextHit hit = text_hit_at(pos);
    if (!hit.valid) return false;
    // A drag or release remembered from an earlier press must not be replayed on this one.
    pending_drag_.reset();
    pending_release_ = false;
    // One ask for the text (each ask may wait for the engine): placed now when it is in, else the page's text
    // is read on a worker and the caret is placed when it is in, a drag made meanwhile (and its end)
    // following it then.
    auto later = std::make_shared<bool>(false);
    // The action captures this local by reference but may run after the function has returned. The
    // shared flag, set just before returning, tells a late run not to write to it.
    bool placed = false;
    with_text_of(
        hit.page,
        [this, hit, later, &placed] {
            const bool done = place_caret_now(hit);
            if (!*later) {
                placed = done;  // still within this call
            } else if (done) {
                follow_pending_drag();
            }
        },
        true);
    *later = true;
    return placed;
}

// Extends first and reports afterwards, so the signal carries the selection as it was at the last
// drag position. Both memories are emptied before use. The parked press has already been taken out
// of its slot by then, so finalize_selection does not postpone itself again.
void ViewerInteraction::follow_pending_drag() {
    if (const std::optional<QPoint> drag = std::exchange(pending_drag_, std::nullopt)) extend_now(*drag);
    if (std::exchange(pending_release_, false)) finalize_selection();
}

// Needs a character within 24 screen pixels, which is 16 page units at zoom 1.5. Otherwise it
// returns false and leaves the old caret where it was.
bool ViewerInteraction::place_caret_now(const TextHit& hit) {
    TextLayerManager* layers = hooks_.text_layers();
    TextLayer* layer = layers ? layer_or_read(hit.page) : nullptr;
    if (!layer) return false;
    const double t = tolerance_px(24);
    if (layer->char_at(hit.point.x(), hit.point.y(), t, t) < 0) return false;
    cursor_.place_at(hit.page, hit.point.x(), hit.point.y(), layers, t);
    // Anchors the selection at the new caret, so a drag extends from this point.
    cursor_.begin_selection();
    // The caret starts in its lit phase, so a click shows it at once instead of up to half a
    // second later.
    caret_phase_ = true;
    if (!caret_timer_.isActive()) caret_timer_.start();
    hooks_.repaint_view();
    return true;
}

// Only the newest position is kept while text is awaited, because the selection runs from its
// anchor to the last point and the positions between do not matter.
void ViewerInteraction::extend_text_selection(const QPoint& pos) {
    if (!hooks_.has_document() || !hooks_.map() || !hooks_.text_layers()) return;
    if (pending_.press) {
        pending_drag_ = pos;
        return;
    }
    if (!cursor_.has_caret()) return;
    pending_drag_ = pos;
    // A drag from a caret placed earlier (Shift and drag) may find its page's text gone from the cache: it is
    // read on a worker as for a press, and the drag follows.
    pending_release_ = false;
    // Marked as a press, so that later moves and the release are remembered rather than replacing
    // this parked action.
    with_text_of(cursor_.page, [this] { follow_pending_drag(); }, true);
}

// Does the extension at once; the callers see to it that the text of the caret's page was asked
// for first.
void ViewerInteraction::extend_now(const QPoint& pos) {
    CoordinateMap* map = hooks_.map();
    TextLayerManager* layers = hooks_.text_layers();
    if (!hooks_.has_document() || !map || !layers) return;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    int page = hit.page;
    QPointF point = hit.pdf_point;
    if (page < 0) {
        // Off every page: clamp towards the point inside the selection's page.
        page = cursor_.page >= 0 ? cursor_.page : hooks_.current_page();
        const double zoom = hooks_.zoom() > 0 ? hooks_.zoom() : 1.0;
        const QPointF origin = map->page_origin_widget(page);
        const QSizeF size = hooks_.bridge() ? hooks_.bridge()->page_size(page) : QSizeF();
        // Page y grows upwards while widget y grows downwards, hence the subtraction from the
        // height. For a 600 by 800 page at zoom 2 with its origin at (100, 50), the pointer at
        // (50, 250) gives x = -25, clamped to 0, and y = 800 - 100 = 700. A default QSizeF is -1
        // by -1, so std::max keeps the upper bound from falling below the lower one, which
        // std::clamp requires.
        point.setX(std::clamp((pos.x() - origin.x()) / zoom, 0.0, std::max(size.width(), 0.0)));
        point.setY(
            std::clamp(size.height() - (pos.y() - origin.y()) / zoom, 0.0, std::max(size.height(), 0.0)));
    }
    cursor_.extend_to(page, point.x(), point.y(), layers, tolerance_px(20));
    hooks_.repaint_view();
}

// Announces the finished selection. During a waiting press it only notes the release, which
// follow_pending_drag replays. If the text is being read the signal comes later, and if it is
// neither loaded nor loading no signal is sent.
void ViewerInteraction::finalize_selection() {
    if (pending_.press) {
        pending_release_ = true;
        return;
    }
    if (!cursor_.has_caret() || !hooks_.text_layers()) {
        emit text_selection_changed(cursor_.selection_count(), QString());
        return;
    }
    with_text_of(cursor_.page, [this] {
        emit text_selection_changed(cursor_.selection_count(), cursor_.selected_text(hooks_.text_layers()));
    });
}

void ViewerInteraction::markup_selection(const QString& type) {
    if (!hooks_.text_layers() || !cursor_.has_selection()) return;
    with_text_of(cursor_.page, [this, type] {
        // Tested again because the action may run after a wait, during which the selection can
        // have gone.
        if (cursor_.has_selection()) gestures_.apply_markup(type, cursor_);
    });
}

// The word is looked up and announced inside the action, so both happen after the text is in. The
// position was turned into page coordinates beforehand, so scrolling during the wait does not
// shift the target.
void ViewerInteraction::select_word_at(const QPoint& pos) {
    const TextHit hit = text_hit_at(pos);
    if (!hit.valid || !hooks_.text_layers()) return;
    with_text_of(hit.page, [this, hit] {
        cursor_.select_word(hit.page, hit.point.x(), hit.point.y(), hooks_.text_layers(), tolerance_px(24));
        hooks_.repaint_view();
        finalize_selection();
    });
}

void ViewerInteraction::select_line_at(const QPoint& pos) {
    const TextHit hit = text_hit_at(pos);
    if (!hit.valid || !hooks_.text_layers()) return;
    with_text_of(hit.page, [this, hit] {
        cursor_.select_line(hit.page, hit.point.x(), hit.point.y(), hooks_.text_layers(), tolerance_px(24));
        hooks_.repaint_view();
        finalize_selection();
    });
}

// Returns the page's layer, or null when it cannot be had now. The signals are connected before
// asking, so that a read started by the request is heard when it ends. Callers tell a wait from a
// failure with is_loading.
TextLayer* ViewerInteraction::layer_or_read(int page) {
    TextLayerManager* layers = hooks_.text_layers();
    if (!layers || !hooks_.has_document()) return nullptr;
    listen_for_reads(layers);
    return layers->get_unless_busy(page);
}

// Called on each request. The unique connection type keeps repeated calls from adding further
// connections, which would run the slot several times per signal.
void ViewerInteraction::listen_for_reads(TextLayerManager* layers) {
    connect(layers, &TextLayerManager::layer_loaded, this, &ViewerInteraction::on_layer_loaded,
            Qt::UniqueConnection);
    connect(layers, &TextLayerManager::fonts_loaded, this, &ViewerInteraction::on_layer_loaded,
            Qt::UniqueConnection);
}

void ViewerInteraction::on_layer_loaded(int page) {
    if (page != pending_.page) return;
    // The slot is emptied before the action runs, because the action may park a new one. Clearing
    // it afterwards would wipe that one out.
    const PendingText pending = std::exchange(pending_, PendingText{});
    pending.act();
}

// Runs the action now if the text is in, parks it if the page is being read, and otherwise drops
// it without notice. There is one slot, so each call discards what was parked before. Actions can
// run much later and should therefore check their conditions again.
void ViewerInteraction::with_text_of(int page, std::function<void()> act, bool press) {
    if (layer_or_read(page)) {
        pending_ = {};
        act();
        return;
    }
    TextLayerManager* layers = hooks_.text_layers();
    pending_ = layers && layers->is_loading(page) ? PendingText{page, std::move(act), press} : PendingText{};
}

// Like with_text_of, but the action also needs the fonts. Text and fonts can arrive separately, so
// the parked action calls this function again: after the text arrives it may park once more for
// the fonts. The chain ends when both are in or neither is being read.
void ViewerInteraction::with_fonts_of(int page, std::function<void()> act) {
    TextLayerManager* layers = hooks_.text_layers();
    if (layers && hooks_.has_document()) {
        listen_for_reads(layers);
        if (layers->get_with_fonts_unless_busy(page)) {
            pending_ = {};
            act();
            return;
        }
    }
    // The text or the fonts are read on a worker: once either is in, the action asks again.
    pending_ = layers && (layers->is_loading(page) || layers->is_reading_fonts(page))
                   ? PendingText{page, [this, page, act = std::move(act)] { with_fonts_of(page, act); }}
                   : PendingText{};
}

void ViewerInteraction::begin_inline_edit(int page, int char_index) {
    if (!editor_) return;
    with_text_of(page, [this, page, char_index] {
        // Fetched again inside the action, since a layer pointer taken before a wait might no
        // longer be valid.
        TextLayer* layer = layer_or_read(page);
        if (!layer || !editor_) return;
        const QRectF box = layer->char_box(char_index);
        editor_->begin_edit(page, char_index, box.left(), box.top(), layer);
    });
}

// Hands the layer to the action only if the caret is still on the page it was on at the call. A
// caret that moved to another page during the wait cancels the action.
void ViewerInteraction::with_caret_text(std::function<void(const TextLayer&)> act) {
    if (!hooks_.text_layers() || !cursor_.has_caret()) return;
    const int page = cursor_.page;
    with_fonts_of(page, [this, page, act = std::move(act)] {
        TextLayer* layer = cursor_.has_caret() && cursor_.page == page ? layer_or_read(page) : nullptr;
        if (layer) act(*layer);
    });
}

// Covers the current page only, and is dropped if the user has turned to another page before the
// text arrived. The end index is exclusive, so 120 characters give the range 0 to 120.
void ViewerInteraction::select_all_text() {
    const int page = hooks_.current_page();
    with_text_of(page, [this, page] {
        TextLayer* layer = layer_or_read(page);
        if (!layer || page != hooks_.current_page()) return;
        cursor_.select_range(page, 0, layer->char_count());
        hooks_.repaint_view();
        finalize_selection();
    });
}

// Drops parked actions and remembered drags as well; otherwise a late load could bring back the
// selection just cleared. The signal goes out even if nothing was selected.
void ViewerInteraction::clear_text_selection() {
    pending_ = {};
    pending_drag_.reset();
    pending_release_ = false;
    cursor_.clear();
    caret_timer_.stop();
    hooks_.repaint_view();
    emit text_selection_changed(0, QString());
}

void ViewerInteraction::copy_selection() {
    if (!hooks_.text_layers() || !cursor_.has_selection()) return;
    // The selection's page may have left the text cache since it was selected, and the styled copy needs the
    // fonts of its characters: what is missing is read on a worker when the engine is busy.
    with_fonts_of(cursor_.page, [this] {
        TextLayer* layer = cursor_.has_selection() ? layer_or_read(cursor_.page) : nullptr;
        if (!layer || cursor_.end_index() - cursor_.start_index() <= 0) return;
        std::unique_ptr<QMimeData> mime =
            SelectionClipboard::mime_data(*layer, cursor_.start_index(), cursor_.end_index());
        if (!mime) return;
        // Read before the handover, because the clipboard owns the mime data after setMimeData.
        // That is also why the pointer is released rather than passed with get.
        const QString text = mime->text();
        QApplication::clipboard()->setMimeData(mime.release(), QClipboard::Clipboard);
        emit copy_text_requested(text);
    });
}

void ViewerInteraction::cut_selection() {
    if (!hooks_.text_layers() || !cursor_.has_selection()) return;
    // Puts only plain text on the clipboard, so the page's text is enough and no fonts are
    // awaited.
    with_text_of(cursor_.page, [this] {
        const QString text = cursor_.selected_text(hooks_.text_layers());
        if (text.isEmpty()) return;
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
        cursor_.clear();
        hooks_.repaint_view();
        emit copy_text_requested(text);
    });
}

void ViewerInteraction::paste_from_clipboard() {
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    if (!text.isEmpty() && editor_ && editor_->is_editing()) editor_->insert_text(text);
}

// Shared frame for the caret keys: the given move changes the cursor, and without extend the
// selection then restarts at the new caret, which collapses it. The conditions are tested again
// inside the step because it may run after a wait.
template <typename Move>
void ViewerInteraction::move_caret(bool extend, Move move) {
    if (!hooks_.has_document() || !hooks_.text_layers() || !cursor_.has_caret()) return;
    auto step = [this, extend, move] {
        if (!hooks_.text_layers() || !cursor_.has_caret()) return;
        move(hooks_.text_layers());
        if (!extend) cursor_.begin_selection();
        hooks_.repaint_view();
    };
    // Keys pressed while the text is being read are chained. Three presses of Right run as three
    // steps in order once the page is in, where parking each one anew would keep only the last.
    if (pending_.caret_moves && pending_.page == cursor_.page) {
        pending_.act = [before = std::move(pending_.act), step] {
            before();
            step();
        };
        return;
    }
    // The caret's page may have left the text cache since the caret was placed.
    with_text_of(cursor_.page, step);
    // Marks the action just parked as a caret move, so that the next key joins it. After an
    // immediate run the slot is empty and nothing is marked.
    if (pending_.page == cursor_.page) pending_.caret_moves = true;
}

// The one move that takes no text layers, though it still goes through the same wait, so that it
// keeps its place among chained keys.
void ViewerInteraction::move_caret_left(bool e) {
    move_caret(e, [this](TextLayerManager*) { cursor_.move_left(); });
}
void ViewerInteraction::move_caret_right(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_right(m); });
}
void ViewerInteraction::move_caret_word_left(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_word_left(m); });
}
void ViewerInteraction::move_caret_word_right(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_word_right(m); });
}
void ViewerInteraction::move_caret_line_start(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_line_start(m); });
}
void ViewerInteraction::move_caret_line_end(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_line_end(m); });
}
void ViewerInteraction::move_caret_up(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_up(m); });
}
void ViewerInteraction::move_caret_down(bool e) {
    move_caret(e, [this](TextLayerManager* m) { cursor_.move_down(m); });
}

// Hits are only stored here; the repaint draws them through paint, which limits them to the pages
// in view where it can.
void ViewerInteraction::on_search_hits(const QList<SearchHighlighter::Hit>& hits) {
    search_.set_hits(hits);
    hooks_.repaint_view();
}

void ViewerInteraction::on_search_current_changed(int index) {
    search_.set_current_hit(index);
    hooks_.repaint_view();
}

void ViewerInteraction::on_search_cleared() {
    search_.clear();
    hooks_.repaint_view();
}

}  // namespace pelmar::ui::viewer
