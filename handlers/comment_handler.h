#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>

#include <optional>

#include "bridge/records.h"
#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "comment": places sticky notes, text boxes and clouds on a page, changes a comment's text, adds a
// reply to it, marks it resolved, deletes a comment and clears the comments of a page. It remembers each
// comment per tab (the annotation as written and its text), so edits, deletes and clears only ever act on that
// tab's document. A comment that came with the file joins the table the first time a command names it with
// its page and rectangle ("page", "rect" in the payload, as the viewer and the comment list know it). A text
// change updates the annotation in place: a failed write is reported, changes nothing on screen, and the
// comment keeps its place in the page's list.
class CommentHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 1000;

    explicit CommentHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                            QObject* parent = nullptr);

    // "comment".
    QString name() const override;

    // The stored text of comment `id` in the tab of the last command; empty when unknown.
    QString text_for_id(int id) const;

    // The document `tab` held was replaced by another (or the tab closed): the annotation ids kept for it name
    // nothing in what the tab holds now, where the same numbers may be given to other annotations.
    void forget_tab(int tab);

signals:
    // A comment written into the document as its annotation `document_id`.
    void comment_added(int id, int page, const QString& type, const QRectF& pdf_rect,
                       const QString& color_hex, int opacity, int parent_shape_id, int document_id);
    void comment_updated(int id, const QRectF& pdf_rect);
    void comment_removed(int id);
    void comment_cleared(int page);
    void comment_text_changed(int id, const QString& text);
    void comment_resolved(int id);
    void comment_error(const QString& msg);

public slots:
    // Cleans the text (no NUL, at most kMaxTextLength characters), writes it into the comment's annotation,
    // stores and announces it. False (nothing stored or announced) for an id below 0, a comment not in the
    // table or a refused write.
    bool commit_comment_text(int id, const QString& text);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    // What one tab's document holds of this handler's comments.
    struct TabComments {
        QHash<int, QString> texts;
        QHash<int, Annotation> annotations;  // as last written; `id` is the document's id for it
    };

    struct Kind;
    HandlerResult handle_add(const Signal& s, const Kind& kind);
    HandlerResult handle_edit(const Signal& s);
    HandlerResult handle_reply(const Signal& s);
    HandlerResult handle_resolve(const Signal& s);
    // The comment `id` names: from the table, or the file's own annotation the payload names by its page and
    // document id (then added to the table); null when neither.
    const Annotation* find_comment(const Signal& s, int id);
    HandlerResult handle_delete(const Signal& s);
    HandlerResult handle_clear(const Signal& s);
    // Writes the comment's annotation and keeps it under `id`; the id the document gave it, nothing when the
    // document refused it.
    std::optional<int> persist_comment_to_pdf(int id, int page, const QRectF& rect, const Kind& kind);
    bool update_comment_in_pdf(int id, const QString& text);
    bool remove_comment_from_pdf(int id);
    // The bridge id under which the document lists `written` now; -1 when it is not there.
    int locate(const Annotation& written) const;
    TabComments& comments() { return tabs_[command_tab()]; }

    QHash<int, TabComments> tabs_;
};

}  // namespace pelmar
