#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "handlers/text_search_hit.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QToolButton;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::panels {

// The find bar: a text field with match-case and whole-word toggles, previous and next buttons, a hit
// counter, a status text, a close button and, in the vertical layout, a list of the hits (at most 200 items
// and one "… %1 more"). It never searches itself: 400 ms after the last keystroke (at once for Return and the
// toggles) it asks with search_requested, and the search handler's results come back through the on_search_*
// slots. The find bar toolbar hosts it and switches its layout with set_layout_mode. The router is kept and
// not used. GUI thread only.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    enum class LayoutMode { Horizontal = 0, Vertical = 1 };
    Q_ENUM(LayoutMode)

    static constexpr int kDebounceMs = 400;
    static constexpr int kMaxHitItems = 200;
    static constexpr int kContextChars = 60;

    SearchPanel(CommandRouter* router, QWidget* parent = nullptr);

    // Nothing for the current mode; otherwise stores it and rebuilds the layout on the next turn of the event
    // loop.
    void set_layout_mode(LayoutMode mode);
    // The same by number (0 horizontal, anything else vertical), as the find bar toolbar asks for it by name.
    Q_INVOKABLE void set_layout_mode(int mode);
    LayoutMode layout_mode() const { return layout_mode_; }
    // Replaces the layout by the vertical or the horizontal one at once.
    void rebuild_layout(bool vertical);
    // Requests a search of the trimmed text at once (an empty text requests nothing).
    void dispatch_search();
    // "%1/%2" with the current hit + 1 and the hit count ("%1/%2…" while the search still runs); empty without
    // hits.
    void update_nav_label();
    QSize sizeHint() const override;

    int hit_count() const { return hit_count_; }
    int current_hit() const { return current_hit_; }
    QString last_query() const { return last_query_; }
    // The item text of a hit: "Pg %1: %2" with page + 1 and the context cut to 60 characters.
    static QString hit_text(int page, const QString& context);

signals:
    void search_requested(QString query, bool case_sensitive, bool whole_word);
    void next_hit_requested();
    void prev_hit_requested();
    void clear_requested();
    void close_requested();
    // A row of the hit list was clicked (the "… more" row is 200).
    void hit_selected(int index);

public slots:
    // Shows the panel (and its toolbar) and focuses the text field, selecting its text.
    void show_find();
    void show_replace();
    // Hides the panel and forgets the hits; emits clear_requested.
    void hide_panel();
    void on_search_started(QString query);
    void on_search_progress(int percent);
    // The running search has found `hit_count` hits so far.
    void on_hits_found(int hit_count);
    void on_search_finished(int hit_count);
    void on_search_cleared();
    void on_current_hit_changed(int index, int page, QString context);
    void on_search_hits_ready(const QList<pelmar::TextSearchHit>& hits);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_text_changed(QString text);
    void on_return_pressed();
    void on_next_clicked();
    void on_prev_clicked();
    void on_close_clicked();
    void on_case_toggled(bool on);
    void on_whole_toggled(bool on);
    void on_item_clicked(QListWidgetItem* item);

private:
    void build_controls();
    void on_debounce_elapsed();
    // Clears hits, counter and status; hit count 0, no current hit.
    void forget_hits();
    void request_search(const QString& query);
    // Focuses the text field and selects its text without emitting textChanged.
    void refocus_field(bool cursor_to_start);

    QTimer* debounce_ = nullptr;
    CommandRouter* router_;
    QLabel* search_icon_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* case_button_ = nullptr;
    QToolButton* whole_button_ = nullptr;
    QToolButton* prev_button_ = nullptr;
    QToolButton* next_button_ = nullptr;
    QToolButton* close_button_ = nullptr;
    QLabel* nav_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    QListWidget* hit_list_ = nullptr;
    int hit_count_ = 0;
    int current_hit_ = -1;
    bool searching_ = false;  // between search_started and its end (finished or cleared)
    QString last_query_;
    LayoutMode layout_mode_ = LayoutMode::Horizontal;
};

}  // namespace pelmar::ui::panels
