#pragma once

#include <QRectF>
#include <QVariantMap>
#include <QWidget>

class QLineEdit;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::viewer {

class CoordinateMap;
class TextLayer;

// The one-line editor the viewer lays over a word of a page while the text-edit handler edits it. It opens on
// the word around a character (all of it selected), and reports the outcome: Return or losing the focus
// commits, Escape cancels. The commit names the word it replaces by its first character and its length, so
// the replacement lands on the whole word whichever of its characters the edit began on.
//
// The editor never reads a page's text itself (the engine may be busy with a render): whoever opens it hands
// it the page's text, read the way every text action reads it.
//
// A child widget of the viewer, hidden while no edit is open. The router and map are not owned and must
// outlive the editor. GUI thread only.
class TextEditor : public QWidget {
    Q_OBJECT
public:
    TextEditor(CommandRouter* router, CoordinateMap* map, QWidget* parent = nullptr);

    // Opens an edit on the word around `char_index` of `page`, whose text is `layer`, placed at the page point
    // (x, y). Without a map nothing happens; a page without text (null `layer`) opens with an empty text. An
    // open edit is replaced without a signal. The layer is used only during the call.
    void begin_edit(int page, int char_index, double x, double y, const TextLayer* layer);
    // Moves the editor over the page point and sizes it (200 px wide, the edited character's height + 4,
    // else 28).
    void position_editor(int page, double x, double y);
    void commit();
    void cancel();
    // Line-edit operations while an edit is open; otherwise nothing.
    void insert_text(const QString& text);
    void delete_selection();
    void select_all();

    QString text() const;
    bool is_editing() const { return editing_; }
    int page() const { return page_; }
    int char_index() const { return char_index_; }
    int word_start() const { return word_start_; }
    int word_length() const { return word_length_; }
    QLineEdit* line_edit() const { return line_edit_; }

    // The TEXT_REPLACE payload for a committed edit: {"page", "start", "length", "text"}.
    static QVariantMap replace_payload(int page, int start, int length, const QString& text);

signals:
    // The edited word (page, its first character, its length) is to become `new_text`.
    void text_committed(int page, int start, int length, const QString& new_text);
    void text_cancelled(int page, int char_index);
    void text_changed(int page, int char_index, const QString& text);

public slots:
    void on_return_pressed();
    void on_esc_pressed();
    void on_text_changed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_ui();
    void close_edit();

    CommandRouter* router_;
    CoordinateMap* map_;
    QLineEdit* line_edit_ = nullptr;
    bool editing_ = false;
    bool closing_ = false;
    int page_ = -1;
    int char_index_ = -1;
    int word_start_ = -1;
    int word_length_ = 0;
    QRectF char_box_;  // the edited character's box (page space); empty when unknown
};

}  // namespace pelmar::ui::viewer
