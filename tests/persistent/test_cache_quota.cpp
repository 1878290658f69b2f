// The disk quota: tracking rows, the keep-alive, and the order in which enforce() evicts documents (least
// recently used first, sparing every document still open), with a document's annotation files going with it.
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::orchestrator;
using pelmar::core::persistent::crypto::Crypto;
using pelmar::core::persistent::storage::DocCachePaths;
using pelmar::core::persistent::storage::DocumentRecord;
using pelmar::test::TempXdg;

namespace {

// Documents are planted as real files under hashes of one repeated letter, their rows are written
// through CacheQuota, and the tests then check that rows and files stay or go together. Each test
// makes its TempXdg before the CacheQuota, so the quota is destroyed first. Eviction works from
// the sizes recorded in the rows, not from the disk, so a test must record or refresh a size
// before enforce() can act on it. Ages are set directly through upsert_doc, which avoids waiting
// for time to pass.
QString hash_for(QChar letter) {
    return QString(64, letter.toLower());
}

// Must return void, because QVERIFY leaves the function with a plain return on failure. With 0
// bytes the file is still created, which is enough for existence checks.
void plant(const QString& path, int bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// A document's files in each place it has them: a rendered page, a page text, the index and an annotation
// page.
void plant_document(const QString& hash, int bytes) {
    plant(DocCachePaths::render_file(hash, 0, 100), bytes);
    plant(DocCachePaths::text_file(hash, 0), 0);
    plant(DocCachePaths::index_file(hash), 0);
    plant(DocCachePaths::annotation_dir(hash) + QStringLiteral("/page_00000.json.enc"), 10);
}

// One remaining place is enough for true, so false proves that all three are gone.
bool has_files(const QString& hash) {
    return QFileInfo::exists(DocCachePaths::doc_root(hash)) ||
           QFileInfo::exists(DocCachePaths::index_file(hash)) ||
           QFileInfo::exists(DocCachePaths::annotation_dir(hash));
}

}  // namespace

class CacheQuotaTest : public QObject {
    Q_OBJECT

private slots:
    void quotaHasAFloor_data() {
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("zero") << qint64(0) << qint64(1024);
        QTest::newRow("1000") << qint64(1000) << qint64(1024);
        QTest::newRow("negative") << qint64(-5) << qint64(1024);
        // Ten GiB does not fit in 32 bits, so this row also catches a quota narrowed to int.
        QTest::newRow("ten GiB") << qint64(10737418240LL) << qint64(10737418240LL);
    }
    void quotaHasAFloor() {
        QFETCH(qint64, asked);
        QFETCH(qint64, kept);
        TempXdg xdg;
        CacheQuota quota(asked);
        QVERIFY(quota.is_ready());
        QCOMPARE(quota.max_bytes(), kept);
        // The constructor and the setter must apply the same floor of 1024, so the value is
        // checked after each.
        quota.set_max_bytes(asked);
        QCOMPARE(quota.max_bytes(), kept);
        QVERIFY(QFileInfo::exists(DocCachePaths::cache_root() + QStringLiteral("/tracking.db")));
    }

    void touchKeepsKnownValues() {
        TempXdg xdg;
        CacheQuota quota(1 << 20);
        const QString a = hash_for('a');
        // A malformed hash is refused and leaves no row behind.
        QVERIFY(!quota.touch_doc(QStringLiteral("not a hash"), 1, 1));
        QCOMPARE(quota.doc_count(), 0);
        // The arguments are page count, then size. Negative values are stored as 0.
        QVERIFY(quota.touch_doc(a, -3, -1));
        DocumentRecord row;
        QVERIFY(quota.get_doc(a, row));
        QCOMPARE(row.total_size, 0);
        QCOMPARE(row.page_count, 0);
        QVERIFY(quota.touch_doc(a, 12, 5000));
        // Zero means not known here: the 12 pages and 5000 bytes from the call before must
        // survive.
        QVERIFY(quota.touch_doc(a, 0, 0));
        QVERIFY(quota.get_doc(a, row));
        QCOMPARE(row.total_size, 5000);
        QCOMPARE(row.page_count, 12);
        QVERIFY(row.encrypted);
    }

    void tickRefreshesOnlyOldRows() {
        TempXdg xdg;
        CacheQuota quota(1 << 20);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString recent = hash_for('a');
        const QString old = hash_for('b');
        // The fields are hash, last access, total size, page count and encrypted flag.
        QVERIFY(quota.upsert_doc({recent, now - 30, 1, 1, true}));
        QVERIFY(quota.upsert_doc({old, now - 61, 1, 1, true}));
        // Only the row 61 seconds old is rewritten; 30 seconds counts as recent, and the malformed
        // hash is skipped without being counted.
        QCOMPARE(quota.tick_active_docs({recent, old, QStringLiteral("bad")}, 0), 1);
        DocumentRecord row;
        QVERIFY(quota.get_doc(recent, row));
        QCOMPARE(row.last_access, now - 30);
        QVERIFY(quota.get_doc(old, row));
        // At least now, not equal to it, since the clock may have moved on since now was read.
        QVERIFY(row.last_access >= now);
    }

    // Three documents of 600 bytes used at t = 100, 200, 300 (a, b, c).
    void enforceEvictsLeastRecentlyUsedFirst_data() {
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<QStringList>("spared");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("evicted");
        QTest::newRow("fits") << qint64(2000) << QStringList{} << "abc" << 0;
        // The rows add up to 1800. Dropping a leaves 1200, which fits in 1300, so eviction stops
        // after one.
        QTest::newRow("oldest goes") << qint64(1300) << QStringList{} << "bc" << 1;
        QTest::newRow("spared oldest stays") << qint64(1300) << QStringList{"a"} << "ac" << 1;
        // After a goes, 1200 is still above 700, so b goes too and 600 remains.
        QTest::newRow("two go") << qint64(700) << QStringList{} << "c" << 2;
        // Only c may go, although it is the newest. The remaining 1200 is still above 700: sparing
        // a document outranks meeting the quota.
        QTest::newRow("open documents never go") << qint64(700) << QStringList{"a", "b"} << "ab" << 1;
    }
    void enforceEvictsLeastRecentlyUsedFirst() {
        QFETCH(qint64, quota);
        QFETCH(QStringList, spared);
        QFETCH(QString, kept);
        QFETCH(int, evicted);
        TempXdg xdg;
        CacheQuota tracking(quota);
        const QString letters = QStringLiteral("abc");
        for (int i = 0; i < 3; ++i) {
            const QString hash = hash_for(letters[i]);
            plant_document(hash, 600);
            // The recorded 600 matches the rendered page; the 10 annotation bytes planted beside
            // it are not in the row.
            QVERIFY(tracking.upsert_doc({hash, 100 * (i + 1), 600, 1, true}));
        }
        QSet<QString> spare;
        for (const QString& s : spared) spare.insert(hash_for(s[0]));
        QCOMPARE(tracking.enforce(spare), evicted);
        for (QChar letter : letters) {
            const bool stays = kept.contains(letter);
            // Files and row must agree. A row without files would count space that is not used,
            // and files without a row would escape the quota.
            QCOMPARE(has_files(hash_for(letter)), stays);
            DocumentRecord row;
            QCOMPARE(tracking.get_doc(hash_for(letter), row), stays);
        }
    }

    void unmeasuredRowsCountOnceMeasured() {
        TempXdg xdg;
        CacheQuota quota(1024);
        const QString a = hash_for('a');
        const QString b = hash_for('b');
        plant_document(a, 4000);
        plant_document(b, 4000);
        // Size 0 leaves the row unmeasured, although about 4000 bytes are on disk.
        QVERIFY(quota.touch_doc(a, 1, 0));
        QVERIFY(quota.touch_doc(b, 1, 0));
        // Registered without sizes, nothing counts; once a closing document records its real size, the quota
        // is exceeded and the other document goes.
        QCOMPARE(quota.enforce(QString()), 0);
        QCOMPARE(quota.refresh_doc_size(b), DocCachePaths::document_size(b));
        QVERIFY(quota.total_size() >= 4000);
        // Sparing b leaves a as the only candidate. It is evicted even though its own row still
        // records 0 bytes.
        QCOMPARE(quota.enforce(b), 1);
        QVERIFY(!has_files(a));
        QVERIFY(has_files(b));
    }

    void pruneDropsRowsWhoseFilesAreGone() {
        TempXdg xdg;
        CacheQuota quota(1 << 20);
        const QString a = hash_for('a');
        const QString b = hash_for('b');
        plant_document(a, 10);
        plant_document(b, 10);
        QVERIFY(quota.touch_doc(a, 1, 0));
        QVERIFY(quota.touch_doc(b, 1, 0));
        QVERIFY(DocCachePaths::remove_document(a));  // annotation folder stays
        // The annotation folder left behind does not keep the row of a alive, while b still has
        // its files and stays.
        QCOMPARE(quota.prune_missing(), 1);
        QCOMPARE(quota.doc_count(), 1);
    }
};

QTEST_GUILESS_MAIN(CacheQuotaTest)
#include "test_cache_quota.moc"
