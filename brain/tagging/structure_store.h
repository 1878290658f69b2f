#pragma once

#include "brain/tagging/block_kinds.h"
#include "brain/tagging/block_record.h"
#include "brain/tagging/book_context.h"
#include "brain/tagging/verifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

// The detected blocks of one document, keyed by block id, with the book context the verifier reads. Every
// block taken in gets an id and its derived counts and is verified; user edits of the kind and the comment
// are audited; the records live in one encrypted cache file per document (structure_cache_file.h) that
// load() and save() read and write under the caller's key.
//
// Threads: one non-recursive mutex guards all state; every operation takes it itself and no signal is
// emitted while it is held, so a slot may call back into the store. save() and load() hold it only to copy
// the records out or in: the encoding, encryption and file work run without it, so readers on other threads
// are not held up by them. insert(), verify() and verify_all() run
// the verifier without the mutex over the live table and context, so no other thread may change the store
// meanwhile; in the program every store is used from the GUI thread. find() and book_context() hand out a
// pointer and a reference into guarded state, valid until the table (or the context) next changes.
namespace pelmar::brain::tagging {

class StructureStore : public QObject {
    Q_OBJECT

public:
    struct InsertResult {
        int id = -1;
        bool accepted = false;   // High or Medium
        bool escalated = false;  // Review
        bool rejected = false;   // Low or Blocked
        BlockType final_type = BlockType::unknown;
        double final_confidence = 0.0;
        QString decision_reason;
    };

    struct Stats {
        int total = 0;
        int high = 0;
        int medium = 0;
        int review = 0;
        int low = 0;
        int blocked = 0;
        int user_edited = 0;
        int user_locked = 0;
        double mean_confidence = 0.0;
        QHash<int, int> by_type;  // BlockType value -> records of that final kind
        int low_confidence = 0;   // final confidence below 0.5
        int empty_text = 0;       // char_count 0
        int orphan_headings = 0;  // "orphan_heading" among the warnings
    };

    explicit StructureStore(QObject* parent = nullptr);
    ~StructureStore() override;

    // Gives the record an id (a new one when its id is below 1) and its counts, verifies it and stores a
    // copy, replacing any record with that id; `record` is updated in place. The book context is not rebuilt.
    InsertResult insert(BlockRecord& record);
    // The same for a batch, ids given in list order, with one context rebuild before verification. Each block
    // is verified seeing the batch's earlier blocks verified and its later blocks unverified. Empty list:
    // nothing happens. Results in list order.
    QList<InsertResult> insert_batch(QList<BlockRecord>& records);
    // Verifies one stored block again; a missing or locked block is left alone, silently.
    void verify(int id);
    // Rebuilds the context and verifies every unlocked block again; emits only verify_finished().
    void verify_all();

    // The edits return false and change nothing for an unknown id. They ignore the lock, which only keeps
    // verification away. update_type and update_comment append an audit entry.
    bool update_type(int id, BlockType type, const QString& reason);
    bool update_comment(int id, const QString& text);
    bool update_author(int id, const QString& author);
    // Clamped to 0..6.
    bool update_heading_level(int id, int level);
    bool lock(int id);
    bool unlock(int id);
    bool remove(int id);
    // Empties the store (next id 1, page count 0, not loaded, not dirty) and deletes the document's cache
    // file; the document hash and key stay. Emits nothing.
    void clear();
    // Recomputes the book context from all records.
    void rebuild_context();

    // Makes this the store of `doc_hash` under `key` and reads its cache file. The hash and key stay even
    // when reading fails, so a later save() replaces an unreadable file. No file: true, empty and loaded. A
    // file that cannot be read or decrypted (a wrong key included) or is not JSON: false, empty and not
    // loaded.
    bool load(const QString& doc_hash, const QByteArray& key);
    // Writes every record to the document's cache file, atomically. False without a document hash, without an
    // application data folder, or when encryption or writing fails (dirty flag then unchanged). The file
    // holds the records as they were when the save began; a change made meanwhile leaves the store dirty.
    bool save();

    // Null for an unknown id.
    const BlockRecord* find(int id) const;
    int count() const;
    int count_by_type(BlockType type) const;
    int review_queue_size() const;
    int rejected_count() const;
    int page_count() const;
    int next_id() const;
    bool is_loaded() const;
    bool is_dirty() const;
    QString doc_hash() const;

    // Copies, in the table's (unspecified) order; sort them when the order matters.
    QList<BlockRecord> all() const;
    QList<BlockRecord> accepted() const;
    QList<BlockRecord> rejected() const;
    QList<BlockRecord> flagged_for_review() const;
    QList<BlockRecord> by_type(BlockType type) const;
    QList<BlockRecord> for_page(int page) const;
    // Empty for an unknown id.
    QList<AuditEntry> audit_log(int id) const;
    // Computed once and cached until the records change.
    Stats stats() const;
    const BookContext& book_context() const;
    // Writes the audit CSV (audit_csv.h) to `path`, replacing it atomically; a path that cannot be written
    // only draws a warning.
    void export_audit(const QString& path) const;

    static QString cache_directory();
    static QString cache_file_path(const QString& doc_hash);

signals:
    void load_finished(bool ok);
    void save_finished(bool ok);
    void block_inserted(int id);
    void block_updated(int id);
    void block_removed(int id);
    void block_accepted(int id, pelmar::brain::tagging::BlockType type, double confidence);
    void block_rejected(int id, const QString& reason);
    void block_escalated(int id, const QString& reason);
    void batch_inserted(int count);
    void batch_completed(int accepted, int warned, int escalated, int rejected);
    void verify_finished();

private:
    // Called with the mutex held.
    void prepare(BlockRecord& record);
    void mark_changed();
    Stats compute_stats() const;
    template <typename Pred>
    QList<BlockRecord> select(Pred pred) const;
    template <typename Pred>
    int count_if(Pred pred) const;
    // Finds the record, applies `change` under the mutex and reports whether the id was known.
    template <typename Change>
    bool edit(int id, Change change);

    // Called without the mutex. `index`, when given, must be built from the current table.
    Verifier::Context verification_context(const NeighborIndex* index = nullptr) const;
    void emit_verdict(const BlockRecord& record);
    static InsertResult result_of(const BlockRecord& record);

    mutable QMutex mutex_;
    // Taken before mutex_ by save(), load() and clear() and held across their file work, so they reach the
    // file in the order they began; mutex_ itself is held only to copy the state in or out.
    QMutex file_mutex_;
    QHash<int, BlockRecord> records_;
    BookContext context_;
    QString doc_hash_;
    QByteArray key_;
    int next_id_ = 1;
    int page_count_ = 0;
    bool dirty_ = false;
    quint64 changes_ = 0;  // counts every change, so a save knows whether its copy is still the state
    bool loaded_ = false;
    mutable Stats stats_;
    mutable bool stats_stale_ = true;
};

}  // namespace pelmar::brain::tagging
