#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace pelmar {
class CommandRouter;
}

namespace pelmar::sources {

class SourceBase;

// Name -> source map that connects every registered source to the router. It owns nothing: a source must
// outlive its registration (a destroyed source's connections go with it). The registry only grows.
class SourceRegistry : public QObject {
    Q_OBJECT
public:
    explicit SourceRegistry(QObject* parent = nullptr);

    // Stores `source` under its name() and emits source_registered. Null is ignored; a name already taken
    // keeps the first source and emits nothing.
    void register_source(SourceBase* source);

    // The source registered under exactly `name`, or null.
    SourceBase* get(const QString& name) const;

    // Every registered source, in no particular order.
    QList<SourceBase*> all() const;

    // Connects command_issued of every registered source to router->issue_async (the router is the context).
    // A null router or an empty registry does nothing. Pitfall: it does not remember earlier calls, so a
    // second call connects every source again and each command then reaches the router twice; sources
    // registered later are not connected until the next call.
    void wire_to_router(CommandRouter* router);

signals:
    void source_registered(const QString& name);

private:
    QHash<QString, SourceBase*> sources_;
};

}  // namespace pelmar::sources
