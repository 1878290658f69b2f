#pragma once

#include <QPoint>
#include <QPointF>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace pelmar::ui::viewer {

class ViewerInteraction;

// The viewer's gesture state machine: which drag is in progress between a press and its release, and the
// wheel, key, press, move and release rules that start, follow and end drags. Every operation takes the event
// (null is ignored) and the viewer's interaction layer. Pen and shape gestures are not held here: the viewer
// follows them through its mouse grab. Owned by the interaction layer; GUI thread only.
class ViewerInput {
public:
    enum class DragState : int {
        None = 0,
        Pan = 1,
        TextSelect = 2,
        Draw = 3,
        Shape = 4,
        MoveAnnotation = 6,
        ResizeAnnotation = 7,
    };

    DragState state = DragState::None;
    QPoint press_pos;         // viewport pixels; during a move drag the last pointer position
    QPointF scroll_at_press;  // the view's scroll at the press of a pan

    // True for the page-at-a-time layouts 0, 2 and 4.
    static bool is_snap_mode(int layout_mode);
    // The next id of the "runtime" range.
    static int next_global_id();

    // Ctrl: one zoom step (x 1.1 or / 1.1) anchored at the pointer; snap layouts: next or previous page;
    // otherwise 100 px per notch. A zero delta is left unaccepted.
    void handle_wheel(QWheelEvent* event, ViewerInteraction& viewer);
    // Starts the drag of the tool under a press (pan, resize, move, shape, note, caret and selection).
    void handle_mouse_press(QMouseEvent* event, ViewerInteraction& viewer);
    // Follows the drag in progress; always accepts.
    void handle_mouse_move(QMouseEvent* event, ViewerInteraction& viewer);
    // Ends the drag in progress with its release action; without one the event is left as it came.
    void handle_mouse_release(QMouseEvent* event, ViewerInteraction& viewer);
    // A left double click selects the word under the pointer.
    void handle_double_click(QMouseEvent* event, ViewerInteraction& viewer);
    // Caret keys, then page and scroll keys without a caret; anything else (zoom keys included: the window's
    // shortcuts own them) is left unaccepted.
    void handle_key_press(QKeyEvent* event, ViewerInteraction& viewer);
    // Arrows move the caret (Ctrl by words, Shift extends).
    void handle_text_keys(QKeyEvent* event, ViewerInteraction& viewer);
    // State None, arrow pointer.
    void end_drag(ViewerInteraction& viewer);

private:
    void begin_scroll_drag(QMouseEvent* event, ViewerInteraction& viewer);
    void begin_select_drag(QMouseEvent* event, ViewerInteraction& viewer);
    void begin_draw_drag(QMouseEvent* event, ViewerInteraction& viewer);
    void begin_shape_drag(QMouseEvent* event, ViewerInteraction& viewer);
    bool try_begin_resize(QMouseEvent* event, ViewerInteraction& viewer);
    // A press on the selected annotation starts moving it; true when it did.
    bool try_begin_move(const QPoint& pos, ViewerInteraction& viewer);
};

}  // namespace pelmar::ui::viewer
