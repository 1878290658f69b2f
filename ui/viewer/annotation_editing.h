#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QString>

#include "ui/viewer/annotation_sync.h"
#include "ui/viewer/annotation_view.h"

namespace pelmar::ui::viewer {

class ViewerHooks;

// The handle of a rectangle, named over the stored y-up rectangle: "top" is the edge at y (drawn lowest),
// "bottom" the edge at y + height.
enum class ResizeHandle : int {
    None = 0,
    TopLeft = 1,
    Top = 2,
    TopRight = 3,
    Left = 4,
    Right = 5,
    BottomLeft = 6,
    Bottom = 7,
    BottomRight = 8,
};

// The viewer's annotation editing: the slots the handlers' reports arrive at, and the edits made in the view
// (select, move, resize, delete, recolour, duplicate, bring to front, undo, redo). Edits that change what the
// document holds go to the document through AnnotationSync, so a save keeps them: moves and resizes when the
// gesture ends, recolours at once, deletions, duplicates and their undo and redo through the history.
// Additions reported by handlers enter the history already written; undoing one removes it from the document
// too. GUI thread only; the hooks must outlive the editor.
class AnnotationEditor : public QObject {
    Q_OBJECT
public:
    explicit AnnotationEditor(ViewerHooks& hooks, QObject* parent = nullptr);

    // The selected annotation: the layer's selected id (-1 without a layer), so that whatever selects through
    // the layer (the comment popup) and the editor never disagree.
    int selected_id() const;
    bool is_resizing() const { return resizing_; }
    // Whether a move or resize of the annotation is under way: its view is ahead of the document until the
    // gesture ends and writes it.
    bool is_editing(int id) const;
    const AnnotationSync& sync() const { return sync_; }

    // Handler reports. An addition comes with the id the document gave what the handler wrote (one per line
    // of a text markup), which the view names it by from then on.
    void on_annotation_added(int id, int document_id, int page, const QString& type, const QRectF& pdf_rect,
                             const QString& color_hex, int opacity, int parent_shape_id = -1);
    void on_multiline_annotation_added(int id, const QList<int>& document_ids, int page, const QString& type,
                                       const QList<QRectF>& pdf_rects, const QString& color_hex, int opacity);
    void on_annotation_updated(int id, int page, const QRectF& pdf_rect, const QString& color_hex, int opacity);
    // Annotations a handler wrote in one pass (each view already in the document, carrying the ids the
    // document gave them): one undoable step named `description`, which removes them all from the document
    // and the view.
    void on_annotation_batch_added(QList<AnnotationView> views, const QString& description);
    // A change of one annotation that the document holds already (a text box's new font): the view takes
    // `after`, and one undoable step named `description` puts `before` back in the view and the document.
    void on_annotation_changed(const AnnotationView& before, const AnnotationView& after,
                               const QString& description);
    void on_annotation_removed(int id);
    void on_annotations_cleared(int page);
    // The comment handler's new text for a note: stored in the view when the layer holds the id.
    void on_comment_text_changed(int id, const QString& text);
    // The eraser took ink out of the document as it went (a stroke of this run by its view's id, or the ink
    // view of the page that names the document's annotation `document_id`): the view leaves the layer at
    // once; when the drag ends, all it took is one undo step that puts them back in the document and the
    // view.
    void on_stroke_erased(int id);
    void on_ink_erased(int page, int document_id);
    void on_erase_finished();

    // Selects the annotation under the viewport position and opens its popup; on empty space clears the
    // selection (answering false).
    bool try_click_annotation(const QPoint& pos);
    // Selects `id` in both the editor and the layer (-1 clears).
    void select(int id);

    // Remembers the selected view (and the shape a comment belongs to) as the document holds them.
    void begin_move();
    // Shifts the selected view (rectangle, line rectangles and path) by a pointer travel in viewport pixels;
    // a comment drags its shape along.
    void move_selected_annotation(const QPoint& delta_px);
    // Writes the moved rectangles to the document (only what actually moved).
    void end_move();

    // The handle of `rect` under `point` (PDF points), with zones of 20 px inward and 10 px outward.
    static ResizeHandle hit_test_handle(const QPointF& point, const QRectF& rect, double zoom);
    // `rect` with the handle's edges moved by `delta`, normalised.
    static QRectF apply_resize(const QRectF& rect, const QPointF& delta, ResizeHandle handle);

    void begin_resize_annotation(const QPoint& pos, ResizeHandle handle);
    void update_resize_annotation(const QPoint& pos);
    // Ends the resize, writes the new rectangle to the document and reopens the popup 50 ms later.
    void end_resize_annotation();

    // A note placed in this session whose popup closed with no text (`text`) is no comment: when its
    // placement is the newest undo step, the step is taken back and forgotten, so the file never keeps it.
    void forget_empty_note(int id, const QString& text);

    void delete_selected_annotation();
    void undo_annotation();
    void redo_annotation();

    // Context-menu edits of one annotation. set_color keeps the opacity; duplicate adds a copy 10 points up
    // and right under a new id; bring_to_front paints the view last. The document's order is not changed: the
    // engine cannot move an annotation in its page's list, and writing it anew at the end would make another
    // object of a file's own annotation, without the keys the editor does not read.
    void set_color(int id, const QColor& color);
    // The duplicate's id, or -1 when the layer or the document refused it.
    int duplicate(int id);
    void bring_to_front(int id);

private:
    void push_added(AnnotationView view);
    // Writes the new places of the views `before` describes (those that moved) and records them as one
    // undoable step named `description`.
    void write_changes(const QList<AnnotationView>& before, const QString& description);
    void take_erased(int id);

    ViewerHooks& hooks_;
    AnnotationSync sync_;
    bool resizing_ = false;
    ResizeHandle resize_handle_ = ResizeHandle::None;
    QPointF resize_press_point_;
    QRectF resize_start_rect_;
    AnnotationView resize_before_;
    QList<AnnotationView> move_before_;
    QList<AnnotationView> erased_;  // what the eraser's drag took so far
};

}  // namespace pelmar::ui::viewer
