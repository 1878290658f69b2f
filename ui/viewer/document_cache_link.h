#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "bridge/records.h"
#include "core/persistent/storage/stored_annotation.h"

class QTimer;

namespace pelmar {
class IPdfBridge;
}
namespace pelmar::core::persistent::orchestrator {
class PersistentBrain;
}
namespace pelmar::core::persistent::storage {
class AnnotationStore;
}

// The viewer's side of its tab's encrypted document cache: opening and closing the cache, the 60-second
// keep-alive of the document's quota entry while it is shown, and the annotation store a document's load reads
// and fills (only when the cache holds this very document).
//
// Threads and ownership: a QObject child of the viewer, GUI thread only. The orchestrator is the window's and
// is held through a guarded pointer, so a viewer that outlives it (a closed tab deleted later) just stops
// using it.
namespace pelmar::ui::viewer {

class DocumentCacheLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickIntervalMs = 60000;

    explicit DocumentCacheLink(QObject* parent = nullptr);
    ~DocumentCacheLink() override;

    void set_brain(core::persistent::orchestrator::PersistentBrain* brain);
    core::persistent::orchestrator::PersistentBrain* brain() const;
    void set_tab(int tab) { tab_ = tab; }

    // Opens the tab's cache for `path` when there is an orchestrator, a tab, a path and an open document in
    // the bridge, unless it is open for that path already; logs the outcome. The viewer carries on without
    // the cache after a failure.
    void open(const QString& path, IPdfBridge* bridge);
    // Closes the tab's cache, or drops its set-up still running.
    void close();
    // The same, unless the cache is (being) opened for `path`: the bridge holds that document now.
    void close_unless(const QString& path);
    bool is_open() const;
    // The tab's cache is being set up on a worker; settled() follows when it is ready or failed.
    bool is_opening() const;
    // The repeating keep-alive: with the cache open, the document's quota row is refreshed every minute.
    void start_tick();
    void stop_tick();
    bool tick_running() const { return tick_ != nullptr; }

    // The store a document's annotation read uses (the load's worker reads pages from it and stores what it
    // reads from the bridge): the tab's store when the cache is open, else null; and the check that the
    // document the bridge holds now is the one the store is for (its file's identity hash, a read of up to
    // 2 MB of the file: the worker makes it, not the window's thread). Without a store, no check.
    struct AnnotationSource {
        std::shared_ptr<core::persistent::storage::AnnotationStore> store;
        std::function<bool()> is_its_document;
    };
    AnnotationSource annotation_source(IPdfBridge* bridge) const;

    static Annotation to_annotation(const core::persistent::storage::StoredAnnotation& stored);
    static core::persistent::storage::StoredAnnotation to_stored(const Annotation& annotation);

signals:
    // The tab's cache set-up ended: the cache is open, or it could not be (is_open() says which).
    void settled();

private:
    void on_tick();

    QPointer<core::persistent::orchestrator::PersistentBrain> brain_;
    int tab_ = 0;
    QTimer* tick_ = nullptr;
};

}  // namespace pelmar::ui::viewer
