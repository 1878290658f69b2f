#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace pelmar {
class CommandRouter;
namespace ui_state {
class UIStateManager;
}
}  // namespace pelmar

namespace pelmar::ui::main_window {

// What the user chose for a document with unsaved changes.
enum class UnsavedChoice { Save, Discard, Cancel };

// Asks before a tab with a modified document goes away: Save (the tab's document is saved first and the tab
// closes only when the save cleared the modified flag), Discard (close without saving) or Cancel (keep the
// tab). A tab without unsaved changes closes without a question. A save runs on a worker: the question waits
// for one of the tab already under way, and Save waits for its own, with the event loop turning (the window
// paints, takes no input, and a second close asked for meanwhile is refused). GUI thread only.
class UnsavedChangesPrompt {
public:
    // Shows the question for `file_name` and returns the choice.
    using Asker = std::function<UnsavedChoice(const QString& file_name)>;

    // None of the pointers is owned. Without a state store nothing counts as modified; without a router Save
    // cannot save, so the tab stays. The dialog is parented to `dialog_parent`.
    UnsavedChangesPrompt(CommandRouter* router, ui_state::UIStateManager* state, QWidget* dialog_parent);

    // True when the tab may close: it has no unsaved changes, the user discarded them, or saving succeeded.
    bool confirm_close(int tab_id) const;
    // Replaces the modal question box (used by tests and scripted runs); an empty asker restores the box.
    void set_asker(Asker asker) { asker_ = std::move(asker); }
    // Brings the tab asked about to the front before the question, so the user sees which document it is.
    void set_tab_shower(std::function<void(int tab_id)> show) { show_tab_ = std::move(show); }
    // The standard Save / Discard / Cancel message box.
    static UnsavedChoice ask_with_dialog(QWidget* parent, const QString& file_name);

private:
    // Returns once no save of `tab_id` is under way.
    void wait_for_save(int tab_id) const;

    CommandRouter* router_;
    ui_state::UIStateManager* state_;
    QWidget* dialog_parent_;
    Asker asker_;
    std::function<void(int)> show_tab_;
    mutable bool waiting_ = false;
};

}  // namespace pelmar::ui::main_window
