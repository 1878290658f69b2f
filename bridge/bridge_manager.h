#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace pelmar {

class IPdfBridge;

// Process-wide registry of document bridges, by name (the default bridge "pdfium") and by tab id (one bridge per
// document tab). The two tables are independent. It holds plain pointers and never deletes a bridge: the owner
// withdraws a tab's bridge with unregister_bridge before deleting it. GUI thread only; takes no lock. Iteration
// order of all() and registered_tab_ids() is the hash table's and must not be relied on.
class BridgeManager {
public:
    // The one registry, created on first use.
    static BridgeManager& instance();

    // Registers `bridge` under its name(), replacing silently any bridge of that name. Null bridges and empty
    // names are ignored.
    void register_bridge(IPdfBridge* bridge);
    // Registers `bridge` for `tab` (> 0), warning when the tab already had one (which is replaced, not deleted).
    // A tab <= 0 or a null bridge is refused with a warning.
    void register_bridge(IPdfBridge* bridge, int tab);
    // Withdraws the bridge of `tab` without deleting it; false when the tab had none.
    bool unregister_bridge(int tab);
    // Withdraws every by-name entry that points at `bridge` (its owner is about to delete it); a bridge
    // registered under no name changes nothing.
    void withdraw_bridge(const IPdfBridge* bridge);
    // The bridge registered under `name`, or null.
    IPdfBridge* get(const QString& name) const;
    // The bridge registered for `tab`, or null.
    IPdfBridge* get_by_tab(int tab) const;
    // Every bridge registered by name (tab bridges are not included).
    QList<IPdfBridge*> all() const;
    // Every tab id that has a bridge.
    QList<int> registered_tab_ids() const;
    // The tab whose open document has the same absolute path as `path` (exact, case-sensitive, links not
    // resolved); -1 when none or `path` is empty.
    int find_tab_by_path(const QString& path) const;
    // A bridge registered by name whose capability flag `capability` ("render", "text", "search", "edit",
    // "annotate", "compare", "merge", "split"; exact case) is set, preferring "pdfium"; null when none.
    IPdfBridge* select(const QString& capability) const;

    // Calls `listener` with the tab and its bridge whenever a tab's bridge is withdrawn or replaced, before
    // its owner deletes it, so work that borrowed it can stop first. Listeners are called in the order they
    // were added. Returns a key for remove_withdrawal_listener.
    int add_withdrawal_listener(std::function<void(int tab, IPdfBridge* bridge)> listener);
    void remove_withdrawal_listener(int key);

private:
    BridgeManager() = default;
    void notify_withdrawal(int tab, IPdfBridge* bridge);

    QMap<int, std::function<void(int, IPdfBridge*)>> withdrawal_listeners_;  // by key: in the order added
    int next_listener_key_ = 1;

    QHash<QString, IPdfBridge*> by_name_;
    QHash<int, IPdfBridge*> by_tab_;
};

}  // namespace pelmar
