#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <utility>

#include "bus/signal.h"
#include "ui/viewer/annotation_view.h"

namespace pelmar {
class PageRemap;
}

namespace pelmar::ui::viewer {

class ViewerHooks;
struct TextCursor;

// Markup, ink and shape gestures turned into commands for the annotation handlers, and the handlers' stroke
// reports mirrored into the viewer's annotation layer. The viewer never writes the PDF here: the handlers do,
// and report back. Every command goes through the router synchronously with tab 0. GUI thread only; the hooks
// must outlive the object.
class AnnotationGestures : public QObject {
    Q_OBJECT
public:
    // Command, colour and opacity of a text markup kind; "Underline", "StrikeOut" and "Squiggly" are matched
    // exactly, anything else is a highlight.
    struct MarkupKind {
        CommandId command;
        QString color;
        int opacity;
    };
    static MarkupKind markup_kind(const QString& type);

    explicit AnnotationGestures(ViewerHooks& hooks, QObject* parent = nullptr);

    // Markup over the cursor's non-empty selection (one rectangle per text line); the selection stays.
    void apply_markup(const QString& type, const TextCursor& cursor);
    // As apply_markup; a bare caret first selects the word at the caret.
    void apply_markup_at_caret(const QString& type, TextCursor& cursor);

    // The draw command of the Draw tool: DRAW_PEN (the default), DRAW_HIGHLIGHTER or DRAW_ERASER.
    void set_draw_command(CommandId command) { draw_command_ = command; }
    CommandId draw_command() const { return draw_command_; }

    // The draw command "begin"/"extend" at a viewport position on a page (nothing off every page), "end"
    // always.
    void begin_stroke(const QPoint& widget_pos);
    void extend_stroke(const QPoint& widget_pos);
    void end_stroke();

    // The same for the current shape command; end_shape opens the popup on the new shape 100 ms later.
    void begin_shape(const QPoint& widget_pos);
    void extend_shape(const QPoint& widget_pos);
    void end_shape();
    // Choosing a shape ends a box tool (box_tool_left).
    void set_shape_command(CommandId command) {
        shape_command_ = command;
        if (std::exchange(box_command_, 0) != 0) emit box_tool_left();
    }
    CommandId shape_command() const { return shape_command_; }
    // A tool that makes its annotation from the dragged box (the Text Box: COMMENT_ADD_TEXTBOX): while one is
    // set, a shape drag issues it once with the page and the box when it ends, and selects the new
    // annotation for typing: a text box announces text_box_placed (its text is typed in the box), any other
    // kind opens its popup. 0: none (the shape command draws).
    void set_box_command(CommandId command) { box_command_ = command; }
    CommandId box_command() const { return box_command_; }
    int shape_page() const { return shape_page_; }

    // The pen or shape command at a widget position, as the mouse handlers issue them: "begin"/"extend"
    // carry the page and point (nothing is issued off every page), "end" carries the action only.
    void issue_point_action(CommandId command, const QString& action, const QPoint& widget_pos);
    void issue_end(CommandId command);

    // Stroke reports from the draw and markup handlers.
    void on_stroke_begun(int id, int page, const QString& color_hex, int opacity, double stroke_width);
    void on_stroke_extended(int id, const QPointF& pdf_pt);
    // The stroke or shape `id` is in the document as its annotation `document_id`: a stroke's view names it
    // by that id from then on.
    void on_stroke_committed(int id, int page, int document_id);
    void on_stroke_cancelled(int id);
    void on_stroke_undone(int id);
    // An undone stroke is back in the document, written anew as its annotation `document_id`.
    void on_stroke_redone(int id, int document_id);

    // The page list changed: the shape under way and the kept undone strokes follow their pages (those of a
    // deleted page are forgotten).
    void remap_pages(const PageRemap& remap);

    int active_stroke_id() const { return active_stroke_id_; }
    const QHash<int, AnnotationView>& undone_strokes() const { return undone_strokes_; }

signals:
    // A text box was made from a dragged box and is selected: its text is to be typed.
    void text_box_placed(int id);
    // Another tool took over from the box tool: typing into its box ends.
    void box_tool_left();

private:
    void end_box();
    bool point_at(const QPoint& widget_pos, int* page, QPointF* point) const;

    ViewerHooks& hooks_;
    CommandId shape_command_ = 440;
    CommandId box_command_ = 0;
    CommandId draw_command_ = 420;
    int shape_page_ = -1;
    QPointF shape_start_;
    QPointF shape_end_;
    int active_stroke_id_ = -1;
    QHash<int, AnnotationView> undone_strokes_;
};

}  // namespace pelmar::ui::viewer
