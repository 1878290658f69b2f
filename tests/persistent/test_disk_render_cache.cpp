// The rendered-page store: the manifest's exact schema, the CRC it records, saving and loading, eviction,
// saves from pool threads beside look-ups on the main thread, and damaged images treated as misses.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/disk_render_cache.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::storage;
using pelmar::test::TempXdg;

// Exercises DiskRenderCache against real files: images go in through save, and the tests then look
// at the encrypted file, the manifest row and what load gives back. ManifestReader opens the same
// SQLite manifest on its own connection, to read the schema or to set access times that eviction
// then acts on. Every test that builds a cache creates a TempXdg before it, and the shared hash
// and key are constants, so no test relies on what another left behind.
Q_DECLARE_METATYPE(StorageError)

namespace {

// The digits must be lower case: constructionChecks passes the same hash in upper case and expects
// InvalidHash.
const QString kHash = QStringLiteral("e13dee54bfc1b26042c1fec4b1d8ef2054b22fa1ab1263adce665eb013f829d5");
// The length matters: constructionChecks shows that a key of 31 bytes leaves the cache not ready.
const QByteArray kKey(32, 'r');

QImage page_image(int seed, int w = 120, int h = 160) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The seed sets the colour of the lines and where they start, so pages saved with different
    // seeds have different contents. Seed 3 starts at x = 13 with red 39.
    for (int y = 10; y < h - 10; y += 6)
        for (int x = 10 + seed % 7; x < w - 10; ++x) image.setPixel(x, y, qRgb(seed * 13 % 200, 0, 0));
    return image;
}

// CRC-16/X-25 written out bit by bit, to check the value the store records independently of Qt.
quint16 crc16_x25(const QByteArray& data) {
    // The parameters are a start value of 0xFFFF, the reflected polynomial 0x8408 with bits
    // shifted out to the right, and a final complement.
    quint16 crc = 0xFFFF;
    for (char c : data) {
        // Without the cast, a byte of 0x80 or above would be sign-extended where char is signed,
        // and would disturb the upper half of crc.
        crc ^= static_cast<quint8>(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return static_cast<quint16>(~crc);
}

// Reads the manifest through a connection of the test's own.
struct ManifestReader {
    // Connection names are shared by the whole process, so only one reader may be alive at a time.
    // Tests that go on to use the cache keep the reader in an inner block.
    QString name = QStringLiteral("test_reader");
    QSqlDatabase db;
    // Build it after the cache, which creates the manifest and its table.
    ManifestReader() {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(DocCachePaths::manifest_file(kHash));
        db.open();
    }
    ~ManifestReader() {
        db.close();
        // The handle has to be let go before removeDatabase, or Qt warns that the connection is
        // still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QStringList rows(const QString& sql) {
        QStringList out;
        QSqlQuery q(db);
        // A failed query gives a row that no test expects, so it can't pass for an empty result.
        if (!q.exec(sql)) return {QStringLiteral("error")};
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i) fields << q.value(i).toString();
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
};

// SQLite keeps a CREATE statement as it was typed, line breaks and indents included. Reducing
// white space to single spaces lets the test compare the wording and not the layout.
QString simplified(const QString& sql) {
    return QString(sql).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

}  // namespace

class DiskRenderCacheTest : public QObject {
    Q_OBJECT

private slots:
    void crcCheckValue() {
        QCOMPARE(qChecksum(QByteArrayView("123456789"), Qt::ChecksumIso3309), quint16(0x906E));
        // Having the helper agree with the known check value first is what lets
        // savedImageIsEncryptedRecordedAndLoads use it as a reference.
        QCOMPARE(crc16_x25("123456789"), quint16(0x906E));
    }

    void manifestHasTheExactSchema() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        QVERIFY(cache.is_ready());
        ManifestReader reader;
        QCOMPARE(simplified(reader.rows("SELECT sql FROM sqlite_master WHERE name = 'pages'").value(0)),
                 QStringLiteral(
                     "CREATE TABLE pages ( page INTEGER NOT NULL, zoom_level INTEGER NOT NULL, filename "
                     "TEXT NOT NULL, size_bytes INTEGER NOT NULL, created_at INTEGER NOT NULL, "
                     "last_access INTEGER NOT NULL, crc32 INTEGER NOT NULL, PRIMARY KEY (page, "
                     "zoom_level) )"));
        // name | declared type | not null | primary-key position
        QCOMPARE(reader.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('pages')"),
                 (QStringList{"page|INTEGER|1|1", "zoom_level|INTEGER|1|2", "filename|TEXT|1|0",
                              "size_bytes|INTEGER|1|0", "created_at|INTEGER|1|0", "last_access|INTEGER|1|0",
                              "crc32|INTEGER|1|0"}));
        // The index SQLite makes by itself for the primary key has a NULL sql column, so the
        // filter leaves just the two created by name. This text isn't simplified, so the
        // statements must match to the space.
        QCOMPARE(reader.rows(
                     "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
                 (QStringList{"CREATE INDEX idx_pages_last_access ON pages(last_access)",
                              "CREATE INDEX idx_pages_page ON pages(page)"}));
    }

    void savedImageIsEncryptedRecordedAndLoads() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        const QImage image = page_image(3);
        QVERIFY(cache.save(12, 150, image, -1));
        QCOMPARE(cache.last_error(), StorageError::Ok);
        const QString path = DocCachePaths::render_dir(kHash) + "/page_00012_z150.webp.enc";
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(cache.contains(12, 150));
        QVERIFY(!cache.contains(12, 100));

        const QList<CacheEntry> entries = cache.list_entries();
        QCOMPARE(entries.size(), 1);
        const CacheEntry& e = entries.first();
        QCOMPARE(e.filename, QStringLiteral("page_00012_z150.webp.enc"));
        // The recorded size is that of the encrypted file on disk, not of the encoded image, so
        // eviction budgets are counted in bytes of disk.
        QCOMPARE(e.size_bytes, QFileInfo(path).size());
        QVERIFY(e.created_at > 0 && e.last_access == e.created_at);
        // The CRC covers the encoded image inside the blob.
        const QByteArray encoded = EncryptedFile(kKey).read(path);
        QCOMPARE(e.crc32, quint32(crc16_x25(encoded)));
        // The column is called crc32 but holds a 16-bit value.
        QVERIFY(e.crc32 <= 0xFFFF);
        // WebP where the image plug-in offers it, PNG otherwise, under the same name.
        QCOMPARE(encoded.startsWith("RIFF"), DiskRenderCache::has_webp_support());
        QCOMPARE(encoded.startsWith("\x89PNG"), !DiskRenderCache::has_webp_support());

        const QImage back = cache.load(12, 150);
        // Only the size is compared, since the encoding may be lossy and the pixels may differ.
        QCOMPARE(back.size(), image.size());
        QCOMPARE(cache.last_error(), StorageError::Ok);
        QCOMPARE(cache.entry_count(), 1);
        QCOMPARE(cache.total_size_bytes(), e.size_bytes);
    }

    void secondSaveReplacesTheRow() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        // Quality 120 lies above QImage's scale of 0 to 100, and the save must still succeed. Page
        // and zoom form the primary key, so the second save has to replace the row.
        QVERIFY(cache.save(1, 100, page_image(1), 120));
        QVERIFY(cache.save(1, 100, page_image(2), 50));
        QCOMPARE(cache.entry_count(), 1);
    }

    void rejectedSaves_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("null_image");
        QTest::addColumn<StorageError>("error");
        QTest::newRow("page -1") << -1 << 100 << false << StorageError::InvalidPage;
        QTest::newRow("zoom -1") << 0 << -1 << false << StorageError::InvalidZoom;
        QTest::newRow("null image") << 0 << 100 << true << StorageError::EncodeFailed;
    }
    void rejectedSaves() {
        QFETCH(int, page);
        QFETCH(int, zoom);
        QFETCH(bool, null_image);
        QFETCH(StorageError, error);
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        QVERIFY(!cache.save(page, zoom, null_image ? QImage() : page_image(0), -1));
        QCOMPARE(cache.last_error(), error);
        // A refused save must leave neither a row nor a file, or the two would disagree later.
        QCOMPARE(cache.entry_count(), 0);
        QCOMPARE(QDir(DocCachePaths::render_dir(kHash)).entryList(QDir::Files).size(), 0);
    }

    void missesAndRemoval() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        QVERIFY(cache.load(4, 100).isNull());
        QCOMPARE(cache.last_error(), StorageError::NotFound);
        QVERIFY(cache.load(-1, 100).isNull());
        QCOMPARE(cache.last_error(), StorageError::NotFound);
        // Removing an entry that isn't there counts as success, so callers need no check first.
        QVERIFY(cache.remove(4, 100));
        QVERIFY(cache.save(4, 100, page_image(4), -1));
        QVERIFY(cache.save(4, 150, page_image(4), -1));
        QVERIFY(cache.save(5, 100, page_image(5), -1));
        QCOMPARE(cache.zoom_levels_for(4), (QList<int>{100, 150}));
        // A row whose file went missing reports NotFound and keeps its row.
        QFile::remove(DocCachePaths::render_dir(kHash) + "/page_00005_z100.webp.enc");
        QVERIFY(cache.load(5, 100).isNull());
        QCOMPARE(cache.last_error(), StorageError::NotFound);
        // contains still says yes with the file gone, so a true answer is no promise that load
        // will succeed.
        QVERIFY(cache.contains(5, 100));
        QVERIFY(cache.remove_page(4));
        QVERIFY(cache.zoom_levels_for(4).isEmpty());
        QVERIFY(cache.remove_all());
        QCOMPARE(cache.entry_count(), 0);
    }

    // An image that no longer decrypts must not stay "cached" for ever: loading it drops file and row, so the
    // viewer's presence test fails and the page is saved again.
    void unreadableImageBecomesAMiss() {
        TempXdg xdg;
        {
            // The same hash means the same manifest and file names, so the next cache finds a row
            // whose file was encrypted with another key.
            DiskRenderCache other(kHash, QByteArray(32, 'o'));
            QVERIFY(other.save(6, 100, page_image(6), -1));
        }
        DiskRenderCache cache(kHash, kKey);
        QVERIFY(cache.contains(6, 100));
        QVERIFY(cache.load(6, 100).isNull());
        QCOMPARE(cache.last_error(), StorageError::DecryptFailed);
        QVERIFY(!cache.contains(6, 100));
        QVERIFY(!QFileInfo::exists(DocCachePaths::render_dir(kHash) + "/page_00006_z100.webp.enc"));
        QVERIFY(cache.save(6, 100, page_image(6), -1));
        QVERIFY(!cache.load(6, 100).isNull());
    }

    void evictToFitRemovesLeastRecentlyUsedFirst() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        for (int page = 0; page < 3; ++page) QVERIFY(cache.save(page, 100, page_image(page), -1));
        {
            ManifestReader reader;
            // Saves made within one second share a timestamp, so the order is set by hand: page 0
            // gets 1000, page 1 gets 1010 and page 2, saved last, gets 5. Evicting by page number
            // or by order of saving would pick the wrong one.
            QSqlQuery(reader.db).exec("UPDATE pages SET last_access = 1000 + page * 10");
            QSqlQuery(reader.db).exec("UPDATE pages SET last_access = 5 WHERE page = 2");
        }
        // A limit of 0 evicts nothing; it doesn't mean "empty the cache". A total equal to the
        // limit fits as well, and one byte less costs exactly one entry.
        QCOMPARE(cache.evict_to_fit(0), 0);
        QCOMPARE(cache.evict_to_fit(cache.total_size_bytes()), 0);
        QCOMPARE(cache.evict_to_fit(cache.total_size_bytes() - 1), 1);
        QVERIFY(!cache.contains(2, 100));
        QVERIFY(cache.contains(0, 100) && cache.contains(1, 100));
    }

    void evictOlderThanRemovesAgedRows() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        QVERIFY(cache.save(0, 100, page_image(0), -1));
        QVERIFY(cache.save(1, 100, page_image(1), -1));
        {
            ManifestReader reader;
            // Page 0 is put two hours back, past the limit of 3600 seconds, while page 1 keeps its
            // fresh time. An age of 0 again evicts nothing.
            QSqlQuery(reader.db).exec(QStringLiteral("UPDATE pages SET last_access = %1 WHERE page = 0")
                                          .arg(QDateTime::currentSecsSinceEpoch() - 7200));
        }
        QCOMPARE(cache.evict_older_than(0), 0);
        QCOMPARE(cache.evict_older_than(3600), 1);
        QVERIFY(!cache.contains(0, 100));
        QVERIFY(cache.contains(1, 100));
    }

    void constructionChecks() {
        TempXdg xdg;
        DiskRenderCache bad_hash(kHash.toUpper(), kKey);
        QCOMPARE(bad_hash.last_error(), StorageError::InvalidHash);
        DiskRenderCache bad_key(kHash, QByteArray(31, 'k'));
        QCOMPARE(bad_key.last_error(), StorageError::EncryptFailed);
        QVERIFY(!bad_key.save(0, 100, page_image(0), -1));
        // The constructor's error gives the cause; later calls replace it with NotReady, so read
        // it before calling anything else.
        QCOMPARE(bad_key.last_error(), StorageError::NotReady);
        QVERIFY(!bad_key.contains(0, 100));
        QCOMPARE(bad_key.evict_to_fit(10), 0);
    }

    // Saves run on a two-thread pool while this thread keeps asking whether pages are there, as in the
    // viewer.
    void poolSavesBesideMainThreadLookups() {
        TempXdg xdg;
        DiskRenderCache cache(kHash, kKey);
        // Declared after the cache so that it is destroyed first: its destructor waits for running
        // saves, which hold a reference to the cache, even when a check ends the test early.
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        QList<QFuture<bool>> saves;
        for (int page = 0; page < 24; ++page)
            saves << QtConcurrent::run(
                &pool, [&cache, page] { return cache.save(page, 100, page_image(page), -1); });
        // The look-ups repeat until the last save is done, so that they overlap. Their answers are
        // ignored, since a page may or may not be stored yet.
        while (
            !std::all_of(saves.begin(), saves.end(), [](const QFuture<bool>& f) { return f.isFinished(); }))
            for (int page = 0; page < 24; ++page) (void)cache.contains(page, 100);
        for (QFuture<bool>& f : saves) QVERIFY(f.result());
        QCOMPARE(cache.entry_count(), 24);
        for (int page = 0; page < 24; ++page) QVERIFY(cache.contains(page, 100));
        // Connection names are process-wide, so this also counts what pool threads opened: one
        // connection must remain, not one per thread.
        QCOMPARE(QSqlDatabase::connectionNames().filter(QStringLiteral("drc_")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(DiskRenderCacheTest)
#include "test_disk_render_cache.moc"
