/*
 * Ties one viewer tab to its document cache in the shared orchestrator. Opening runs in the
 * background, and both of its outcomes are reported through the same signal, after which is_open
 * tells them apart. While the cache is open, a timer refreshes the document's quota entry, and
 * annotation loading can obtain the store together with a check of the document's identity. The
 * orchestrator and the tab id must be set first: without them the calls do nothing or return empty
 * results. The two converters at the end copy annotations field by field between the bridge's
 * record and the stored one.
 */
#include "ui/viewer/document_cache_link.h"

#include <QTimer>
#include <optional>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "core/persistent/storage/doc_cache_paths.h"

namespace pelmar::ui::viewer {

using core::persistent::orchestrator::PersistentBrain;
using core::persistent::storage::AnnotationStore;
using core::persistent::storage::DocCachePaths;
using core::persistent::storage::StoredAnnotation;

namespace {

// The same minute as kTickIntervalMs, in seconds; the two have to change together.
constexpr qint64 kTickSeconds = 60;

}  // namespace

DocumentCacheLink::DocumentCacheLink(QObject* parent) : QObject(parent) {}

DocumentCacheLink::~DocumentCacheLink() = default;

void DocumentCacheLink::set_brain(PersistentBrain* brain) {
    // Setting the same orchestrator again must not connect a second time, or each opening would
    // emit settled() twice.
    if (brain == brain_) return;
    if (brain_) disconnect(brain_, nullptr, this, nullptr);
    brain_ = brain;
    if (!brain_) return;
    connect(brain_, &PersistentBrain::opened, this, [this](int tab, const QString&) {
        // The orchestrator serves other tabs as well. `tab_` is read when the signal arrives, so a
        // later set_tab needs no new connection.
        if (tab == tab_) emit settled();
    });
    connect(brain_, &PersistentBrain::open_failed, this, [this](int tab, const QString&) {
        if (tab == tab_) emit settled();
    });
}

PersistentBrain* DocumentCacheLink::brain() const {
    return brain_.data();
}

void DocumentCacheLink::open(const QString& path, IPdfBridge* bridge) {
    if (!brain_ || tab_ <= 0 || path.isEmpty() || !bridge || !bridge->is_open()) return;
    // The window may have opened it already when the document first showed, or be setting it up still;
    // reopening would only close and decrypt the same stores again.
    if ((brain_->is_open(tab_) || brain_->is_opening(tab_)) && brain_->pdf_path(tab_) == path) return;
    // The set-up (the key store, the stores' files) runs on a worker; the page on screen does not wait for it.
    if (brain_->open_in_background(tab_, path, bridge)) {
        qCInfo(ui_log()).noquote() << "[ViewerWidget] brain opening tab_id=" << tab_;
    } else {
        qCWarning(ui_log()).noquote()
            << "[ViewerWidget] brain open FAILED tab_id=" << tab_ << ":" << brain_->last_error(tab_);
    }
}

void DocumentCacheLink::close() {
    // Also drops a set-up still running: its result must not arrive for a bridge that may be gone.
    if (brain_ && tab_ > 0) brain_->close(tab_);
}

void DocumentCacheLink::close_unless(const QString& path) {
    if (brain_ && tab_ > 0 && brain_->pdf_path(tab_) != path) brain_->close(tab_);
}

bool DocumentCacheLink::is_opening() const {
    return brain_ && tab_ > 0 && brain_->is_opening(tab_);
}

bool DocumentCacheLink::is_open() const {
    return brain_ && tab_ > 0 && brain_->is_open(tab_);
}

void DocumentCacheLink::start_tick() {
    // A running timer is kept, so repeated calls do not restart the minute. Without an
    // orchestrator or a tab no timer is made, and start_tick has to be called again once they are
    // set.
    if (tick_ || !brain_ || tab_ <= 0) return;
    tick_ = new QTimer(this);
    tick_->setInterval(kTickIntervalMs);
    connect(tick_, &QTimer::timeout, this, &DocumentCacheLink::on_tick);
    tick_->start();
}

void DocumentCacheLink::stop_tick() {
    if (!tick_) return;
    tick_->stop();
    // Deferred deletion lets this be called even from within the timer's own timeout. Clearing the
    // pointer is what allows start_tick to make a new one.
    tick_->deleteLater();
    tick_ = nullptr;
}

void DocumentCacheLink::on_tick() {
    // A closed cache only skips this tick; the timer runs on and takes up the refresh once the
    // cache is open.
    if (!is_open()) return;
    const QString hash = brain_->doc_hash(tab_);
    if (hash.isEmpty() || !brain_->quota()) return;
    brain_->quota()->tick_active_docs({hash}, kTickSeconds);
}

DocumentCacheLink::AnnotationSource DocumentCacheLink::annotation_source(IPdfBridge* bridge) const {
    if (!is_open() || !bridge || !bridge->is_open() || bridge->current_path().isEmpty()) return {};
    const QString identity = brain_->doc_hash(tab_);
    if (identity.isEmpty()) return {};
    // The check captures the path and the hash by value and uses neither this object nor the
    // bridge, so a worker can run it later. It hashes the file found at that path at the time of
    // the call, not at the time the source was made.
    return {brain_->annotation_store(tab_), [path = bridge->current_path(), identity] {
                return DocCachePaths::document_hash(path) == identity;
            }};
}

// Several fields change names on the way: opacity to alpha, text to contents, stroke_width to
// width, path to points. A field added to one record has to be added in both converters, or it is
// lost in the cache.
Annotation DocumentCacheLink::to_annotation(const StoredAnnotation& s) {
    Annotation a;
    a.id = s.id;
    a.page = s.page;
    a.type = s.type;
    a.rect = s.rect;
    a.color = s.color;
    a.alpha = s.opacity;
    a.contents = s.text;
    a.author = s.author;
    a.subject = s.subject;
    a.modified = s.modified;
    a.width = s.stroke_width;
    a.points = s.path;
    a.stroke_lengths = s.stroke_lengths;
    a.interior = s.interior;
    a.quads = s.quads;
    a.kept = s.kept;
    // Set for everything that comes from the store; to_stored does not save it.
    a.flag = true;
    return a;
}

StoredAnnotation DocumentCacheLink::to_stored(const Annotation& a) {
    StoredAnnotation s;
    s.id = a.id;
    s.page = a.page;
    s.type = a.type;
    s.rect = a.rect;
    s.color = a.color;
    s.opacity = a.alpha;
    s.text = a.contents;
    s.author = a.author;
    s.subject = a.subject;
    s.modified = a.modified;
    s.stroke_width = a.width;
    // Not taken from the Annotation; -1 is also what AnnotationView starts with.
    s.parent_shape_id = -1;
    s.path = a.points;
    s.stroke_lengths = a.stroke_lengths;
    s.interior = a.interior;
    s.quads = a.quads;
    s.kept = a.kept;
    return s;
}

}  // namespace pelmar::ui::viewer
