#pragma once

#include "bus/signal.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
struct UIStatePatch;
}  // namespace ui_state

// The tab a page, print or edit command acts on, with that tab's bridge and UI state: the tab comes from
// resolve_command_tab (payload "tab_id", the Signal's tab, the active tab), the bridge is the one registered
// for the tab or, when there is none, the handler's construction bridge. A value made per command; it owns
// nothing and must not outlive the store or the bridges it points at.
class TabDocument {
public:
    // Resolves the command's tab and bridge. `state` and `fallback` may be null.
    static TabDocument resolve(const Signal& s, ui_state::UIStateManager* state, IPdfBridge* fallback);

    // The tab id; 0 when the command names none and no tab is active.
    int tab() const { return tab_; }
    // The bridge to work on; null when neither the tab nor the handler has one.
    IPdfBridge* bridge() const { return bridge_; }
    // A bridge is present and holds an open document.
    bool has_document() const;
    // The bridge's page count; 0 without a bridge.
    int page_count() const;
    // The tab's current page in the UI state (the active state when no tab is known); 0 without a store.
    int current_page() const;
    // Applies `patch` to the tab (the active tab when no tab is known); nothing without a store.
    void patch(const ui_state::UIStatePatch& patch) const;
    // Marks the tab's document modified.
    void mark_modified() const;
    // After the page list changed: marks the document modified, publishes the bridge's page count and pulls
    // the current page back onto the last page when it now points past the end.
    void publish_page_list() const;

private:
    TabDocument(int tab, IPdfBridge* bridge, ui_state::UIStateManager* state)
        : tab_(tab), bridge_(bridge), state_(state) {}

    int tab_ = 0;
    IPdfBridge* bridge_ = nullptr;
    ui_state::UIStateManager* state_ = nullptr;
};

// True when `name` can be used as one file-name component inside a chosen folder: not empty, no "/" or "\",
// not "." or "..", no NUL character.
bool is_plain_file_name(const QString& name);

}  // namespace pelmar
