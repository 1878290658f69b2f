#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace pelmar::brain::tagging {

class StructureStore;

// A popup in which the user writes the free-text comment of one detected block. Save (or Control+Return)
// writes the comment into the store and saves the store at once; Cancel, Escape or the focus leaving the
// popup drop the edit and leave the store untouched. The store is fixed for the editor's life (its owner
// replaces the editor when the store changes), is not owned and must outlive it. GUI thread only.
class CommentEditor : public QWidget {
    Q_OBJECT
public:
    CommentEditor(StructureStore* store, QWidget* parent = nullptr);

    // Opens the popup near `anchor` (parent coordinates) with the block's comment selected, so typing
    // replaces it. A negative id or no store: nothing. An id the store does not know: a warning, nothing
    // else. Opening on another block while open replaces the block without a signal for the previous one.
    void begin_edit(int block_id, const QPointF& anchor, const QRectF& block_rect);
    // Nothing while closed. A commit whose block has left the store still saves and signals.
    void commit();
    void cancel();

    bool is_editing() const { return editing_; }
    int block_id() const { return block_id_; }
    QString text() const;
    void insert_text(const QString& s);
    void select_all();
    // 320 x 200 pixels, 20 pixels below the anchor, kept 10 pixels inside the parent. `block_rect` is not
    // used.
    void position_editor(const QPointF& anchor, const QRectF& block_rect);

public slots:
    void on_save_clicked();
    void on_cancel_clicked();

signals:
    void comment_committed(int block_id, const QString& text);
    void comment_cancelled(int block_id);
    void edit_started(int block_id);
    void edit_finished(int block_id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The text box would take Control+Return as a line break and Escape for itself; both reach the editor.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_ui();
    static bool is_editor_key(const QKeyEvent& event);
    void close_editor();

    StructureStore* store_;
    int block_id_ = -1;
    bool editing_ = false;
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_label_ = nullptr;
    QTextEdit* text_edit_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
};

}  // namespace pelmar::brain::tagging
