/*
 * Captures a key press in place of typed text. keyPressEvent() sorts each press into one of three
 * cases: clear, preview of held modifiers, or a finished chord. sequence_ holds the result and the
 * line's text only displays it, so the two can differ during a preview. sequenceChanged is emitted
 * for a clear or a finished chord, but not by setSequence(), which lets an owner load a value
 * without it coming back as an edit.
 */
#include "ui/dialogs/shortcut_capture_edit.h"

#include <QKeyEvent>

namespace pelmar::ui::dialogs {

ShortcutCaptureEdit::ShortcutCaptureEdit(QWidget* parent) : QLineEdit(parent) {
    // Keeps text from being pasted or dropped in; the key handler below sets the text itself.
    setReadOnly(true);
    setPlaceholderText(tr("Click, then press keys…"));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(180);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: #2b2b2b; color: #e0e0e0; border: 1px solid #555; border-radius: 3px;"
        " padding: 6px 8px; font-weight: bold; font-size: 12px; }"
        "QLineEdit:focus { border: 1px solid #3b82f6; background: #1e1e1e; }"
        "QLineEdit:disabled { background: #1a1a1a; color: #666; border: 1px solid #333; }"));
}

void ShortcutCaptureEdit::setSequence(const QKeySequence& sequence) {
    sequence_ = sequence;
    setText(sequence.isEmpty() ? QString() : sequence.toString(QKeySequence::NativeText));
}

void ShortcutCaptureEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const int key = event->key();
    // Tested before the modifiers are read, so Ctrl+Delete clears as well. These three keys can
    // therefore not be captured as shortcuts.
    if (key == Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        sequence_ = QKeySequence();
        setText(QString());
        emit sequenceChanged(sequence_);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A modifier alone makes no shortcut: only the shown text changes, while sequence_ keeps its
    // value and nothing is emitted.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt) {
        QString preview;
        if (mods & Qt::ControlModifier) preview += QStringLiteral("Ctrl+");
        if (mods & Qt::ShiftModifier) preview += QStringLiteral("Shift+");
        if (mods & Qt::AltModifier) preview += QStringLiteral("Alt+");
        if (mods & Qt::MetaModifier) preview += QStringLiteral("Meta+");
        setText(preview);
        return;
    }
    if (key == Qt::Key_unknown) return;
    // Each finished chord replaces the one before. K pressed with Ctrl held gives Ctrl+K.
    sequence_ = QKeySequence(QKeyCombination(mods, Qt::Key(key)));
    setText(sequence_.toString(QKeySequence::NativeText));
    emit sequenceChanged(sequence_);
}

void ShortcutCaptureEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    setPlaceholderText(tr("Press keys…"));
}

void ShortcutCaptureEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    setPlaceholderText(tr("Click, then press keys…"));
}

}  // namespace pelmar::ui::dialogs
