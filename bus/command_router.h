#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "bus/handler.h"
#include "bus/signal.h"

namespace pelmar {

// The single dispatch point of the command bus: holds the command table (one row per id, copies) and the
// handler registry (key -> handler, not owned; a handler must outlive its registration). GUI thread only, no
// locks. Both dispatch entry points call the handlers of a row's `to` list synchronously, in list order, in
// the caller's thread; a handler may issue a nested command, which completes before the outer dispatch goes
// on. Source names are routing labels, not access control: anything reachable from outside the process must
// issue under a fixed name of its own, never one taken from its input.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    explicit CommandRouter(QObject* parent = nullptr);
    ~CommandRouter() override;

    // Replaces the whole table by `rows`. Rows with id 0 are skipped; a repeated id keeps the later row.
    // Must not be called from inside a dispatch.
    void load_contracts(const QList<SignalContract>& rows);

    // Maps `key` to `handler`, replacing an earlier handler under that key. A null handler or an empty key is
    // ignored (an earlier registration stays). The router never deletes handlers.
    void register_handler(const QString& key, IHandler* handler);

    // The handler registered under `key`, or null.
    IHandler* get_handler(const QString& key) const;
    // Same as get_handler.
    IHandler* find_handler(const QString& key) const;

    // The row of `id`, or null (also before any table is loaded). The pointer is valid until the next
    // load_contracts.
    const SignalContract* lookup(CommandId id) const;
    // Same as lookup.
    const SignalContract* find_contract(CommandId id) const;

    // True when `id` is not 0 and the table holds a row for it.
    bool validate_id(CommandId id) const;

    // Every registered key, in no particular order.
    QStringList handler_names() const;

    // Source admission: an empty `from` admits everything; then the trusted names (exact case), then the
    // row's own list exactly, then the row's list ignoring case. Anything else, including an empty name, is
    // refused.
    bool check_source(const SignalContract& row, const QString& source) const;

    // Dispatch for every issuer: logs to "pelmar.ui", drops the handlers' results, emits nothing and catches
    // nothing. Unknown ids, refused sources and missing handlers are logged as warnings.
    void issue_async(CommandId id, TabId tab, const QString& source, const QVariantMap& payload);

    // Dispatch with one combined result: ok is the AND of the handlers' results, errors are joined with "; ",
    // data maps are merged (a later handler wins a shared key). Exceptions thrown by a handler are caught and
    // turned into that handler's failed result. Emits `failed` for a refused source and `dispatched` when at
    // least one handler ran. An unknown id or id 0 returns a default (failed) result and emits nothing.
    HandlerResult issue(CommandId id, TabId tab, const QString& source, const QVariantMap& payload);

public slots:
    // Same as issue_async, so that any Qt signal of this shape can be connected to the router.
    void receive_command(pelmar::CommandId id, pelmar::TabId tab, const QString& source,
                         const QVariantMap& payload);

signals:
    // `issue` called at least one handler for `s` (whatever the handlers answered).
    void dispatched(const pelmar::Signal& s);
    // `issue` refused the command's source; `reason` says why.
    void failed(pelmar::CommandId id, const QString& reason);

private:
    QHash<CommandId, SignalContract> contracts_;
    QHash<QString, IHandler*> handlers_;
};

}  // namespace pelmar
