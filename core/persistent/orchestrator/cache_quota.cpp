/*
 * Keeps a SQLite table of cached documents and uses it to hold the disk cache under a byte limit.
 * Construction opens the table or rebuilds it from the folders on disk; after that, uses and
 * measured sizes are written through one upsert, and eviction walks the rows oldest first. Two
 * pieces of state gate the calls: a ready flag set by a good construction, and a live connection,
 * which can be dropped on one thread and reopened on another while the flag stays set. Sizes in
 * the table are what was last recorded, not a live reading of the disk.
 */
#include "core/persistent/orchestrator/cache_quota.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

#include "support/logging/log_categories.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/private_paths.h"

namespace pelmar::core::persistent::orchestrator {

using storage::DocCachePaths;
using storage::DocumentRecord;
using storage::StorageError;

namespace {

constexpr qint64 kMinQuota = 1024;
constexpr qint64 kDefaultTickInterval = 60;

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS docs (\n"
    "    hash        TEXT PRIMARY KEY,\n"
    "    last_access INTEGER NOT NULL,\n"
    "    total_size  INTEGER NOT NULL,\n"
    "    page_count  INTEGER NOT NULL,\n"
    "    encrypted   INTEGER NOT NULL DEFAULT 1\n"
    ")";

// A zero size or page count means "unknown" here and cannot overwrite a known value, while
// last_access and encrypted are always replaced. For a row with 5000 bytes and 12 pages, an upsert
// carrying 0 and 0 moves only the access time and the flag.
const char* const kUpsert =
    "INSERT INTO docs (hash, last_access, total_size, page_count, encrypted) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(hash) DO UPDATE SET "
    "    last_access = excluded.last_access, "
    "    total_size  = CASE "
    "        WHEN excluded.total_size > 0 "
    "        THEN excluded.total_size ELSE docs.total_size END, "
    "    page_count  = CASE "
    "        WHEN excluded.page_count > 0 "
    "        THEN excluded.page_count ELSE docs.page_count END, "
    "    encrypted   = excluded.encrypted";

// record_from() reads these columns by position, so their order must change in both places
// together. ensure_schema() also runs this text to check that an existing table has the columns.
const char* const kSelectColumns = "SELECT hash, last_access, total_size, page_count, encrypted FROM docs";

qint64 now_s() {
    return QDateTime::currentSecsSinceEpoch();
}

DocumentRecord record_from(const QSqlQuery& q) {
    DocumentRecord r;
    r.hash = q.value(0).toString();
    r.last_access = q.value(1).toLongLong();
    r.total_size = q.value(2).toLongLong();
    r.page_count = q.value(3).toInt();
    r.encrypted = q.value(4).toInt() != 0;
    return r;
}

bool exists_path(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

}  // namespace

const QLoggingCategory& lcCQ() {
    return persistent_log("orchestrator.quota");
}

CacheQuota::CacheQuota(qint64 max_bytes) : max_bytes_(std::max(max_bytes, kMinQuota)) {
    const QString root = DocCachePaths::cache_root();
    if (root.isEmpty()) {
        qCWarning(lcCQ()) << "cannot compute tracking DB path";
        last_error_ = StorageError::IoError;
        return;
    }
    db_path_ = QDir(root).filePath(QStringLiteral("tracking.db"));
    if (!storage::make_private_folder(root)) {
        qCWarning(lcCQ()) << "cannot create cache root";
        last_error_ = StorageError::IoError;
        return;
    }
    if (open_tracking()) {
        ready_ = true;
        return;
    }
    // With no file on disk the failure has nothing to do with its content, so there is nothing to
    // rebuild; ready_ stays false and last_error_ keeps the reason.
    if (!QFileInfo::exists(db_path_)) return;
    // Not a database, or one without a usable table. Left in place it would switch the quota off on every
    // start and let the cache grow without limit, so it is rebuilt from the documents found on disk.
    qCWarning(lcCQ()) << "tracking.db unreadable; rebuilt from the cache on disk";
    if (!QFile::remove(db_path_) || !open_tracking()) return;
    ready_ = true;
    // The first open attempt left NotReady here; the rebuild succeeded, so that error no longer
    // holds.
    last_error_ = StorageError::Ok;
    qCInfo(lcCQ()) << "tracking rebuilt with" << adopt_cached_documents() << "documents";
}

// A failed schema check closes the connection again, so the constructor can delete the file
// without a handle still open on it.
bool CacheQuota::open_tracking() {
    storage::make_private_file(db_path_);
    if (!open_database()) return false;
    if (ensure_schema()) return true;
    close_database();
    return false;
}

// Gathers hashes from three roots into a set first, so a document that has a page cache, a text
// folder and an index gets one row, not three. Entries whose names are not valid hashes are passed
// over. Page counts stay 0, unknown, until a later touch supplies them.
int CacheQuota::adopt_cached_documents() {
    QSet<QString> hashes;
    const auto collect = [&hashes](const QString& root, QDir::Filters filter, const QString& suffix) {
        if (root.isEmpty()) return;
        for (const QFileInfo& info : QDir(root).entryInfoList(filter | QDir::NoDotAndDotDot)) {
            const QString name = info.fileName();
            if (!name.endsWith(suffix)) continue;
            // An index file named "<hash>.enc" gives up its suffix here, leaving the bare hash to
            // be checked.
            const QString hash = name.left(name.size() - suffix.size());
            if (DocCachePaths::is_valid_hash(hash)) hashes.insert(hash);
        }
    };
    collect(DocCachePaths::cache_root(), QDir::Dirs, QString());
    collect(DocCachePaths::text_root(), QDir::Dirs, QString());
    collect(DocCachePaths::index_root(), QDir::Files, QStringLiteral(".enc"));
    int adopted = 0;
    for (const QString& hash : hashes) {
        DocumentRecord record;
        record.hash = hash;
        // The last use is unknown; the newest change of the document's parts stands in for it.
        for (const QString& part : {DocCachePaths::doc_root(hash), DocCachePaths::text_dir(hash),
                                    DocCachePaths::index_file(hash)}) {
            const QFileInfo info(part);
            if (info.exists())
                record.last_access = std::max(record.last_access, info.lastModified().toSecsSinceEpoch());
        }
        record.total_size = DocCachePaths::document_size(hash);
        if (upsert_doc(record)) ++adopted;
    }
    return adopted;
}

CacheQuota::~CacheQuota() {
    close_database();
}

bool CacheQuota::is_ready() const {
    return ready_ && db_usable();
}

// ready_ is left as it is: adopt_connection() reads it to tell a released quota from one that
// never worked. Meanwhile is_ready() is false because no connection is open.
void CacheQuota::release_connection() {
    close_database();
}

bool CacheQuota::adopt_connection() {
    if (!ready_) return false;
    close_database();
    if (open_database()) return true;
    ready_ = false;
    return false;
}

bool CacheQuota::open_database() {
    // Qt keeps connections in a process-wide registry by name and ties each to the thread that
    // made it. A fresh UUID keeps two quotas, or two threads' connections, from replacing each
    // other.
    const QString name = QStringLiteral("cq_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The handle lives in its own block so that it is destroyed before removeDatabase() below;
        // Qt warns that a connection is still in use if a copy remains.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(db_path_);
        if (db.open()) {
            db_ = std::make_unique<QSqlDatabase>(db);
            QSqlQuery pragma(*db_);
            // With the rollback journal in memory and syncing off, writes cost little disk work,
            // but a crash or power loss during one can damage the file. A file that then fails the
            // checks at the next construction is rebuilt.
            pragma.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
            pragma.exec(QStringLiteral("PRAGMA synchronous = OFF"));
            return true;
        }
        qCWarning(lcCQ()) << "cannot open tracking DB:" << db.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    last_error_ = StorageError::NotReady;
    return false;
}

bool CacheQuota::ensure_schema() {
    if (!db_usable()) return false;
    QSqlQuery q(*db_);
    // SQLite reads a file's content lazily, so open() can succeed on something that is not a
    // database. This is the first statement whose result is checked, and such a file is caught
    // here.
    if (!q.exec(QLatin1String(kCreateTable))) {
        qCWarning(lcCQ()) << "CREATE TABLE failed:" << q.lastError().text();
        last_error_ = StorageError::NotReady;
        return false;
    }
    // The result is ignored because the index only speeds up ordering by last use; every query
    // works without it.
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_docs_last_access ON docs(last_access)"));
    // A table of the same name but other columns would fail every later statement.
    if (!q.exec(QLatin1String(kSelectColumns) + QStringLiteral(" LIMIT 0"))) {
        qCWarning(lcCQ()) << "docs table unusable:" << q.lastError().text();
        last_error_ = StorageError::NotReady;
        return false;
    }
    return true;
}

void CacheQuota::close_database() {
    if (!db_) return;
    // The name must be read before the handle goes, and the handle must go before
    // removeDatabase(), which expects no remaining copy of the connection.
    const QString name = db_->connectionName();
    if (db_->isOpen()) db_->close();
    db_.reset();
    QSqlDatabase::removeDatabase(name);
}

bool CacheQuota::db_usable() const {
    return db_ && db_->isOpen();
}

void CacheQuota::set_max_bytes(qint64 bytes) {
    max_bytes_ = std::max(bytes, kMinQuota);
}

// Takes the hash as given; touch_doc() and adopt_cached_documents() validate theirs before
// calling.
bool CacheQuota::upsert_doc(const DocumentRecord& record) {
    if (!db_usable()) return false;
    QSqlQuery q(*db_);
    q.prepare(QLatin1String(kUpsert));
    q.addBindValue(record.hash);
    q.addBindValue(record.last_access);
    q.addBindValue(record.total_size);
    q.addBindValue(record.page_count);
    q.addBindValue(record.encrypted ? 1 : 0);
    if (!q.exec()) {
        qCWarning(lcCQ()) << "upsert failed:" << q.lastError().text();
        return false;
    }
    return true;
}

bool CacheQuota::touch_doc(const QString& hash, int page_count, qint64 total_size) {
    if (!ready_ || !DocCachePaths::is_valid_hash(hash)) return false;
    DocumentRecord r;
    r.hash = hash;
    r.last_access = now_s();
    // Negative values become 0, which the upsert reads as "keep what the row holds".
    r.total_size = std::max<qint64>(total_size, 0);
    r.page_count = std::max(page_count, 0);
    r.encrypted = true;
    return upsert_doc(r);
}

// False covers both a missing row and a failed query; `out` is untouched in either case.
bool CacheQuota::get_doc(const QString& hash, DocumentRecord& out) const {
    if (!db_usable()) return false;
    QSqlQuery q(*db_);
    q.prepare(QLatin1String(kSelectColumns) + QStringLiteral(" WHERE hash = ?"));
    q.addBindValue(hash);
    if (!q.exec() || !q.next()) return false;
    out = record_from(q);
    return true;
}

// True means the statement ran, even if no row had this hash.
bool CacheQuota::delete_doc(const QString& hash) {
    if (!db_usable()) return false;
    QSqlQuery q(*db_);
    q.prepare(QStringLiteral("DELETE FROM docs WHERE hash = ?"));
    q.addBindValue(hash);
    return q.exec();
}

bool CacheQuota::forget_doc(const QString& hash) {
    return ready_ && delete_doc(hash);
}

qint64 CacheQuota::refresh_doc_size(const QString& hash) {
    if (!ready_ || !DocCachePaths::is_valid_hash(hash)) return 0;
    const qint64 size = DocCachePaths::document_size(hash);
    DocumentRecord row;
    // The stored row is read first so that its last use and page count go back unchanged:
    // measuring is not a use. A document without a row is measured but not added.
    if (get_doc(hash, row)) {
        row.total_size = size;
        upsert_doc(row);
    }
    return size;
}

qint64 CacheQuota::total_size() const {
    if (!ready_ || !db_usable()) return 0;
    QSqlQuery q(*db_);
    // SUM over an empty table is NULL, which COALESCE turns into 0.
    if (!q.exec(QStringLiteral("SELECT COALESCE(SUM(total_size), 0) FROM docs")) || !q.next()) return 0;
    return q.value(0).toLongLong();
}

int CacheQuota::doc_count() const {
    if (!ready_ || !db_usable()) return 0;
    QSqlQuery q(*db_);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM docs")) || !q.next()) return 0;
    return q.value(0).toInt();
}

bool CacheQuota::reset_tracking() {
    if (!ready_ || !db_usable()) return false;
    QSqlQuery q(*db_);
    if (!q.exec(QStringLiteral("DELETE FROM docs"))) return false;
    // The rows are already gone at this point; VACUUM only gives the file's free space back, so
    // its failure does not change the answer.
    q.exec(QStringLiteral("VACUUM"));
    return true;
}

int CacheQuota::tick_active_docs(const QList<QString>& hashes, qint64 min_interval_s) {
    if (!ready_ || !db_usable() || hashes.isEmpty()) return 0;
    const qint64 now = now_s();
    // Rows used at or after this moment are left alone, which limits writes when ticks come often.
    // At now = 1000 with the default of 60 the threshold is 940: a row at 930 moves to 1000, one
    // at 940 or 950 stays. A hash listed twice counts once, since its row already stands at "now"
    // the second time.
    const qint64 threshold = now - (min_interval_s <= 0 ? kDefaultTickInterval : min_interval_s);
    QSqlQuery q(*db_);
    q.prepare(QStringLiteral("UPDATE docs SET last_access = ? WHERE hash = ? AND last_access < ?"));
    int changed = 0;
    for (const QString& hash : hashes) {
        if (!DocCachePaths::is_valid_hash(hash)) continue;
        q.addBindValue(now);
        q.addBindValue(hash);
        q.addBindValue(threshold);
        if (q.exec() && q.numRowsAffected() > 0) ++changed;
        q.finish();
    }
    return changed;
}

QList<DocumentRecord> CacheQuota::list_docs() const {
    QList<DocumentRecord> rows;
    if (!ready_ || !db_usable()) return rows;
    QSqlQuery q(*db_);
    // enforce() relies on this order to reach the least recently used document first.
    if (!q.exec(QLatin1String(kSelectColumns) + QStringLiteral(" ORDER BY last_access ASC"))) return rows;
    while (q.next()) rows.append(record_from(q));
    return rows;
}

// Each removal is attempted whatever the earlier ones returned. The result speaks only for the
// cache files and annotations; a key that could not be removed is logged without turning it false.
bool CacheQuota::evict_doc(const DocumentRecord& record) {
    const bool files_removed = DocCachePaths::remove_document(record.hash);
    // Annotation files are encrypted under the key removed below; left behind they could never be read again.
    const bool annotations_removed = DocCachePaths::remove_annotations(record.hash);
    const crypto::CryptoKeyError key_result = crypto::CryptoKey::remove(record.hash);
    delete_doc(record.hash);
    const bool removed = files_removed && annotations_removed;
    if (!removed) {
        qCWarning(lcCQ()) << "evict: folder removal failed for" << record.hash.left(12);
    } else if (static_cast<int>(key_result) > 1) {
        qCWarning(lcCQ()) << "evict: keychain removal failed for" << record.hash.left(12);
    }
    return removed;
}

int CacheQuota::enforce(const QString& spared) {
    QSet<QString> set;
    if (!spared.isEmpty()) set.insert(spared);
    return enforce(set);
}

int CacheQuota::enforce(const QSet<QString>& spared) {
    if (!ready_) return 0;
    // Summed once, then lowered by each evicted document's size instead of being queried again.
    // With a quota of 2000 and measured rows of 900, 800 and 700 from oldest to newest, the total
    // of 2400 drops to 1500 after the first eviction and the loop stops.
    qint64 total = total_size();
    if (total <= max_bytes_) return 0;
    int evicted = 0;
    int failed = 0;
    for (DocumentRecord row : list_docs()) {
        if (total <= max_bytes_) break;
        if (spared.contains(row.hash)) continue;
        qint64 size = row.total_size;
        if (size < 1) {
            size = DocCachePaths::document_size(row.hash);
            row.total_size = size;
            upsert_doc(row);
        }
        if (evict_doc(row)) {
            total -= size;
            ++evicted;
        } else {
            // The total is not lowered, as the bytes may still be on disk, so the loop goes on to
            // the next oldest document.
            ++failed;
        }
    }
    if (evicted > 0 || failed > 0) qCInfo(lcCQ()) << "enforce: evicted" << evicted << "failed" << failed;
    return evicted;
}

// One surviving part of the three is enough to keep a row. Annotation files are not looked at, and
// nothing on disk is removed. list_docs() returns a finished list, so deleting rows inside the
// loop does not disturb a running query.
int CacheQuota::prune_missing() {
    if (!ready_) return 0;
    int pruned = 0;
    for (const DocumentRecord& row : list_docs()) {
        if (exists_path(DocCachePaths::doc_root(row.hash)) ||
            exists_path(DocCachePaths::text_dir(row.hash)) ||
            exists_path(DocCachePaths::index_file(row.hash)))
            continue;
        if (delete_doc(row.hash)) ++pruned;
    }
    return pruned;
}

}  // namespace pelmar::core::persistent::orchestrator
