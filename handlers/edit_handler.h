#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "edit": the Edit menu's clipboard, selection, find and undo requests. Puts an image or a rendered
// page on the system clipboard, reports text copies (the viewer puts its own selection on the clipboard),
// announces select-all and find requests, and publishes undo and redo as unavailable (annotation undo lives
// in the viewer). Cut copies but removes nothing, so it answers ok false with "Not implemented". Holds no
// document state; GUI thread only (the clipboard is touched only there).
class EditHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge "pdfium", used only for a tab
    // without a bridge of its own. Without a store undo/redo publish nothing and the current page reads as 0.
    EditHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    // "EditHandler".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    void clipboard_changed();
    void selection_changed(int count);
    void find_next_requested();
    void find_prev_requested();
    void find_replace_requested();
    void undo_available_changed(bool available);
    void redo_available_changed(bool available);

private:
    HandlerResult handle_copy_text(const Signal& s);
    HandlerResult handle_copy(const Signal& s);
    HandlerResult handle_cut(const Signal& s);
    HandlerResult handle_copy_page(const Signal& s);
    HandlerResult handle_select_all(const Signal& s);
    void update_undo_redo_state();

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
