// The inspector cache and its file: the exact JSON of a cache file and its lenient reading, the memory
// estimate and least-recently-used eviction, the disk bound, damaged and foreign files, and the rule that
// only a 64 lower-case hex hash ever names a file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_cache_file.h"
#include "core/persistent/storage/encrypted_file.h"
#include "tests/support/test_env.h"

using namespace pelmar::brain::tagging;
using pelmar::core::persistent::storage::EncryptedFile;

namespace {

// As long as the other key in foreignKeyKeepsFile(), so the failure there comes from the key's
// value and not from its length.
const QByteArray kKey(32, 'k');

// Gives a valid hash only for 0 to 9 and a to f; with another character disk_cache_path() returns
// an empty path.
QString hash_of(char c) {
    return QString(64, QLatin1Char(c));
}

// The remaining fields keep their defaults, which the encoder leaves out: such a node is written
// with its box, page and text, plus the family if one is given.
InspectorNode node(const QString& text, const QString& family = QString()) {
    InspectorNode n;
    n.text = text;
    n.font_family = family;
    n.page = 0;
    n.bbox = QRectF(1, 2, 3, 4);
    return n;
}

// A node list whose estimate is exactly `bytes` (a multiple of 2, at least 128).
InspectorNodes nodes_of_size(qint64 bytes) {
    // The estimate is 128 bytes for a node plus 2 for each character, so 349524 bytes take (349524
    // - 128) / 2 = 174698 characters.
    return {node(QString(int((bytes - 128) / 2), QLatin1Char('x')))};
}

// Encrypts arbitrary content under the usual key, so a test reaches the JSON checks and not a
// decryption error. It bypasses save(), so nothing enters the memory cache. A failing QVERIFY
// leaves only this helper; the calling test goes on.
void write_plain(const QString& hash, const QByteArray& plaintext) {
    QVERIFY(EncryptedFile(kKey).write(InspectorCache::disk_cache_path(hash), plaintext) ==
            pelmar::core::persistent::storage::StorageError::Ok);
}

}  // namespace

// The cache is reached through static functions, so its entries, bounds, switch and counters
// outlive a single test. Qt Test calls init() before and cleanup() after each test function and
// each data row, which gives every run its own directories and zeroed counters. Exact counts in
// the tests depend on that.
class TestInspectorCache : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::test::TempXdg> xdg_;

private slots:
    void init() {
        xdg_ = std::make_unique<pelmar::test::TempXdg>();
        // Needed because a failed check returns at once: if disabledCacheAnswersNothing() stops
        // early, it never reaches its own line that switches the cache back on.
        InspectorCache::set_enabled(true);
        InspectorCache::set_memory_max_bytes(InspectorCache::kDefaultMemoryMaxBytes);
        InspectorCache::set_disk_max_bytes(InspectorCache::kDefaultDiskMaxBytes);
        InspectorCache::clear_memory();
        // Comes last, so that counts caused by the calls above are wiped as well.
        InspectorCache::reset_stats();
    }
    void cleanup() { xdg_.reset(); }

    void cacheFileHoldsExactJson() {
        // Every optional field gets a value other than its default, so each one has to appear in
        // the JSON. The second node leaves them alone, so none may appear there.
        InspectorNode full = node(QStringLiteral("Héllo"), QStringLiteral("Times"));
        full.page = 3;
        full.bbox = QRectF(72.5, 700, 15, 12);
        full.is_bold = true;
        full.is_italic = true;
        full.font_size = 10.5;
        full.block_hint = 2;
        full.confidence = 0.5;
        full.source_index = 7;
        InspectorNode plain = node(QStringLiteral("a"));
        plain.bbox = QRectF(0, 0, 6, 12);
        // The creation time is passed in, which makes the bytes reproducible. QJsonObject keeps
        // its keys sorted, hence the alphabetical order in the expected text.
        const QByteArray json = InspectorCacheFile::encode(hash_of('a'), {full, plain}, 4, 1700000000000);
        QCOMPARE(
            QString::fromUtf8(json),
            QStringLiteral(
                R"({"created_ms":1700000000000,"doc_hash":"%1","node_count":2,"nodes":[)"
                R"({"bbox":{"h":12,"w":15,"x":72.5,"y":700},"block_hint":2,"confidence":0.5,"font_family":"Times",)"
                R"("font_size":10.5,"is_bold":true,"is_italic":true,"page":3,"source_index":7,"text":"Héllo"},)"
                R"({"bbox":{"h":12,"w":6,"x":0,"y":0},"page":0,"text":"a"}],"page_count":4,"version":3})")
                .arg(hash_of('a')));
        const InspectorCacheFile::DecodedEntry back = InspectorCacheFile::deserialize(json);
        QVERIFY(back.ok);
        QCOMPARE(back.page_count, 4);
        // Reading back has to restore the defaults of the fields that the second node left out.
        // The inner parentheses keep the macro from splitting its arguments at the comma between
        // the braces.
        QCOMPARE(back.nodes, (InspectorNodes{full, plain}));
    }

    void cacheFileReadsLeniently_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("mismatch");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("font_size");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<int>("source_index");
        // A page that is not a whole number becomes 0; it is not cut to 2.
        QTest::newRow("fractional page") << QByteArray(R"({"version":3,"nodes":[{"page":2.5}]})") << true
                                         << false << 0 << 0.0 << 1.0 << -1;
        // A number held in a string is not converted, so the page is 0 and not 3.
        QTest::newRow("string page") << QByteArray(R"({"version":3,"nodes":[{"page":"3"}]})") << true << false
                                     << 0 << 0.0 << 1.0 << -1;
        // Numbers of the right type are taken as they are, with no range check.
        QTest::newRow("negative size kept as read")
            << QByteArray(R"({"version":3,"nodes":[{"font_size":-4,"source_index":-9}]})") << true << false
            << 0 << -4.0 << 1.0 << -9;
        // An element of the wrong type still yields a node, filled with defaults, so the count and
        // order of the list are kept.
        QTest::newRow("node that is a string")
            << QByteArray(R"({"version":3,"nodes":["x"]})") << true << false << 0 << 0.0 << 1.0 << -1;
        // The version is right but there is nothing to show, so this counts as damage and not as
        // an old file. load() treats the two differently.
        QTest::newRow("empty nodes") << QByteArray(R"({"version":3,"page_count":3,"nodes":[]})") << false
                                     << false << 0 << 0.0 << 1.0 << -1;
        // Version 2 held positions from the page's own origin, not the visible area's: read as stale.
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"nodes":[{"text":"a"}]})") << false << true
                                   << 0 << 0.0 << 1.0 << -1;
        QTest::newRow("version 1") << QByteArray(R"({"version":1,"nodes":[{"text":"a"}]})") << false << true
                                   << 0 << 0.0 << 1.0 << -1;
        // A missing version is read as a wrong one, not as damage.
        QTest::newRow("no version") << QByteArray(R"({"nodes":[{"text":"a"}]})") << false << true << 0 << 0.0
                                    << 1.0 << -1;
        // Valid JSON, but the root has to be an object. No version can be read from it, so it is
        // damage and not a mismatch.
        QTest::newRow("array root") << QByteArray("[1]") << false << false << 0 << 0.0 << 1.0 << -1;
        QTest::newRow("not json") << QByteArray("{nope") << false << false << 0 << 0.0 << 1.0 << -1;
    }
    void cacheFileReadsLeniently() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const InspectorCacheFile::DecodedEntry entry = InspectorCacheFile::deserialize(json);
        QCOMPARE(entry.ok, ok);
        QTEST(entry.version_mismatch, "mismatch");
        // Rejected entries must carry no nodes. For these rows the page, size, confidence and
        // index columns are fillers that are not compared.
        if (!ok) {
            QVERIFY(entry.nodes.isEmpty());
            return;
        }
        QCOMPARE(entry.nodes.size(), 1);
        QTEST(entry.nodes[0].page, "page");
        QTEST(entry.nodes[0].font_size, "font_size");
        QTEST(entry.nodes[0].confidence, "confidence");
        QTEST(entry.nodes[0].source_index, "source_index");
    }

    void estimateCountsTextAndFamily() {
        // 10 characters of text and 5 of family at 2 bytes each, plus 128 for the node: 30 + 128 =
        // 158.
        QCOMPARE(
            InspectorCache::estimate_bytes({node(QStringLiteral("0123456789"), QStringLiteral("Arial"))}),
            158);
    }

    void boundsHaveAFloor() {
        InspectorCache::set_memory_max_bytes(1048575);
        InspectorCache::put_in_memory(hash_of('a'), nodes_of_size(1048576), 1);
        QCOMPARE(InspectorCache::stats().memory_entries, 1);  // exactly the 1 MiB floor: kept
        // 128 is the estimate of a node with empty text. With the bound already full, even that
        // pushes out the older entry.
        InspectorCache::put_in_memory(hash_of('b'), nodes_of_size(128), 1);
        QVERIFY(!InspectorCache::is_in_memory(hash_of('a')));
    }

    void memoryEvictsLeastRecentlyUsed() {
        InspectorCache::set_memory_max_bytes(1048576);
        const qint64 third = 349524;  // three of these leave 4 bytes free
        InspectorCache::put_in_memory(hash_of('a'), nodes_of_size(third), 1);
        InspectorCache::put_in_memory(hash_of('b'), nodes_of_size(third), 1);
        InspectorCache::put_in_memory(hash_of('c'), nodes_of_size(third), 1);
        // Reading a makes it the most recently used, so the order from oldest is now b, c, a, and
        // b is the next to go.
        QVERIFY(InspectorCache::get_from_memory(hash_of('a')).success);
        InspectorCache::put_in_memory(hash_of('d'), nodes_of_size(128), 1);  // 4 + 124 over: one must go
        QVERIFY(InspectorCache::is_in_memory(hash_of('a')));
        QVERIFY(!InspectorCache::is_in_memory(hash_of('b')));
        QVERIFY(InspectorCache::is_in_memory(hash_of('c')));
        QCOMPARE(InspectorCache::stats().evictions, 1);
    }

    void exactFitEvictsNothing() {
        InspectorCache::set_memory_max_bytes(1048576);
        // 1048376 + 200 is exactly the bound, so reaching it is allowed and only going past it
        // evicts.
        InspectorCache::put_in_memory(hash_of('a'), nodes_of_size(1048576 - 200), 1);
        InspectorCache::put_in_memory(hash_of('b'), nodes_of_size(200), 1);
        QCOMPARE(InspectorCache::stats().memory_entries, 2);
        QCOMPARE(InspectorCache::stats().memory_bytes, 1048576);
        // 130 bytes over the bound. Dropping a frees 1048376, so one eviction is enough and b
        // stays.
        InspectorCache::put_in_memory(hash_of('c'), nodes_of_size(130), 1);
        QVERIFY(!InspectorCache::is_in_memory(hash_of('a')));
        QCOMPARE(InspectorCache::stats().evictions, 1);
    }

    void oversizedListStandsAlone() {
        InspectorCache::set_memory_max_bytes(1048576);
        InspectorCache::put_in_memory(hash_of('a'), nodes_of_size(1000), 1);
        InspectorCache::put_in_memory(hash_of('b'), nodes_of_size(1000), 1);
        // Twice the bound cannot fit even in an empty cache. The two older entries are evicted and
        // the new one is kept all the same: three puts less two evictions leave one entry.
        InspectorCache::put_in_memory(hash_of('c'), nodes_of_size(2 * 1048576), 1);
        QCOMPARE(InspectorCache::stats().memory_entries, 1);
        QCOMPARE(InspectorCache::stats().evictions, 2);
    }

    void saveThenLoadFromDiskThenMemory() {
        const InspectorNodes nodes{node(QStringLiteral("abc"))};
        QVERIFY(InspectorCache::save(hash_of('a'), kKey, nodes, 5));
        QVERIFY(QFileInfo(InspectorCache::disk_cache_path(hash_of('a'))).isFile());
        QCOMPARE(InspectorCache::stats().writes, 1);
        QCOMPARE(InspectorCache::stats().disk_files, 1);
        // save() fills the memory cache too, so it has to be emptied before a load can reach the
        // file.
        InspectorCache::clear_memory();
        const InspectorResult disk = InspectorCache::load(hash_of('a'), kKey);
        QVERIFY(disk.success && disk.from_cache);
        QCOMPARE(disk.nodes, nodes);
        QCOMPARE(disk.page_count, 5);
        // The load from disk put the entry back into memory, so this one is answered there. Each
        // load counts once: one disk hit, one memory hit, two in total.
        const InspectorResult memory = InspectorCache::load(hash_of('a'), kKey);
        QVERIFY(memory.success);
        const InspectorCache::Stats stats = InspectorCache::stats();
        QCOMPARE(stats.disk_hits, 1);
        QCOMPARE(stats.memory_hits, 1);
        QCOMPARE(stats.total_hits, 2);
    }

    void oldVersionIsReplacedQuietlyAndDamageWithWarning() {
        // A file of an older version is expected after an update, so load() deletes it without a
        // warning and reports a miss.
        write_plain(hash_of('a'), R"({"version":1,"nodes":[{"text":"a"}]})");
        QVERIFY(!InspectorCache::load(hash_of('a'), kKey).success);
        QVERIFY(!QFile::exists(InspectorCache::disk_cache_path(hash_of('a'))));
        write_plain(hash_of('b'), R"({"version":3,"nodes":[]})");
        // verify() only looks: the damaged file is still there afterwards. It has to run before
        // load(), which deletes the file.
        QVERIFY(!InspectorCache::verify(hash_of('b'), kKey));
        QVERIFY(QFile::exists(InspectorCache::disk_cache_path(hash_of('b'))));
        // Must be set up before the call that logs. The test also fails if the message never
        // comes. The log names the file by the first 12 characters of its hash.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Corrupt cache: \"bbbbbbbbbbbb\""));
        QVERIFY(!InspectorCache::load(hash_of('b'), kKey).success);
        QVERIFY(!QFile::exists(InspectorCache::disk_cache_path(hash_of('b'))));
        // One miss for each of the two loads; the failed verify() is not counted.
        QCOMPARE(InspectorCache::stats().disk_misses, 2);
    }

    void foreignKeyKeepsFile() {
        QVERIFY(InspectorCache::save(hash_of('a'), kKey, {node(QStringLiteral("x"))}, 1));
        // Leaves the file as the sole source, so the load has to decrypt it.
        InspectorCache::clear_memory();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("L2 read failed for \"aaaaaaaaaaaa\""));
        QVERIFY(!InspectorCache::load(hash_of('a'), QByteArray(32, 'z')).success);
        // A failed decryption does not prove damage, as the file may belong to another key. Unlike
        // a damaged file it is kept, and the right key still opens it below.
        QVERIFY(QFile::exists(InspectorCache::disk_cache_path(hash_of('a'))));
        QVERIFY(!InspectorCache::verify(hash_of('a'), QByteArray(32, 'z')));
        QVERIFY(InspectorCache::verify(hash_of('a'), kKey));
    }

    void diskBoundDeletesOldestWrittenFirst() {
        // Three files of about 500 KB each, written oldest first (a, b, c).
        for (char c : {'a', 'b', 'c'}) {
            // 500000 characters each, so about 500 KB in the file, while the memory estimate is
            // twice that.
            QVERIFY(InspectorCache::save(hash_of(c), kKey, nodes_of_size(1000128), 1));
            QFile f(InspectorCache::disk_cache_path(hash_of(c)));
            // setFileTime() needs an open file, and ReadWrite opens it without cutting its
            // content.
            QVERIFY(f.open(QIODevice::ReadWrite));
            // c - 'z' is -25, -24 and -23 for a, b and c, so the files lie one second apart with a
            // the oldest. Files written this quickly might otherwise share a time.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(c - 'z'),
                                  QFileDevice::FileModificationTime));
        }
        // Brings the byte count up to date before it is used as the bound.
        InspectorCache::refresh_disk_stats();
        InspectorCache::set_disk_max_bytes(InspectorCache::stats().disk_bytes);
        QCOMPARE(InspectorCache::evict_lru_disk(), 0);  // exactly the bound: all kept
        // Three files make about 1.5 MB and two about 1.0 MB, which is under 1048576, so deleting
        // one file is enough.
        InspectorCache::set_disk_max_bytes(1048576);
        QCOMPARE(InspectorCache::evict_lru_disk(), 1);
        QVERIFY(!QFile::exists(InspectorCache::disk_cache_path(hash_of('a'))));
        // Deleting a file also drops its entry from memory, so the two levels do not disagree
        // about it.
        QVERIFY(!InspectorCache::is_in_memory(hash_of('a')));
        QVERIFY(InspectorCache::is_in_memory(hash_of('b')));
        QCOMPARE(InspectorCache::stats().disk_files, 2);
    }

    void onlyLowerCaseHexHashesNameFiles_data() {
        QTest::addColumn<QString>("hash");
        QTest::newRow("upper case") << QString(64, QLatin1Char('A'));
        QTest::newRow("short") << QString(63, QLatin1Char('a'));
        // 3 + 61 characters make the valid length of 64, so this has to be refused for its
        // characters and not its length.
        QTest::newRow("traversal") << (QStringLiteral("../") + QString(61, QLatin1Char('a')));
        QTest::newRow("not hex") << QString(64, QLatin1Char('g'));
    }
    void onlyLowerCaseHexHashesNameFiles() {
        QFETCH(QString, hash);
        // A refused hash gives an empty path instead of an error, so callers have to check for
        // that before they open anything.
        QVERIFY(InspectorCache::disk_cache_path(hash).isEmpty());
        QVERIFY(!InspectorCache::save(hash, kKey, {node(QStringLiteral("x"))}, 1));
        // save() must not fall back to another name: the cache directory holds no file at all.
        QCOMPARE(QDir(InspectorCache::cache_directory()).entryList(QDir::Files).size(), 0);
    }

    void disabledCacheAnswersNothing() {
        // Stored while the cache is still on, so the entry is there when it is switched off.
        InspectorCache::put_in_memory(hash_of('a'), {node(QStringLiteral("x"))}, 1);
        InspectorCache::set_enabled(false);
        // Switching off hides entries without dropping them: exists() says no, while
        // is_in_memory() still finds the entry.
        QVERIFY(!InspectorCache::exists(hash_of('a')));
        QVERIFY(InspectorCache::is_in_memory(hash_of('a')));
        QVERIFY(!InspectorCache::save(hash_of('b'), kKey, {node(QStringLiteral("x"))}, 1));
        QVERIFY(!QFile::exists(InspectorCache::disk_cache_path(hash_of('b'))));
        InspectorCache::set_enabled(true);
    }

    void removeCountsEveryCall() {
        QVERIFY(InspectorCache::save(hash_of('a'), kKey, {node(QStringLiteral("x"))}, 1));
        // With memory empty, the true from the first remove() has to come from deleting the file.
        InspectorCache::clear_memory();
        QVERIFY(InspectorCache::remove(hash_of('a')));
        QVERIFY(!InspectorCache::remove(hash_of('a')));
        // The second call finds nothing and returns false, yet it is counted: the figure gives
        // calls, not deleted entries.
        QCOMPARE(InspectorCache::stats().removals, 2);
    }
};

// Runs without a GUI application; the moc output is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestInspectorCache)
#include "test_inspector_cache.moc"
