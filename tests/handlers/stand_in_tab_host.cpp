/*
 * Turns the document handler's two tab requests into tabs without a window. A request with a file
 * makes a tab, activates it and then issues the open command; a switch request only activates. The
 * bridge map decides which tabs exist.
 */
#include "tests/handlers/stand_in_tab_host.h"

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"

namespace pelmar {

StandInTabHost::StandInTabHost(DocumentHandler* documents, CommandRouter* router,
                               ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), router_(router), state_(state) {
    if (documents) {
        connect(documents, &DocumentHandler::new_tab_requested_with_file, this,
                &StandInTabHost::open_in_new_tab);
        connect(documents, &DocumentHandler::switch_to_tab_requested, this, &StandInTabHost::show_tab);
    }
}

StandInTabHost::~StandInTabHost() {
    // Runs while bridges_ still owns the bridges, so the manager drops each pointer before it
    // dangles.
    for (const auto& [tab, bridge] : bridges_) {
        BridgeManager::instance().unregister_bridge(tab);
        if (state_) {
            state_->destroy_tab_state(tab);
        }
    }
}

int StandInTabHost::add_tab() {
    const int tab = next_tab_++;
    auto bridge = std::make_unique<PdfiumBridge>();
    // The manager gets the raw address, which stays the same when the unique_ptr moves into the
    // map.
    BridgeManager::instance().register_bridge(bridge.get(), tab);
    bridges_.emplace(tab, std::move(bridge));
    if (state_) {
        state_->create_tab_state(tab);
    }
    return tab;
}

QList<int> StandInTabHost::tab_ids() const {
    QList<int> ids;
    for (const auto& entry : bridges_) {
        ids.append(entry.first);
    }
    return ids;
}

void StandInTabHost::open_in_new_tab(const QString& path) {
    const int tab = add_tab();
    // The tab is registered and active before the command goes out, so the open finds its bridge.
    show_tab(tab);
    if (router_) {
        router_->issue_async(cmd::DOC_OPEN, static_cast<TabId>(tab), QStringLiteral("TabManager"),
                             {{QStringLiteral("path"), path}, {QStringLiteral("tab_id"), tab}});
    }
}

void StandInTabHost::show_tab(int tab) {
    // An unknown tab id is ignored.
    if (state_ && bridges_.count(tab)) {
        state_->set_active_tab(tab);
    }
}

}  // namespace pelmar
