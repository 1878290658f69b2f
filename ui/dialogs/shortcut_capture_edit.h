#pragma once

#include <QKeySequence>
#include <QLineEdit>

namespace pelmar::ui::dialogs {

// A read-only field that turns one key press into a one-chord key sequence. Escape, Backspace and Delete
// clear it; a modifier alone only previews ("Ctrl+Shift+"); every key press is consumed, so Escape and Return
// never reach the dialog around it. GUI thread only.
class ShortcutCaptureEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ShortcutCaptureEdit(QWidget* parent = nullptr);

    // Stores and shows `sequence` without emitting sequenceChanged.
    void setSequence(const QKeySequence& sequence);
    QKeySequence sequence() const { return sequence_; }

signals:
    void sequenceChanged(const QKeySequence& sequence);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QKeySequence sequence_;
};

}  // namespace pelmar::ui::dialogs
