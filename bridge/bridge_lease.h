#pragma once

#include <memory>

#include "bridge/bridge_use_token.h"

namespace pelmar {

class IPdfBridge;

// A tab's bridge lent to long work on another thread. The work brackets each use with enter() and leave();
// when the tab withdraws its bridge (the tab closes or opens another document) the lease is retired before the
// bridge can be deleted: the withdrawal waits for a use in progress, and later enter() calls answer false.
// Make and destroy on the GUI thread; enter/leave from the worker.
class BridgeLease {
public:
    explicit BridgeLease(IPdfBridge* bridge);
    ~BridgeLease();
    BridgeLease(const BridgeLease&) = delete;
    BridgeLease& operator=(const BridgeLease&) = delete;

    // The bridge while entered; false once the tab let go of it.
    IPdfBridge* enter();
    void leave();
    // The bridge as long as the tab still lends it, null once it let go; on the GUI thread, for a result of
    // the work that arrives there.
    IPdfBridge* lent() const;

private:
    std::shared_ptr<BridgeUseToken<IPdfBridge>> token_;
    int listener_ = 0;
};

// Scope of one use: bridge() is null when the lease was retired.
class LeasedBridge {
public:
    explicit LeasedBridge(BridgeLease& lease) : lease_(lease), bridge_(lease.enter()) {}
    ~LeasedBridge() {
        if (bridge_) lease_.leave();
    }
    LeasedBridge(const LeasedBridge&) = delete;
    LeasedBridge& operator=(const LeasedBridge&) = delete;
    IPdfBridge* bridge() const { return bridge_; }

private:
    BridgeLease& lease_;
    IPdfBridge* bridge_;
};

}  // namespace pelmar
