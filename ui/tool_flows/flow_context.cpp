/*
 * Lets the tool flows send commands, write to the status line and warn, skipping the router or the
 * status callback when it is not set.
 */
#include "ui/tool_flows/flow_context.h"

#include "bus/command_router.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::tool_flows {

void FlowContext::issue(CommandId id, int tab, QVariantMap payload) const {
    if (!router) return;
    // Tab 0 means no tab, so no tab_id is sent.
    if (tab > 0) payload.insert(QStringLiteral("tab_id"), tab);
    router->issue_async(id, static_cast<TabId>(tab), QStringLiteral("Menu"), payload);
}

void FlowContext::show_status(const QString& text, int timeout_ms) const {
    if (status) status(text, timeout_ms);
}

void FlowContext::warn(const QString& title, const QString& text) const {
    show_status(text);
    base::warn(window, title, text);
}

}  // namespace pelmar::ui::tool_flows
