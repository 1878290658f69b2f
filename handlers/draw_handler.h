#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

#include "handlers/tool_handler_base.h"

namespace pelmar {

class PageRemap;

// One committed freehand stroke, as written to the document.
struct StrokeRecord {
    int id = -1;
    int document_id = -1;  // the id the document gave the stroke's annotation when it was written
    int page = -1;
    QList<QPointF> points;  // PDF points
    QColor color;
    int alpha = 255;
    double width = 2.0;
    QRectF rect;      // the annotation's rectangle, PDF points
    QString type;     // "Ink": pen and highlighter strokes alike
    QString subject;  // "Pen" or "Highlighter"
};

// Handler "draw": turns the viewer's pen, highlighter, eraser and shape gestures ("action" begin/extend/end)
// into ink, square and circle annotations of the tab's document (a highlighter stroke is wide translucent ink;
// lines and arrows are ink carrying their strokes, as the engine cannot make line annotations), erases the
// strokes the eraser's path crosses (its own and any other ink of the page, such as a file's own), clears the
// strokes of the current page, and keeps an undo/redo history of freehand strokes. The history is kept per
// tab, so undo and a clear only ever touch strokes this handler wrote into that tab's document; redo writes
// the stroke back. A stroke or shape the document refuses is reported (draw_error), not shown, not kept and
// marks nothing modified. Shapes are written once and enter no history. Colour, opacity and width are one set shared by strokes and shapes; the first shape turns an
// unset or black colour into #e74c3c for good.
class DrawHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    static constexpr int kUndoLimit = 100;

    explicit DrawHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "DrawHandler".
    QString name() const override;

    // The page list of `tab`'s document changed: its strokes follow their pages; those of a deleted page leave
    // the strokes and the history with their page, so undo and redo never act on another page's ink.
    void remap_pages(int tab, const PageRemap& remap);

    // The document `tab` held was replaced by another (or the tab closed): the annotation ids kept for it name
    // nothing in what the tab holds now, where the same numbers may be given to other annotations.
    void forget_tab(int tab);

    // The committed strokes of `tab`, oldest first (for tests and diagnostics).
    QList<StrokeRecord> strokes_of_tab(int tab) const { return tabs_.value(tab).strokes; }

signals:
    void tool_changed(int tool);
    void stroke_begun(int id, int page, const QString& color_hex, int opacity, double stroke_width);
    void stroke_extended(int id, const QPointF& pdf_pt);
    // The stroke or shape `id` is in the document, as its annotation `document_id`.
    void stroke_committed(int id, int page, int document_id);
    void stroke_cancelled(int id);
    // The eraser took this handler's stroke `id` out of the document.
    void stroke_erased(int id);
    // The eraser took another ink annotation (one that came with the file) out of the document: the one it
    // named `document_id`.
    void ink_erased(int page, int document_id);
    // The eraser's drag ended: what it took since it began is one step of the tab's history.
    void erase_finished();
    void stroke_undone(int id);
    // The stroke `id` is back in the document, as its new annotation `document_id`.
    void stroke_redone(int id, int document_id);
    void stack_cleared();
    void draw_error(const QString& msg);
    void shape_started(int id, int page, const QString& color_hex, int opacity, double stroke_width);
    void shape_extended(int id, const QPointF& pdf_pt);
    void shape_committed(int id, int page, const QString& type, const QRectF& rect, const QString& color_hex,
                         int opacity, int document_id);

public slots:
    void begin_stroke(int page, const QPointF& pdf_pt);
    void extend_stroke(const QPointF& pdf_pt);
    // Writes the stroke; false (nothing shown, kept or marked modified) when the document refuses it.
    bool end_stroke();
    void cancel_stroke();
    void set_shape_color(const QColor& color);
    void set_shape_width(double width);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    // Strokes and history of one tab's document.
    struct TabStrokes {
        QList<StrokeRecord> strokes;      // committed, oldest first
        QList<int> undo;                  // newest first
        QList<int> redo;                  // newest first
        QHash<int, StrokeRecord> undone;  // records taken out by undo, for redo to write back
    };

    HandlerResult handle_stroke_command(const Signal& s, int tool);
    HandlerResult handle_shape_command(const Signal& s);
    HandlerResult handle_undo(const Signal& s);
    HandlerResult handle_redo(const Signal& s);
    HandlerResult handle_clear(const Signal& s);
    HandlerResult handle_eraser_command(const Signal& s);
    void begin_shape(int page, const QPointF& point, CommandId command);
    bool end_shape();
    // Removes this tab's strokes on `page` that the eraser's path from `from` to `to` crosses; their count.
    int erase_strokes_along(int page, const QPointF& from, const QPointF& to, double reach);
    // Removes the page's other ink annotations the path crosses; their count.
    int erase_file_ink_along(int page, const QPointF& from, const QPointF& to, double reach);
    void push_to_undo(TabStrokes& history, int id);
    // Writes the stroke; the id the document gave its annotation, nothing when it refused it.
    std::optional<int> persist_stroke_to_pdf(const StrokeRecord& record);
    // Takes the stroke's annotation, named by the id the document gave it, out of the document.
    bool remove_stroke_from_pdf(const StrokeRecord& record);
    void reset_stroke();
    void reset_shape();

    int tool_ = 0;
    // The freehand stroke in progress and the tab whose history it joins.
    bool stroke_active_ = false;
    int stroke_id_ = -1;
    int stroke_page_ = -1;
    int stroke_tab_ = 0;
    QList<QPointF> stroke_points_;
    QColor stroke_color_;
    int stroke_alpha_ = 255;
    double stroke_width_ = 2.0;
    // The eraser drag in progress.
    bool eraser_active_ = false;
    int eraser_page_ = -1;
    QPointF eraser_last_;
    QColor color_;
    int opacity_ = 255;
    double width_ = 2.0;
    QHash<int, TabStrokes> tabs_;
    // The shape in progress.
    CommandId shape_command_ = 0;
    int shape_id_ = -1;
    int shape_page_ = -1;
    QPointF shape_start_;
    QPointF shape_end_;
};

}  // namespace pelmar
