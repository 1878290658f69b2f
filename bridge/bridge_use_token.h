#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace pelmar {

// Shared (by std::shared_ptr) between an object on the GUI thread that lends its bridge to work on other
// threads and that work, so the bridge is never used after the owner let go of it. The work calls enter()
// before it touches the bridge and leave() right after; retire() refuses new entries and waits until the
// running ones have left, so once it returns nothing of this token uses the bridge any more. An owner that
// changes bridge or dies retires its token (and makes a new one for the next bridge); work still queued then
// finds enter() false and skips itself.
//
// Threads: enter and leave from any thread; retire and owner() on the GUI thread, where the owner lives, so a
// result posted back to the GUI thread can ask owner() whether there is still someone to hand it to.
// entered_owner() may be read by work between enter() and leave(): retire() waits for it, so the owner is
// alive.
template <class Owner>
class BridgeUseToken {
public:
    explicit BridgeUseToken(Owner* owner) : owner_(owner) {}
    BridgeUseToken(const BridgeUseToken&) = delete;
    BridgeUseToken& operator=(const BridgeUseToken&) = delete;

    // True when the work may use the bridge now; it must call leave() afterwards. False once retired.
    bool enter() {
        QMutexLocker lock(&mutex_);
        if (!alive_) return false;
        ++running_;
        return true;
    }

    void leave() {
        QMutexLocker lock(&mutex_);
        if (--running_ == 0) idle_.wakeAll();
    }

    // Refuses new entries and waits for the running ones. Calling it again returns at once.
    void retire() {
        QMutexLocker lock(&mutex_);
        alive_ = false;
        while (running_ > 0) idle_.wait(&mutex_);
    }

    // The owner, or null once the token was retired.
    Owner* owner() {
        QMutexLocker lock(&mutex_);
        return alive_ ? owner_ : nullptr;
    }

    // The owner, for work between enter() and leave().
    const Owner* entered_owner() const { return owner_; }

private:
    QMutex mutex_;
    QWaitCondition idle_;
    Owner* owner_;
    bool alive_ = true;
    int running_ = 0;
};

}  // namespace pelmar
