/*
 * Keeps the index of a document's rendered pages in one SQLite table, keyed by page and zoom
 * level. Opening registers a named Qt connection and creates the schema; after that, each query
 * method checks is_open() and hands its statement to with_connection(), which picks the kept
 * connection or a temporary one by comparing the calling thread with the owner. The name marks the
 * manifest as open, while the connection and the owner can be given up and taken again separately.
 * Reads report a failed query either as nullopt or as an empty or zero value, depending on the
 * method.
 */
#include "core/persistent/storage/render_manifest.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "core/persistent/storage/disk_render_cache.h"

namespace pelmar::core::persistent::storage {
namespace {

QString new_connection_name() {
    return QStringLiteral("drc_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns the connection whether or not it opened; a caller that needs to know asks isOpen(), and
// otherwise the first statement fails.
QSqlDatabase open_connection(const QString& name, const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    return db;
}

QSqlQuery prepared(const QSqlDatabase& db, const char* statement) {
    QSqlQuery query(db);
    query.prepare(QLatin1String(statement));
    return query;
}

// For statements whose failure belongs in the log; `what` is the prefix before the driver's text.
bool run(QSqlQuery& query, const char* what) {
    if (query.exec()) return true;
    qCWarning(lcDRC()) << what << query.lastError().text();
    return false;
}

// Relies on the SELECT giving page, zoom level and size in that order; the file name stays empty
// and the times stay 0.
CacheEntry candidate(const QSqlQuery& q) {
    CacheEntry e;
    e.page = q.value(0).toInt();
    e.zoom_level = q.value(1).toInt();
    e.size_bytes = q.value(2).toLongLong();
    return e;
}

}  // namespace

// IF NOT EXISTS leaves a table already in the file as it is, so a column changed here does not
// reach existing manifests. The primary key allows one row per page and zoom level.
const char* const RenderManifest::kCreateTable =
    "CREATE TABLE IF NOT EXISTS pages (\n"
    "    page        INTEGER NOT NULL,\n"
    "    zoom_level  INTEGER NOT NULL,\n"
    "    filename    TEXT    NOT NULL,\n"
    "    size_bytes  INTEGER NOT NULL,\n"
    "    created_at  INTEGER NOT NULL,\n"
    "    last_access INTEGER NOT NULL,\n"
    "    crc32       INTEGER NOT NULL,\n"
    "    PRIMARY KEY (page, zoom_level)\n"
    ")";

RenderManifest::RenderManifest(const QString& path) : path_(path) {}

RenderManifest::~RenderManifest() {
    close();
}

// Clearing the name is what makes is_open() false. A second call finds the name empty and does
// nothing, so the destructor may follow an explicit close.
void RenderManifest::close() {
    if (name_.isEmpty()) return;
    release_connection();
    name_.clear();
}

void RenderManifest::release_connection() {
    if (!db_.isValid()) return;
    db_.close();
    // Qt requires that no QSqlDatabase copy still uses a connection when it is removed, so the
    // member lets go of it first.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    // With no owner, no thread matches in with_connection() and each call opens its own
    // connection.
    owner_ = nullptr;
}

// Reuses the name given by open(), so it works after release_connection() but not after close().
// When opening fails, the owner stays null and the manifest still counts as open, served by
// temporary connections.
bool RenderManifest::adopt_connection() {
    if (name_.isEmpty()) return false;
    release_connection();
    db_ = open_connection(name_, path_);
    if (!db_.isOpen()) {
        qCWarning(lcDRC()) << "cannot open manifest:" << db_.lastError().text();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        return false;
    }
    owner_ = QThread::currentThread();
    return true;
}

RenderManifest::OpenResult RenderManifest::open(QString* error) {
    name_ = new_connection_name();
    owner_ = QThread::currentThread();
    db_ = open_connection(name_, path_);
    if (!db_.isOpen()) {
        if (error) *error = db_.lastError().text();
        close();
        return OpenResult::CannotOpen;
    }
    {
        QSqlQuery create(db_);
        if (!create.exec(QLatin1String(kCreateTable))) {
            if (error) *error = create.lastError().text();
            // The query holds on to the connection; it is emptied before close() unregisters that
            // connection.
            create = QSqlQuery();
            close();
            return OpenResult::SchemaFailed;
        }
        QSqlQuery index(db_);
        // Indexes only speed up the lookups, so a failure here does not change the result of
        // open().
        index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pages_last_access ON pages(last_access)"));
        index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pages_page ON pages(page)"));
    }
    return OpenResult::Ok;
}

bool RenderManifest::is_open() const {
    // Tests the name rather than the connection, because a manifest between owners has no kept
    // connection and is still usable.
    return !name_.isEmpty();
}

// Runs `work(db)` on the connection that belongs to the calling thread: the kept one on the owner thread, a
// connection made for this call anywhere else.
template <typename F>
auto RenderManifest::with_connection(F&& work) const {
    if (QThread::currentThread() == owner_) return work(db_);
    // A fresh name is needed because addDatabase() replaces a connection already registered under
    // the same name.
    const QString name = new_connection_name();
    // The inner function ends the life of the connection object, and of the queries made in
    // `work`, before removeDatabase() runs. The result is carried out by value, so `work` must not
    // return anything tied to the connection.
    auto result = [&] {
        const QSqlDatabase db = open_connection(name, path_);
        auto r = work(db);
        // close() is not const, so it is called on a copy, which shares the same underlying
        // connection.
        QSqlDatabase(db).close();
        return r;
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}

bool RenderManifest::insert(const CacheEntry& e) {
    if (!is_open()) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q =
            prepared(db,
                     "INSERT OR REPLACE INTO pages (page, zoom_level, filename, size_bytes,  created_at, "
                     "last_access, crc32) VALUES (?, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(static_cast<qint32>(e.page));
        q.addBindValue(static_cast<qint32>(e.zoom_level));
        q.addBindValue(e.filename);
        q.addBindValue(static_cast<qint64>(e.size_bytes));
        q.addBindValue(static_cast<qint64>(e.created_at));
        q.addBindValue(static_cast<qint64>(e.last_access));
        q.addBindValue(static_cast<qint64>(e.crc32));
        return run(q, "INSERT failed:");
    });
}

bool RenderManifest::remove(int page, int zoom) {
    if (!is_open()) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q = prepared(db, "DELETE FROM pages WHERE page = ? AND zoom_level = ?");
        q.addBindValue(static_cast<qint32>(page));
        q.addBindValue(static_cast<qint32>(zoom));
        return run(q, "DELETE failed:");
    });
}

bool RenderManifest::touch(int page, int zoom) {
    if (!is_open()) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q = prepared(db, "UPDATE pages SET last_access = ? WHERE page = ? AND zoom_level = ?");
        // Whole seconds: two pages touched within the same second tie in the eviction order.
        q.addBindValue(static_cast<qint64>(QDateTime::currentSecsSinceEpoch()));
        q.addBindValue(static_cast<qint32>(page));
        q.addBindValue(static_cast<qint32>(zoom));
        return q.exec();
    });
}

std::optional<QString> RenderManifest::filename(int page, int zoom) const {
    if (!is_open()) return std::nullopt;
    return with_connection([&](const QSqlDatabase& db) -> std::optional<QString> {
        QSqlQuery q = prepared(db, "SELECT filename FROM pages WHERE page = ? AND zoom_level = ?");
        q.addBindValue(static_cast<qint32>(page));
        q.addBindValue(static_cast<qint32>(zoom));
        // A failed query and a missing row both give nullopt.
        if (!q.exec() || !q.next()) return std::nullopt;
        return q.value(0).toString();
    });
}

bool RenderManifest::contains(int page, int zoom) const {
    if (!is_open()) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q = prepared(db, "SELECT 1 FROM pages WHERE page = ? AND zoom_level = ? LIMIT 1");
        q.addBindValue(static_cast<qint32>(page));
        q.addBindValue(static_cast<qint32>(zoom));
        return q.exec() && q.next();
    });
}

int RenderManifest::count() const {
    if (!is_open()) return 0;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && q.next() ? q.value(0).toInt() : 0;
    });
}

qint64 RenderManifest::total_size() const {
    if (!is_open()) return 0;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        // SUM over an empty table is NULL; COALESCE turns it into 0.
        return q.exec(QStringLiteral("SELECT COALESCE(SUM(size_bytes), 0) FROM pages")) && q.next()
                   ? q.value(0).toLongLong()
                   : qint64(0);
    });
}

// An empty list means there are no rows, which a caller can tell apart from nullopt, a failed
// query.
std::optional<QList<CacheEntry>> RenderManifest::eviction_candidates() const {
    if (!is_open()) return std::nullopt;
    return with_connection([&](const QSqlDatabase& db) -> std::optional<QList<CacheEntry>> {
        QSqlQuery q(db);
        if (!q.exec(
                QStringLiteral("SELECT page, zoom_level, size_bytes FROM pages ORDER BY last_access ASC")))
            return std::nullopt;
        QList<CacheEntry> rows;
        while (q.next()) rows.append(candidate(q));
        return rows;
    });
}

std::optional<QList<CacheEntry>> RenderManifest::older_than(qint64 cutoff) const {
    if (!is_open()) return std::nullopt;
    return with_connection([&](const QSqlDatabase& db) -> std::optional<QList<CacheEntry>> {
        // The comparison is strict: with cutoff 1000 a row last used at 999 is listed and one at
        // 1000 is not. Only page and zoom level are filled in, so size_bytes stays 0.
        QSqlQuery q = prepared(db, "SELECT page, zoom_level FROM pages WHERE last_access < ?");
        q.addBindValue(static_cast<qint64>(cutoff));
        if (!q.exec()) return std::nullopt;
        QList<CacheEntry> rows;
        while (q.next()) {
            CacheEntry e;
            e.page = q.value(0).toInt();
            e.zoom_level = q.value(1).toInt();
            rows.append(e);
        }
        return rows;
    });
}

QList<int> RenderManifest::zoom_levels(int page) const {
    if (!is_open()) return {};
    return with_connection([&](const QSqlDatabase& db) {
        QList<int> levels;
        QSqlQuery q = prepared(db, "SELECT zoom_level FROM pages WHERE page = ? ORDER BY zoom_level");
        q.addBindValue(static_cast<qint32>(page));
        if (q.exec())
            while (q.next()) levels.append(q.value(0).toInt());
        return levels;
    });
}

QList<CacheEntry> RenderManifest::list() const {
    if (!is_open()) return {};
    return with_connection([&](const QSqlDatabase& db) {
        QList<CacheEntry> rows;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT page, zoom_level, filename, size_bytes,        created_at, last_access, "
                "crc32 FROM pages ORDER BY page, zoom_level")))
            return rows;
        // The values are placed by position, so the SELECT's column order must match the field
        // order of CacheEntry.
        while (q.next())
            rows.append(CacheEntry{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(),
                                   q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                                   static_cast<quint32>(q.value(6).toLongLong())});
        return rows;
    });
}

bool RenderManifest::clear(QString* error) {
    if (!is_open()) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DELETE FROM pages"))) {
            if (error) *error = q.lastError().text();
            return false;
        }
        // DELETE alone leaves the freed pages inside the file. The rows are already gone at this
        // point, so the outcome of VACUUM does not affect the result.
        q.exec(QStringLiteral("VACUUM"));
        return true;
    });
}

}  // namespace pelmar::core::persistent::storage
