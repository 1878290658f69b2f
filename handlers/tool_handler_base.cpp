/*
 * Prepares each command before a concrete handler sees it: on_signal resolves the tab, picks that
 * tab's bridge and only then calls the subclass's dispatch. The choice stays in tab_ and bridge_
 * until the next command, so the helpers that read them answer for the latest command. Work that
 * ends later has to keep its own tab number and pass it to mark_tab_modified.
 */
#include "handlers/tool_handler_base.h"

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"

namespace pelmar {

std::optional<QString> name_for(const IdNames& table, CommandId id) {
    const auto it = table.constFind(id);
    return it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

ToolHandlerBase::ToolHandlerBase(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent),
      own_bridge_(construction_bridge_or_default(bridge)),
      bridge_(own_bridge_),
      state_(state) {}

HandlerResult ToolHandlerBase::on_signal(const Signal& s) {
    // Must come before the bridge lookup and dispatch, since both, like mark_modified, depend on
    // it.
    tab_ = resolve_command_tab(s, state_);
    // A tab without a registered bridge falls back to the construction bridge, never to the bridge of an
    // earlier command's tab: that tab may have closed and deleted it.
    IPdfBridge* tab_bridge = tab_ > 0 ? BridgeManager::instance().get_by_tab(tab_) : nullptr;
    bridge_ = tab_bridge ? tab_bridge : own_bridge_;
    return dispatch(s);
}

bool ToolHandlerBase::has_document() const {
    return bridge_ && bridge_->is_open();
}

int ToolHandlerBase::current_page() const {
    return state_ ? state_->state().current_page : 0;
}

// Differs from current_page when a command names a background tab: with tab 3 concerned and tab 1
// active, this reads tab 3's page, while page() still defaults to tab 1's.
int ToolHandlerBase::tab_current_page() const {
    if (!state_) {
        return 0;
    }
    return tab_ > 0 ? state_->state_for_tab(tab_).current_page : state_->state().current_page;
}

void ToolHandlerBase::mark_modified() const {
    mark_tab_modified(tab_);
}

void ToolHandlerBase::mark_tab_modified(int tab) const {
    if (!state_) {
        return;
    }
    ui_state::UIStatePatch p;
    p.modified = true;
    if (tab > 0) {
        state_->update_for_tab(tab, p);
    } else {
        state_->update(p);
    }
}

QString ToolHandlerBase::text(const Signal& s, const QString& key) {
    return s.payload.value(key).toString();
}

double ToolHandlerBase::number(const Signal& s, const QString& key) {
    return s.payload.value(key, 0.0).toDouble();
}

QRectF ToolHandlerBase::rect(const Signal& s) {
    return s.payload.value(payload_keys::kRect).toRectF();
}

HandlerResult ToolHandlerBase::unavailable(const QString& reason) {
    return error_result(reason);
}

int ToolHandlerBase::page(const Signal& s) const {
    // Tests for presence, not validity: a "page" that is there but does not convert gives 0, not
    // the current page.
    const auto it = s.payload.constFind(payload_keys::kPage);
    return it == s.payload.constEnd() ? current_page() : it->toInt();
}

}  // namespace pelmar
