#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/comment_notes.h"
#include "ui/viewer/edit_overlay.h"
#include "ui/viewer/search_highlighter.h"
#include "ui/viewer/selection_renderer.h"
#include "ui/viewer/text_box_editor.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_input.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace pelmar::ui::viewer {

class TextEditor;
class ViewerHooks;

// Everything the viewer does with input beyond showing pages: tool modes, text caret and selection with the
// clipboard, search highlights, the inline editor, markup/ink/shape gestures, comment notes and annotation
// editing. The viewer widget owns one, implements ViewerHooks for it and forwards its wheel, key, mouse and
// paint events; each event entry point leaves the event accepted or not as the rules say.
//
// GUI thread only. The hooks must outlive the object; the inline editor is a child of the hooks' view widget
// (none without one).
class ViewerInteraction : public QObject {
    Q_OBJECT
public:
    explicit ViewerInteraction(ViewerHooks& hooks, QObject* parent = nullptr);
    ~ViewerInteraction() override;

    ViewerHooks& hooks() { return hooks_; }
    TextCursor& cursor() { return cursor_; }
    SearchHighlighter& search() { return search_; }
    AnnotationEditor& annotations() { return annotations_; }
    AnnotationGestures& gestures() { return gestures_; }
    CommentNotes& comments() { return comments_; }
    ViewerInput& input() { return input_; }
    TextEditor* text_editor() const { return editor_; }
    TextBoxEditor& text_box_editor() { return text_box_; }
    // Opens the inline editor over the word of the character once the page's text is read (on a worker when
    // it is not yet); nothing without an editor or for a page without text.
    void begin_inline_edit(int page, int char_index);
    // Runs `act` with the text of the caret's page, its fonts read, as every text action does: at once when
    // they are read or the engine comes free within 25 ms, else once a worker has read them, unless another
    // text action came meanwhile or the caret left the page. Nothing without a caret or for a page without
    // text.
    void with_caret_text(std::function<void(const TextLayer&)> act);
    // Whether a pen or shape gesture holds the mouse.
    bool holds_pen_grab() const { return pen_grab_; }

    // Event entry points for the viewer widget.
    void wheel(QWheelEvent* event);
    void key_press(QKeyEvent* event);
    void mouse_press(QMouseEvent* event);
    void mouse_move(QMouseEvent* event);
    void mouse_release(QMouseEvent* event);
    void mouse_double_click(QMouseEvent* event);
    // A tool change ends any drag without its release action.
    void tool_mode_changed();
    // Document opened or closed: no caret, no hits, no drag.
    void reset_for_document();
    // The page list changed: search hits and kept strokes follow their pages; the text caret, selection and
    // edit outline (character positions of the old page list) go.
    void remap_pages(const PageRemap& remap);
    // Search highlights, edit overlay, then selection and caret (Select and Text tools; the caret only while
    // `caret_visible`, i.e. the view has focus and the blink phase is on).
    void paint(QPainter& painter, bool caret_visible, int first_visible_page, int last_visible_page,
               bool single_page_layout);

    // The page point under a viewport position: page -1 and invalid off every page or without a document.
    struct TextHit {
        int page = -1;
        QPointF point;
        bool valid = false;
    };
    // Whether the cursor has a page and a position.
    bool has_text_caret() const { return cursor_.has_caret(); }
    TextHit text_hit_at(const QPoint& pos) const;
    // Places the caret at a viewport position (Select and Text tools only; 24 px tolerance); false, with the
    // caret left as it was, when no character is near. Starts the caret blink.
    bool try_place_caret(const QPoint& pos);
    // Moves the selection's free end towards the position; off every page the point is clamped into the
    // cursor's page. When the caret's page has left the text cache it is read on a worker first: this point
    // and those after it, and the selection's finish, follow once it is in.
    void extend_text_selection(const QPoint& pos);
    // Emits text_selection_changed with the selection's length and text (read on a worker first when the
    // page has left the text cache).
    void finalize_selection();
    // Marks the selection with a text markup of the kind (Highlight, Underline, StrikeOut, Squiggly) once
    // its page's text is read; nothing without a selection.
    void markup_selection(const QString& type);
    // Selects the word or line at the position and reports it.
    void select_word_at(const QPoint& pos);
    void select_line_at(const QPoint& pos);
    // Selects the current page's text and reports it; nothing for a page without text. A page whose text is
    // not read yet is read on a worker (the engine may be busy with a render) and selected when it is in,
    // if it is still the current page.
    void select_all_text();
    // Drops caret and selection, stops the blink, reports (0, "").
    void clear_text_selection();
    // The selection to the clipboard as plain text and HTML (copy) or plain text only, dropping the caret
    // (cut); an empty selection does nothing. Both emit copy_text_requested.
    void copy_selection();
    void cut_selection();
    // The clipboard's text into the inline editor while it is open; otherwise nothing.
    void paste_from_clipboard();
    // Caret moves; without `extend` the selection collapses onto the moved caret. A caret whose page has left
    // the text cache moves once the page is read again on a worker.
    void move_caret_left(bool extend);
    void move_caret_right(bool extend);
    void move_caret_word_left(bool extend);
    void move_caret_word_right(bool extend);
    void move_caret_line_start(bool extend);
    void move_caret_line_end(bool extend);
    void move_caret_up(bool extend);
    void move_caret_down(bool extend);
    bool caret_phase() const { return caret_phase_; }
    bool caret_timer_running() const { return caret_timer_.isActive(); }

    // Search slots: new hit list (first hit current), current hit, no hits. Each repaints.
    void on_search_hits(const QList<SearchHighlighter::Hit>& hits);
    void on_search_current_changed(int index);
    void on_search_cleared();

    // The pointer shape of a resize handle (arrow for none).
    static Qt::CursorShape cursor_for_handle(ResizeHandle handle);

    // Tolerance in PDF points for `pixels` widget pixels at the current zoom (ten times the pixels at 0.1).
    double tolerance_px(double pixels) const;

signals:
    void text_selection_changed(int char_count, const QString& text);
    void copy_text_requested(const QString& text);

private:
    template <typename Move>
    void move_caret(bool extend, Move move);
    // The page's text layer if it is read or the engine is free to read it now; else null, and the page is
    // read on a worker: layer_loaded then runs what waits for it (pending_).
    TextLayer* layer_or_read(int page);
    void on_layer_loaded(int page);
    // Runs `act` with the page's text layer: at once when it is read, else when the worker has read it (the
    // engine may be busy with a render for hundreds of milliseconds), unless another text action came
    // meanwhile. Nothing for a page without text.
    // `press`: the action is a press that places the caret (a drag meanwhile is remembered, not acted on).
    void with_text_of(int page, std::function<void()> act, bool press = false);
    // The same for an action that needs the fonts of the page's characters too (a styled copy, Text
    // Properties): at once when text and fonts are read or the engine comes free within 25 ms, else once a
    // worker has read what is missing.
    void with_fonts_of(int page, std::function<void()> act);
    void listen_for_reads(TextLayerManager* layers);
    // Places the caret at the hit, the page's text being read; false when no character is near.
    bool place_caret_now(const TextHit& hit);
    // The page's text being read: the drag point and release remembered while it was read, in order.
    void follow_pending_drag();
    void extend_now(const QPoint& pos);
    void update_pointer_for_mode(const QPoint& pos);
    bool shape_press_on_annotation(QMouseEvent* event) const;
    bool selected_view_under(const QPoint& pos, double grow, QRectF* rect, QPointF* point) const;

    ViewerHooks& hooks_;
    TextCursor cursor_;
    SelectionRenderer selection_renderer_;
    SearchHighlighter search_;
    EditOverlay edit_overlay_;
    AnnotationEditor annotations_;
    AnnotationGestures gestures_;
    CommentNotes comments_;
    TextBoxEditor text_box_;
    ViewerInput input_;
    TextEditor* editor_ = nullptr;
    QTimer caret_timer_;
    bool caret_phase_ = true;
    bool pen_grab_ = false;
    // The text action waiting for its page's text (a Select All, a copy, a click that places the caret):
    // page -1 when none. The newest user action replaces an older one.
    struct PendingText {
        int page = -1;
        std::function<void()> act;
        bool press = false;
        // Caret moves: keys pressed while the text is read all count, each after the ones before it.
        bool caret_moves = false;
    };
    PendingText pending_;
    // While a press waits for its page's text: the drag's latest point, and whether the button was let go.
    std::optional<QPoint> pending_drag_;
    bool pending_release_ = false;
};

}  // namespace pelmar::ui::viewer
