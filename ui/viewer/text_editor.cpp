/*
 * Edits one word of page text in a small line edit placed at a page point. begin_edit() finds the
 * word around a character, remembers its range and opens the field; Return or loss of focus
 * commits, Escape cancels. Both ways go through close_edit() and then emit a signal, so the
 * replacement itself is left to whoever is connected. The editing_ flag lets each edit end only
 * once, and closing_ marks the focus loss caused by hiding.
 */
#include "ui/viewer/text_editor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

#include "handlers/payload_keys.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"

namespace pelmar::ui::viewer {

TextEditor::TextEditor(CommandRouter* router, CoordinateMap* map, QWidget* parent)
    : QWidget(parent), router_(router), map_(map) {
    build_ui();
    // An explicit hide keeps the widget from appearing along with its parent before begin_edit()
    // shows it.
    hide();
}

void TextEditor::build_ui() {
    setObjectName(QStringLiteral("TextEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    line_edit_ = new QLineEdit(this);
    line_edit_->setFrame(true);
    line_edit_->setStyleSheet(QStringLiteral(
        "QLineEdit {  background: #FFFFFF;  border: 2px solid #1E88E5;  padding: 2px 4px;  font-size: 11pt;}"));
    layout->addWidget(line_edit_);
    connect(line_edit_, &QLineEdit::returnPressed, this, &TextEditor::on_return_pressed);
    connect(line_edit_, &QLineEdit::textChanged, this, &TextEditor::on_text_changed);
    // The line edit holds the focus, so its focus loss is what "leaving the field" means.
    line_edit_->installEventFilter(this);
}

void TextEditor::begin_edit(int page, int char_index, double x, double y, const TextLayer* layer) {
    if (!map_) return;
    editing_ = true;
    page_ = page;
    char_index_ = char_index;
    // Without a layer, or on a separator, the range stays empty at the clicked character.
    word_start_ = char_index;
    word_length_ = 0;
    char_box_ = layer ? layer->char_box(char_index) : QRectF();
    QString word;
    if (layer) {
        // For a word in characters 10 to 14 and a click on 12, this gives [10, 15), so start 10
        // and length 5.
        const auto [start, end] = TextCursor::word_around(*layer, char_index);
        if (end > start) {
            word_start_ = start;
            word_length_ = end - start;
            word = layer->text_in_range(start, end - start);
        }
    }
    {
        // Filling in the word must not be announced through text_changed.
        const QSignalBlocker block(line_edit_);
        line_edit_->setText(word);
    }
    line_edit_->selectAll();
    position_editor(page, x, y);
    show();
    raise();
    line_edit_->setFocus(Qt::OtherFocusReason);
}

void TextEditor::position_editor(int page, double x, double y) {
    if (!map_) return;
    const QPointF at = map_->page_pdf_to_widget(page, QPointF(x, y));
    int height = 28;
    if (char_box_.width() > 0 && char_box_.height() > 0) {
        const QRectF w = map_->page_pdf_to_widget(page, char_box_);
        // A glyph box 18.6 pixels high gives 18 + 4 = 22; without a usable box the height stays
        // 28.
        if (w.width() > 0 && w.height() > 0) height = int(w.height()) + 4;
    }
    move(int(std::lround(at.x())) - 2, int(std::lround(at.y())) - 2);
    resize(200, height);
}

void TextEditor::close_edit() {
    // Reset before hide(), whose focus loss would otherwise commit the text, even on a cancel.
    editing_ = false;
    page_ = char_index_ = word_start_ = -1;
    word_length_ = 0;
    char_box_ = QRectF();
    closing_ = true;
    hide();
    {
        const QSignalBlocker block(line_edit_);
        line_edit_->clear();
    }
    closing_ = false;
}

void TextEditor::commit() {
    if (!editing_) return;
    // Copied because close_edit() resets the fields and clears the line edit. The signal comes
    // last, so a slot that starts a new edit does not have it wiped.
    const int page = page_, start = word_start_, length = word_length_;
    const QString text = line_edit_->text();
    close_edit();
    emit text_committed(page, start, length, text);
}

void TextEditor::cancel() {
    if (!editing_) return;
    const int page = page_, index = char_index_;
    close_edit();
    emit text_cancelled(page, index);
}

void TextEditor::on_return_pressed() { commit(); }

void TextEditor::on_esc_pressed() { cancel(); }

void TextEditor::on_text_changed(const QString& text) {
    // Reports the clicked character, whereas text_committed reports the start of the word.
    if (editing_) emit text_changed(page_, char_index_, text);
}

void TextEditor::insert_text(const QString& text) {
    if (editing_ && !text.isEmpty()) line_edit_->insert(text);
}

void TextEditor::delete_selection() {
    if (!editing_) return;
    if (line_edit_->hasSelectedText()) {
        line_edit_->del();
    } else {
        // With nothing selected, the character before the cursor goes.
        line_edit_->backspace();
    }
}

void TextEditor::select_all() {
    if (editing_) line_edit_->selectAll();
}

QString TextEditor::text() const { return line_edit_->text(); }

// Takes its arguments in the order text_committed emits them and reads no editor state.
QVariantMap TextEditor::replace_payload(int page, int start, int length, const QString& text) {
    return {{payload_keys::kPage, page},
            {QStringLiteral("start"), start},
            {QStringLiteral("length"), length},
            {payload_keys::kText, text}};
}

// QLineEdit leaves Escape unhandled, so Qt passes the key on to this parent widget.
void TextEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Covers focus held by this widget itself; the line edit's focus loss arrives through
// eventFilter().
void TextEditor::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!closing_) commit();
}

}  // namespace pelmar::ui::viewer

namespace pelmar::ui::viewer {

bool TextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_edit_ && event->type() == QEvent::FocusOut && editing_ && !closing_) {
        // Commits whatever the focus reason; the event still goes on to the line edit for its own
        // handling.
        commit();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelmar::ui::viewer
