/*
 * Runs one comment edit at a time, from begin_edit to either commit or cancel. The open edit is
 * held in editing_ and block_id_; commit and cancel do nothing unless editing_ is set, and both
 * finish in close_editor, which resets the two. Buttons, keys and loss of focus all lead to that
 * same pair. Listeners get edit_started, then comment_committed or comment_cancelled, then
 * edit_finished.
 */
#include "ui/tagging/comment_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "support/logging/log_categories.h"
#include "brain/tagging/block_kinds.h"
#include "brain/tagging/structure_store.h"

namespace pelmar::brain::tagging {

namespace {

// The # selectors match the object names given in build_ui; renaming a widget there without
// changing this text loses its style.
constexpr auto kStyle =
    "QWidget#CommentEditor {  background: white;  border: 2px solid #1E88E5;  border-radius: 4px;}"
    "QTextEdit {  border: 1px solid #B0BEC5;  border-radius: 3px;  font-size: 11pt;  padding: 4px;}"
    "QPushButton {  padding: 4px 12px;  border-radius: 3px;  font-weight: 600;}"
    "QPushButton#save_btn {  background: #1E88E5; color: white; border: none;}"
    "QPushButton#cancel_btn {  background: #ECEFF1; color: #37474F;}";

}  // namespace

CommentEditor::CommentEditor(StructureStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setWindowFlags(Qt::Popup);
    build_ui();
    hide();
}

void CommentEditor::build_ui() {
    setObjectName(QStringLiteral("CommentEditor"));
    setStyleSheet(QString::fromUtf8(kStyle));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(6);
    title_label_ = new QLabel(this);
    title_label_->setStyleSheet(QStringLiteral("QLabel { font-weight: 600; color: #37474F; }"));
    layout_->addWidget(title_label_);
    text_edit_ = new QTextEdit(this);
    text_edit_->setPlaceholderText(tr("Type or paste your comment here…"));
    text_edit_->setMinimumHeight(80);
    text_edit_->setMaximumHeight(200);
    // The text box has the focus during an edit and receives keys before the popup does, so the
    // filter is the only way to catch the editor's keys there.
    text_edit_->installEventFilter(this);
    layout_->addWidget(text_edit_);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    cancel_btn_ = new QPushButton(tr("Cancel"), this);
    cancel_btn_->setObjectName(QStringLiteral("cancel_btn"));
    save_btn_ = new QPushButton(tr("Save"), this);
    save_btn_->setObjectName(QStringLiteral("save_btn"));
    save_btn_->setDefault(true);
    row->addWidget(cancel_btn_);
    row->addStretch();
    row->addWidget(save_btn_);
    layout_->addLayout(row);
    connect(save_btn_, &QPushButton::clicked, this, &CommentEditor::on_save_clicked);
    connect(cancel_btn_, &QPushButton::clicked, this, &CommentEditor::on_cancel_clicked);
}

void CommentEditor::begin_edit(int block_id, const QPointF& anchor, const QRectF& block_rect) {
    if (block_id < 0 || !store_) return;
    const BlockRecord* record = store_->find(block_id);
    if (!record) {
        qCWarning(ui_log()) << "[CommentEditor] block not found:" << block_id;
        return;
    }
    // Read once: the pointer is valid only until the store next changes.
    const QString label = block_type_label(record->final_type, record->heading_level);
    const QString comment = record->comment;
    block_id_ = block_id;
    editing_ = true;
    title_label_->setText(tr("Comment for %1").arg(label));
    text_edit_->setPlainText(comment);
    // Must follow setPlainText, which replaces the document and drops any selection.
    select_all();
    position_editor(anchor, block_rect);
    show();
    raise();
    text_edit_->setFocus();
    emit edit_started(block_id);
}

void CommentEditor::commit() {
    if (!editing_) return;
    // The text is copied before anything else because close_editor empties the box. An empty text
    // is committed like any other, which is how a user clears a comment.
    const QString body = text();
    if (store_ && block_id_ >= 0) {
        store_->update_comment(block_id_, body);
        store_->save();
        qCInfo(ui_log()) << "[CommentEditor] committed block" << block_id_ << "(" << body.size() << " chars)";
    }
    // Sent after the store was written and while block_id_ is still set, so a slot can read the
    // new comment and ask which block is open.
    emit comment_committed(block_id_, body);
    close_editor();
}

void CommentEditor::cancel() {
    if (!editing_) return;
    emit comment_cancelled(block_id_);
    close_editor();
}

void CommentEditor::close_editor() {
    // The id is kept aside for the last signal. editing_ is cleared before hide() because hiding
    // can move the focus and reach focusOutEvent, which would otherwise cancel an edit that is
    // already ending. edit_finished comes last, when all state is reset, so a slot may start a new
    // edit.
    const int id = block_id_;
    editing_ = false;
    block_id_ = -1;
    hide();
    text_edit_->clear();
    emit edit_finished(id);
}

QString CommentEditor::text() const {
    return text_edit_ ? text_edit_->toPlainText() : QString();
}

void CommentEditor::insert_text(const QString& s) {
    // Inserting replaces the selection. Straight after begin_edit the whole comment is selected,
    // so the first insert overwrites it; later ones go in at the cursor.
    if (text_edit_ && !s.isEmpty()) text_edit_->insertPlainText(s);
}

void CommentEditor::select_all() {
    if (text_edit_) text_edit_->selectAll();
}

void CommentEditor::position_editor(const QPointF& anchor, const QRectF&) {
    resize(320, 200);
    double x = anchor.x();
    double y = anchor.y() + 20;
    if (QWidget* owner = parentWidget()) {
        // In a parent 800 wide, an anchor at x = 600 would end at 920, so x becomes 800 - 320 - 10
        // = 470. The lower limit is applied last and wins in a small parent: a width of 300 gives
        // -30, then 10.
        if (width() + x > owner->width()) x = owner->width() - width() - 10;
        if (x < 10) x = 10;
        if (height() + y > owner->height()) y = owner->height() - height() - 10;
        if (y < 10) y = 10;
    }
    move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void CommentEditor::on_save_clicked() {
    commit();
}

void CommentEditor::on_cancel_clicked() {
    cancel();
}

bool CommentEditor::is_editor_key(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Escape) return true;
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // Tests only the Control bit, so Control+Shift+Return counts too. Return without Control is
    // not an editor key and stays a line break in the text box.
    return enter && (event.modifiers() & Qt::ControlModifier);
}

void CommentEditor::keyPressEvent(QKeyEvent* event) {
    if (!is_editor_key(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // After the check above, a key other than Escape can only be Return or Enter with Control, so
    // the else branch needs no test of its own.
    if (event->key() == Qt::Key_Escape)
        cancel();
    else
        commit();
    event->accept();
}

bool CommentEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (is_editor_key(*key)) {
            keyPressEvent(key);
            // Returning true stops the event here; otherwise the text box would handle the same
            // key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommentEditor::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!editing_) return;
    QWidget* focus = QApplication::focusWidget();
    // Focus moving to a child, such as the text box or a button, keeps the edit open, so pressing
    // Save does not cancel it first. No focus widget at all counts as having left.
    if (!focus || (focus != this && !isAncestorOf(focus))) cancel();
}

}  // namespace pelmar::brain::tagging
