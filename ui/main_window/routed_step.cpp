/*
 * Lets a change made by a routed command sit in the undo history: the step holds one command to
 * revert it and one to repeat it, and sends either through the router to its own tab.
 */
#include "ui/main_window/routed_step.h"

#include "bus/command_router.h"
#include "handlers/page_remap.h"
#include "handlers/payload_keys.h"

namespace pelmar::ui::main_window {

RoutedStep::RoutedStep(CommandRouter* router, int tab, Command undo, Command redo, QString description)
    : router_(router),
      tab_(tab),
      undo_(std::move(undo)),
      redo_(std::move(redo)),
      description_(std::move(description)) {}

void RoutedStep::undo(viewer::AnnotationLayer&) {
    issue(undo_);
}

void RoutedStep::redo(viewer::AnnotationLayer&) {
    // The history applies a step as it records it; this change was made before.
    if (!recorded_) {
        recorded_ = true;
        return;
    }
    issue(redo_);
}

// False when either command's page maps below 0; a command without a page counts as kept.
bool RoutedStep::remap_pages(const PageRemap& remap) {
    bool kept = true;
    for (Command* command : {&undo_, &redo_}) {
        if (!command->payload.contains(payload_keys::kPage)) continue;
        const int page = remap.map(command->payload.value(payload_keys::kPage).toInt());
        command->payload.insert(payload_keys::kPage, page);
        // No early exit: if undo's page maps to -1, redo's is still remapped and the result stays
        // false.
        kept = kept && page >= 0;
    }
    return kept;
}

void RoutedStep::issue(const Command& command) const {
    if (!router_) return;
    // A copy, so the stored command stays unchanged; the insert replaces any tab id already in it.
    QVariantMap payload = command.payload;
    payload.insert(payload_keys::kTabId, tab_);
    router_->issue(command.id, TabId(tab_), QStringLiteral("Menu"), payload);
}

}  // namespace pelmar::ui::main_window
