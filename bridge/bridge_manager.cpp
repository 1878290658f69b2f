/*
 * Finds document bridges by name or tab and tells borrowers when one goes away. Whether
 * unregister_bridge, withdraw_bridge or a second registration for a tab lets go of a bridge, the
 * table changes first and notify_withdrawal then calls the listeners one by one on the caller's
 * thread. The caller gets control back only after they finish; BridgeLease relies on that, as its
 * listener blocks until the worker has left the bridge.
 */
#include "bridge/bridge_manager.h"

#include <QDebug>
#include <QFileInfo>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"

namespace pelmar {

namespace {

// An unknown or differently cased name ends in false, so select answers null for it.
bool has_capability(const BridgeCapabilities& caps, const QString& name) {
    if (name == QLatin1String("render")) return caps.render;
    if (name == QLatin1String("text")) return caps.text;
    if (name == QLatin1String("search")) return caps.search;
    if (name == QLatin1String("edit")) return caps.edit;
    if (name == QLatin1String("annotate")) return caps.annotate;
    if (name == QLatin1String("compare")) return caps.compare;
    if (name == QLatin1String("merge")) return caps.merge;
    if (name == QLatin1String("split")) return caps.split;
    return false;
}

}  // namespace

BridgeManager& BridgeManager::instance() {
    static BridgeManager manager;
    return manager;
}

void BridgeManager::register_bridge(IPdfBridge* bridge) {
    if (!bridge) return;
    const QString name = bridge->name();
    if (name.isEmpty()) return;
    by_name_.insert(name, bridge);
}

void BridgeManager::register_bridge(IPdfBridge* bridge, int tab) {
    if (tab <= 0 || !bridge) {
        qWarning() << "[BridgeManager] invalid tab registration:" << tab;
        return;
    }
    IPdfBridge* replaced = by_tab_.value(tab, nullptr);
    if (replaced) qWarning() << "[BridgeManager] tab" << tab << "already has bridge — replacing";
    by_tab_.insert(tab, bridge);
    // The table already holds the new bridge, so a listener calling get_by_tab sees the
    // replacement. Registering the same bridge again notifies nobody: it is still lent, and its
    // leases must stay usable.
    if (replaced && replaced != bridge) notify_withdrawal(tab, replaced);
    qCInfo(brain_log()) << "[BridgeManager] tab" << tab << "→" << bridge->name();
}

bool BridgeManager::unregister_bridge(int tab) {
    // Read before the removal, because the listeners need the pointer after the entry is gone.
    IPdfBridge* withdrawn = by_tab_.value(tab, nullptr);
    if (!by_tab_.remove(tab)) return false;
    notify_withdrawal(tab, withdrawn);
    qCInfo(brain_log()) << "[BridgeManager] unregistered tab" << tab;
    return true;
}

int BridgeManager::add_withdrawal_listener(std::function<void(int, IPdfBridge*)> listener) {
    const int key = next_listener_key_++;
    withdrawal_listeners_.insert(key, std::move(listener));
    return key;
}

void BridgeManager::remove_withdrawal_listener(int key) {
    withdrawal_listeners_.remove(key);
}

void BridgeManager::notify_withdrawal(int tab, IPdfBridge* bridge) {
    // A copy: a listener may remove itself.
    const auto listeners = withdrawal_listeners_;
    // A listener removed during this round is still called in it, as the loop runs over the copy.
    for (const auto& listener : listeners) listener(tab, bridge);
}

void BridgeManager::withdraw_bridge(const IPdfBridge* bridge) {
    by_name_.removeIf([bridge](const auto& entry) { return entry.value() == bridge; });
    // Registered tab ids start at 1, so 0 stands for no tab; listeners have to recognise the
    // bridge by its pointer, as BridgeLease does. The call goes out even when no entry was
    // removed.
    notify_withdrawal(0, const_cast<IPdfBridge*>(bridge));
}

IPdfBridge* BridgeManager::get(const QString& name) const { return by_name_.value(name, nullptr); }

IPdfBridge* BridgeManager::get_by_tab(int tab) const { return by_tab_.value(tab, nullptr); }

QList<IPdfBridge*> BridgeManager::all() const { return by_name_.values(); }

QList<int> BridgeManager::registered_tab_ids() const { return by_tab_.keys(); }

int BridgeManager::find_tab_by_path(const QString& path) const {
    if (path.isEmpty()) return -1;
    // A relative path is resolved against the working directory, so both sides compare as absolute
    // paths.
    const QString target = QFileInfo(path).absoluteFilePath();
    if (target.isEmpty()) return -1;
    for (auto it = by_tab_.cbegin(); it != by_tab_.cend(); ++it) {
        IPdfBridge* bridge = it.value();
        if (!bridge || !bridge->is_open()) continue;
        const QString current = bridge->current_path();
        if (current.isEmpty()) continue;
        if (QFileInfo(current).absoluteFilePath() == target) return it.key();
    }
    return -1;
}

IPdfBridge* BridgeManager::select(const QString& capability) const {
    if (by_name_.isEmpty()) return nullptr;
    // Asked first because by_name_ has no fixed order and the loop below could pick any capable
    // bridge.
    IPdfBridge* preferred = by_name_.value(QStringLiteral("pdfium"), nullptr);
    if (preferred && has_capability(preferred->capabilities(), capability)) return preferred;
    for (IPdfBridge* bridge : by_name_) {
        if (bridge && has_capability(bridge->capabilities(), capability)) return bridge;
    }
    return nullptr;
}

}  // namespace pelmar
