#include "bridge/bridge_lease.h"

#include "bridge/bridge_manager.h"

namespace pelmar {

BridgeLease::BridgeLease(IPdfBridge* bridge)
    : token_(std::make_shared<BridgeUseToken<IPdfBridge>>(bridge)) {
    std::weak_ptr<BridgeUseToken<IPdfBridge>> weak = token_;
    // The bridge itself decides: a tab may hand its bridge over, and a bridge may be lent without a tab.
    listener_ = BridgeManager::instance().add_withdrawal_listener([weak, bridge](int, IPdfBridge* withdrawn) {
        if (withdrawn != bridge) return;
        if (auto token = weak.lock()) token->retire();
    });
}

BridgeLease::~BridgeLease() {
    BridgeManager::instance().remove_withdrawal_listener(listener_);
}

IPdfBridge* BridgeLease::enter() {
    if (!token_->enter()) return nullptr;
    auto* bridge = const_cast<IPdfBridge*>(token_->entered_owner());
    if (bridge) bridge->begin_background_use();
    return bridge;
}

void BridgeLease::leave() {
    if (auto* bridge = const_cast<IPdfBridge*>(token_->entered_owner())) bridge->end_background_use();
    token_->leave();
}

IPdfBridge* BridgeLease::lent() const {
    return token_->owner();
}

}  // namespace pelmar
