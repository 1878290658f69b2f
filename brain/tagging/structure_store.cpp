/*
 * Keeps the block records of a document in memory, has the Verifier judge them and answers queries
 * about them. A new record gets its id and missing counts from prepare(), is verified against a
 * context that points back into the table, and is stored with its verdict. User changes go through
 * edit() and skip verification. Methods that change the table do so under mutex_ and release it
 * before they emit signals, so a directly connected slot can call the store again. Statistics are
 * computed on demand and kept until a change marks them stale.
 */
#include "brain/tagging/structure_store.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/audit_csv.h"
#include "brain/tagging/structure_cache_file.h"
#include "brain/tagging/text_counts.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

qint64 now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Appends one audit entry the way every writer of a trail does: the version rises and the record counts as
// updated at the entry's time.
void append_audit(BlockRecord& record, const QString& action, const QString& details) {
    // One reading of the clock serves both the entry and the record, so updated_ms equals the time
    // of the last entry.
    const qint64 ts = now_ms();
    record.audit.append(AuditEntry{ts, action, details, QStringLiteral("StructureStore")});
    record.version += 1;
    record.updated_ms = ts;
}

// The verifier leaves `version` and `updated_ms` alone; the store keeps every trail's rule that each entry
// raises the version, so a verification counts as a change of the block like any edit.
void verify_record(BlockRecord& record, const Verifier::Context& context) {
    const qsizetype entries_before = record.audit.size();
    Verifier::run(record, context);
    const qsizetype added = record.audit.size() - entries_before;
    if (added <= 0) return;
    // A record at version 3 that gains two entries ends at version 5. Without a new entry the
    // version and the time stay as they were.
    record.version += int(added);
    record.updated_ms = record.audit.constLast().ts;
}

// Edits without an audit entry, such as a new author, show only through this. An edit that also
// calls append_audit() raises the version by two, for example from 4 to 6.
void touch(BlockRecord& record) {
    record.updated_ms = now_ms();
    record.version += 1;
}

}  // namespace

StructureStore::StructureStore(QObject* parent) : QObject(parent) {}

StructureStore::~StructureStore() = default;

// The caller holds mutex_, because this reads and moves next_id_ and page_count_. Values the
// record already has are kept, apart from updated_ms.
void StructureStore::prepare(BlockRecord& record) {
    const qint64 clock = now_ms();
    // With next_id_ at 5, a record with id -1 becomes 5 and the counter 6; a record that brings id
    // 9 keeps it and moves the counter to 10. Ids handed out later therefore cannot meet one
    // already seen.
    if (record.id < 1) {
        record.id = next_id_++;
    } else if (record.id >= next_id_) {
        next_id_ = record.id + 1;
    }
    if (record.created_ms == 0) record.created_ms = clock;
    record.updated_ms = clock;
    if (record.text_normalized.isEmpty() && !record.text.isEmpty()) record.text_normalized = record.text;
    // Both counts are taken from the normalized text, so this must follow the step that fills it.
    // A missing character count replaces the word count too.
    if (record.char_count < 1 && !record.text_normalized.isEmpty()) {
        record.char_count = count_non_space_chars(record.text_normalized);
        record.word_count = count_words(record.text_normalized);
    }
    if (record.line_count < 1) record.line_count = record.lines.isEmpty() ? 1 : int(record.lines.size());
    // Pages count from 0, so a record on page 4 makes the count at least 5. The count only grows
    // here.
    if (record.page >= page_count_) page_count_ = record.page + 1;
}

// The caller holds mutex_. edit() sets the first two fields itself and leaves the statistics
// alone, since many edits do not affect them.
void StructureStore::mark_changed() {
    dirty_ = true;
    ++changes_;
    stats_stale_ = true;
}

// The context holds pointers to the store's own table and book context, not copies, so it sees
// later changes to them and must not outlive the store. Only the page count is a snapshot. This
// takes mutex_ itself.
Verifier::Context StructureStore::verification_context(const NeighborIndex* index) const {
    Verifier::Context context;
    context.book_context = &context_;
    context.neighbors = &records_;
    context.neighbor_index = index;
    {
        QMutexLocker locker(&mutex_);
        context.page_count = page_count_;
    }
    return context;
}

StructureStore::InsertResult StructureStore::result_of(const BlockRecord& record) {
    InsertResult result;
    result.id = record.id;
    // At most one of the three flags is set; a verdict of class none leaves them as InsertResult
    // initialises them.
    const VerdictClass verdict = verdict_class(record.validation.verdict);
    result.accepted = verdict == VerdictClass::accepted;
    result.escalated = verdict == VerdictClass::escalated;
    result.rejected = verdict == VerdictClass::rejected;
    result.final_type = record.final_type;
    result.final_confidence = record.final_confidence;
    result.decision_reason = record.decision_reason;
    return result;
}

void StructureStore::emit_verdict(const BlockRecord& record) {
    switch (verdict_class(record.validation.verdict)) {
        case VerdictClass::accepted:
            emit block_accepted(record.id, record.final_type, record.final_confidence);
            break;
        case VerdictClass::escalated:
            emit block_escalated(record.id, record.decision_reason);
            break;
        case VerdictClass::rejected:
            emit block_rejected(record.id, record.decision_reason);
            break;
        case VerdictClass::none:
            break;
    }
}

// The caller's record is changed in place and carries its id and verdict back. An id already in
// the table has its record replaced.
StructureStore::InsertResult StructureStore::insert(BlockRecord& record) {
    {
        QMutexLocker locker(&mutex_);
        prepare(record);
    }
    // The new record is not in the table yet, so the verifier sees the neighbours as they were
    // before the insert.
    verify_record(record, verification_context());
    {
        QMutexLocker locker(&mutex_);
        records_.insert(record.id, record);
        mark_changed();
    }
    emit block_inserted(record.id);
    emit_verdict(record);
    return result_of(record);
}

// Works in two rounds: the whole batch is stored first, so that the book context and the neighbour
// index cover it, and then each record is verified and stored again. Verifying in one round would
// judge the first blocks without those that follow them.
QList<StructureStore::InsertResult> StructureStore::insert_batch(QList<BlockRecord>& records) {
    if (records.isEmpty()) return {};
    QElapsedTimer timer;
    timer.start();
    QMutexLocker locker(&mutex_);
    for (BlockRecord& record : records) prepare(record);
    for (const BlockRecord& record : records) records_.insert(record.id, record);
    mark_changed();
    // Verification below only replaces values of ids already in the table, so the index stays true.
    const NeighborIndex index(records_);
    // rebuild_context() and verification_context() lock mutex_ themselves, so it is released
    // around them.
    locker.unlock();
    rebuild_context();
    const Verifier::Context context = verification_context(&index);
    locker.relock();
    for (BlockRecord& record : records) {
        verify_record(record, context);
        // Storing at once lets the next records of the batch meet this one with its verdict
        // through the context's table pointer.
        records_.insert(record.id, record);
    }
    // Marked a second time because stats() may have run while the lock was open and cached the
    // numbers of the unverified batch.
    mark_changed();
    locker.unlock();

    // Results come in the order of the input, one for each record.
    QList<InsertResult> results;
    results.reserve(records.size());
    int accepted = 0, warned = 0, escalated = 0, rejected = 0;
    for (const BlockRecord& record : records) {
        results.append(result_of(record));
        // These tallies keep High and Medium apart for batch_completed, while the log line adds
        // them together as accepted.
        switch (record.validation.verdict) {
            case Validation::Verdict::High:
                ++accepted;
                break;
            case Validation::Verdict::Medium:
                ++warned;
                break;
            case Validation::Verdict::Review:
                ++escalated;
                break;
            case Validation::Verdict::Low:
            case Validation::Verdict::Blocked:
                ++rejected;
                break;
        }
        emit block_inserted(record.id);
        emit_verdict(record);
    }
    emit batch_inserted(int(records.size()));
    emit batch_completed(accepted, warned, escalated, rejected);
    qCInfo(ui_log()) << "[StructureStore] insert_batch:" << records.size() << "blocks,"
                     << "accepted:" << accepted + warned << "escalated:" << escalated
                     << "rejected:" << rejected << "in" << timer.elapsed() << "ms";
    return results;
}

// An unknown id and a record locked by the user both return without a change or a signal.
void StructureStore::verify(int id) {
    BlockRecord copy;
    {
        QMutexLocker locker(&mutex_);
        const auto it = records_.constFind(id);
        if (it == records_.cend() || it->user_locked) return;
        // Verification works on a copy, so mutex_ is not held while the verifier runs.
        copy = *it;
    }
    verify_record(copy, verification_context());
    {
        QMutexLocker locker(&mutex_);
        records_.insert(id, copy);
        mark_changed();
    }
    emit block_updated(id);
    emit_verdict(copy);
}

void StructureStore::verify_all() {
    QElapsedTimer timer;
    timer.start();
    QList<BlockRecord> copies;
    {
        QMutexLocker locker(&mutex_);
        // Locked records are not verified again, but they stay in the table and still count as
        // neighbours and in the book context.
        for (const BlockRecord& record : std::as_const(records_)) {
            if (!record.user_locked) copies.append(record);
        }
    }
    if (copies.isEmpty()) {
        // The end is signalled even when there is nothing to do, so a listener waiting for it is
        // not left hanging.
        emit verify_finished();
        return;
    }
    rebuild_context();
    const NeighborIndex index(records_);
    const Verifier::Context context = verification_context(&index);
    // Results are written back only after the loop, so each block is judged against the others'
    // verdicts from before this run, unlike in insert_batch(). No signals for single blocks are
    // sent.
    for (BlockRecord& copy : copies) verify_record(copy, context);
    {
        QMutexLocker locker(&mutex_);
        for (const BlockRecord& copy : std::as_const(copies)) records_.insert(copy.id, copy);
        mark_changed();
    }
    emit verify_finished();
    qCInfo(ui_log()) << "[StructureStore] verify_all:" << copies.size() << "blocks in" << timer.elapsed()
                     << "ms";
}

// Runs `change` on the stored record while mutex_ is held, so the change must not call a method
// that locks it. A change that affects the statistics has to set stats_stale_ itself. An unknown
// id returns false and marks nothing.
template <typename Change>
bool StructureStore::edit(int id, Change change) {
    QMutexLocker locker(&mutex_);
    const auto it = records_.find(id);
    if (it == records_.end()) return false;
    change(*it);
    dirty_ = true;
    ++changes_;
    return true;
}

// Verdict and confidence stay as they were, so the verdict signal repeats the old verdict; for an
// accepted block it carries the new type.
bool StructureStore::update_type(int id, BlockType type, const QString& reason) {
    BlockRecord updated;
    const bool found = edit(id, [&](BlockRecord& record) {
        record.final_type = type;
        record.verified_type = type;
        record.user_edited = true;
        record.decision_reason = reason.isEmpty() ? QStringLiteral("user override") : reason;
        touch(record);
        // The entry keeps the reason as given, even when empty, while decision_reason gets the
        // default text. Both values go into one arg() call, so a %1 inside the reason is not
        // replaced.
        append_audit(record, QStringLiteral("user_update_type"),
                     QStringLiteral("type=%1 reason=%2").arg(block_type_word(type), reason));
        stats_stale_ = true;
        // The copy is taken under the lock because the signals below are sent after it is
        // released.
        updated = record;
    });
    if (!found) return false;
    emit block_updated(id);
    emit_verdict(updated);
    return true;
}

bool StructureStore::update_comment(int id, const QString& text) {
    const bool found = edit(id, [&](BlockRecord& record) {
        record.comment = text;
        touch(record);
        // The trail records only the length of the comment, not its text: a comment of twelve
        // characters gives "len=12".
        append_audit(record, QStringLiteral("user_update_comment"),
                     QStringLiteral("len=%1").arg(text.size()));
    });
    if (found) emit block_updated(id);
    return found;
}

bool StructureStore::update_author(int id, const QString& author) {
    const bool found = edit(id, [&](BlockRecord& record) {
        record.author = author;
        touch(record);
    });
    if (found) emit block_updated(id);
    return found;
}

bool StructureStore::update_heading_level(int id, int level) {
    const bool found = edit(id, [&](BlockRecord& record) {
        // Levels outside the range are pulled to its ends: 9 becomes 6 and -2 becomes 0.
        record.heading_level = std::clamp(level, 0, 6);
        touch(record);
    });
    if (found) emit block_updated(id);
    return found;
}

// The lock keeps verify() and verify_all() away from the record; edits by the user still go
// through. Locking and unlocking change neither the version nor updated_ms.
bool StructureStore::lock(int id) {
    const bool found = edit(id, [&](BlockRecord& record) {
        record.user_locked = true;
        stats_stale_ = true;
    });
    if (found) emit block_updated(id);
    return found;
}

bool StructureStore::unlock(int id) {
    const bool found = edit(id, [&](BlockRecord& record) {
        record.user_locked = false;
        stats_stale_ = true;
    });
    if (found) emit block_updated(id);
    return found;
}

// The id counter and the page count stay as they are, so the id of a removed record is not handed
// out again before clear().
bool StructureStore::remove(int id) {
    {
        QMutexLocker locker(&mutex_);
        if (records_.remove(id) == 0) return false;
        mark_changed();
    }
    emit block_removed(id);
    return true;
}

void StructureStore::clear() {
    // A save under way finishes first, so it cannot bring the file back after it was deleted.
    QMutexLocker file_locker(&file_mutex_);
    QString file;
    {
        // mutex_ is taken inside file_mutex_; code that needs both must keep this order, or two
        // threads could block each other.
        QMutexLocker locker(&mutex_);
        records_.clear();
        context_ = BookContext();
        // Numbering starts again, so ids from before clear() can come back for other blocks.
        next_id_ = 1;
        page_count_ = 0;
        dirty_ = false;
        loaded_ = false;
        stats_stale_ = true;
        // The hash itself is kept. Without one there is no path and nothing is deleted.
        file = doc_hash_.isEmpty() ? QString() : cache_file_path(doc_hash_);
    }
    if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
    qCInfo(ui_log()) << "[StructureStore] cleared";
}

// Must be called without mutex_, which it takes twice: once to copy the input and once to put the
// result in place. The build between them runs unlocked, so other threads can use the store
// meanwhile.
void StructureStore::rebuild_context() {
    QList<BlockRecord> records;
    int pages = 0;
    QString hash;
    {
        QMutexLocker locker(&mutex_);
        records = records_.values();
        pages = page_count_;
        hash = doc_hash_;
    }
    BookContext context = BookContextBuilder::build(records, pages);
    context.doc_hash = hash;
    QMutexLocker locker(&mutex_);
    context_ = std::move(context);
}

// The pointer leads into the table and the lock ends with the return. Use it before anything
// changes the table, since an insert, a removal or clear() can invalidate it.
const BlockRecord* StructureStore::find(int id) const {
    QMutexLocker locker(&mutex_);
    const auto it = records_.constFind(id);
    return it == records_.cend() ? nullptr : &*it;
}

// The predicate runs with mutex_ held and must not call back into a locking method. The result
// holds copies, so later changes in the store do not reach it.
template <typename Pred>
QList<BlockRecord> StructureStore::select(Pred pred) const {
    QMutexLocker locker(&mutex_);
    QList<BlockRecord> out;
    for (const BlockRecord& record : records_) {
        if (pred(record)) out.append(record);
    }
    return out;
}

template <typename Pred>
int StructureStore::count_if(Pred pred) const {
    QMutexLocker locker(&mutex_);
    return int(std::count_if(records_.cbegin(), records_.cend(), pred));
}

int StructureStore::count() const {
    QMutexLocker locker(&mutex_);
    return int(records_.size());
}

int StructureStore::count_by_type(BlockType type) const {
    return count_if([type](const BlockRecord& r) { return r.final_type == type; });
}

// Uses the same test as flagged_for_review(), so on an unchanged table the number equals the
// length of that list.
int StructureStore::review_queue_size() const {
    return count_if(
        [](const BlockRecord& r) { return verdict_class(r.validation.verdict) == VerdictClass::escalated; });
}

int StructureStore::rejected_count() const {
    return count_if(
        [](const BlockRecord& r) { return verdict_class(r.validation.verdict) == VerdictClass::rejected; });
}

int StructureStore::page_count() const {
    QMutexLocker locker(&mutex_);
    return page_count_;
}

int StructureStore::next_id() const {
    QMutexLocker locker(&mutex_);
    return next_id_;
}

bool StructureStore::is_loaded() const {
    QMutexLocker locker(&mutex_);
    return loaded_;
}

bool StructureStore::is_dirty() const {
    QMutexLocker locker(&mutex_);
    return dirty_;
}

QString StructureStore::doc_hash() const {
    QMutexLocker locker(&mutex_);
    return doc_hash_;
}

QList<BlockRecord> StructureStore::all() const {
    return select([](const BlockRecord&) { return true; });
}

QList<BlockRecord> StructureStore::accepted() const {
    return select(
        [](const BlockRecord& r) { return verdict_class(r.validation.verdict) == VerdictClass::accepted; });
}

QList<BlockRecord> StructureStore::rejected() const {
    return select(
        [](const BlockRecord& r) { return verdict_class(r.validation.verdict) == VerdictClass::rejected; });
}

QList<BlockRecord> StructureStore::flagged_for_review() const {
    return select(
        [](const BlockRecord& r) { return verdict_class(r.validation.verdict) == VerdictClass::escalated; });
}

QList<BlockRecord> StructureStore::by_type(BlockType type) const {
    return select([type](const BlockRecord& r) { return r.final_type == type; });
}

QList<BlockRecord> StructureStore::for_page(int page) const {
    return select([page](const BlockRecord& r) { return r.page == page; });
}

// An unknown id gives an empty list, just like a record without entries.
QList<AuditEntry> StructureStore::audit_log(int id) const {
    QMutexLocker locker(&mutex_);
    const auto it = records_.constFind(id);
    return it == records_.cend() ? QList<AuditEntry>() : it->audit;
}

// Takes no lock; stats() calls it with mutex_ held.
StructureStore::Stats StructureStore::compute_stats() const {
    Stats s;
    double confidence_sum = 0.0;
    for (const BlockRecord& r : records_) {
        ++s.total;
        switch (r.validation.verdict) {
            case Validation::Verdict::High:
                ++s.high;
                break;
            case Validation::Verdict::Medium:
                ++s.medium;
                break;
            case Validation::Verdict::Review:
                ++s.review;
                break;
            case Validation::Verdict::Low:
                ++s.low;
                break;
            case Validation::Verdict::Blocked:
                ++s.blocked;
                break;
        }
        // These counts are independent of the verdict and of each other, so one record can appear
        // in several of them.
        if (r.user_edited) ++s.user_edited;
        if (r.user_locked) ++s.user_locked;
        confidence_sum += r.final_confidence;
        s.by_type[int(r.final_type)] += 1;
        // The limit itself is not low. Two records with 0.9 and 0.4 give one low confidence and a
        // mean of 0.65.
        if (r.final_confidence < 0.5) ++s.low_confidence;
        if (r.char_count == 0) ++s.empty_text;
        if (r.validation.warnings.contains(QStringLiteral("orphan_heading"))) ++s.orphan_headings;
    }
    // An empty table gives a mean of 0 instead of a division by zero.
    s.mean_confidence = s.total > 0 ? confidence_sum / s.total : 0.0;
    return s;
}

// The cached result is refreshed inside a const method and under the lock, so threads that ask
// together compute it once.
StructureStore::Stats StructureStore::stats() const {
    QMutexLocker locker(&mutex_);
    if (stats_stale_) {
        stats_ = compute_stats();
        stats_stale_ = false;
    }
    return stats_;
}

// Refers to the store's own member, which rebuild_context() and clear() overwrite; copy whatever
// must outlast them.
const BookContext& StructureStore::book_context() const {
    return context_;
}

void StructureStore::export_audit(const QString& path) const {
    // Held until the file is written, so the export shows a single state of the table; other
    // callers wait meanwhile.
    QMutexLocker locker(&mutex_);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(ui_log()) << "[StructureStore] cannot open audit file:" << path;
        return;
    }
    file.write(audit_csv(records_).toUtf8());
    // QSaveFile writes to a temporary file and replaces the target only here, so a failed export
    // leaves an older file intact. An earlier failed write also makes commit() return false, which
    // is why write() is not checked.
    if (!file.commit()) {
        qCWarning(ui_log()) << "[StructureStore] cannot open audit file:" << path;
        return;
    }
    qCInfo(ui_log()) << "[StructureStore] audit exported:" << path;
}

QString StructureStore::cache_directory() {
    return StructureCacheFile::cache_directory();
}

// An empty path means there is no file for the document, and clear() relies on that to skip the
// deletion.
QString StructureStore::cache_file_path(const QString& doc_hash) {
    return StructureCacheFile::cache_file_path(doc_hash);
}

}  // namespace pelmar::brain::tagging
