#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <memory>

#include "core/persistent/storage/render_manifest.h"
#include "core/persistent/storage/storage_error.h"

// Rendered page images of one document on disk: one encrypted file per page and zoom level
// (cache/HASH/render/page_PPPPP_zZZZ.webp.enc, holding WebP, or PNG where no WebP encoder exists) and the
// manifest.sqlite that records each image, its size and its last use.
//
// Threads and ownership: owned by the document's cache context. save() runs on the page-save pool (two
// threads) while the GUI thread builds the store, asks contains() and destroys it; each thread reaches the
// manifest through its own connection (see RenderManifest) and the last-error code is atomic. The owner must
// keep the store alive until every queued save has run. A store that failed construction answers false, 0,
// empty or a null image. An image file that cannot be decrypted or read is a cache miss: load() removes it
// and its row, so the page is saved again rather than kept as damage. A manifest that is not a usable
// database is replaced by an empty one at construction (its images are removed with it).
namespace pelmar::core::persistent::storage {

// "pelmar.persistent.storage.drc".
const QLoggingCategory& lcDRC();

class DiskRenderCache {
public:
    DiskRenderCache(const QString& doc_hash, const QByteArray& key);
    ~DiskRenderCache();
    DiskRenderCache(const DiskRenderCache&) = delete;
    DiskRenderCache& operator=(const DiskRenderCache&) = delete;

    // Encodes (WebP at a quality from `quality`, or chosen by the content analyser when negative), encrypts
    // and records the image, replacing an earlier one of the same page and zoom. InvalidPage, InvalidZoom,
    // EncodeFailed (null image), the write's code, or NotReady when the row cannot be written (the file is
    // then deleted again).
    bool save(int page, int zoom_level, const QImage& image, int quality);
    // The stored image, or null: NotFound (no row, no file, negative numbers), the read's code, DecodeFailed.
    QImage load(int page, int zoom_level);
    bool contains(int page, int zoom_level) const;
    // Deletes the file and the row; true also when nothing was stored.
    bool remove(int page, int zoom_level);
    bool remove_page(int page);
    QList<int> zoom_levels_for(int page) const;
    QList<CacheEntry> list_entries() const;
    int entry_count() const;
    qint64 total_size_bytes() const;
    // Removes least recently used images until the recorded total fits the budget; returns how many.
    int evict_to_fit(qint64 budget_bytes);
    // Removes images not used for `age_seconds`; returns how many.
    int evict_older_than(qint64 age_seconds);
    bool remove_all();

    // The manifest's connection moves with the store from the thread that built it to the one that keeps it
    // (see RenderManifest): release on the first, adopt on the second, before any other call.
    void release_connection();
    bool adopt_connection();

    bool is_ready() const { return ready_; }
    StorageError last_error() const { return last_error_.load(); }

    // True when Qt's image writer offers "webp"; decided once per process.
    static bool has_webp_support();

private:
    QString file_path(const QString& filename) const;
    // The manifest, opened (file 0600) with its schema; null when it cannot be.
    std::unique_ptr<RenderManifest> open_manifest() const;

    QString doc_hash_;
    QByteArray key_;
    QString render_dir_;
    QString manifest_path_;
    std::unique_ptr<RenderManifest> db_;
    bool ready_ = false;
    std::atomic<StorageError> last_error_{StorageError::Ok};
};

}  // namespace pelmar::core::persistent::storage
