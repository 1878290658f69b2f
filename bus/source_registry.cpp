/*
 * Keeps sources in a hash by name and forwards what they emit to the router's asynchronous entry.
 * Register first and wire afterwards, because wiring walks only what the hash holds at that
 * moment.
 */
#include "bus/source_registry.h"

#include "bus/command_router.h"
#include "bus/sources.h"

namespace pelmar::sources {

SourceRegistry::SourceRegistry(QObject* parent) : QObject(parent) {}

void SourceRegistry::register_source(SourceBase* source) {
    if (!source) return;
    const QString name = source->name();
    if (sources_.contains(name)) return;
    sources_.insert(name, source);
    emit source_registered(name);
}

SourceBase* SourceRegistry::get(const QString& name) const {
    return sources_.value(name, nullptr);
}

QList<SourceBase*> SourceRegistry::all() const {
    return sources_.values();
}

void SourceRegistry::wire_to_router(CommandRouter* router) {
    if (!router) return;
    for (SourceBase* source : std::as_const(sources_)) {
        // With the router as context, Qt drops the connection when the router is destroyed, so the
        // captured pointer is not used afterwards.
        connect(source, &SourceBase::command_issued, router,
                [router](CommandId id, TabId tab, const QString& name, const QVariantMap& payload) {
                    router->issue_async(id, tab, name, payload);
                });
    }
}

}  // namespace pelmar::sources
