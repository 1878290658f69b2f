/*
 * Gives the command handlers their shared steps: settling which tab a command acts on, falling
 * back to a default bridge, and filling in success and failure answers.
 */
#include "handlers/handler_support.h"

#include <climits>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "handlers/payload_keys.h"

namespace pelmar {

int resolve_command_tab(const Signal& s, const ui_state::UIStateManager* state) {
    // A missing or non-numeric tab id converts to 0 and so falls through to the next source.
    const int from_payload = s.payload.value(payload_keys::kTabId).toInt();
    if (from_payload > 0) {
        return from_payload;
    }
    // TabId is unsigned; values that do not fit an int are not valid tabs either.
    if (s.tab > 0 && s.tab <= static_cast<TabId>(INT_MAX)) {
        // The range check makes this cast lossless: 2147483647 passes, 2147483648 falls through to
        // the active tab.
        return static_cast<int>(s.tab);
    }
    if (state && state->active_tab() > 0) {
        return state->active_tab();
    }
    return 0;
}

IPdfBridge* construction_bridge_or_default(IPdfBridge* bridge) {
    return bridge ? bridge : BridgeManager::instance().get(QStringLiteral("pdfium"));
}

HandlerResult ok_result(const QVariantMap& data) {
    HandlerResult r;
    r.ok = true;
    r.data = data;
    return r;
}

HandlerResult error_result(const QString& error) {
    HandlerResult r;
    r.ok = false;
    r.error = error;
    return r;
}

HandlerResult no_document() {
    return error_result(QStringLiteral("No document"));
}

}  // namespace pelmar
