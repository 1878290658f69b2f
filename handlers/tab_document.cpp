/*
 * Binds one command to a tab, then reads and writes through that choice. resolve() picks the tab
 * first, since the bridge lookup depends on it; later calls use the stored tab id and do not
 * resolve again. Changes go out through patch(), which picks the tab's state or the active one.
 */
#include "handlers/tab_document.h"

#include <algorithm>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"

namespace pelmar {

TabDocument TabDocument::resolve(const Signal& s, ui_state::UIStateManager* state, IPdfBridge* fallback) {
    const int tab = resolve_command_tab(s, state);
    // Only ids above 0 name a tab; 0 skips the lookup and takes `fallback`.
    IPdfBridge* bridge = tab > 0 ? BridgeManager::instance().get_by_tab(tab) : nullptr;
    return TabDocument(tab, bridge ? bridge : fallback, state);
}

bool TabDocument::has_document() const {
    return bridge_ && bridge_->is_open();
}

int TabDocument::page_count() const {
    return bridge_ ? bridge_->page_count() : 0;
}

int TabDocument::current_page() const {
    if (!state_) {
        return 0;
    }
    return tab_ > 0 ? state_->state_for_tab(tab_).current_page : state_->state().current_page;
}

void TabDocument::patch(const ui_state::UIStatePatch& patch) const {
    if (!state_) {
        return;
    }
    if (tab_ > 0) {
        state_->update_for_tab(tab_, patch);
    } else {
        state_->update(patch);
    }
}

void TabDocument::mark_modified() const {
    ui_state::UIStatePatch p;
    p.modified = true;
    patch(p);
}

void TabDocument::publish_page_list() const {
    if (!state_) {
        return;
    }
    const int count = page_count();
    const int current = current_page();
    ui_state::UIStatePatch p;
    p.modified = true;
    p.page_count = count;
    // Keeps the page within 0 to count - 1: with 3 pages, page 5 becomes 2, 1 stays and -1 becomes
    // 0; with no pages the result is 0.
    p.current_page = current < count ? std::max(current, 0) : std::max(count - 1, 0);
    patch(p);
}

bool is_plain_file_name(const QString& name) {
    // The dot names are compared with the whole name, so "a..b" passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

}  // namespace pelmar
