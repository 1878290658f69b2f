/*
 * Tests how a StructureStore keeps the block records of a document in an encrypted cache file,
 * which files it refuses to load, and how the audit trail comes out as CSV. The usual path is to
 * write a file through write_cache_json, EncryptedFile or raw bytes, load it into a store with
 * test_hash and test_key, and compare records, counts, signals and log lines. A store needs a load
 * before a save, even one that finds no file or fails, because load is what gives it the document
 * hash and the key. The cache directory lies under the TempXdg that init sets up around each test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "brain/tagging/audit_csv.h"
#include "brain/tagging/structure_store.h"
#include "core/persistent/crypto/crypto.h"
#include "golden.h"
#include "record_fixtures.h"
#include "store_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::brain::tagging;
using namespace pelmar::test;
using S = BlockRecordSerializer;

namespace {

// The JSON text of a saved file's plaintext, taken apart with zlib as any reader would: a NUL mark, then
// Qt's compressed form (the length in four bytes, then the zlib stream).
QByteArray expanded(const QByteArray& plain) {
    // Text without the mark gives an empty result, which the callers' checks on the JSON then
    // report as a failure.
    if (!plain.startsWith('\0')) return {};
    // The mark has to go first, since qUncompress takes the first four bytes it is given as the
    // length. It returns an empty array for data it cannot expand.
    return qUncompress(plain.mid(1));
}

// A golden file that cannot be opened gives an empty array rather than an error, so a caller has
// to check for that.
QByteArray golden_bytes(const QString& name) {
    QFile file(golden_path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tests pass id 0 for a block the store is to number on insert, and a real id for one written
// straight into a cache file. Pages count from 0.
BlockRecord stored_block(int id, int page) {
    BlockRecord r = plain_block(QStringLiteral("Stored block %1 text.").arg(id), 4);
    r.id = id;
    r.page = page;
    return r;
}

}  // namespace

class TestStructureCache : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init and cleanup around each test function and each data row, so the tests share
    // no TempXdg.
    void init() { xdg_ = std::make_unique<TempXdg>(); }
    void cleanup() { xdg_.reset(); }

    void pathsUnderApplicationData();
    void emptyStoreRoundTrip();
    void roundTripRestoresRecords();
    void missingFileLoadsEmpty();
    void wrongKeyIsAFailedLoadNotAnEmptyStore();
    void damagedFileIsAFailedLoad();
    void notJsonIsAFailedLoad();
    void otherVersionStillLoads();
    void fileOfTheFullFirstFormLoadsExactly();
    void savedFileIsSmallAndLoadsTheSameBlocks();
    void fileOfTheFirstBlobFormatKeepsTheUsersEdits();
    void recordsWithoutIdDroppedLaterDuplicateWins();
    void unknownVerdictCountedNowhere();
    void nextIdBelowStoredIdsNeverReplacesABlock_data();
    void nextIdBelowStoredIdsNeverReplacesABlock();
    void emptyHashEmptiesStore();
    void saveWithoutHashOrWithBadKeyFails();
    void auditCsvMatchesGolden();
    void auditCsvFieldsCannotSplitRows_data();
    void auditCsvFieldsCannotSplitRows();

private:
    // Set only while a test runs: init fills it and cleanup destroys it.
    std::unique_ptr<TempXdg> xdg_;
};

void TestStructureCache::pathsUnderApplicationData() {
    const QString directory = StructureStore::cache_directory();
    QVERIFY(directory.endsWith(QStringLiteral("/structure_cache")));
    QVERIFY(directory.startsWith(xdg_->data_home()));
    QCOMPARE(StructureStore::cache_file_path(QStringLiteral("abc")),
             directory + QStringLiteral("/abc.structure.json.enc"));
    // An empty hash gives no path at all, so documents without a hash cannot end up sharing one
    // file.
    QVERIFY(StructureStore::cache_file_path(QString()).isEmpty());
}

void TestStructureCache::emptyStoreRoundTrip() {
    StructureStore store;
    // No file exists yet; this load succeeds with no blocks and supplies the hash and key that
    // save needs.
    QVERIFY(store.load(test_hash(), test_key()));
    QSignalSpy saved(&store, &StructureStore::save_finished);
    QVERIFY(store.save());
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toBool(), true);

    // Decrypts the saved file apart from the store, then checks it twice: with the program's own
    // decoder and with plain zlib and JSON.
    const QByteArray plain = pelmar::core::persistent::storage::EncryptedFile(test_key())
                                 .read(StructureStore::cache_file_path(test_hash()));
    StructureCacheContent content;
    QString error;
    QVERIFY(StructureCacheFile::decode(plain, &content, &error));
    const QByteArray json = expanded(plain);
    // No line break means the JSON was written in compact form.
    QVERIFY(!json.isEmpty() && !json.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // The default of -1 makes a missing or non-numeric count fail here; a plain toInt() would turn
    // it into the expected 0.
    QCOMPARE(root.value(QStringLiteral("count")).toInt(-1), 0);
    QVERIFY(root.value(QStringLiteral("records")).isArray());
    QCOMPARE(root.value(QStringLiteral("doc_hash")).toString(), test_hash());

    StructureStore again;
    QVERIFY(again.load(test_hash(), test_key()));
    QVERIFY(again.is_loaded());
    QCOMPARE(again.count(), 0);
}

void TestStructureCache::roundTripRestoresRecords() {
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    // The three blocks get ids 1, 2 and 3 on insert. Their highest page is 3, counted from 0,
    // which gives the page count of 4 expected after loading.
    QList<BlockRecord> batch = {stored_block(0, 0), stored_block(0, 3), stored_block(0, 1)};
    store.insert_batch(batch);
    // One text edit and one flag, on different blocks, so both kinds of change made by hand are
    // followed through the file.
    store.update_comment(2, QStringLiteral("keep me"));
    store.lock(3);
    QVERIFY(store.is_dirty());
    QVERIFY(store.save());
    QVERIFY(!store.is_dirty());

    StructureStore loaded;
    QSignalSpy finished(&loaded, &StructureStore::load_finished);
    QVERIFY(loaded.load(test_hash(), test_key()));
    // The signal has already arrived when load returns; no event loop runs in between.
    QCOMPARE(finished.size(), 1);
    QVERIFY(loaded.is_loaded());
    QVERIFY(!loaded.is_dirty());
    QCOMPARE(loaded.count(), 3);
    QCOMPARE(loaded.next_id(), store.next_id());
    QCOMPARE(loaded.page_count(), 4);
    QCOMPARE(loaded.book_context().block_count, 3);
    QCOMPARE(loaded.book_context().doc_hash, test_hash());
    for (const BlockRecord& original : store.all()) {
        const BlockRecord* back = loaded.find(original.id);
        QVERIFY(back);
        // Comparing the JSON forms covers the members the serializer writes; one that it leaves
        // out would go unnoticed here.
        QCOMPARE(S::to_json(*back), S::to_json(original));
    }
    QCOMPARE(loaded.find(2)->comment, QStringLiteral("keep me"));
    QVERIFY(loaded.find(3)->user_locked);
}

void TestStructureCache::missingFileLoadsEmpty() {
    LogCapture logs;
    StructureStore store;
    // Nothing is stored under this hash. A missing file counts as a successful load of an empty
    // document, unlike a file that is there but cannot be read.
    QVERIFY(store.load(test_hash('b'), test_key()));
    QVERIFY(store.is_loaded());
    QCOMPARE(store.count(), 0);
    QVERIFY(logs.contains(QStringLiteral("[StructureStore] load: no cache file (empty)")));
}

void TestStructureCache::wrongKeyIsAFailedLoadNotAnEmptyStore() {
    QVERIFY(write_cache_json(test_hash(), cache_json({S::to_json(stored_block(4, 0))})));
    LogCapture logs;
    StructureStore store;
    BlockRecord previous = stored_block(0, 0);
    // A block is put in before the load, so the count of 0 below shows that a failed load clears
    // what the store held.
    store.insert(previous);
    QSignalSpy finished(&store, &StructureStore::load_finished);
    QVERIFY(!store.load(test_hash(), test_key('w')));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!store.is_loaded());
    QCOMPARE(store.count(), 0);
    // The hash is kept even though the load failed, so the store still knows which document it
    // stands for.
    QCOMPARE(store.doc_hash(), test_hash());
    QVERIFY(logs.contains(QStringLiteral("[StructureStore] read failed:")));
    // The right key still reads the untouched file.
    QVERIFY(store.load(test_hash(), test_key()));
    // This one block comes from the file; the block inserted earlier does not return.
    QCOMPARE(store.count(), 1);
}

void TestStructureCache::damagedFileIsAFailedLoad() {
    QVERIFY(write_cache_json(test_hash(), cache_json({S::to_json(stored_block(4, 0))})));
    const QString path = StructureStore::cache_file_path(test_hash());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // XOR with a non-zero value changes the byte whatever it was, and the file keeps its length,
    // so the load meets altered content and not a short file.
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x5a);
    // readAll left the position at the end; without the seek the bytes would be appended after the
    // old ones.
    file.seek(0);
    file.write(bytes);
    // Closing flushes the change to disk before the store opens the same path.
    file.close();
    StructureStore store;
    QVERIFY(!store.load(test_hash(), test_key()));
    QVERIFY(!store.is_loaded());
    // A failed load keeps the document, so saving replaces the unreadable file.
    BlockRecord r = stored_block(0, 0);
    // The damaged file held one block as well, but it could not be loaded, so the single block
    // counted at the end is this new one.
    store.insert(r);
    QVERIFY(store.save());
    StructureStore again;
    QVERIFY(again.load(test_hash(), test_key()));
    QCOMPARE(again.count(), 1);
}

void TestStructureCache::notJsonIsAFailedLoad() {
    using pelmar::core::persistent::storage::EncryptedFile;
    // The text is cut off but properly encrypted, so decryption succeeds and the failure comes
    // from the JSON parser.
    QVERIFY(EncryptedFile(test_key()).write(StructureStore::cache_file_path(test_hash()), "{\"v\":1,") ==
            pelmar::core::persistent::storage::StorageError::Ok);
    LogCapture logs;
    StructureStore store;
    QVERIFY(!store.load(test_hash(), test_key()));
    QVERIFY(!store.is_loaded());
    QVERIFY(logs.contains(QStringLiteral("[StructureStore] JSON parse error:")));
}

void TestStructureCache::otherVersionStillLoads() {
    QVERIFY(write_cache_json(test_hash(), cache_json({S::to_json(stored_block(4, 0))}, 2)));
    LogCapture logs;
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    QCOMPARE(store.count(), 1);
    // The block has id 4 and lies on page 0, which by itself would give a page count of 1 and a
    // next id of 5. The values 3 and 20 therefore come from the file's own members.
    QCOMPARE(store.page_count(), 3);
    QCOMPARE(store.next_id(), 20);
    // The mismatch is logged once and does not stop the load.
    QCOMPARE(logs.count(QStringLiteral("[StructureStore] version mismatch:")), 1);
}

// A file as the first form wrote it (the book's blocks, every member, full doubles, character boxes as
// arrays of arrays), with one block edited by hand: each value is read as it stands in the text.
void TestStructureCache::fileOfTheFullFirstFormLoadsExactly() {
    const QByteArray text = golden_bytes(QStringLiteral("structure_cache_first_form.json"));
    QVERIFY(!text.isEmpty());
    QVERIFY(pelmar::core::persistent::storage::EncryptedFile(test_key())
                .write(StructureStore::cache_file_path(test_hash()), text) ==
            pelmar::core::persistent::storage::StorageError::Ok);
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    QCOMPARE(store.count(), 3);
    QCOMPARE(store.next_id(), 30194);
    QCOMPARE(store.page_count(), 1151);

    // The golden text is parsed here without the serializer, so a fault in reading a member cannot
    // hide on both sides of the comparison.
    const QJsonArray golden =
        QJsonDocument::fromJson(text).object().value(QLatin1String("records")).toArray();
    // Boxes are stored as x, y, width, height. An empty array or a missing member becomes a null
    // rectangle, as for the fifth character box of block 837.
    const auto rect = [](const QJsonValue& v) {
        const QJsonArray a = v.toArray();
        return a.isEmpty() ? QRectF()
                           : QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
    };
    for (const QJsonValue& value : golden) {
        const QJsonObject g = value.toObject();
        const BlockRecord* r = store.find(g.value(QLatin1String("id")).toInt());
        QVERIFY(r);
        QCOMPARE(r->bbox, rect(g.value(QLatin1String("bbox"))));
        QCOMPARE(r->bbox_padded, rect(g.value(QLatin1String("bbox_padded"))));
        QCOMPARE(r->text, g.value(QLatin1String("text")).toString());
        QCOMPARE(r->text_normalized, g.value(QLatin1String("text_normalized")).toString());
        QCOMPARE(r->final_confidence, g.value(QLatin1String("final_confidence")).toDouble());
        // Times in milliseconds exceed the range of int, where toInt() would give its default, so
        // the 64-bit form is read.
        QCOMPARE(r->updated_ms, g.value(QLatin1String("updated_ms")).toInteger());
        QCOMPARE(int(r->final_type), g.value(QLatin1String("final_type")).toInt());
        QCOMPARE(r->signals_.font_family,
                 g.value(QLatin1String("signals")).toObject().value(QLatin1String("font_family")).toString());
        QCOMPARE(r->indent_class.indent_ratio, g.value(QLatin1String("indent_class"))
                                                   .toObject()
                                                   .value(QLatin1String("indent_ratio"))
                                                   .toDouble());
        QCOMPARE(r->audit.size(), g.value(QLatin1String("audit")).toArray().size());
        const QJsonArray lines = g.value(QLatin1String("lines")).toArray();
        // A size mismatch ends the test here, before the loop could index past the end of the
        // shorter list.
        QCOMPARE(r->lines.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QJsonObject line = lines[i].toObject();
            QCOMPARE(r->lines[i].bbox, rect(line.value(QLatin1String("bbox"))));
            QCOMPARE(r->lines[i].baseline_y, line.value(QLatin1String("baseline_y")).toDouble());
            QCOMPARE(r->lines[i].right_x, line.value(QLatin1String("right_x")).toDouble());
            QCOMPARE(r->lines[i].text, line.value(QLatin1String("text")).toString());
        }
        const QJsonArray boxes = g.value(QLatin1String("char_boxes")).toArray();
        QCOMPARE(r->char_boxes.size(), boxes.size());
        for (qsizetype i = 0; i < boxes.size(); ++i) QCOMPARE(r->char_boxes[i], rect(boxes[i]));
    }
    const BlockRecord* edited = store.find(837);
    QVERIFY(edited);
    QCOMPARE(edited->comment, QStringLiteral("Heading, not body text: fixed by hand."));
    // Both flags must survive, since they mark the block as changed by hand.
    QVERIFY(edited->user_locked && edited->user_edited);
    QCOMPARE(edited->char_boxes.size(), 5);
    // The null box keeps its place in the list, so the boxes around it stay at their own indexes.
    QVERIFY(edited->char_boxes[4].isNull());
    QCOMPARE(edited->text_normalized, edited->text.toLower());
}

// Saved again, the same blocks take a fraction of the room and read back the same: texts, flags, kinds and
// scores exactly, positions to 1/100 pt.
void TestStructureCache::savedFileIsSmallAndLoadsTheSameBlocks() {
    const QByteArray text = golden_bytes(QStringLiteral("structure_cache_first_form.json"));
    QVERIFY(pelmar::core::persistent::storage::EncryptedFile(test_key())
                .write(StructureStore::cache_file_path(test_hash()), text) ==
            pelmar::core::persistent::storage::StorageError::Ok);
    StructureStore first;
    QVERIFY(first.load(test_hash(), test_key()));
    // Saving goes to the path the first form was read from and replaces it, without any edit
    // having been made.
    QVERIFY(first.save());
    const QByteArray plain = pelmar::core::persistent::storage::EncryptedFile(test_key())
                                 .read(StructureStore::cache_file_path(test_hash()));
    const QByteArray json = expanded(plain);
    QVERIFY(QJsonDocument::fromJson(json).isObject());
    // The JSON alone must be under half the size of the first form, before compression: for a text
    // of 1000 bytes, at most 499.
    QVERIFY2(json.size() * 2 < text.size(),
             qPrintable(QStringLiteral("%1 of %2").arg(json.size()).arg(text.size())));
    QVERIFY(plain.size() < json.size());

    StructureStore second;
    QVERIFY(second.load(test_hash(), test_key()));
    QCOMPARE(second.count(), first.count());
    QCOMPARE(second.next_id(), first.next_id());
    for (const BlockRecord& original : first.all()) {
        const BlockRecord* back = second.find(original.id);
        QVERIFY(back);
        // Both sides pass through the serializer, so rounded positions compare equal here; the
        // checks below measure how far the values in memory moved.
        QCOMPARE(S::to_json(*back), S::to_json(original));
        QCOMPARE(back->text_normalized, original.text_normalized);
        QCOMPARE(back->char_boxes.size(), original.char_boxes.size());
        for (qsizetype i = 0; i < back->char_boxes.size(); ++i) {
            // Rounding to 1/100 pt moves a value by at most half a step: 72.347 becomes 72.35,
            // which is 0.003 away.
            QVERIFY(std::abs(back->char_boxes[i].x() - original.char_boxes[i].x()) <= 0.005);
            QVERIFY(std::abs(back->char_boxes[i].width() - original.char_boxes[i].width()) <= 0.005);
        }
        QVERIFY(std::abs(back->bbox.y() - original.bbox.y()) <= 0.005);
    }
}

// A cache file written before blobs were bound to their place holds edits made by hand: it still loads, and
// the next save writes the current format.
void TestStructureCache::fileOfTheFirstBlobFormatKeepsTheUsersEdits() {
    using pelmar::core::persistent::crypto::Crypto;
    BlockRecord edited = stored_block(4, 0);
    edited.comment = QStringLiteral("Heading, not body text: fixed by hand.");
    // Plain compact JSON without the leading NUL mark, as it was stored before compression.
    const QByteArray plain = QJsonDocument(cache_json({S::to_json(edited)})).toJson(QJsonDocument::Compact);
    const QByteArray iv = Crypto::random_bytes(Crypto::kIvSize);
    QByteArray tag;
    // encrypt_raw also fills tag, which has to be stored with the IV for the file to be decrypted.
    const QByteArray ciphertext = Crypto::encrypt_raw(plain, test_key(), iv, tag);
    const QString path = StructureStore::cache_file_path(test_hash());
    // Nothing has been saved in this test yet, so the cache directory may not exist, and opening a
    // file for writing does not create it.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The literal macro keeps the size of the whole literal, so the two zero bytes at the end of
    // the 8-byte header are written; a conversion from a C string would stop at the first. After
    // the header come IV, tag and ciphertext.
    file.write(QByteArrayLiteral("PLMR\x01\x01\x00\x00") + iv + tag + ciphertext);
    file.close();

    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.find(4)->comment, QStringLiteral("Heading, not body text: fixed by hand."));
    BlockRecord added = stored_block(0, 1);
    store.insert(added);
    QVERIFY(store.save());
    // Opened again after the save, so it reads the file the store has written at this path.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte 4, right after the four letters, is the version: 1 in the header written above, the
    // current one after the save.
    QCOMPARE(file.readAll().at(4), Crypto::kVersion);
}

void TestStructureCache::recordsWithoutIdDroppedLaterDuplicateWins() {
    QJsonObject no_id = S::to_json(stored_block(9, 0));
    no_id.remove(QStringLiteral("id"));
    BlockRecord later = stored_block(6, 1);
    later.text = QStringLiteral("later");
    // Four entries go in: one without an id, two with id 6 and a bare number. The first and last
    // are dropped and the second id 6 replaces the first, which leaves one block.
    QVERIFY(write_cache_json(
        test_hash(), cache_json({no_id, S::to_json(stored_block(6, 0)), S::to_json(later), QJsonValue(7)})));
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.find(6)->text, QStringLiteral("later"));
    QCOMPARE(store.find(6)->version, later.version);  // loading neither prepares nor verifies
    QCOMPARE(store.find(6)->audit.size(), 0);
}

void TestStructureCache::nextIdBelowStoredIdsNeverReplacesABlock_data() {
    QTest::addColumn<int>("next_id");  // 0: the file has no "next_id"
    QTest::newRow("missing") << 0;
    QTest::newRow("below the ids") << 2;
    QTest::newRow("above the ids") << 9;
}

// A damaged or hand-made cache file: a new block takes an id no stored block has, so the stored block and its
// comment stay.
void TestStructureCache::nextIdBelowStoredIdsNeverReplacesABlock() {
    QFETCH(int, next_id);
    QJsonArray records;
    for (int id = 1; id <= 3; ++id) {
        BlockRecord r = stored_block(id, 0);
        r.comment = QStringLiteral("Checked by hand, keep it.");
        records.append(S::to_json(r));
    }
    QJsonObject root = cache_json(records);
    // A value of 0 is the sign to leave the member out, not a number to store.
    if (next_id == 0)
        root.remove(QStringLiteral("next_id"));
    else
        root.insert(QStringLiteral("next_id"), next_id);
    QVERIFY(write_cache_json(test_hash(), root));
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    BlockRecord fresh = stored_block(0, 0);
    // The block comes without an id of its own; insert writes the one it chose back into fresh.
    fresh.id = -1;
    fresh.text = QStringLiteral("A new block of text.");
    store.insert(fresh);
    // Had the new block taken a stored id, it would have replaced that block and the count would
    // still be 3.
    QCOMPARE(store.count(), 4);
    // The new id must clear both the stored ids and the file's own value: at least 4 for the rows
    // with 0 and 2, at least 9 for the row with 9.
    QVERIFY(fresh.id >= std::max(4, next_id));
    for (int id = 1; id <= 3; ++id) QCOMPARE(store.find(id)->comment, QStringLiteral("Checked by hand, keep it."));
}

void TestStructureCache::unknownVerdictCountedNowhere() {
    QJsonObject odd = S::to_json(stored_block(2, 0));
    QJsonObject validation = odd.value(QStringLiteral("validation")).toObject();
    // Replaces the verdict in the JSON with a number that belongs to none of the groups the store
    // counts.
    validation.insert(QStringLiteral("verdict"), 7);
    odd.insert(QStringLiteral("validation"), validation);
    QVERIFY(write_cache_json(test_hash(), cache_json({odd})));
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    // The number is kept as read, neither refused nor changed to a known verdict.
    QCOMPARE(int(store.find(2)->validation.verdict), 7);
    const StructureStore::Stats s = store.stats();
    QCOMPARE(s.total, 1);
    // The block counts in the total but in none of the five groups, so the groups need not add up
    // to the total.
    QCOMPARE(s.high + s.medium + s.review + s.low + s.blocked, 0);
    QVERIFY(store.accepted().isEmpty() && store.rejected().isEmpty() && store.flagged_for_review().isEmpty());
    QSignalSpy accepted(&store, &StructureStore::block_accepted);
    QSignalSpy rejected(&store, &StructureStore::block_rejected);
    QSignalSpy escalated(&store, &StructureStore::block_escalated);
    // The edit itself succeeds, yet none of the three verdict signals is sent for a block whose
    // verdict fits none of them.
    QVERIFY(store.update_type(2, BlockType::list, QString()));
    QCOMPARE(accepted.size() + rejected.size() + escalated.size(), 0);
}

void TestStructureCache::emptyHashEmptiesStore() {
    StructureStore store;
    BlockRecord r = stored_block(0, 0);
    store.insert(r);
    QSignalSpy finished(&store, &StructureStore::load_finished);
    // Without a hash there is no file to look for, so this is a failed load, not an empty
    // document. The signal is still sent and the earlier block is gone.
    QVERIFY(!store.load(QString(), test_key()));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(store.count(), 0);
    QVERIFY(!store.is_loaded());
}

void TestStructureCache::saveWithoutHashOrWithBadKeyFails() {
    StructureStore never_loaded;
    QSignalSpy saved(&never_loaded, &StructureStore::save_finished);
    // A store that was never loaded has no hash and so no path; save returns false and still
    // reports the result through its signal.
    QVERIFY(!never_loaded.save());
    QCOMPARE(saved.first().first().toBool(), false);

    LogCapture logs;
    StructureStore bad_key;
    // With no file under this hash there is nothing to decrypt, so the empty key passes here and
    // fails only when the store has to write.
    QVERIFY(bad_key.load(test_hash('c'), QByteArray()));
    BlockRecord r = stored_block(0, 0);
    bad_key.insert(r);
    QVERIFY(!bad_key.save());
    // The block is still unsaved, so the store must go on saying so.
    QVERIFY(bad_key.is_dirty());
    QVERIFY(logs.contains(QStringLiteral("[StructureStore] write failed:")));
    // A failed write leaves no file behind that a later load would find.
    QVERIFY(!QFile::exists(StructureStore::cache_file_path(test_hash('c'))));
}

// One record (so the table order is fixed) with fixed times, loaded from a cache file and exported.
void TestStructureCache::auditCsvMatchesGolden() {
    BlockRecord r = stored_block(7, 2);
    // The texts hold a comma, double quotes and a line break, so the golden file also fixes how
    // these are written.
    r.audit = {
        AuditEntry{1700000000000, QStringLiteral("verify:complete"),
                   QStringLiteral("verdict=0 type=paragraph conf=0.900 in 1ms"), QStringLiteral("Verifier")},
        AuditEntry{1700000000500, QStringLiteral("user_update_type"),
                   QStringLiteral("type=heading reason=looks big, bold"), QStringLiteral("StructureStore")},
        AuditEntry{1700000001000, QStringLiteral("user_update_type"),
                   QStringLiteral("type=quote reason=said \"hi\"\nsecond line"),
                   QStringLiteral("StructureStore")},
    };
    // The record goes in through a file because loading adds no audit entries, so the trail holds
    // just these three fixed times.
    QVERIFY(write_cache_json(test_hash(), cache_json({S::to_json(r)})));
    StructureStore store;
    QVERIFY(store.load(test_hash(), test_key()));
    const QString path = xdg_->root() + QStringLiteral("/audit.csv");
    QFile::remove(path);
    store.export_audit(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QCOMPARE(csv, golden_text(QStringLiteral("audit.csv"), csv));
}

// Each row puts a separator, a quote or a line break into one of the three text fields.
void TestStructureCache::auditCsvFieldsCannotSplitRows_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("source");
    QTest::newRow("comma in details") << "a"
                                      << "x, y"
                                      << "s";
    QTest::newRow("line break in details") << "a"
                                           << "one\ntwo\r\nthree"
                                           << "s";
    QTest::newRow("quote in details") << "a"
                                      << "said \"no\", then left"
                                      << "s";
    QTest::newRow("comma in action") << "act,ion"
                                     << "d"
                                     << "src";
    QTest::newRow("quote and comma in source") << "a"
                                               << "d"
                                               << "so\"u,rce";
}

// Reads the CSV back with the usual quoting rules: every row keeps six fields and the texts come back (commas
// of the details as semicolons).
void TestStructureCache::auditCsvFieldsCannotSplitRows() {
    QFETCH(QString, action);
    QFETCH(QString, details);
    QFETCH(QString, source);
    BlockRecord r = stored_block(3, 1);
    r.audit = {AuditEntry{42, action, details, source}};
    // Calls the CSV writer directly, with one block that has one audit entry and no store or file
    // involved.
    const QString csv = audit_csv(QHash<int, BlockRecord>{{3, r}});

    // A small state machine: field collects the current text, quoted tells whether separators
    // count as text, and the last row is the one being filled.
    QList<QStringList> rows{{}};
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv[i];
        if (quoted) {
            // Inside quotes, two quotes in a row stand for one. The second is skipped, or it would
            // be taken as the closing quote: "so""u,rce" is read as so"u,rce.
            if (c == u'"' && i + 1 < csv.size() && csv[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Commas and line breaks inside quotes belong to the field, so they neither end it
                // nor start a row.
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            rows.last().append(field);
            field.clear();
        } else if (c == u'\n') {
            // A line break outside quotes ends both the field and the row, and an empty row is
            // opened for what follows.
            rows.last().append(field);
            field.clear();
            rows.append(QStringList());
        } else {
            field += c;
        }
    }
    // The text has to end with a line break outside quotes, which leaves an empty row and an empty
    // field. An unclosed quote or a last line without its break fails here.
    QVERIFY(rows.last().isEmpty() && field.isEmpty());
    rows.removeLast();
    // The header and the single entry; a line break that escaped its quotes would add a row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].size(), 6);
    // The columns are id, page, time, action, source and details, so the details come last
    // although AuditEntry takes them before the source. Details of "x, y" are expected as "x; y",
    // while commas in action and source stay.
    QCOMPARE(rows[1], (QStringList{"3", "1", "42", action, source, QString(details).replace(u',', u';')}));
}

QTEST_GUILESS_MAIN(TestStructureCache)
#include "test_structure_cache.moc"
