#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

#include "bus/handler.h"
#include "brain/tagging/formatted_node.h"

namespace pelmar {

class IPdfBridge;
class ParagraphHighlightJob;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// The "markup" handler: text markup commands (highlight, underline, strike-out, squiggly) become annotations
// of the document of the tab concerned, one per text line under one group id; it also answers MARKUP_CLEAR,
// the markup colour and opacity commands and MARKED_BLOCK, extracts marked text as paragraphs and highlights
// every paragraph of a document.
//
// Each command works on the bridge of the tab it names (payload "tab_id", else the Signal's tab, else the
// active tab), or on the handler's own bridge when that tab has none. Signals follow only writes the document
// accepted, and each carries the tab id last so the wiring can hand it to that tab's viewer only. GUI thread
// only; the bridge and the store are not owned and must outlive the handler. Group ids come from a
// process-wide counter that starts at 400000.
class MarkupHandler : public QObject, public IHandler {
    Q_OBJECT

public:
    // One markup this handler wrote: its group id, page, the union of its line rectangles, the annotation
    // type, whether it was written as a group, the rectangle of every line the document accepted and the id
    // the document gave each line's annotation (a clear removes those, not whatever lies at the rectangle),
    // and the tab whose document it was written to, so a clear never reaches another tab's annotations (also
    // after a Save As, or with the same file open in two tabs).
    struct PersistedAnnot {
        int id = 0;
        int page = 0;
        QRectF rect;
        QString type;
        bool multi = false;
        QList<QRectF> rects;
        int tab = 0;
        QList<int> document_ids;  // one per entry of `rects`
    };

    // A null `bridge` is replaced by the bridge registered as "pdfium".
    explicit MarkupHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                           QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    // The bridge used when the tab concerned has none of its own (the wiring points it at the tab whose
    // document has just opened).
    void set_bridge(IPdfBridge* bridge) { bridge_ = bridge; }

    // A new group id: the process-wide counter's value, then the counter moves on by one.
    static int next_global_id();

    // The document `tab` held was replaced by another (or the tab closed): the annotation ids kept for it name
    // nothing in what the tab holds now, where the same numbers may be given to other annotations.
    void forget_tab(int tab);

    // Stored by the colour and opacity commands; the markup commands use their own defaults.
    QColor markup_color() const { return markup_color_; }
    int markup_opacity() const { return markup_opacity_; }
    // The markups written so far, by group id.
    const QHash<int, PersistedAnnot>& persisted() const { return persisted_; }

    // One highlight group of a paragraph pass: its id, page, the rectangle of every line written and the id
    // the document gave each line's annotation.
    struct MarkupGroup {
        int id = 0;
        int page = 0;
        QList<QRectF> rects;
        QList<int> document_ids;
    };

    bool is_highlighting_paragraphs() const;
    // The smallest rectangle holding every rectangle of the list; null for an empty list.
    static QRectF union_of(const QList<QRectF>& rects);
    // The pieces of a selection (one per text run) joined into one rectangle per text line: pieces whose
    // vertical extents overlap by at least half the lower one's height are on the same line. Lines keep the
    // order in which their first piece came.
    static QList<QRectF> joined_by_line(const QList<QRectF>& pieces);

public slots:
    // Highlights every paragraph of every page of the active tab's document (`page` does not limit the pass):
    // the lines are found in the background (paragraph_highlight_progress), then written on this thread in
    // short slices, one highlight per text line and never two over one line, and announced as one batch
    // (markup_batch_added), so the viewer undoes the pass in one step. Refused while a pass runs.
    void auto_detect_paragraphs(int page);
    // Stops the pass in progress; what it wrote so far stays and is announced as its batch.
    void cancel_paragraph_highlighting();
    // The paragraphs of text under `block_rect` on `page` of the active tab's document.
    QList<pelmar::brain::tagging::FormattedNode> extract_marked_text(int page, QRectF block_rect);

signals:
    // A markup written into the document as its annotation `document_id` (one per line of a group).
    void markup_added(int id, int page, const QString& type, const QRectF& pdf_rect, const QString& color_hex,
                      int opacity, int parent_shape_id, int tab_id, int document_id);
    void multiline_markup_added(int id, int page, const QString& type, const QList<QRectF>& pdf_rects,
                                const QString& color_hex, int opacity, int tab_id,
                                const QList<int>& document_ids);
    void multiline_markup_added_typed(int id, int page, const QString& type, const QString& semantic,
                                      double confidence, const QList<QRectF>& pdf_rects,
                                      const QString& color_hex, int opacity, int tab_id);
    void markup_cleared(int page, int tab_id);
    void markup_error(const QString& msg, int tab_id);
    void markup_batch_added(const QList<pelmar::MarkupHandler::MarkupGroup>& groups, const QString& type,
                            const QString& color_hex, int opacity, int tab_id);
    void paragraph_highlight_started(int tab_id);
    void paragraph_highlight_progress(int done, int total, const QString& message, int tab_id);
    void paragraph_highlight_finished(bool ok, const QString& message, int tab_id);

private:
    // What one markup command asks for, read from its payload.
    struct MarkupRequest {
        int page = -1;
        QColor color;
        int opacity = 0;
        QList<QRectF> rects;
        bool group = false;
    };

    HandlerResult apply_multiline_markup(const Signal& s, const TabDocument& doc, const QString& type,
                                         const QColor& default_color, int default_opacity);
    HandlerResult write_group(const TabDocument& doc, const MarkupRequest& r, const QString& type);
    HandlerResult write_single(const TabDocument& doc, const MarkupRequest& r, const QString& type);
    HandlerResult handle_markup_clear(const Signal& s, const TabDocument& doc);
    HandlerResult handle_markup_color(CommandId id);
    HandlerResult handle_opacity(const Signal& s);
    HandlerResult handle_marked_block(const Signal& s, const TabDocument& doc);

    // Writes one annotation; the id the document gave it when it accepted it (which records it in the
    // persisted table), nothing when it refused it.
    std::optional<int> persist_markup_to_pdf(const TabDocument& doc, int id, int page, const QString& type,
                                             const QRectF& rect, const QColor& color, int opacity,
                                             const QString& contents);
    // Writes one highlight over `rect` for a marked block or a paragraph and announces it with `semantic`.
    bool write_block_highlight(const TabDocument& doc, int page, const QRectF& rect, const QColor& color,
                               const QString& semantic);
    TabDocument active_document() const;
    // The paragraph pass after its lines were found: writes them slice by slice, then announces the batch.
    void on_paragraphs_found(bool ok, bool cancelled, const QString& error,
                             const QHash<int, QList<QList<QRectF>>>& pages);
    void write_paragraph_slice();
    void end_paragraph_pass(bool ok, const QString& message);
    static bool has_area(const QRectF& r) { return r.width() > 0 && r.height() > 0; }

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    QColor markup_color_{255, 215, 0};
    int markup_opacity_ = 100;
    QHash<int, PersistedAnnot> persisted_;

    // The paragraph pass in progress (job_ while its lines are being found, then the queue being written).
    struct ParagraphPass {
        int tab = 0;
        QString path;
        QList<MarkupGroup> queue;  // paragraphs still to write, each with its lines
        QList<MarkupGroup> written;
        int total = 0;
        bool cancelled = false;
    };
    ParagraphHighlightJob* job_ = nullptr;  // child of this
    std::unique_ptr<ParagraphPass> pass_;
};

}  // namespace pelmar
Q_DECLARE_METATYPE(pelmar::MarkupHandler::MarkupGroup)
