#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <utility>

#include "core/persistent/search/search_hit.h"

class QThread;

// The full-text index of one document's page texts: an SQLite FTS5 table (tokenizer "unicode61
// remove_diacritics 2", so "cafe" finds "Café") for ranked word queries, and beside it each page's searchable
// text under the trigram tokenizer, which names every page that can hold a string (the search handler's
// pre-filter). Both live in a plaintext working copy inside the private working folder
// (see WorkingFolder) while the document is open, and between runs only as an encrypted image
// (index/HASH.enc) written by close().
//
// Threads and ownership: owned (shared) by the document's cache context. The thread that builds the index, or
// the one it is handed to (the GUI thread), keeps one connection, and only that thread may call close().
// Another thread (the index builder's) opens a connection of its own for as long as a ThreadConnection lives
// on it; a call from any other thread uses a connection made for that call. So no connection is ever used by
// two threads. One mutex serialises every statement, so the GUI thread may count and search while the
// builder writes.
namespace pelmar::core::persistent::search {

// "pelmar.persistent.search.index".
const QLoggingCategory& lcSI();

enum class SearchError : unsigned {
    Ok = 0,
    NotReady = 1,
    EmptyQuery = 2,
    QueryFailed = 3,
    DatabaseError = 4,
    LoadFailed = 5,
    InsertFailed = 7,
    OptimizeFailed = 8,
};

class SearchIndex {
public:
    // Checks hash and key, decrypts the image (when there is one) into a new working copy and opens it. An
    // image that cannot be read as this document's index (damaged, older format, another place) is removed
    // with a warning and the index starts empty, so the document's cache still opens and is rebuilt.
    SearchIndex(const QString& doc_hash, const QByteArray& key);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Keeps a connection of the calling thread open for its lifetime; make one on a worker thread before a
    // run of calls and let it go on that same thread.
    class ThreadConnection {
    public:
        explicit ThreadConnection(SearchIndex& index);
        ~ThreadConnection();
        ThreadConnection(const ThreadConnection&) = delete;
        ThreadConnection& operator=(const ThreadConnection&) = delete;

    private:
        SearchIndex& index_;
    };

    // Hands the index to another thread: the owner thread closes its kept connection; the thread that keeps
    // the index then calls adopt_connection() and becomes the owner (close() and the kept connection are its
    // own). In between the index is not used. False when the new connection cannot open.
    void release_connection();
    bool adopt_connection();

    bool is_ready() const { return ready_; }
    bool is_open() const;
    SearchError last_error() const;

    // Compacts, encrypts the working copy into the image, closes every connection and deletes the working
    // copy (also when saving fails: DatabaseError, false). Owner thread only; no ThreadConnection may live.
    bool close();

    // One row per call (a page inserted twice has two rows). DatabaseError for a negative page.
    bool insert(int page, const QString& text);
    // One row per non-null text, the list index being the page, in one transaction; 0 on any failure.
    int insert_bulk(const QList<QString>& texts);
    // One row per (page, text), all in one transaction: the full-text table then takes the batch as one new
    // segment instead of one per page, which it would otherwise keep merging. 0 on any failure (nothing of
    // the batch is kept), DatabaseError for a negative page.
    int insert_pages(const QList<std::pair<int, QString>>& pages);
    bool remove(int page);
    bool clear();
    bool optimize();
    bool has_page(int page) const;
    // Every page with a row, read in one pass (has_page() on each page would scan the table once per page).
    QSet<int> indexed_pages() const;
    int indexed_count() const;
    // The best matches, best first. Plain words must all occur (each as a phrase of its tokens); a text with
    // a double quote, " OR ", " AND ", " NOT ", "*", "^", "(" or ")" is an FTS5 query of the user's own.
    // Limit: 1-1000, 0 or less gives 100. EmptyQuery, QueryFailed (a bad raw expression), NotReady.
    QList<SearchHit> query(const QString& text, int limit);
    // The pages of query()'s hits in the same order, without building snippets (the search handler reads only
    // the pages). Same expression, limit and error codes.
    QList<int> query_pages(const QString& text, int limit);

    // The pages, ascending and each once, whose searchable text (bridge/searchable_text.h, any case) may hold
    // `query`: every page that holds it is among them, a page that holds only the query's trigrams too. No
    // answer (nullopt) when no piece of the query between spaces has three characters, or on failure.
    std::optional<QList<int>> pages_that_may_hold(const QString& query);
    // The number of pages with a searchable text (each counted once).
    int text_page_count() const;

    // The FTS5 match expression for a query text (exposed for tests).
    static QString match_expression(const QString& trimmed);
    // The snippet with every "<...>" stretch removed, cut to 400 characters plus "…".
    static QString plain_snippet(const QString& snippet);
    // The working copy, while open (tests check where it lives and that it goes).
    QString working_path() const { return working_path_; }

private:
    template <typename F>
    auto with_connection(F&& work) const;
    // Runs a search statement (match expression and limit bound last) and hands each row to `row`.
    template <typename F>
    bool run_match(const QString& text, int limit, const QString& sql, const QVariantList& leading, F&& row);
    // Loads the image into a working copy and opens it; on failure leaves nothing open or on disk.
    bool open_working_copy();
    bool load_encrypted_index();
    bool open_database();
    bool ensure_schema();
    bool save_encrypted_index();
    void close_db();
    void set_error(SearchError error) const;
    bool usable() const;
    // True when open; otherwise records NotReady.
    bool writable();
    // Prepares, binds and runs one statement on this thread's connection; on failure logs `what` with the
    // driver's text and records `failure`.
    bool run_statement(const QString& sql, const QVariantList& values, SearchError failure,
                       const QString& what);

    QString doc_hash_;
    QByteArray key_;
    QString index_path_;
    QString working_path_;
    std::unique_ptr<QSqlDatabase> db_;
    QThread* owner_ = nullptr;
    bool ready_ = false;
    bool open_ = false;
    mutable QMutex mutex_;
    mutable SearchError last_error_ = SearchError::Ok;
    QHash<QThread*, QString> thread_connections_;  // guarded by mutex_
};

}  // namespace pelmar::core::persistent::search
