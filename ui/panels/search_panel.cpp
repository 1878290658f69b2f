/*
 * Turns typing, the toggles and Return into search requests, and shows the results that come back
 * through the slots. An edit restarts a timer and the request goes out when it runs down; Return
 * and the toggles stop that timer and ask at once. The result slots share hit_count_, current_hit_
 * and searching_, which together decide what the counter label shows. A row's number in the list
 * doubles as the hit's index, for clicks and for the current hit alike. The widgets are created
 * once, and a change of layout only arranges them anew.
 */
#include "ui/panels/search_panel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "resources/icon_resources.h"
#include "ui/theme/theme.h"

namespace pelmar::ui::panels {
namespace {

// The value of Qt's QWIDGETSIZE_MAX: given as a maximum, it leaves that dimension without a limit.
constexpr int kMaxSize = 16777215;
constexpr int kSecondFocusDelayMs = 80;

// The selectors find widgets by the object names given in the constructor and in build_controls.
// Changing a name there without changing it here leaves the widget without its rules.
const char* const kStyle =
    "QWidget#SearchPanel {  background: #F5F5F5;  border-bottom: 1px solid #D0D0D0;}"
    "QWidget#SearchPanel QToolButton {  border: 1px solid transparent;  border-radius: 3px;  background: "
    "transparent;  color: #424242;  font-weight: bold;  font-size: 9pt;  padding: 0px;  min-width: 24px;}"
    "QWidget#SearchPanel QToolButton:hover {  background: #E0E0E0;  border-color: #BDBDBD;}"
    "QWidget#SearchPanel QToolButton:checked {  background: #1976D2;  color: #FFFFFF;}"
    "QWidget#SearchPanel QLineEdit {  border: 1px solid #BDBDBD;  border-radius: 3px;  padding: 3px 6px;  "
    "background: #FFFFFF;  font-size: 9pt;}"
    "QWidget#SearchPanel QLineEdit:focus {  border: 1px solid #1976D2;}"
    "QWidget#SearchPanel QListWidget {  background: #FFFFFF;  border: 1px solid #E0E0E0;  border-radius: "
    "3px;  "
    "outline: none;  font-size: 9pt;}"
    "QWidget#SearchPanel QListWidget::item {  padding: 6px 8px;  border-bottom: 1px solid #EEEEEE;  color: "
    "#212121;}"
    "QWidget#SearchPanel QListWidget::item:hover {  background: #E3F2FD;}"
    "QWidget#SearchPanel QListWidget::item:selected {  background: #1976D2;  color: #FFFFFF;}"
    "QLabel#NavLabel {  background: #E0E0E0;  color: #424242;  border-radius: 3px;  padding: 2px 4px;  "
    "font-size: 8pt;  font-weight: bold;}"
    "QLabel#StatusLabel {  color: #1976D2;  font-size: 8pt;  font-weight: bold;  padding: 0 4px;}"
    "QToolButton#CloseBtn:hover {  background: #FFEBEE;  border-color: #EF5350;}";

QIcon resource_icon(const char* name) {
    return QIcon(QStringLiteral(":/icons/icon_files/%1.svg").arg(QLatin1String(name)));
}

// A tool button of fixed `size` with the tool tip.
QToolButton* make_button(QWidget* parent, QSize size, const QString& tool_tip) {
    auto* button = new QToolButton(parent);
    button->setFixedSize(size);
    button->setToolTip(tool_tip);
    return button;
}

// The resource icon at 12 x 12, or the fallback text when the icon resource is missing.
void set_icon_or_text(QToolButton* button, const char* icon_name, const QString& fallback) {
    const QIcon icon = resource_icon(icon_name);
    if (icon.isNull()) {
        button->setText(fallback);
    } else {
        button->setIcon(icon);
        button->setIconSize(QSize(12, 12));
    }
}

}  // namespace

// The widgets have to exist before they are connected, so build_controls comes first. The closing
// rebuild_layout call is direct because set_layout_mode would return early: layout_mode_ already
// starts out Horizontal.
SearchPanel::SearchPanel(CommandRouter* router, QWidget* parent) : QWidget(parent), router_(router) {
    resources::init_icons();
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);

    setObjectName(QStringLiteral("SearchPanel"));
    setMinimumWidth(0);
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    build_controls();
    setAutoFillBackground(true);
    setStyleSheet(QString::fromLatin1(kStyle));

    connect(field_, &QLineEdit::textChanged, this, &SearchPanel::on_text_changed);
    connect(field_, &QLineEdit::returnPressed, this, &SearchPanel::on_return_pressed);
    connect(case_button_, &QToolButton::toggled, this, &SearchPanel::on_case_toggled);
    connect(whole_button_, &QToolButton::toggled, this, &SearchPanel::on_whole_toggled);
    connect(prev_button_, &QToolButton::clicked, this, &SearchPanel::on_prev_clicked);
    connect(next_button_, &QToolButton::clicked, this, &SearchPanel::on_next_clicked);
    connect(close_button_, &QToolButton::clicked, this, &SearchPanel::on_close_clicked);
    connect(hit_list_, &QListWidget::itemClicked, this, &SearchPanel::on_item_clicked);
    connect(debounce_, &QTimer::timeout, this, &SearchPanel::on_debounce_elapsed);

    rebuild_layout(false);
}

// Creates the widgets as children of the panel but gives them no place; rebuild_layout does that.
// Texts, toggle states and list rows therefore survive a change of layout.
void SearchPanel::build_controls() {
    search_icon_ = new QLabel(this);
    search_icon_->setFixedSize(18, 18);
    search_icon_->setAlignment(Qt::AlignCenter);
    const QIcon search = resource_icon("search");
    // Without the icon the field's placeholder says what it is for; a symbol the font may lack would show
    // as a box.
    if (!search.isNull()) search_icon_->setPixmap(search.pixmap(14, 14));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("SearchInput"));
    field_->setPlaceholderText(tr("Search text…"));
    field_->setMinimumWidth(150);
    field_->setMinimumHeight(24);
    theme::clear_button_after_first_show(field_);

    case_button_ = make_button(this, QSize(28, 24), tr("Match case"));
    case_button_->setCheckable(true);
    case_button_->setText(QStringLiteral("Aa"));
    whole_button_ = make_button(this, QSize(24, 24), tr("Whole words"));
    whole_button_->setCheckable(true);
    whole_button_->setText(QStringLiteral("W"));
    prev_button_ = make_button(this, QSize(24, 24), tr("Previous (Shift+F3)"));
    set_icon_or_text(prev_button_, "arrow-up", QStringLiteral("▲"));
    next_button_ = make_button(this, QSize(24, 24), tr("Next (F3)"));
    set_icon_or_text(next_button_, "arrow-down", QStringLiteral("▼"));

    nav_label_ = new QLabel(this);
    nav_label_->setObjectName(QStringLiteral("NavLabel"));
    nav_label_->setFixedWidth(55);
    nav_label_->setAlignment(Qt::AlignCenter);
    status_label_ = new QLabel(this);
    status_label_->setObjectName(QStringLiteral("StatusLabel"));
    status_label_->setMinimumWidth(70);

    close_button_ = make_button(this, QSize(24, 24), tr("Close (Esc)"));
    set_icon_or_text(close_button_, "x", QStringLiteral("✕"));
    close_button_->setObjectName(QStringLiteral("CloseBtn"));

    hit_list_ = new QListWidget(this);
    hit_list_->hide();
    hit_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hit_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hit_list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    hit_list_->setWordWrap(true);
}

// layout_mode_ changes at once and the widgets follow later, so sizeHint and on_search_hits_ready
// may already answer for the new mode while the old layout still stands.
void SearchPanel::set_layout_mode(LayoutMode mode) {
    if (mode == layout_mode_) return;
    layout_mode_ = mode;
    // The mode is read when the timer fires, not when it is set. Going to Vertical and back to
    // Horizontal within one turn queues two rebuilds, and both build the horizontal bar. With the
    // panel as context, a rebuild still waiting is dropped when the panel is destroyed.
    QTimer::singleShot(0, this, [this] { rebuild_layout(layout_mode_ == LayoutMode::Vertical); });
}

void SearchPanel::set_layout_mode(int mode) {
    set_layout_mode(mode == 0 ? LayoutMode::Horizontal : LayoutMode::Vertical);
}

// A widget that has a layout refuses a second one, so the old layout must go before the new one is
// constructed on the panel. On the first call layout() is null and the delete does nothing.
void SearchPanel::rebuild_layout(bool vertical) {
    // Deleting a layout deletes its items and nested layouts, never the widgets, which stay the panel's
    // children.
    delete layout();

    if (vertical) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(4);
        top->addWidget(search_icon_);
        top->addWidget(field_, 1);
        top->addWidget(close_button_);
        auto* controls = new QHBoxLayout;
        controls->setSpacing(4);
        for (QWidget* w : {static_cast<QWidget*>(case_button_), static_cast<QWidget*>(whole_button_),
                           static_cast<QWidget*>(prev_button_), static_cast<QWidget*>(next_button_),
                           static_cast<QWidget*>(nav_label_)})
            controls->addWidget(w);
        controls->addStretch();
        column->addLayout(top);
        column->addLayout(controls);
        column->addWidget(status_label_);
        hit_list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(hit_list_, 1);
        hit_list_->show();
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        // Both branches set both limits, because those of the other mode would otherwise stay: the
        // bar's maximum height of 48 pixels would flatten this column.
        setMinimumSize(220, 0);
        setMaximumSize(400, kMaxSize);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 4, 6, 4);
        row->setSpacing(4);
        row->addWidget(search_icon_);
        row->addWidget(field_, 1);
        for (QWidget* w : {static_cast<QWidget*>(case_button_), static_cast<QWidget*>(whole_button_),
                           static_cast<QWidget*>(prev_button_), static_cast<QWidget*>(next_button_),
                           static_cast<QWidget*>(nav_label_), static_cast<QWidget*>(status_label_)})
            row->addWidget(w);
        row->addStretch();
        row->addWidget(close_button_);
        // The horizontal row does not hold the list. As it is still a child of the panel, it would
        // stay drawn at its last place if not hidden.
        hit_list_->hide();
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumSize(0, 28);
        setMaximumSize(kMaxSize, 48);
    }
    updateGeometry();
}

QSize SearchPanel::sizeHint() const {
    return layout_mode_ == LayoutMode::Vertical ? QSize(280, 600) : QSize(600, 32);
}

// Starting a running timer begins its interval anew. Keystrokes at 0, 150 and 300 ms thus give one
// search, at 700 ms.
void SearchPanel::on_text_changed(QString) {
    debounce_->start();
}

// The query is stored before the signal goes out, so a slot that runs within the emit already
// reads it from last_query(). on_return_pressed compares against it later.
void SearchPanel::request_search(const QString& query) {
    last_query_ = query;
    emit search_requested(query, case_button_->isChecked(), whole_button_->isChecked());
}

void SearchPanel::on_debounce_elapsed() {
    const QString text = field_->text().trimmed();
    if (!text.isEmpty()) request_search(text);
}

void SearchPanel::dispatch_search() {
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) return;
    debounce_->stop();
    request_search(text);
}

void SearchPanel::on_case_toggled(bool) {
    dispatch_search();
}

void SearchPanel::on_whole_toggled(bool) {
    dispatch_search();
}

void SearchPanel::on_return_pressed() {
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) return;
    debounce_->stop();
    // Return steps on while the text is the one last searched and has hits. Typing "foo" and
    // pressing Return at once searches; with 12 hits, another Return asks for the next one. With
    // no hits, the same text is searched again.
    if (text == last_query_ && hit_count_ > 0)
        emit next_hit_requested();
    else
        dispatch_search();
}

void SearchPanel::on_next_clicked() {
    emit next_hit_requested();
}

void SearchPanel::on_prev_clicked() {
    emit prev_hit_requested();
}

void SearchPanel::on_search_started(QString) {
    // The counter of an earlier search would stand for hits this one has not found (yet).
    searching_ = true;
    hit_count_ = 0;
    current_hit_ = -1;
    nav_label_->clear();
    status_label_->setText(tr("Searching…"));
}

void SearchPanel::on_search_progress(int percent) {
    status_label_->setText(tr("Searching… %1%").arg(percent));
}

void SearchPanel::on_hits_found(int hit_count) {
    hit_count_ = hit_count;
    update_nav_label();
}

void SearchPanel::on_search_finished(int hit_count) {
    // Cleared before update_nav_label, which would otherwise keep the "…" behind the final count.
    searching_ = false;
    hit_count_ = hit_count;
    status_label_->setText(hit_count == 0 ? tr("No matches") : tr("%1 matches").arg(hit_count));
    update_nav_label();
}

void SearchPanel::update_nav_label() {
    if (hit_count_ == 0) {
        nav_label_->clear();
        return;
    }
    // current_hit_ counts from 0 and is -1 for none: the third of 12 hits reads "3/12", and "0/12"
    // shows before a hit is chosen.
    const QString shown = QStringLiteral("%1/%2").arg(current_hit_ + 1).arg(hit_count_);
    nav_label_->setText(searching_ ? shown + QStringLiteral("…") : shown);
}

QString SearchPanel::hit_text(int page, const QString& context) {
    return QStringLiteral("Pg %1: %2").arg(QString::number(page + 1), context.left(kContextChars));
}

void SearchPanel::on_search_hits_ready(const QList<TextSearchHit>& hits) {
    hit_list_->clear();
    if (hits.isEmpty()) {
        hit_list_->hide();
        return;
    }
    // The list is shared with the search's own: read only, so tens of thousands of hits are not copied here.
    // One insertion of all rows lays the list out once, not once per row.
    QStringList rows;
    // Rows follow the order of the hits, so row i stands for hit i; on_item_clicked and
    // on_current_hit_changed count on this.
    const int shown = std::min(int(hits.size()), kMaxHitItems);
    rows.reserve(shown + 1);
    for (int i = 0; i < shown; ++i) rows.append(hit_text(hits.at(i).page, hits.at(i).context));
    // With 250 hits, rows 0 to 199 show hits and row 200 reads "… 50 more". Exactly 200 hits add
    // no such row.
    if (hits.size() > kMaxHitItems) rows.append(QStringLiteral("… %1 more").arg(hits.size() - kMaxHitItems));
    hit_list_->setUpdatesEnabled(false);
    hit_list_->addItems(rows);
    hit_list_->setUpdatesEnabled(true);
    hit_list_->setVisible(layout_mode_ == LayoutMode::Vertical);
}

void SearchPanel::on_current_hit_changed(int index, int page, QString context) {
    current_hit_ = index;
    update_nav_label();
    // An index without a row, such as -1 or 230 in a list of 201 rows, changes the counter only.
    if (index < 0 || index >= hit_list_->count()) return;
    hit_list_->item(index)->setText(hit_text(page, context));
    // This move of the current row comes from the search, not the user, so the list's own signals
    // are held back until the slot returns.
    const QSignalBlocker block(hit_list_);
    hit_list_->setCurrentRow(index);
}

// last_query_ is kept. With hit_count_ back at 0, Return on the same text searches again rather
// than stepping through hits no longer held.
void SearchPanel::forget_hits() {
    hit_list_->clear();
    nav_label_->clear();
    status_label_->clear();
    hit_count_ = 0;
    current_hit_ = -1;
    searching_ = false;
}

void SearchPanel::on_search_cleared() {
    forget_hits();
}

void SearchPanel::on_item_clicked(QListWidgetItem* item) {
    const int row = item ? hit_list_->row(item) : -1;
    if (row >= 0) emit hit_selected(row);
}

void SearchPanel::refocus_field(bool cursor_to_start) {
    const QSignalBlocker block(field_);
    field_->setFocus(Qt::ShortcutFocusReason);
    // setCursorPosition drops a selection, so it has to come before selectAll.
    if (cursor_to_start) field_->setCursorPosition(0);
    field_->selectAll();
}

void SearchPanel::show_find() {
    show();
    // A child of a hidden toolbar stays invisible even after its own show(), so the toolbar is
    // shown as well. Under another parent this is skipped.
    if (auto* bar = qobject_cast<QToolBar*>(parentWidget())) {
        bar->show();
        bar->raise();
    }
    field_->setFocus(Qt::ShortcutFocusReason);
    // The toolbar may take the focus back while it is being shown; focus and select once more after it
    // settled.
    // Letters typed in the meantime are the user's: the field keeps them and selects nothing over them.
    const QString shown_text = field_->text();
    // Keeps the text as it was on opening. If the field held "foo" and the user types "b" before a
    // timer fires, the texts differ and the field only gets the focus; selecting would let the
    // next letter replace the "b".
    const auto refocus_unless_typed = [this, shown_text](bool cursor_to_start) {
        if (field_->text() == shown_text)
            refocus_field(cursor_to_start);
        else
            field_->setFocus(Qt::ShortcutFocusReason);
    };
    QTimer::singleShot(0, this, [refocus_unless_typed] { refocus_unless_typed(false); });
    QTimer::singleShot(kSecondFocusDelayMs, this, [refocus_unless_typed] { refocus_unless_typed(true); });
}

void SearchPanel::show_replace() {
    show_find();
}

void SearchPanel::hide_panel() {
    hide();
    forget_hits();
    emit clear_requested();
}

void SearchPanel::on_close_clicked() {
    emit clear_requested();
    hide_panel();
    emit close_requested();
}

// Receives keys the child widgets leave unhandled, as the text field does with Escape. Accepting
// the event keeps Escape from travelling on to the parent.
void SearchPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        on_close_clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

}  // namespace pelmar::ui::panels
