#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "core/persistent/storage/storage_error.h"

namespace pelmar::core::persistent::storage {

// One row of the tracking table: a cached document, when it was last used and what it occupies.
struct DocumentRecord {
    QString hash;
    qint64 last_access = 0;  // seconds since the epoch
    qint64 total_size = 0;   // bytes of the document's cache; 0 means not measured
    int page_count = 0;      // 0 means unknown
    bool encrypted = true;
};

}  // namespace pelmar::core::persistent::storage

// The global disk quota over every cached document: cache/tracking.db holds one row per document (hash, last
// use, recorded size, page count), and enforce() evicts whole documents, least recently used first, until the
// recorded total fits. Evicting a document removes its cache folders, its annotation files and its key.
//
// Threads and ownership: a plain object owned by the orchestrator and used on the GUI thread only; its one
// connection ("cq_" + UUID) is opened and used by that thread. The orchestrator may build it on a worker (the
// open, a rebuild and the first prune touch the disk): the worker then lets its connection go
// (release_connection) and the GUI thread opens its own (adopt_connection) before any other call. A quota that
// failed construction answers false or 0 to everything and evicts nothing; so does one between release and
// adoption.
namespace pelmar::core::persistent::orchestrator {

// "pelmar.persistent.orchestrator.quota".
const QLoggingCategory& lcCQ();

class CacheQuota {
public:
    // Quotas below 1024 bytes become 1024. Opens (and creates, 0600 in a 0700 folder) cache/tracking.db. A
    // tracking.db that is not a usable database is replaced, with a warning, by a new one that lists every
    // document found in the cache folders (measured, last use taken from the files' times), so the quota
    // stays on.
    explicit CacheQuota(qint64 max_bytes);
    ~CacheQuota();
    CacheQuota(const CacheQuota&) = delete;
    CacheQuota& operator=(const CacheQuota&) = delete;

    bool is_ready() const;
    // Closes this thread's connection; every call answers as for a failed quota until adopt_connection().
    void release_connection();
    // Opens the calling thread's connection to the database built earlier (a plain open, no schema work).
    // False, with the quota off for good, when it cannot open or was never ready.
    bool adopt_connection();
    storage::StorageError last_error() const { return last_error_; }
    qint64 max_bytes() const { return max_bytes_; }
    void set_max_bytes(qint64 bytes);

    // Records a use now. Page count and size of 0 or less keep what the row holds. False for an invalid hash.
    bool touch_doc(const QString& hash, int page_count, qint64 total_size);
    // Moves the rows of documents shown right now to "now", at most once per `min_interval_s` (0 or less:
    // 60). Returns how many rows changed.
    int tick_active_docs(const QList<QString>& hashes, qint64 min_interval_s);
    // Evicts least recently used documents while the recorded total exceeds the quota, never one whose hash
    // is in `spared` (the documents open in any tab). The total is the sum of recorded sizes, so the owner
    // records a document's real size (refresh_doc_size) when its cache closes; a candidate row that was never
    // measured is measured when reached. Returns how many documents were evicted.
    int enforce(const QSet<QString>& spared);
    int enforce(const QString& spared);
    // Deletes rows whose cache, text and index are all gone from disk.
    int prune_missing();
    // Removes the document's cache, annotation files and key, then its row (also when removal failed).
    // True when the files went.
    bool evict_doc(const storage::DocumentRecord& record);

    QList<storage::DocumentRecord> list_docs() const;
    qint64 total_size() const;
    int doc_count() const;
    bool upsert_doc(const storage::DocumentRecord& record);
    bool get_doc(const QString& hash, storage::DocumentRecord& out) const;
    bool delete_doc(const QString& hash);
    bool forget_doc(const QString& hash);
    // Measures the document on disk and records the size when it has a row; returns the measured size.
    qint64 refresh_doc_size(const QString& hash);
    // Empties the table; files on disk stay.
    bool reset_tracking();

private:
    // Opens tracking.db (made private) with its schema; false with nothing open.
    bool open_tracking();
    // Records every document with a cache on disk that has no row; returns how many.
    int adopt_cached_documents();
    bool open_database();
    bool ensure_schema();
    void close_database();
    bool db_usable() const;

    QString db_path_;
    qint64 max_bytes_ = 1024;
    std::unique_ptr<QSqlDatabase> db_;
    bool ready_ = false;
    storage::StorageError last_error_ = storage::StorageError::Ok;
};

}  // namespace pelmar::core::persistent::orchestrator
