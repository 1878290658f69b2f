#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>

#include "bridge/records.h"
#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "comment": places sticky notes, text boxes and clouds on a page, changes a comment's text, deletes
// a comment and clears the comments of a page. It remembers each comment it wrote (the annotation as written
// and its text) per tab, so edits, deletes and clears only ever act on that tab's document; comments that
// came with the file are not in its tables. A text change updates the annotation in place, so nothing is lost
// when the write fails and the comment keeps its place in the page's list.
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

signals:
    void comment_added(int id, int page, const QString& type, const QRectF& pdf_rect,
                       const QString& color_hex, int opacity, int parent_shape_id = -1);
    void comment_updated(int id, const QRectF& pdf_rect);
    void comment_removed(int id);
    void comment_cleared(int page);
    void comment_text_changed(int id, const QString& text);
    void comment_error(const QString& msg);

public slots:
    // Cleans the text (no NUL, at most kMaxTextLength characters), stores it, writes it into the comment's
    // annotation and announces it. Nothing for an id below 0.
    void commit_comment_text(int id, const QString& text);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    // What one tab's document holds of this handler's comments.
    struct TabComments {
        QHash<int, QString> texts;
        QHash<int, Annotation> annotations;  // as last written; `id` holds its place in the page's list
    };

    struct Kind;
    HandlerResult handle_add(const Signal& s, const Kind& kind);
    HandlerResult handle_edit(const Signal& s);
    HandlerResult handle_delete(const Signal& s);
    HandlerResult handle_clear(const Signal& s);
    bool persist_comment_to_pdf(int id, int page, const QRectF& rect, const Kind& kind);
    bool update_comment_in_pdf(int id, const QString& text);
    bool remove_comment_from_pdf(int id);
    // The bridge id under which the document lists `written` now; -1 when it is not there.
    int locate(const Annotation& written) const;
    TabComments& comments() { return tabs_[command_tab()]; }

    QHash<int, TabComments> tabs_;
};

}  // namespace pelmar
