#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "support/ui_state/comment_data.h"

class QListWidget;

namespace pelmar::ui::panels {

// The comments of the shown document, one list item per comment: "Page %1 — %2" (page as carried, author or
// "Unknown") over the first 80 characters of the text ("(empty)" for none), the comment's id in the user
// role. It is fed record by record or as a whole list and reports clicks, double clicks and context-menu
// requests by the comment's id; it issues no command. Duplicate ids are accepted; update and remove touch the
// upper item. Keeps no copy of the records. GUI thread only.
class CommentPanel : public QWidget {
    Q_OBJECT
public:
    explicit CommentPanel(QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }

    // The item text for a comment; the body rule alone for body_text.
    static QString display_text(int page, const QString& author, const QString& text);
    static QString body_text(const QString& text);

signals:
    void comment_clicked(int id);
    void comment_double_clicked(int id);
    // `pos` in screen coordinates; only over an item.
    void comment_context_menu_requested(int id, QPoint pos);

public slots:
    // Appends one item; `type` is accepted and not shown.
    void add_comment(int id, int page, const QString& type, const QString& author, const QString& text);
    // Replaces the body of the first item with the id, keeping its first line.
    void update_comment(int id, const QString& text);
    // Removes the first item with the id.
    void remove_comment(int id);
    void clear();
    // One item per record, in order; resolved records are grey.
    void set_comments(const QList<pelmar::ui::panels::CommentData>& comments);

private:
    void append_item(int id, int page, const QString& author, const QString& text);

    QListWidget* list_ = nullptr;
};

}  // namespace pelmar::ui::panels
