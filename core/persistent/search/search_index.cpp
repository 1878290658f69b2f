/*
 * Keeps one document's full-text index in a plaintext SQLite working file while it is in use, and
 * as an encrypted image the rest of the time. Construction decrypts the image into the working
 * file and opens it; close() compacts it, encrypts it back and deletes the working file, so rows
 * added since opening reach the image only there. Writes keep two FTS5 tables in step: one answers
 * word searches with rank and snippets, the other narrows down which pages may hold a string.
 * Every statement goes through with_connection(), which picks a connection belonging to the
 * calling thread and holds the mutex meanwhile. Outcomes are left in last_error_, which all
 * threads share.
 */
#include "core/persistent/search/search_index.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include "support/logging/log_categories.h"
#include "bridge/searchable_text.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/search/working_folder.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"

namespace pelmar::core::persistent::search {

using storage::DocCachePaths;
using storage::EncryptedFile;
using storage::StorageError;

namespace {

const QString kTable = QStringLiteral("pages_fts");
// Folds case and strips diacritics, so "cafe" also finds "Café". The setting is stored in the
// table when it is created, and CREATE ... IF NOT EXISTS leaves an existing table alone, so a
// change here does not reach images already written.
const QString kTokenizer = QStringLiteral("unicode61 remove_diacritics 2");
// Each page's searchable text (searchable_text::fold_text, lower case) under the trigram tokenizer: it can
// tell which pages hold a string anywhere, inside longer words and across punctuation too. Positions are not
// kept (detail=none): a page is only a candidate, the caller finds the matches.
const QString kTextTable = QStringLiteral("pages_text");
// Trigrams of a piece of a query: shorter pieces say nothing.
constexpr int kTrigram = 3;
// Passed to FTS5's snippet(), which accepts 1 to 64 tokens.
constexpr int kSnippetTokens = 20;
constexpr int kPlainSnippetMax = 400;
constexpr int kDefaultLimit = 100;
constexpr int kMaxLimit = 1000;

// Puts the table names into SQL text: %1 is the word table, %T the trigram table. Names cannot be
// bound as parameters; values are, through "?".
QString statement(const char* text) {
    return QString::fromUtf8(text)
        .replace(QStringLiteral("%1"), kTable)
        .replace(QStringLiteral("%T"), kTextTable);
}

// Insertion folds with the same flag as trigram_expression() does for queries. If the two
// differed, a page holding the string could be missing from the candidates.
QString searchable(const QString& text) {
    return searchable_text::fold_text(text, true);
}

// The trigram expression that every page holding `query` matches: each distinct trigram of each piece
// (between spaces) of the folded query, all required; empty when no piece has three characters, or a piece
// holds a surrogate (the tokenizer counts code points, so a cut pair could miss).
QString trigram_expression(const QString& query) {
    QStringList terms;
    for (const QString& piece : searchable_text::fold_query(query, true).split(u' ', Qt::SkipEmptyParts)) {
        if (piece.size() < kTrigram) continue;
        if (std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.isSurrogate(); })) continue;
        // With a piece "index" of five characters, k runs 0, 1, 2 and gives "ind", "nde", "dex".
        for (qsizetype k = 0; k + kTrigram <= piece.size(); ++k) {
            // A term has to stay exactly three characters, one token of the trigram tokenizer: a
            // longer phrase needs token positions, which a detail=none table cannot match.
            QString term = piece.mid(k, kTrigram);
            // Quoting makes FTS5 read the term as a string even when it holds operators or
            // punctuation; an inner quote is doubled, so a"b becomes "a""b".
            term =
                QLatin1Char('"') + term.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            // A repeated trigram adds nothing to an AND: "aaaa" yields "aaa" once.
            if (!terms.contains(term)) terms.append(term);
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

// Qt keeps connection names in one process-wide registry, and adding a name already in use
// replaces that connection, so each connection gets a fresh UUID.
QString new_connection_name() {
    return QStringLiteral("si_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The rollback journal and temporary tables stay in memory, so page text is not spilled into
// further files beside the working copy. Rollback still works, which insert_pages() needs. A crash
// in mid-write can corrupt the working file, but not the encrypted image, which is a separate
// file.
void apply_pragmas(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
}

// Opens a connection under `name`; the caller withdraws the name (also on failure).
QSqlDatabase open_named(const QString& name, const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (db.open()) apply_pragmas(db);
    return db;
}

// Tells whether the text is to be handed to FTS5 as the user typed it. Raw text has to be valid
// FTS5 syntax by itself: "foo(" goes through unchanged and run_match() ends with QueryFailed.
bool is_raw_query(const QString& text) {
    if (text.contains(QLatin1Char('"'))) return true;
    for (const char* op : {" OR ", " AND ", " NOT "})
        if (text.contains(QLatin1String(op), Qt::CaseInsensitive)) return true;
    for (QChar c : {QLatin1Char('*'), QLatin1Char('^'), QLatin1Char('('), QLatin1Char(')')})
        if (text.contains(c)) return true;
    return false;
}

}  // namespace

const QLoggingCategory& lcSI() {
    return persistent_log("search.index");
}

// Reports failure through last_error_ rather than by throwing. The hash is checked before any path
// is built from it, and the key size before the image is read. The constructing thread becomes the
// owner of the kept connection.
SearchIndex::SearchIndex(const QString& doc_hash, const QByteArray& key)
    : doc_hash_(doc_hash), key_(key), owner_(QThread::currentThread()) {
    if (!DocCachePaths::is_valid_hash(doc_hash_)) {
        qCWarning(lcSI()) << "invalid doc_hash";
        last_error_ = SearchError::NotReady;
        return;
    }
    if (key_.size() != crypto::Crypto::kKeySize) {
        qCWarning(lcSI()) << "invalid key size" << key_.size();
        last_error_ = SearchError::NotReady;
        return;
    }
    if (!DocCachePaths::ensure_dirs(doc_hash_)) {
        qCWarning(lcSI()) << "cannot create dirs";
        last_error_ = SearchError::NotReady;
        return;
    }
    index_path_ = DocCachePaths::index_file(doc_hash_);
    if (index_path_.isEmpty() || WorkingFolder::path().isEmpty()) {
        qCWarning(lcSI()) << "path computation failed";
        last_error_ = SearchError::NotReady;
        return;
    }
    if (open_working_copy()) return;
    // Only LoadFailed, set for an unreadable image or a schema that cannot be set up, costs the
    // image its life. DatabaseError, such as a working file that cannot be created, says nothing
    // about the image, which then stays.
    if (last_error_ == SearchError::LoadFailed && QFileInfo::exists(index_path_)) {
        // The image is damaged, of an older format or not an index at all. It holds nothing that the pages
        // cannot give again, so it goes and the index starts empty; the builder fills it. Kept, it would
        // close the document's whole cache on every later open.
        qCWarning(lcSI()) << "index image of doc" << doc_hash_.left(12)
                          << "unreadable; removed to be rebuilt";
        if (!QFile::remove(index_path_)) qCWarning(lcSI()) << "cannot remove" << index_path_;
        if (open_working_copy()) return;
    }
    close();
}

// The three steps depend on each other and stop at the first failure, whose error stays in
// last_error_. The cleanup closes the connection before deleting its file and clears the path, so
// the constructor can call this a second time from a clean start.
bool SearchIndex::open_working_copy() {
    if (load_encrypted_index() && open_database() && ensure_schema()) {
        // Set once here and left set by close(), which clears only open_. Callers test both.
        ready_ = true;
        open_ = true;
        return true;
    }
    close_db();
    if (!working_path_.isEmpty()) QFile::remove(working_path_);
    working_path_.clear();
    return false;
}

// close() comes first because saving the image still needs the key.
SearchIndex::~SearchIndex() {
    close();
    crypto::Crypto::wipe(key_);
}

SearchError SearchIndex::last_error() const {
    QMutexLocker lock(&mutex_);
    return last_error_;
}

// Takes no lock itself: the callers here either hold mutex_ already or run during construction.
void SearchIndex::set_error(SearchError error) const {
    last_error_ = error;
}

bool SearchIndex::is_open() const {
    QMutexLocker lock(&mutex_);
    return open_;
}

// Expects mutex_ to be held. It is also false between release_connection() and adopt_connection(),
// when db_ is empty; a ThreadConnection made then registers nothing, and calls open a connection
// each time.
bool SearchIndex::usable() const {
    return ready_ && open_ && db_ && db_->isOpen();
}

// Without an image, plain stays empty and the working file starts with zero bytes, which SQLite
// takes as a new, empty database.
bool SearchIndex::load_encrypted_index() {
    QByteArray plain;
    if (QFileInfo::exists(index_path_)) {
        StorageError error = StorageError::Ok;
        plain = EncryptedFile(key_).read(index_path_, &error);
        if (error != StorageError::Ok) {
            qCWarning(lcSI()) << "decrypt failed for" << index_path_ << "err" << int(error);
            set_error(SearchError::LoadFailed);
            return false;
        }
    }
    // The database file is made here, private from its first byte, rather than by SQLite with its default
    // mode.
    working_path_ = WorkingFolder::create_file(plain);
    // The buffer holds the decrypted index, so it is wiped before either outcome is returned.
    crypto::Crypto::wipe(plain);
    if (working_path_.isEmpty()) {
        set_error(SearchError::DatabaseError);
        return false;
    }
    return true;
}

// The inner block ends the life of the local QSqlDatabase before removeDatabase(), since Qt
// expects no handle to a connection to remain when its name is removed. On success the name stays
// registered until close_db().
bool SearchIndex::open_database() {
    const QString name = new_connection_name();
    {
        QSqlDatabase db = open_named(name, working_path_);
        if (db.isOpen()) {
            db_ = std::make_unique<QSqlDatabase>(db);
            return true;
        }
        qCWarning(lcSI()) << "cannot open SQLite:" << db.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    set_error(SearchError::DatabaseError);
    return false;
}

bool SearchIndex::ensure_schema() {
    if (!db_ || !db_->isOpen()) return false;
    QSqlQuery q(*db_);
    const QString create =
        QStringLiteral(
            "CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(    page UNINDEXED,    content,    "
            "tokenize = '%2')")
            .arg(kTable, kTokenizer);
    // SQLite reads a file's content only when a statement needs it, so opening can succeed on
    // something that is no database. Such a file shows up here, and LoadFailed lets the
    // constructor discard the image and start again.
    if (!q.exec(create)) {
        qCWarning(lcSI()) << "CREATE VIRTUAL TABLE failed:" << q.lastError().text();
        set_error(SearchError::LoadFailed);
        return false;
    }
    // An index made before the searchable-text table existed is emptied, so the builder reads every page
    // again and both tables hold the same pages.
    const bool had_text_table =
        q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'").arg(kTextTable)) && q.next();
    // Resets the SELECT before the next statements change the schema. The question itself has to
    // come before the CREATE, after which the table would exist in any case.
    q.finish();
    const QString create_text =
        QStringLiteral(
            "CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(page UNINDEXED, content, "
            "tokenize = 'trigram', detail = 'none')")
            .arg(kTextTable);
    // A new database takes the DELETE as well, where it finds no rows.
    if (!q.exec(create_text) || (!had_text_table && !q.exec(statement("DELETE FROM %1")))) {
        qCWarning(lcSI()) << "searchable-text table failed:" << q.lastError().text();
        set_error(SearchError::LoadFailed);
        return false;
    }
    return true;
}

// The name is copied first because it cannot be read once db_ is gone, and db_ is reset before the
// name is removed so that no handle is left.
void SearchIndex::close_db() {
    if (!db_) return;
    const QString name = db_->connectionName();
    if (db_->isOpen()) db_->close();
    db_.reset();
    QSqlDatabase::removeDatabase(name);
}

// First half of moving the index to another thread, as Qt lets a connection be used only on the
// thread that made it. To be called on the owner thread; the new one then calls
// adopt_connection(). In between the index remains open: no thread equals the null owner, so calls
// use their own connections.
void SearchIndex::release_connection() {
    QMutexLocker lock(&mutex_);
    close_db();
    owner_ = nullptr;
}

// Opens a fresh connection to the same working file and makes the calling thread the owner.
// Refuses if the index is closed or another kept connection still exists.
bool SearchIndex::adopt_connection() {
    QMutexLocker lock(&mutex_);
    if (!open_ || db_) return false;
    if (!open_database()) return false;
    owner_ = QThread::currentThread();
    return true;
}

// Spares a worker thread with many calls the cost of opening a connection for each one. The owner
// thread needs none, as it has db_. If opening fails nothing is registered, and with_connection()
// falls back to one connection per call.
SearchIndex::ThreadConnection::ThreadConnection(SearchIndex& index) : index_(index) {
    QThread* thread = QThread::currentThread();
    QMutexLocker lock(&index_.mutex_);
    if (thread == index_.owner_ || !index_.usable() || index_.thread_connections_.contains(thread)) return;
    const QString name = new_connection_name();
    // The handle is a temporary that is gone by the end of the condition, so the name can be
    // removed below.
    if (open_named(name, index_.working_path_).isOpen()) {
        index_.thread_connections_.insert(thread, name);
        return;
    }
    QSqlDatabase::removeDatabase(name);
}

// Looks the connection up by the current thread, so the object has to be destroyed on the thread
// that made it, and before close().
SearchIndex::ThreadConnection::~ThreadConnection() {
    QMutexLocker lock(&index_.mutex_);
    const QString name = index_.thread_connections_.take(QThread::currentThread());
    if (name.isEmpty()) return;
    // The false argument stops Qt from reopening a closed connection merely to fetch its handle.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

// Runs `work(db)` under the mutex on the calling thread's own connection: the kept one on the owner thread,
// the thread's ThreadConnection, or one made for this call.
template <typename F>
auto SearchIndex::with_connection(F&& work) const {
    // Held until work returns, so close() waits for a running statement and cannot delete the file
    // under it. For the same reason, work reports errors through set_error(), which does not lock.
    QMutexLocker lock(&mutex_);
    QThread* thread = QThread::currentThread();
    if (thread == owner_) return work(*db_);
    const auto session = thread_connections_.constFind(thread);
    if (session != thread_connections_.cend()) return work(QSqlDatabase::database(*session, false));
    // Closed since the caller looked (a question asked on a worker while the tab closed): no connection is
    // opened, which would make an empty database where the working copy was.
    if (!open_) return work(QSqlDatabase());
    const QString name = new_connection_name();
    // The lambda bounds the life of db, so the handle is gone before the name is removed. What
    // work returns must therefore not hold a query or a connection.
    auto result = [&] {
        const QSqlDatabase db = open_named(name, working_path_);
        auto r = work(db);
        QSqlDatabase(db).close();
        return r;
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Gate for writes and for run_match(); unlike the plain open checks of the other readers, it
// records NotReady.
bool SearchIndex::writable() {
    if (is_open() && ready_) return true;
    QMutexLocker lock(&mutex_);
    set_error(SearchError::NotReady);
    return false;
}

// Binds values by position and needs as many as sql has "?". The error is set on success too, so
// an earlier failure does not linger.
bool SearchIndex::run_statement(const QString& sql, const QVariantList& values, SearchError failure,
                                const QString& what) {
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& value : values) q.addBindValue(value);
        if (!q.exec()) {
            qCWarning(lcSI()).noquote() << what << ":" << q.lastError().text();
            set_error(failure);
            return false;
        }
        set_error(SearchError::Ok);
        return true;
    });
}

// Does not look for an existing row: inserting page 4 twice leaves two rows in each table, which
// indexed_count() counts as two and indexed_pages() as one. To replace a page, remove() it first.
bool SearchIndex::insert(int page, const QString& text) {
    if (!writable()) return false;
    if (page < 0) {
        QMutexLocker lock(&mutex_);
        set_error(SearchError::DatabaseError);
        return false;
    }
    return run_statement(statement("INSERT INTO %1 (page, content) VALUES (?, ?)"), {page, text},
                         SearchError::InsertFailed, QStringLiteral("INSERT failed for page %1").arg(page)) &&
           run_statement(statement("INSERT INTO %T (page, content) VALUES (?, ?)"), {page, searchable(text)},
                         SearchError::InsertFailed, QStringLiteral("INSERT failed for page %1").arg(page));
}

// The list position is the page number. A null text means "leave this page out", while an empty
// one is stored: {"a", null, ""} inserts pages 0 and 2.
int SearchIndex::insert_bulk(const QList<QString>& texts) {
    QList<std::pair<int, QString>> pages;
    for (int i = 0; i < texts.size(); ++i)
        if (!texts[i].isNull()) pages.append({i, texts[i]});
    return insert_pages(pages);
}

// All or nothing, in one transaction over both tables: if the third of five pages fails, the first
// two are rolled back and the result is 0. A negative page number rejects the batch before
// anything is written. The result counts pages, not rows.
int SearchIndex::insert_pages(const QList<std::pair<int, QString>>& pages) {
    if (!writable()) return 0;
    if (pages.isEmpty()) return 0;
    if (std::any_of(pages.cbegin(), pages.cend(), [](const auto& page) { return page.first < 0; })) {
        QMutexLocker lock(&mutex_);
        set_error(SearchError::DatabaseError);
        return 0;
    }
    return with_connection([&](const QSqlDatabase& connection) {
        QSqlDatabase db = connection;
        if (!db.transaction()) {
            qCWarning(lcSI()) << "cannot start transaction";
            set_error(SearchError::DatabaseError);
            return 0;
        }
        int count = 0;
        {
            QSqlQuery q(db);
            QSqlQuery t(db);
            q.prepare(statement("INSERT INTO %1 (page, content) VALUES (?, ?)"));
            t.prepare(statement("INSERT INTO %T (page, content) VALUES (?, ?)"));
            for (const auto& [page, text] : pages) {
                // Qt binds a null QString as SQL NULL, so a null text is replaced before binding.
                const QString content = text.isNull() ? QLatin1String("") : text;
                q.addBindValue(page);
                q.addBindValue(content);
                t.addBindValue(page);
                t.addBindValue(searchable(content));
                if (!q.exec() || !t.exec()) {
                    qCWarning(lcSI()) << "bulk INSERT failed at page" << page << ":" << q.lastError().text()
                                      << t.lastError().text();
                    // Both statements are reset first, so that neither is still pending when the
                    // transaction is rolled back.
                    q.finish();
                    t.finish();
                    db.rollback();
                    set_error(SearchError::InsertFailed);
                    return 0;
                }
                ++count;
            }
        }
        if (!db.commit()) {
            qCWarning(lcSI()) << "commit failed:" << db.lastError().text();
            db.rollback();
            set_error(SearchError::DatabaseError);
            return 0;
        }
        set_error(SearchError::Ok);
        return count;
    });
}

bool SearchIndex::remove(int page) {
    return writable() &&
           run_statement(statement("DELETE FROM %1 WHERE page = ?"), {page}, SearchError::DatabaseError,
                         QStringLiteral("DELETE failed for page %1").arg(page)) &&
           run_statement(statement("DELETE FROM %T WHERE page = ?"), {page}, SearchError::DatabaseError,
                         QStringLiteral("DELETE failed for page %1").arg(page));
}

bool SearchIndex::clear() {
    return writable() &&
           run_statement(statement("DELETE FROM %1"), {}, SearchError::DatabaseError,
                         QStringLiteral("DELETE failed")) &&
           run_statement(statement("DELETE FROM %T"), {}, SearchError::DatabaseError,
                         QStringLiteral("DELETE failed"));
}

// FTS5 takes commands as an INSERT into the column named after the table. This one merges the
// index segments of the word table into one; the rows stay the same.
bool SearchIndex::optimize() {
    return writable() && run_statement(statement("INSERT INTO %1(%1) VALUES('optimize')"), {},
                                       SearchError::OptimizeFailed, QStringLiteral("optimize failed"));
}

// The page column is UNINDEXED, so this scans rows until it finds a match. To test many pages,
// fetch indexed_pages() once instead.
bool SearchIndex::has_page(int page) const {
    if (!is_open() || !ready_) return false;
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(statement("SELECT 1 FROM %1 WHERE page = ? LIMIT 1"));
        q.addBindValue(page);
        return q.exec() && q.next();
    });
}

QSet<int> SearchIndex::indexed_pages() const {
    if (!is_open() || !ready_) return {};
    return with_connection([&](const QSqlDatabase& db) {
        QSet<int> pages;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(statement("SELECT page FROM %1"))) return pages;
        while (q.next()) pages.insert(q.value(0).toInt());
        return pages;
    });
}

// Counts rows, including those of pages stored with empty text.
int SearchIndex::indexed_count() const {
    if (!is_open() || !ready_) return 0;
    return with_connection([&](const QSqlDatabase& db) {
        if (!db.isOpen()) return 0;
        QSqlQuery q(db);
        if (!q.exec(statement("SELECT COUNT(*) FROM %1")) || !q.next()) return 0;
        return q.value(0).toInt();
    });
}

// No value means the index cannot narrow the search, because it is closed, the query has no usable
// trigram or the statement failed, and every page remains possible. An empty list means no indexed
// page can hold the query. Pages not yet indexed are absent either way; text_page_count() shows
// how many are covered.
std::optional<QList<int>> SearchIndex::pages_that_may_hold(const QString& query) {
    if (!is_open() || !ready_) return std::nullopt;
    const QString expression = trigram_expression(query);
    if (expression.isEmpty()) return std::nullopt;
    return with_connection([&](const QSqlDatabase& db) -> std::optional<QList<int>> {
        if (!db.isOpen()) return std::nullopt;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(statement("SELECT DISTINCT page FROM %T WHERE %T MATCH ? ORDER BY page"));
        q.addBindValue(expression);
        if (!q.exec()) {
            qCWarning(lcSI()) << "trigram MATCH failed:" << q.lastError().text();
            set_error(SearchError::QueryFailed);
            return std::nullopt;
        }
        QList<int> pages;
        while (q.next()) pages.append(q.value(0).toInt());
        set_error(SearchError::Ok);
        return pages;
    });
}

// Counts each page once however many rows it has, so the result can be compared with the
// document's page count.
int SearchIndex::text_page_count() const {
    if (!is_open() || !ready_) return 0;
    return with_connection([&](const QSqlDatabase& db) {
        if (!db.isOpen()) return 0;
        QSqlQuery q(db);
        if (!q.exec(statement("SELECT COUNT(DISTINCT page) FROM %T")) || !q.next()) return 0;
        return q.value(0).toInt();
    });
}

// Turns ordinary words into quoted strings side by side, which FTS5 requires to be all present, in
// any order: foo-bar baz becomes "foo-bar" "baz". Unquoted, the hyphen would be read as syntax.
// Raw queries pass unchanged.
QString SearchIndex::match_expression(const QString& trimmed) {
    if (is_raw_query(trimmed)) return trimmed;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList parts;
    for (QString part : trimmed.split(whitespace, Qt::SkipEmptyParts))
        parts.append(QLatin1Char('"') + part.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                     QLatin1Char('"'));
    return parts.join(QLatin1Char(' '));
}

QString SearchIndex::plain_snippet(const QString& snippet) {
    QString plain;
    plain.reserve(snippet.size());
    for (qsizetype i = 0; i < snippet.size(); ++i) {
        // Skips from "<" to the next ">", so "a <b>cat</b> sat" becomes "a cat sat". A "<" with no
        // ">" after it is kept as text.
        if (snippet[i] == QLatin1Char('<')) {
            const qsizetype end = snippet.indexOf(QLatin1Char('>'), i + 1);
            if (end >= 0) {
                i = end;
                continue;
            }
        }
        plain.append(snippet[i]);
    }
    // The ellipsis comes on top of the limit, so a shortened snippet has 401 characters.
    if (plain.size() > kPlainSnippetMax) plain = plain.left(kPlainSnippetMax) + QStringLiteral("…");
    return plain;
}

template <typename F>
bool SearchIndex::run_match(const QString& text, int limit, const QString& sql, const QVariantList& leading,
                            F&& row) {
    // Shared body of query() and query_pages(). It needs a statement whose last two "?" are the
    // MATCH expression and the LIMIT, with leading filling those before them. row is called for
    // each result while mutex_ is held.
    if (!writable()) return false;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        QMutexLocker lock(&mutex_);
        set_error(SearchError::EmptyQuery);
        return false;
    }
    const QString expression = match_expression(trimmed);
    // Zero or a negative limit gives 100 rows; 5000 is cut to 1000.
    const int rows = limit <= 0 ? kDefaultLimit : std::min(limit, kMaxLimit);
    return with_connection([&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant& value : leading) q.addBindValue(value);
        q.addBindValue(expression);
        q.addBindValue(rows);
        if (!q.exec()) {
            qCWarning(lcSI()) << "MATCH failed for" << expression << ":" << q.lastError().text();
            set_error(SearchError::QueryFailed);
            return false;
        }
        while (q.next()) row(q);
        set_error(SearchError::Ok);
        return true;
    });
}

// An empty list can mean no match or a failure; last_error() tells them apart, being Ok after a
// search that ran. In the SQL, the 1 given to snippet() is the content column, as page is column
// 0. Ascending order puts the best match first.
QList<SearchHit> SearchIndex::query(const QString& text, int limit) {
    QList<SearchHit> hits;
    run_match(text, limit,
              statement("SELECT page,        snippet(%1, 1, ?, ?, ?, ?) AS snip,        bm25(%1) AS rank "
                        "FROM %1 WHERE %1 MATCH ? ORDER BY rank LIMIT ?"),
              {QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("…"), kSnippetTokens},
              [&hits](const QSqlQuery& q) {
                  SearchHit hit;
                  hit.page = q.value(0).toInt();
                  hit.snippet = q.value(1).toString();
                  hit.rank = q.value(2).toDouble();
                  hit.plain_snippet = plain_snippet(hit.snippet);
                  hits.append(hit);
              });
    return hits;
}

// Here rank is FTS5's own hidden column, bm25 by default, so the order follows the same measure as
// query() without building snippets. A page with two rows may appear twice.
QList<int> SearchIndex::query_pages(const QString& text, int limit) {
    QList<int> pages;
    run_match(text, limit, statement("SELECT page FROM %1 WHERE %1 MATCH ? ORDER BY rank LIMIT ?"), {},
              [&pages](const QSqlQuery& q) { pages.append(q.value(0).toInt()); });
    return pages;
}

// Reads the working file as it is on disk, so changes have to be committed before. An empty file
// is not written, which leaves an existing image untouched.
bool SearchIndex::save_encrypted_index() {
    if (working_path_.isEmpty()) return false;
    QFile file(working_path_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return true;
    QByteArray plain = file.readAll();
    file.close();
    if (plain.isEmpty()) return true;
    const StorageError error = EncryptedFile(key_).write(index_path_, plain);
    crypto::Crypto::wipe(plain);
    if (error != StorageError::Ok) {
        qCWarning(lcSI()) << "encrypt/write failed for" << index_path_ << "err" << int(error);
        set_error(SearchError::DatabaseError);
        return false;
    }
    return true;
}

// May be called repeatedly, as the destructor does after an explicit close. The order matters:
// compact, save, drop the connection, then delete the file that the saving step reads.
bool SearchIndex::close() {
    QMutexLocker lock(&mutex_);
    if (!open_) {
        if (!working_path_.isEmpty() && QFileInfo::exists(working_path_)) QFile::remove(working_path_);
        return true;
    }
    if (!thread_connections_.isEmpty())
        qCWarning(lcSI()) << "close: a worker connection is still registered for doc" << doc_hash_.left(12);
    // Rebuilds the file without its free pages, so the image is smaller and carries no remains of
    // deleted rows in them. Skipped when the connection has been released.
    if (db_ && db_->isOpen()) QSqlQuery(*db_).exec(QStringLiteral("VACUUM"));
    const bool saved = save_encrypted_index();
    close_db();
    if (QFileInfo::exists(working_path_)) QFile::remove(working_path_);
    // Set whether or not saving worked: the working copy is gone by now, so later calls must find
    // the index closed.
    open_ = false;
    if (!saved) {
        qCWarning(lcSI()) << "failed to save encrypted index — data may be lost";
        set_error(SearchError::DatabaseError);
        return false;
    }
    return true;
}

}  // namespace pelmar::core::persistent::search
