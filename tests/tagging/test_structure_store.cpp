/*
 * Drives a StructureStore through inserts, batches, re-verification, user edits, locking, removal,
 * statistics and clearing, and checks what each leaves behind. Inserting fills in the caller's own
 * record (id, counts, verdict, audit, version), so the tests compare that record, the returned
 * result and the stored copy with each other. Signals are checked as lines of text in a SignalLog,
 * which holds only what was emitted after it was connected; a test about a later step therefore
 * creates its log after the setup inserts. Stores are local to each test and number blocks from 1,
 * which is why literal ids such as 1 and 2 appear.
 */
#include <QSignalSpy>
#include <QTest>

#include "brain/tagging/block_kinds.h"
#include "brain/tagging/structure_store.h"
#include "record_fixtures.h"
#include "store_fixtures.h"
#include "tests/support/test_env.h"

using namespace pelmar::brain::tagging;
using pelmar::test::plain_block;

namespace {

// Every signal of a store as one line of text, in emission order. Each slot also reads the store, which
// deadlocks (and times the test out) if a signal is ever emitted with the mutex held.
class SignalLog : public QObject {
public:
    // The slots use the store by reference, and the log is the context object of each connection,
    // so Qt drops the connections when the log is destroyed. Declare a log after its store, as the
    // tests do, so that it is destroyed first.
    explicit SignalLog(StructureStore& store) {
        const auto add = [this, &store](const QString& line) {
            lines.append(line);
            // A count is at least 0, so this adds one per line; what matters is that count()
            // returns at all from inside a slot. A test can then compare the number of reads with
            // the number of lines.
            reads += store.count() >= 0 ? 1 : 0;
        };
        connect(&store, &StructureStore::block_inserted, this,
                [add](int id) { add(QStringLiteral("inserted %1").arg(id)); });
        connect(&store, &StructureStore::block_updated, this,
                [add](int id) { add(QStringLiteral("updated %1").arg(id)); });
        connect(&store, &StructureStore::block_removed, this,
                [add](int id) { add(QStringLiteral("removed %1").arg(id)); });
        // The three verdict signals are written as the same word, so a test can check that a block
        // got its verdict, and when, without depending on which verdict the verifier reaches for
        // the fixture text.
        connect(&store, &StructureStore::block_accepted, this,
                [add](int id, BlockType, double) { add(QStringLiteral("verdict %1").arg(id)); });
        connect(&store, &StructureStore::block_rejected, this,
                [add](int id, const QString&) { add(QStringLiteral("verdict %1").arg(id)); });
        connect(&store, &StructureStore::block_escalated, this,
                [add](int id, const QString&) { add(QStringLiteral("verdict %1").arg(id)); });
        connect(&store, &StructureStore::batch_inserted, this,
                [add](int n) { add(QStringLiteral("batch %1").arg(n)); });
        // The four counts are added up, so the line gives the number of blocks however the
        // verdicts divide them.
        connect(&store, &StructureStore::batch_completed, this, [add](int a, int w, int e, int r) {
            add(QStringLiteral("completed %1").arg(a + w + e + r));
        });
        connect(&store, &StructureStore::verify_finished, this,
                [add] { add(QStringLiteral("verify_finished")); });
        connect(&store, &StructureStore::load_finished, this,
                [add](bool ok) { add(QStringLiteral("load %1").arg(ok)); });
        connect(&store, &StructureStore::save_finished, this,
                [add](bool ok) { add(QStringLiteral("save %1").arg(ok)); });
    }
    QStringList lines;
    int reads = 0;
};

// An id of 0 or below asks the store for its next id. The character count is zeroed so that the
// store counts characters and words itself. The text names the id passed in, so two blocks made
// with id 0 have the same text and differ only in the ids they are given.
BlockRecord block_with_id(int id, int page = 0) {
    BlockRecord r = plain_block(QStringLiteral("Some body text for block %1.").arg(id), 6);
    r.id = id;
    r.page = page;
    r.char_count = 0;
    return r;
}

}  // namespace

class TestStructureStore : public QObject {
    Q_OBJECT

private slots:
    void idsFollowTheNextId();
    void countsDerivedFromNormalizedText_data();
    void countsDerivedFromNormalizedText();
    void lineCountFromLines();
    void pageCountGrowsWithPages();
    void sameIdReplacesRecord();
    void insertReportsVerdict();
    void emptyBatchDoesNothing();
    void batchSignalsInListOrder();
    void batchWithRepeatedIdKeepsTheLater();
    void verifyAddsOneEntryAndVersion();
    void updateTypeWithoutReason();
    void updateComment();
    void headingLevelClamped_data();
    void headingLevelClamped();
    void lockKeepsVerificationAway();
    void editsOfUnknownIdChangeNothing();
    void removeAndQueries();
    void statsOfEmptyAndLockedStore();
    void statsCountsTypesAndFlags();
    void clearDeletesCacheFile();
};

// A positive id is kept and pushes the next id past it: after 10 the next is 11, which the block
// with id -1 receives. Ids 2 to 9 are skipped, not filled in later.
void TestStructureStore::idsFollowTheNextId() {
    StructureStore store;
    BlockRecord a = block_with_id(0);
    store.insert(a);
    QCOMPARE(a.id, 1);
    QCOMPARE(store.next_id(), 2);
    BlockRecord b = block_with_id(10);
    store.insert(b);
    QCOMPARE(b.id, 10);
    QCOMPARE(store.next_id(), 11);
    BlockRecord c = block_with_id(-1);
    store.insert(c);
    QCOMPARE(c.id, 11);
    QCOMPARE(store.next_id(), 12);
    QVERIFY(c.created_ms > 0);
    QCOMPARE(store.count(), 3);
    QVERIFY(store.is_dirty());
}

void TestStructureStore::countsDerivedFromNormalizedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<int>("char_count");
    QTest::addColumn<int>("expected_chars");
    QTest::addColumn<int>("expected_words");
    // Whitespace is not counted as characters: "two" and "words" give 3 + 5 = 8, and runs of
    // spaces separate just two words.
    QTest::newRow("counted") << QString() << QStringLiteral("  two  words ") << 0 << 8 << 2;
    QTest::newRow("kept") << QString() << QStringLiteral("  two  words ") << 5 << 5 << 6;
    // The no-break space and U+0085 both count as whitespace, so the characters are a, b, c, d and
    // the words are "a", "bc" and "d".
    QTest::newRow("copied from text") << QStringLiteral("a\u00a0bc\u0085d") << QString() << 0 << 4 << 3;
}

void TestStructureStore::countsDerivedFromNormalizedText() {
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QFETCH(int, char_count);
    QFETCH(int, expected_chars);
    QFETCH(int, expected_words);
    BlockRecord r;
    r.text = text;
    r.text_normalized = normalized;
    r.char_count = char_count;
    // Six matches neither counted result (2 and 3), so a recount shows. The word count is replaced
    // only together with a zero character count; in the row with 5 characters both given numbers
    // stay.
    r.word_count = 6;
    r.page = 0;
    StructureStore store;
    store.insert(r);
    QCOMPARE(r.text_normalized, normalized.isEmpty() ? text : normalized);
    QCOMPARE(r.char_count, expected_chars);
    QCOMPARE(r.word_count, expected_words);
    // The stored copy must carry the derived count too, not just the caller's record.
    QCOMPARE(store.find(r.id)->char_count, expected_chars);
}

// A line count of 0 or less is replaced: by the number of lines where the record has them (0
// becomes 3), and by 1 for the plain fixture block, even from -2.
void TestStructureStore::lineCountFromLines() {
    StructureStore store;
    BlockRecord with_lines = block_with_id(0);
    with_lines.line_count = 0;
    with_lines.lines = {pelmar::test::line_at(72, 600, 200, 10), pelmar::test::line_at(72, 612, 200, 10),
                        pelmar::test::line_at(72, 624, 200, 10)};
    store.insert(with_lines);
    QCOMPARE(with_lines.line_count, 3);
    BlockRecord without = block_with_id(0);
    without.line_count = -2;
    store.insert(without);
    QCOMPARE(without.line_count, 1);
}

// Pages are numbered from 0 and the page count is the highest page seen plus one. A later block on
// a lower page does not shrink it: page 4 gives 5, and another block on page 1 leaves it at 5.
void TestStructureStore::pageCountGrowsWithPages() {
    StructureStore store;
    BlockRecord first = block_with_id(0, 1);
    store.insert(first);
    QCOMPARE(store.page_count(), 2);
    BlockRecord far = block_with_id(0, 4);
    store.insert(far);
    QCOMPARE(store.page_count(), 5);
    BlockRecord near = block_with_id(0, 1);
    store.insert(near);
    QCOMPARE(store.page_count(), 5);
}

void TestStructureStore::sameIdReplacesRecord() {
    StructureStore store;
    BlockRecord first = block_with_id(3);
    // An entry that only the first record has. If the store merged the two histories on
    // replacement, it would still be in the log checked below.
    first.audit.append(AuditEntry{5, QStringLiteral("old"), QString(), QStringLiteral("Test")});
    store.insert(first);
    BlockRecord second = block_with_id(3);
    second.text = QStringLiteral("Replacement text of the block.");
    second.text_normalized = second.text;
    store.insert(second);
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.find(3)->text, second.text);
    QCOMPARE(store.audit_log(3).size(), 1);  // the later record's own verifier entry only
    QCOMPARE(store.audit_log(3).first().source, QStringLiteral("Verifier"));
}

void TestStructureStore::insertReportsVerdict() {
    StructureStore store;
    SignalLog log(store);
    BlockRecord r = block_with_id(0);
    const StructureStore::InsertResult result = store.insert(r);
    QCOMPARE(result.id, r.id);
    QCOMPARE(result.final_type, r.final_type);
    QCOMPARE(result.final_confidence, r.final_confidence);
    QCOMPARE(result.decision_reason, r.decision_reason);
    // The expected flags are derived from the verdict in the record, so the test holds whatever
    // the verifier decides about the fixture text. Since each flag is compared with one class, no
    // two can be set together.
    const VerdictClass verdict = verdict_class(r.validation.verdict);
    QCOMPARE(result.accepted, verdict == VerdictClass::accepted);
    QCOMPARE(result.escalated, verdict == VerdictClass::escalated);
    QCOMPARE(result.rejected, verdict == VerdictClass::rejected);
    // The block is announced before its verdict, so a listener knows the id by the time the
    // verdict arrives.
    QCOMPARE(log.lines, (QStringList{QStringLiteral("inserted 1"), QStringLiteral("verdict 1")}));
    QCOMPARE(r.audit.size(), 1);
    QCOMPARE(r.version, 2);  // the verifier's entry raises the version like any other
    // The record's update time is the audit entry's own timestamp, not a second reading of the
    // clock.
    QCOMPARE(r.updated_ms, r.audit.first().ts);
}

// An empty list does not even produce the two closing batch signals, and it leaves the store with
// nothing to save.
void TestStructureStore::emptyBatchDoesNothing() {
    StructureStore store;
    SignalLog log(store);
    QList<BlockRecord> none;
    QVERIFY(store.insert_batch(none).isEmpty());
    QVERIFY(log.lines.isEmpty());
    QVERIFY(!store.is_dirty());
}

void TestStructureStore::batchSignalsInListOrder() {
    StructureStore store;
    SignalLog log(store);
    // All three ask for a new id, so ids 1 to 3 follow the list order. The pages 0, 0 and 1 give
    // the page count of 2 checked at the end.
    QList<BlockRecord> batch = {block_with_id(0, 0), block_with_id(0, 0), block_with_id(0, 1)};
    QSignalSpy completed(&store, &StructureStore::batch_completed);
    const QList<StructureStore::InsertResult> results = store.insert_batch(batch);
    QCOMPARE(results.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(results[i].id, i + 1);
        QCOMPARE(batch[i].id, i + 1);
        // One audit entry each: a block in a batch is verified once, as in a single insert.
        QCOMPARE(store.find(i + 1)->audit.size(), 1);
    }
    // Each block's pair of signals comes in turn, and the two batch signals follow after the last
    // block.
    QCOMPARE(log.lines, (QStringList{"inserted 1", "verdict 1", "inserted 2", "verdict 2", "inserted 3",
                                     "verdict 3", "batch 3", "completed 3"}));
    // Equal numbers mean that the store could be read from inside the slot of each signal logged
    // here.
    QCOMPARE(log.reads, log.lines.size());
    QCOMPARE(completed.size(), 1);
    QCOMPARE(store.book_context().block_count, 3);
    QCOMPARE(store.page_count(), 2);
}

// Both blocks are processed in full, with a result and a pair of signals each, but the store ends
// up with one record. Listeners must therefore accept a second insertion signal for an id they
// already know.
void TestStructureStore::batchWithRepeatedIdKeepsTheLater() {
    StructureStore store;
    SignalLog log(store);
    QList<BlockRecord> batch = {block_with_id(5), block_with_id(5)};
    batch[1].text = QStringLiteral("The later block with the same id.");
    batch[1].text_normalized = batch[1].text;
    const auto results = store.insert_batch(batch);
    QCOMPARE(results.size(), 2);
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.find(5)->text, batch[1].text);
    QCOMPARE(log.lines.count(QStringLiteral("inserted 5")), 2);
    QCOMPARE(log.lines.count(QStringLiteral("verdict 5")), 2);
}

void TestStructureStore::verifyAddsOneEntryAndVersion() {
    StructureStore store;
    BlockRecord r = block_with_id(0);
    store.insert(r);
    SignalLog log(store);
    // The local record keeps the state it had after the insert, because verify changes only the
    // stored one. It serves as the baseline: each round adds one audit entry and one version to
    // it.
    for (int round = 1; round <= 2; ++round) {
        store.verify(r.id);
        QCOMPARE(store.audit_log(r.id).size(), 1 + round);
        QCOMPARE(store.find(r.id)->version, r.version + round);
    }
    QCOMPARE(log.lines, (QStringList{"updated 1", "verdict 1", "updated 1", "verdict 1"}));
    // Verifying an unknown id is silently ignored, so the log still has the four lines of the two
    // rounds.
    store.verify(99);
    QCOMPARE(log.lines.size(), 4);
}

void TestStructureStore::updateTypeWithoutReason() {
    StructureStore store;
    BlockRecord r = block_with_id(0);
    store.insert(r);
    SignalLog log(store);
    QVERIFY(store.update_type(r.id, BlockType::heading, QString()));
    const BlockRecord* stored = store.find(r.id);
    QCOMPARE(stored->final_type, BlockType::heading);
    QCOMPARE(stored->verified_type, BlockType::heading);
    QVERIFY(stored->user_edited);
    // A missing reason is replaced by a standard text in the record, while the audit entry below
    // keeps the reason as it was given, here empty.
    QCOMPARE(stored->decision_reason, QStringLiteral("user override"));
    QCOMPARE(stored->version, r.version + 2);
    const AuditEntry& entry = stored->audit.constLast();
    QCOMPARE(entry.action, QStringLiteral("user_update_type"));
    QCOMPARE(entry.details, QStringLiteral("type=heading reason="));
    QCOMPARE(entry.source, QStringLiteral("StructureStore"));
    QCOMPARE(stored->updated_ms, entry.ts);
    QCOMPARE(log.lines, (QStringList{"updated 1", "verdict 1"}));
    QCOMPARE(store.stats().by_type.value(int(BlockType::heading)), 1);

    // A value that has no type name is accepted as well, and the audit entry calls it unknown.
    QVERIFY(store.update_type(r.id, static_cast<BlockType>(20), QStringLiteral("odd")));
    QCOMPARE(store.find(r.id)->audit.constLast().details, QStringLiteral("type=unknown reason=odd"));
}

void TestStructureStore::updateComment() {
    StructureStore store;
    BlockRecord r = block_with_id(0);
    store.insert(r);
    QVERIFY(store.update_comment(r.id, QStringLiteral("check, please")));
    const BlockRecord* stored = store.find(r.id);
    QCOMPARE(stored->comment, QStringLiteral("check, please"));
    // The audit entry records the length of the comment, not its words: "check, please" has 13
    // characters.
    QCOMPARE(stored->audit.constLast().details, QStringLiteral("len=13"));
    QCOMPARE(stored->version, r.version + 2);
    QVERIFY(store.update_author(r.id, QStringLiteral("Ana")));
    QCOMPARE(store.find(r.id)->author, QStringLiteral("Ana"));
    QCOMPARE(store.find(r.id)->version, r.version + 3);
    // The comment added one audit entry and the author none. That is why the comment raised the
    // version by 2, once for the edit and once for its entry, and the author by only 1.
    QCOMPARE(store.find(r.id)->audit.size(), r.audit.size() + 1);
}

// Heading levels are held to 0 to 6. A level outside that range is not refused: the update still
// returns true and stores the nearest limit, so 9 becomes 6 and -3 becomes 0.
void TestStructureStore::headingLevelClamped_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("stored");
    QTest::newRow("above") << 9 << 6;
    QTest::newRow("below") << -3 << 0;
    QTest::newRow("inside") << 4 << 4;
}

void TestStructureStore::headingLevelClamped() {
    QFETCH(int, level);
    QFETCH(int, stored);
    StructureStore store;
    BlockRecord r = block_with_id(0);
    store.insert(r);
    QVERIFY(store.update_heading_level(r.id, level));
    QCOMPARE(store.find(r.id)->heading_level, stored);
}

void TestStructureStore::lockKeepsVerificationAway() {
    StructureStore store;
    QList<BlockRecord> batch = {block_with_id(0), block_with_id(0)};
    store.insert_batch(batch);
    QVERIFY(store.lock(1));
    // A copy, since find returns a pointer to the stored record. It is taken after the lock, so
    // whatever locking did to the record is already in it.
    const BlockRecord before = *store.find(1);
    SignalLog log(store);
    store.verify(1);
    QVERIFY(log.lines.isEmpty());
    store.verify_all();
    // Verifying everything emits one closing signal and nothing per block, although block 2 was
    // verified: its audit below has grown to two entries, one from the insert and one from this
    // pass.
    QCOMPARE(log.lines, QStringList{"verify_finished"});
    QCOMPARE(store.find(1)->audit.size(), before.audit.size());
    QCOMPARE(store.find(1)->version, before.version);
    QCOMPARE(store.find(2)->audit.size(), 2);
    // The lock holds off the verifier only. The user can still change the type, and the block
    // stays locked afterwards.
    QVERIFY(store.update_type(1, BlockType::quote, QStringLiteral("user")));
    QCOMPARE(store.stats().user_locked, 1);
    QVERIFY(store.unlock(1));
    QCOMPARE(store.stats().user_locked, 0);
}

// Each edit of an id that was never inserted returns false, and the lookups give null or an empty
// list. There is no signal and the store does not become dirty, so a stale id cannot cause a save.
void TestStructureStore::editsOfUnknownIdChangeNothing() {
    StructureStore store;
    SignalLog log(store);
    QVERIFY(!store.update_type(4, BlockType::list, QString()));
    QVERIFY(!store.update_comment(4, QStringLiteral("x")));
    QVERIFY(!store.update_author(4, QStringLiteral("x")));
    QVERIFY(!store.update_heading_level(4, 2));
    QVERIFY(!store.lock(4));
    QVERIFY(!store.unlock(4));
    QVERIFY(!store.remove(4));
    QVERIFY(store.find(4) == nullptr);
    QVERIFY(store.audit_log(4).isEmpty());
    QVERIFY(log.lines.isEmpty());
    QVERIFY(!store.is_dirty());
}

void TestStructureStore::removeAndQueries() {
    StructureStore store;
    QList<BlockRecord> batch = {block_with_id(0, 0), block_with_id(0, 2), block_with_id(0, 2)};
    store.insert_batch(batch);
    QCOMPARE(store.for_page(2).size(), 2);
    QCOMPARE(store.all().size(), 3);
    // Accepted, rejected and flagged blocks together make up the store, with no block left out or
    // listed twice.
    QCOMPARE(store.accepted().size() + store.rejected().size() + store.flagged_for_review().size(), 3);
    QCOMPARE(store.rejected().size(), store.rejected_count());
    QCOMPARE(store.flagged_for_review().size(), store.review_queue_size());
    // The type is read back from the store, not assumed, so the comparison does not depend on how
    // the fixture text is classified.
    const BlockType kind = store.find(1)->final_type;
    QCOMPARE(store.by_type(kind).size(), store.count_by_type(kind));
    SignalLog log(store);
    QVERIFY(store.remove(2));
    QCOMPARE(log.lines, QStringList{"removed 2"});
    QCOMPARE(store.for_page(2).size(), 1);
    QCOMPARE(store.stats().total, 2);
}

void TestStructureStore::statsOfEmptyAndLockedStore() {
    StructureStore store;
    const StructureStore::Stats empty = store.stats();
    QCOMPARE(empty.total, 0);
    QCOMPARE(empty.high + empty.medium + empty.review + empty.low + empty.blocked, 0);
    // With no blocks the mean is 0, not the result of dividing by zero, and the type table has no
    // entries at all.
    QCOMPARE(empty.mean_confidence, 0.0);
    QVERIFY(empty.by_type.isEmpty());
    BlockRecord r = block_with_id(0);
    store.insert(r);
    QVERIFY(store.lock(r.id));
    QCOMPARE(store.stats().user_locked, 1);
    QCOMPARE(store.stats().total, 1);
}

void TestStructureStore::statsCountsTypesAndFlags() {
    StructureStore store;
    QList<BlockRecord> batch = {block_with_id(0), block_with_id(0), block_with_id(0)};
    store.insert_batch(batch);
    store.update_type(1, BlockType::table, QString());
    store.update_type(2, BlockType::table, QString());
    const StructureStore::Stats s = store.stats();
    QCOMPARE(s.total, 3);
    // The five bands add up to the number of blocks, so each block falls into exactly one.
    QCOMPARE(s.high + s.medium + s.review + s.low + s.blocked, 3);
    QCOMPARE(s.user_edited, 2);
    QCOMPARE(s.by_type.value(int(BlockType::table)), 2);
    // The mean and the low-confidence count are worked out again from the records. A block counts
    // as low below 0.5; exactly 0.5 does not.
    double sum = 0;
    int low = 0;
    for (const BlockRecord& r : store.all()) {
        sum += r.final_confidence;
        low += r.final_confidence < 0.5 ? 1 : 0;
    }
    QCOMPARE(s.mean_confidence, sum / 3);
    QCOMPARE(s.low_confidence, low);
    QCOMPARE(s.empty_text, 0);
}

void TestStructureStore::clearDeletesCacheFile() {
    // Declared before the store, so it is in place before the cache path is used and is destroyed
    // after the store.
    pelmar::test::TempXdg xdg;
    StructureStore store;
    QVERIFY(store.load(pelmar::test::test_hash(), pelmar::test::test_key()));
    BlockRecord r = block_with_id(0);
    store.insert(r);
    QVERIFY(store.save());
    const QString path = StructureStore::cache_file_path(pelmar::test::test_hash());
    QVERIFY(QFile::exists(path));
    SignalLog log(store);
    // Clearing deletes the saved file as well as the records, starts ids again at 1, and resets
    // the loaded and dirty flags, but keeps the document hash. It emits none of the logged
    // signals, so a view that listens to them must be refreshed by the caller.
    store.clear();
    QVERIFY(!QFile::exists(path));
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(store.count(), 0);
    QCOMPARE(store.next_id(), 1);
    QCOMPARE(store.page_count(), 0);
    QVERIFY(!store.is_loaded());
    QVERIFY(!store.is_dirty());
    QCOMPARE(store.doc_hash(), pelmar::test::test_hash());
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// at the end because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestStructureStore)
#include "test_structure_store.moc"
