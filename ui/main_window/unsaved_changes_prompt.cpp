#include "ui/main_window/unsaved_changes_prompt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QVariantMap>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/payload_keys.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::main_window {

UnsavedChangesPrompt::UnsavedChangesPrompt(CommandRouter* router, ui_state::UIStateManager* state,
                                           QWidget* dialog_parent)
    : router_(router), state_(state), dialog_parent_(dialog_parent) {}

bool UnsavedChangesPrompt::confirm_close(int tab_id) const {
    if (!state_ || tab_id <= 0) return true;
    // A close asked for while a save before another close is awaited waits for that one to decide.
    if (waiting_) return false;
    // A save of the tab under way ends first: what it leaves unsaved is what the question is about.
    wait_for_save(tab_id);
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
    // The save writes on a worker; a successful save clears the flag, a failed one leaves it set.
    wait_for_save(tab_id);
    const bool saved = !state_->state_for_tab(tab_id).modified;
    if (!saved)
        qCWarning(ui_log()) << "[MainWindow] save before close failed — tab" << tab_id << "stays open";
    return saved;
}

void UnsavedChangesPrompt::wait_for_save(int tab_id) const {
    auto* documents =
        router_ ? dynamic_cast<DocumentHandler*>(router_->get_handler(QStringLiteral("document"))) : nullptr;
    if (!documents || !documents->saving(tab_id)) return;
    // The window goes on painting meanwhile, but takes no input: the tab or window is about to go, and
    // nothing the user does may reach it before the save has said whether it may.
    QEventLoop loop;
    QObject::connect(documents, &DocumentHandler::save_ended, &loop, [&loop, tab_id](int tab, bool) {
        if (tab == tab_id) loop.quit();
    });
    QObject::connect(documents, &QObject::destroyed, &loop, &QEventLoop::quit);
    const QScopedValueRollback<bool> waiting(waiting_, true);
    qCInfo(ui_log()) << "[MainWindow] waiting for the save of tab" << tab_id << "before it closes";
    if (documents->saving(tab_id)) loop.exec(QEventLoop::ExcludeUserInputEvents);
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
