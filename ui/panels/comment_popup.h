#pragma once

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace pelmar::ui::panels {

// The small note window the page viewer opens over a comment annotation: a red title bar (title, "Options ▼",
// close button), a red bar with the author and the date and time, and a text field. Every change of the text
// is reported at once with text_committed(id, text), and again when the close button hides the popup; texts
// are held to 1000 characters. The user moves it by dragging its bars (position_changed on each move) and
// resizes it from its bottom-right corner (15 x 15 pixels, also over the text field), never below 200 x 100.
//
// A plain child widget of the viewer; the viewer places it (show_at, set_anchor) and turns text_committed
// into its comment-edit command. Backspace or Delete reaching the popup with an empty text field go on to the
// parent, so the viewer can act on the selected annotation. GUI thread only.
class CommentPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxChars = 1000;
    static constexpr int kResizeZone = 15;  // pixels from the right and bottom edges
    static constexpr int kBarsHeight = 43;  // title bar (24) and author bar (20), from y 0 to 43

    explicit CommentPopup(QWidget* parent = nullptr);

    // Fills and opens the popup at `pos` (parent coordinates) for annotation `id` on `page`: the title
    // (empty: "Rectangle"), the current date and time, and `text` without NUL characters cut to 1000, set
    // without a text_committed. `rect` is accepted and not used.
    void show_at(const QPoint& pos, int id, int page, const QString& title, const QRectF& rect,
                 const QString& text);
    // The author bar's name: the annotation's author (/T) as the document holds it; empty shows none.
    void set_author(const QString& author);
    QString author() const;
    // Gives the keyboard focus to the text field, with the caret at the end of the text.
    void take_keyboard();
    // Stores the end of the viewer's link line (parent coordinates) and repaints.
    void set_anchor(const QPoint& anchor);
    QPoint anchor() const { return anchor_; }
    // The text field's plain text cut to 1000 characters.
    QString text() const;
    int comment_id() const { return id_; }
    int page() const { return page_; }
    bool is_dragging() const { return dragging_; }
    bool is_resizing() const { return resizing_; }
    // Whether a point (popup coordinates) lies in the resize zone.
    bool in_resize_zone(const QPoint& pos) const;

signals:
    void text_committed(int id, QString text);
    // The popup of annotation `id` went away (hidden, or moved on to another annotation) holding `text`.
    void closed(int id, QString text);
    // The user dragged the popup to a new place.
    void position_changed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_title_bar();
    QWidget* build_author_bar();
    // The date and time now, in the user's locale, shown whole.
    void set_date_text();
    void commit_live();
    void close_and_commit();
    // The shared mouse steps, in popup coordinates; true when the event was taken.
    bool begin_press(const QPoint& pos, const QPoint& global);
    bool continue_move(const QPoint& global);
    void end_press();
    // Routes mouse events of the text field that belong to the resize corner to the popup.
    bool forward_field_mouse(QEvent* event);

    QLabel* title_label_ = nullptr;
    QLabel* author_label_ = nullptr;
    QLabel* date_label_ = nullptr;
    QTextEdit* text_edit_ = nullptr;
    QPushButton* close_button_ = nullptr;
    int id_ = -1;
    int page_ = -1;
    // The text as last shown or committed: closing with the same text commits nothing, so the document is
    // not marked modified by a note only looked at.
    QString committed_;
    QPoint anchor_{0, 0};
    bool dragging_ = false;
    QPoint drag_offset_;
    bool resizing_ = false;
    QPoint resize_start_global_;
    QSize resize_start_size_;
};

}  // namespace pelmar::ui::panels
