/*
 * Interprets wheel, mouse and key input for the page viewer as a small state machine. A press
 * chooses a drag state from the button, the tool and what lies under the pointer; moves are routed
 * by that state, and the release completes the matching operation and resets it. The press
 * position and the scroll at press are shared between these steps, so a handler that starts a drag
 * must set what the later ones read. Wheel and key events don't touch the drag state. The work
 * itself is done by the interaction's editors and the viewer's hooks.
 */
#include "ui/viewer/viewer_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/id_generator.h"
#include "ui/viewer/viewer_hooks.h"
#include "ui/viewer/viewer_interaction.h"

namespace pelmar::ui::viewer {

namespace {

// The selected annotation's view, when the viewer has a layer and a page map to move or resize it with.
const AnnotationView* selected_view(ViewerInteraction& viewer) {
    AnnotationLayer* layer = viewer.hooks().annotations();
    const int id = viewer.annotations().selected_id();
    // An id of -1 means nothing is selected. The result is also null when the layer no longer
    // holds the id, so callers test just the pointer.
    return (layer && viewer.hooks().map() && id >= 0) ? layer->find(id) : nullptr;
}

bool is_arrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

// In modes 0, 2 and 4 the wheel turns pages and Up and Down are left unhandled; in any other mode
// both scroll.
bool ViewerInput::is_snap_mode(int layout_mode) {
    return layout_mode == 0 || layout_mode == 2 || layout_mode == 4;
}

int ViewerInput::next_global_id() {
    return IdGenerator::instance().next(u"runtime");
}

void ViewerInput::handle_wheel(QWheelEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    ViewerHooks& h = viewer.hooks();
    const int delta = event->angleDelta().y();
    // Purely horizontal wheel movement has no vertical part and is left unaccepted.
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // The anchor is set before the request so that it is in place for the zoom it belongs to.
        h.set_zoom_anchor(event->position().toPoint());
        // One event is one step, whatever its size: trackpads send many small deltas.
        h.request_zoom(delta > 0 ? h.zoom_target() * 1.1 : h.zoom_target() / 1.1);
    } else if (is_snap_mode(h.layout_mode())) {
        // Turning the wheel towards the user gives a negative delta and moves one page forward.
        // The size of the delta doesn't count, so each event is one page.
        h.request_page_navigation(delta < 0 ? 1 : -1);
    } else {
        const QPointF s = h.scroll();
        // Qt reports 120 for one notch of a common wheel, which scrolls by 100. A delta of -120
        // raises the offset by 100; a trackpad's 30 lowers it by 25.
        h.set_scroll(QPointF(s.x(), s.y() - delta / 120.0 * 100.0));
    }
    event->accept();
}

void ViewerInput::begin_scroll_drag(QMouseEvent* event, ViewerInteraction& viewer) {
    state = DragState::Pan;
    press_pos = event->position().toPoint();
    // Pan moves are measured from this offset and the press position, so both must be stored
    // together.
    scroll_at_press = viewer.hooks().scroll();
    viewer.hooks().set_view_cursor(Qt::ClosedHandCursor);
}

// Places no caret itself. The caller does that first for a plain press and skips it for Shift,
// which leaves the existing caret in place.
void ViewerInput::begin_select_drag(QMouseEvent* event, ViewerInteraction& viewer) {
    state = DragState::TextSelect;
    press_pos = event->position().toPoint();
    viewer.hooks().set_view_cursor(Qt::IBeamCursor);
}

void ViewerInput::begin_draw_drag(QMouseEvent* event, ViewerInteraction& viewer) {
    state = DragState::Draw;
    press_pos = event->position().toPoint();
    viewer.hooks().set_view_cursor(Qt::CrossCursor);
    viewer.gestures().begin_stroke(press_pos);
}

void ViewerInput::begin_shape_drag(QMouseEvent* event, ViewerInteraction& viewer) {
    state = DragState::Shape;
    press_pos = event->position().toPoint();
    viewer.hooks().set_view_cursor(Qt::CrossCursor);
    if (QWidget* w = viewer.hooks().view_widget()) w->setMouseTracking(true);
    viewer.gestures().begin_shape(press_pos);
}

// Returns false without changing anything when the press misses the handles, so the caller can go
// on trying other meanings for it.
bool ViewerInput::try_begin_resize(QMouseEvent* event, ViewerInteraction& viewer) {
    ViewerHooks& h = viewer.hooks();
    CoordinateMap* map = h.map();
    const AnnotationView* v = selected_view(viewer);
    if (!v) return false;
    const QPoint pos = event->position().toPoint();
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    // Page coordinates repeat on every page, so a point is comparable with the rectangle only on
    // the annotation's own page.
    if (hit.page < 0 || hit.page != v->page) return false;
    const double grow = viewer.tolerance_px(20);
    // A coarse test before the handle test. The box is widened because a handle can be grabbed
    // slightly outside it, and normalized because a rectangle with swapped corners would not
    // contain its points.
    if (!v->rect.normalized().adjusted(-grow, -grow, grow, grow).contains(hit.pdf_point)) return false;
    const ResizeHandle handle = AnnotationEditor::hit_test_handle(hit.pdf_point, v->rect, h.zoom());
    if (handle == ResizeHandle::None) return false;
    state = DragState::ResizeAnnotation;
    press_pos = pos;
    viewer.annotations().begin_resize_annotation(pos, handle);
    h.set_view_cursor(Qt::SizeFDiagCursor);
    return true;
}

bool ViewerInput::try_begin_move(const QPoint& pos, ViewerInteraction& viewer) {
    ViewerHooks& h = viewer.hooks();
    CoordinateMap* map = h.map();
    const AnnotationView* v = selected_view(viewer);
    if (!v) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    // The Select tool drags the selected annotation by anything inside its box; a drawing tool only by what
    // it draws (its stroke or fill), so that it draws in the empty space inside.
    const double grow = viewer.tolerance_px(8);
    const bool grabbed = h.tool_mode() == ToolMode::Select
                             ? v->rect.normalized().adjusted(-grow, -grow, grow, grow).contains(hit.pdf_point)
                             : h.annotations()->draws_at(v->id, hit.pdf_point.x(), hit.pdf_point.y(), grow);
    if (hit.page < 0 || hit.page != v->page || !grabbed) return false;
    // Reached only once the grab is certain; a failed attempt leaves state and cursor as they
    // were.
    state = DragState::MoveAnnotation;
    press_pos = pos;
    viewer.annotations().begin_move();
    h.set_view_cursor(Qt::SizeAllCursor);
    return true;
}

// The order of the checks is the rule here. The middle button pans under any tool, and Hand and
// Draw claim the press before annotations are looked at, so a stroke can start on top of one.
// After that a resize handle wins over everything else.
void ViewerInput::handle_mouse_press(QMouseEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    ViewerHooks& h = viewer.hooks();
    if (event->button() == Qt::MiddleButton) {
        begin_scroll_drag(event, viewer);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const ToolMode mode = h.tool_mode();
    if (mode == ToolMode::Hand) {
        begin_scroll_drag(event, viewer);
        event->accept();
        return;
    }
    if (mode == ToolMode::Draw) {
        begin_draw_drag(event, viewer);
        event->accept();
        return;
    }
    if (viewer.annotations().selected_id() >= 0 && try_begin_resize(event, viewer)) {
        event->accept();
        return;
    }
    // Presses that merely select an annotation or deal with a note start no drag. Clearing the
    // state here makes the following moves and release do nothing for them.
    state = DragState::None;
    const QPoint pos = event->position().toPoint();
    if (mode == ToolMode::Shape) {
        // The selected annotation is tried first, then any other under the pointer; a new shape
        // starts only when both miss.
        if (try_begin_move(pos, viewer)) {
            event->accept();
            return;
        }
        if (!viewer.annotations().try_click_annotation(pos)) begin_shape_drag(event, viewer);
    } else if (mode == ToolMode::Select && !(event->modifiers() & Qt::ShiftModifier) &&
               (try_begin_move(pos, viewer) ||
                (viewer.annotations().try_click_annotation(pos) && try_begin_move(pos, viewer)))) {
        // The Select tool picks annotations too: a press on one selects it and a drag moves it.
    } else if (mode == ToolMode::Comment) {
        // While a note's popup is open the click away from it ends that note (its text is in already); the
        // next click places the next note.
        const bool ends_a_note = h.comment_popup_visible();
        // No drag state is set in this branch, so a note is placed or closed by the press alone.
        if (!viewer.annotations().try_click_annotation(pos)) {
            if (ends_a_note)
                h.hide_comment_popup();
            else
                viewer.comments().begin_comment(pos);
        }
    } else if (event->modifiers() & Qt::ShiftModifier) {
        // The caret stays where it is, so the moves that follow extend from it instead of starting
        // anew.
        begin_select_drag(event, viewer);
    } else {
        // Also reached by the Select tool when the press hits no annotation. The drag begins
        // whether or not a caret could be placed.
        viewer.try_place_caret(pos);
        begin_select_drag(event, viewer);
    }
    event->accept();
}

void ViewerInput::handle_mouse_move(QMouseEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    const QPoint pos = event->position().toPoint();
    switch (state) {
        case DragState::Pan:
            // Computed from the press each time, so rounding can't build up. With a scroll of 200
            // at press, dragging 30 pixels down gives 170 and the page follows the pointer.
            viewer.hooks().set_scroll(scroll_at_press - QPointF(pos - press_pos));
            break;
        case DragState::TextSelect:
            viewer.extend_text_selection(pos);
            break;
        case DragState::Draw:
            viewer.gestures().extend_stroke(pos);
            break;
        case DragState::Shape:
            viewer.gestures().extend_shape(pos);
            break;
        case DragState::MoveAnnotation:
            viewer.annotations().move_selected_annotation(pos - press_pos);
            // The move takes steps, not totals, so the origin must advance. A pointer going 100,
            // 110, 125 yields steps of 10 and 15; without this line the second would be 25.
            press_pos = pos;
            break;
        case DragState::ResizeAnnotation:
            viewer.annotations().update_resize_annotation(pos);
            break;
        case DragState::None:
            break;
    }
    event->accept();
}

void ViewerInput::handle_mouse_release(QMouseEvent* event, ViewerInteraction& viewer) {
    // A release with no drag under way must not reset the cursor or finish anything.
    if (!event || state == DragState::None) return;
    switch (state) {
        case DragState::TextSelect:
            viewer.finalize_selection();
            break;
        case DragState::Draw:
            viewer.gestures().end_stroke();
            break;
        case DragState::Shape:
            viewer.gestures().end_shape();
            break;
        case DragState::MoveAnnotation:
            // The move is written to the document once, when the drag ends.
            viewer.annotations().end_move();
            break;
        case DragState::ResizeAnnotation:
            viewer.annotations().end_resize_annotation();
            break;
        // Pan lands here: its scrolling is already applied, so nothing is left to finish.
        default:
            break;
    }
    end_drag(viewer);
    event->accept();
}

// Qt sends press, release, double-click, release. The first release has ended the drag, so the
// last one finds no state and leaves the selected word alone.
void ViewerInput::handle_double_click(QMouseEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    if (event->button() == Qt::LeftButton) viewer.select_word_at(event->position().toPoint());
    event->accept();
}

// Runs after the operation's own finishing call and restores the arrow whatever tool is active.
void ViewerInput::end_drag(ViewerInteraction& viewer) {
    state = DragState::None;
    viewer.hooks().set_view_cursor(Qt::ArrowCursor);
}

void ViewerInput::handle_key_press(QKeyEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    ViewerHooks& h = viewer.hooks();
    const int key = event->key();
    const bool caret = viewer.has_text_caret();
    // A text caret has first claim on the arrow keys; page turning and scrolling apply only
    // without one.
    if (is_arrow(key) && caret) {
        handle_text_keys(event, viewer);
        return;
    }
    // Zoom keys (Ctrl+=, Ctrl+-, Ctrl+0) are the window's: its menu entries carry the keys the shortcut
    // registry gives, so a key given to another command (Rotate Right's Ctrl+Shift++) acts as that command.
    if (caret) {
        event->ignore();
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        CommandRouter* router = h.router();
        if (!router) {
            event->ignore();
            return;
        }
        // Pages count from 0 and the target is held at the ends: Left on page 0 stays at 0, and
        // Right on page 9 of 10 stays at 9. The command is issued even then.
        const int page = key == Qt::Key_Left ? std::max(h.current_page() - 1, 0)
                                             : std::min(h.current_page() + 1, h.page_count() - 1);
        router->issue_async(cmd::NAV_GOTO_PAGE, 0, QStringLiteral("Keyboard"),
                            {{payload_keys::kPage, page}});
        event->accept();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !is_snap_mode(h.layout_mode())) {
        const QPointF s = h.scroll();
        h.set_scroll(QPointF(s.x(), s.y() + (key == Qt::Key_Up ? -40 : 40)));
        event->accept();
        return;
    }
    // An ignored key travels on to the parent widgets, which is how window shortcuts get it.
    event->ignore();
}

void ViewerInput::handle_text_keys(QKeyEvent* event, ViewerInteraction& viewer) {
    if (!event) return;
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool word = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Left:
            // Ctrl moves by word and Shift extends the selection, and the two combine. Up and Down
            // take no notice of Ctrl.
            word ? viewer.move_caret_word_left(extend) : viewer.move_caret_left(extend);
            break;
        case Qt::Key_Right:
            word ? viewer.move_caret_word_right(extend) : viewer.move_caret_right(extend);
            break;
        case Qt::Key_Up:
            viewer.move_caret_up(extend);
            break;
        case Qt::Key_Down:
            viewer.move_caret_down(extend);
            break;
        default:
            event->ignore();
            return;
    }
    event->accept();
}

}  // namespace pelmar::ui::viewer
