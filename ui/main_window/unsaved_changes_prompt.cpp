#include "ui/main_window/unsaved_changes_prompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QVariantMap>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/payload_keys.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::main_window {

UnsavedChangesPrompt::UnsavedChangesPrompt(CommandRouter* router, ui_state::UIStateManager* state,
                                           QWidget* dialog_parent)
    : router_(router), state_(state), dialog_parent_(dialog_parent) {}

bool UnsavedChangesPrompt::confirm_close(int tab_id) const {
    if (!state_ || tab_id <= 0) return true;
    const ui_state::UIState& tab_state = state_->state_for_tab(tab_id);
    if (!tab_state.modified) return true;

    const QString name = tab_state.file_name;
    if (show_tab_) show_tab_(tab_id);
    const UnsavedChoice choice = asker_ ? asker_(name) : ask_with_dialog(dialog_parent_, name);
    switch (choice) {
        case UnsavedChoice::Discard:
            return true;
        case UnsavedChoice::Cancel:
            return false;
        case UnsavedChoice::Save:
            break;
    }
    if (!router_) return false;
    router_->issue_async(cmd::DOC_SAVE, TabId(tab_id), QStringLiteral("TabManager"),
                         QVariantMap{{payload_keys::kTabId, tab_id}});
    // The save is dispatched synchronously; a successful save clears the flag, a failed one leaves it set.
    const bool saved = !state_->state_for_tab(tab_id).modified;
    if (!saved)
        qCWarning(ui_log()) << "[MainWindow] save before close failed — tab" << tab_id << "stays open";
    return saved;
}

UnsavedChoice UnsavedChangesPrompt::ask_with_dialog(QWidget* parent, const QString& file_name) {
    const QString shown = file_name.isEmpty()
                              ? QCoreApplication::translate("UnsavedChangesPrompt", "This document")
                              : file_name;
    // Through the prompts seam, like every other question the window asks.
    const QString text =
        QCoreApplication::translate("UnsavedChangesPrompt", "\"%1\" has unsaved changes.").arg(shown) +
        QStringLiteral("\n\n") +
        QCoreApplication::translate("UnsavedChangesPrompt", "Save them before closing?");
    const QMessageBox::StandardButton answer = base::prompts().message(
        parent, QMessageBox::Warning, QCoreApplication::translate("UnsavedChangesPrompt", "Unsaved Changes"),
        text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    switch (answer) {
        case QMessageBox::Save:
            return UnsavedChoice::Save;
        case QMessageBox::Discard:
            return UnsavedChoice::Discard;
        default:
            return UnsavedChoice::Cancel;
    }
}

}  // namespace pelmar::ui::main_window
