// A cache that heals itself and keeps to its owner, seen from the orchestrator and the stores with real files
// on disk and the test session's Secret Service: a cache file copied to another page's place or left from the
// older blob format is a miss (never the other page's data); a damaged index image or manifest is rebuilt and
// search works again; a garbage tracking.db is rebuilt so the quota still evicts; every file is 0600 in 0700
// folders; and closing a tab whose index build is stuck on a page returns within a bounded time.
#include <sys/stat.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <thread>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/crypto/document_key.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "core/persistent/search/working_folder.h"
#include "core/persistent/storage/annotation_store.h"
#include "core/persistent/storage/disk_render_cache.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "core/persistent/storage/text_store.h"
#include "tests/persistent/text_bridge.h"
#include "tests/support/test_env.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_cache_recovery {

using namespace pelmar::core::persistent;
using crypto::Crypto;
using orchestrator::PersistentBrain;
using pelmar::test::TempXdg;
using pelmar::test::TextBridge;
using storage::DocCachePaths;
using storage::StoredAnnotation;

namespace {

const QList<QString> kPages = {
    QStringLiteral("Chapter one: the keeper lit the lamp, and the night grew quiet."),
    QStringLiteral("Chapter two: a lantern swung by the gate; nobody answered the bell."),
    QStringLiteral("Chapter three: the morning brought fog, gulls, and a ship's log.")};

// A document file of its own (random bytes, so a fresh identity) with scripted page texts.
struct Document {
    QTemporaryDir dir;
    TextBridge bridge;
    explicit Document(const QList<QString>& texts = kPages) {
        bridge.path = dir.filePath(QStringLiteral("doc.pdf"));
        QFile file(bridge.path);
        if (file.open(QIODevice::WriteOnly)) file.write(Crypto::random_bytes(4096));
        bridge.texts = texts;
    }
    QString hash() const { return DocCachePaths::document_hash(bridge.path); }
};

StoredAnnotation note(int page, const QString& text) {
    StoredAnnotation a;
    a.id = page + 1;
    a.page = page;
    a.type = QStringLiteral("Text");
    a.rect = QRectF(72, 700, 20, 20);
    a.text = text;
    return a;
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The blob as the earlier format wrote it: version 1, nothing but the ciphertext authenticated.
QByteArray old_format_blob(const QByteArray& plaintext, const QByteArray& key) {
    const QByteArray iv = Crypto::random_bytes(Crypto::kIvSize);
    QByteArray tag;
    const QByteArray ciphertext = Crypto::encrypt_raw(plaintext, key, iv, tag);
    return QByteArrayLiteral("PLMR\x01\x01\x00\x00") + iv + tag + ciphertext;
}

int mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Opens the document in `tab` and waits for its index build to end; false when either fails.
bool open_and_index(PersistentBrain& brain, int tab, Document& doc) {
    QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
    if (!brain.open(tab, doc.bridge.path, &doc.bridge)) return false;
    return QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000) && brain.is_indexed(tab);
}

}  // namespace

class CacheRecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!crypto::CryptoKey::is_keychain_available())
            QFAIL("no Secret Service: run the tests through scripts/with-keyring (make test does)");
    }

    // Page 0's file copied over page 1's, in each store: page 1 reads as missing, never as page 0's data.
    void pageFileInAnotherPlaceIsAMiss_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("annotations") << QStringLiteral("annotations");
        QTest::newRow("rendered page") << QStringLiteral("render");
        QTest::newRow("page text") << QStringLiteral("text");
    }
    void pageFileInAnotherPlaceIsAMiss() {
        QFETCH(QString, store);
        TempXdg xdg;
        const Document doc;
        const QString hash = doc.hash();
        const QByteArray key = Crypto::random_key();
        if (store == QLatin1String("annotations")) {
            storage::AnnotationStore annotations(hash, key);
            QVERIFY(annotations.save_page(0, {note(0, QStringLiteral("Check the date, please."))}));
            QVERIFY(annotations.save_page(1, {note(1, QStringLiteral("Typo: \"recieve\"."))}));
            QVERIFY(QFile::remove(annotations.page_file_path(1)));
            QVERIFY(QFile::copy(annotations.page_file_path(0), annotations.page_file_path(1)));
            QVERIFY(annotations.contains(0));
            QVERIFY(!annotations.contains(1));
            QVERIFY(annotations.load_page(1).isEmpty());
        } else if (store == QLatin1String("render")) {
            storage::DiskRenderCache images(hash, key);
            QImage red(40, 60, QImage::Format_RGB32), blue(40, 60, QImage::Format_RGB32);
            red.fill(Qt::red);
            blue.fill(Qt::blue);
            QVERIFY(images.save(0, 100, red, 100));
            QVERIFY(images.save(1, 100, blue, 100));
            const QString page1 = DocCachePaths::render_file(hash, 1, 100);
            QVERIFY(QFile::remove(page1));
            QVERIFY(QFile::copy(DocCachePaths::render_file(hash, 0, 100), page1));
            QVERIFY(images.load(1, 100).isNull());
            QVERIFY(!images.contains(1, 100));  // dropped, to be rendered and saved again
            QVERIFY(!images.load(0, 100).isNull());
        } else {
            storage::TextStore texts(hash, key);
            QVERIFY(texts.save(0, kPages[0]));
            QVERIFY(texts.save(1, kPages[1]));
            const QString page1 = DocCachePaths::text_file(hash, 1);
            QVERIFY(QFile::remove(page1));
            QVERIFY(QFile::copy(DocCachePaths::text_file(hash, 0), page1));
            QVERIFY(texts.load(1).isNull());
            QCOMPARE(texts.load(0), kPages[0]);
        }
    }

    // Through the orchestrator, as the viewer asks: a moved or old-format annotation file is a miss, and the
    // page's annotations saved again are read back from a file of the current format.
    void annotationFileMovedOrOldIsAMissAndRewritten_data() {
        QTest::addColumn<bool>("old_format");
        QTest::newRow("page 0's file over page 1's") << false;
        QTest::newRow("old format file") << true;
    }
    void annotationFileMovedOrOldIsAMissAndRewritten() {
        QFETCH(bool, old_format);
        TempXdg xdg;
        PersistentBrain brain;
        Document doc;
        QVERIFY(open_and_index(brain, 1, doc));
        QVERIFY(brain.save_annotations(1, 0, {note(0, QStringLiteral("Page zero's note."))}));
        QVERIFY(brain.save_annotations(1, 1, {note(1, QStringLiteral("Page one's note."))}));
        brain.close(1);
        const QString dir = DocCachePaths::annotation_dir(doc.hash());
        const QString page0 = dir + QStringLiteral("/page_00000.json.enc");
        const QString page1 = dir + QStringLiteral("/page_00001.json.enc");
        if (old_format) {
            const crypto::DocumentKeyResult key = crypto::DocumentKey::obtain(doc.hash());
            QVERIFY(write_bytes(page1, old_format_blob(storage::AnnotationStore::serialize(
                                                           {note(1, QStringLiteral("Page one's note."))}),
                                                       key.key)));
        } else {
            QVERIFY(write_bytes(page1, read_bytes(page0)));
        }

        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QVERIFY(brain.has_annotations(1, 0));
        QVERIFY(!brain.has_annotations(1, 1));
        for (const StoredAnnotation& a : brain.load_annotations(1, 1))
            QVERIFY2(a.text != QStringLiteral("Page zero's note."), "page 0's note served for page 1");
        // The viewer reads the page from the PDF and saves it; the file is then of the current format.
        QVERIFY(brain.save_annotations(1, 1, {note(1, QStringLiteral("Read again from the PDF."))}));
        QCOMPARE(read_bytes(page1).at(4), Crypto::kVersion);
        QVERIFY(brain.has_annotations(1, 1));
        QCOMPARE(brain.load_annotations(1, 1).value(0).text, QStringLiteral("Read again from the PDF."));
        brain.close(1);
        crypto::CryptoKey::remove(doc.hash());
    }

    // A damaged index image or manifest: the document's cache still opens, the index is built again and the
    // search finds the page; the next open finds a sound index.
    void damagedIndexOrManifestIsRebuilt_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("index truncated to half") << QStringLiteral("index half");
        QTest::newRow("index zero length") << QStringLiteral("index empty");
        QTest::newRow("index one bit flipped") << QStringLiteral("index flip");
        QTest::newRow("index of another document") << QStringLiteral("index other");
        QTest::newRow("index of the old format") << QStringLiteral("index old");
        QTest::newRow("manifest.sqlite garbage") << QStringLiteral("manifest garbage");
        QTest::newRow("manifest.sqlite of text") << QStringLiteral("manifest text");
    }
    void damagedIndexOrManifestIsRebuilt() {
        QFETCH(QString, damage);
        TempXdg xdg;
        PersistentBrain brain;
        Document doc;
        Document other({QStringLiteral("Another book, about lanterns and nothing else.")});
        QVERIFY(open_and_index(brain, 1, doc));
        QVERIFY(brain.save_annotations(1, 0, {note(0, QStringLiteral("Kept note."))}));
        brain.close(1);
        QVERIFY(open_and_index(brain, 2, other));
        brain.close(2);
        const QString index = DocCachePaths::index_file(doc.hash());
        const QString manifest = DocCachePaths::manifest_file(doc.hash());
        QByteArray image = read_bytes(index);
        QVERIFY(image.size() > 100);
        if (damage == QLatin1String("index half")) {
            QVERIFY(write_bytes(index, image.left(image.size() / 2)));
        } else if (damage == QLatin1String("index empty")) {
            QVERIFY(write_bytes(index, QByteArray()));
        } else if (damage == QLatin1String("index flip")) {
            image[image.size() / 2] = char(image.at(image.size() / 2) ^ 0x04);
            QVERIFY(write_bytes(index, image));
        } else if (damage == QLatin1String("index other")) {
            QVERIFY(write_bytes(index, read_bytes(DocCachePaths::index_file(other.hash()))));
        } else if (damage == QLatin1String("index old")) {
            const crypto::DocumentKeyResult key = crypto::DocumentKey::obtain(doc.hash());
            QVERIFY(write_bytes(index, old_format_blob(QByteArray("SQLite format 3"), key.key)));
        } else if (damage == QLatin1String("manifest garbage")) {
            QVERIFY(write_bytes(manifest, Crypto::random_bytes(8192)));
        } else {
            QVERIFY(write_bytes(
                manifest,
                QByteArray("The manifest was here, then a text editor saved over it.\n").repeated(20)));
        }

        QVERIFY2(open_and_index(brain, 1, doc), qPrintable(brain.last_error(1)));
        QCOMPARE(brain.pages_that_may_hold(1, QStringLiteral("lantern")).value_or(QList<int>{}), QList<int>{1});
        QCOMPARE(brain.search(1, QStringLiteral("gulls"), 10).value(0).page, 2);
        QVERIFY(brain.has_annotations(1, 0));  // the other stores are untouched
        QVERIFY(brain.save_page(1, 0, 100, QImage(30, 40, QImage::Format_RGB32), 90));
        QTRY_VERIFY(brain.has_page(1, 0, 100));
        brain.close(1);

        // The rebuilt cache is sound: the next open is indexed at once and finds the page.
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QVERIFY(brain.is_indexed(1));
        QCOMPARE(brain.pages_that_may_hold(1, QStringLiteral("lantern")).value_or(QList<int>{}), QList<int>{1});
        QVERIFY(!brain.load_page(1, 0, 100).isNull());
        brain.close(1);
        for (const QString& h : {doc.hash(), other.hash()}) crypto::CryptoKey::remove(h);
    }

    // A garbage tracking.db at start: the quota is still on, and documents cached before the damage are
    // still evicted, least recently used first.
    void garbageTrackingDbKeepsTheQuotaOn() {
        TempXdg xdg;
        Document old_doc({QString(3000, QLatin1Char('a')), QString(3000, QLatin1Char('b'))});
        Document new_doc({QString(3000, QLatin1Char('c')), QString(3000, QLatin1Char('d'))});
        {
            PersistentBrain brain;
            QVERIFY(open_and_index(brain, 1, old_doc));
            brain.close(1);
        }
        const QString tracking = DocCachePaths::cache_root() + QStringLiteral("/tracking.db");
        QVERIFY(QFileInfo::exists(tracking));
        QVERIFY(write_bytes(tracking, QByteArray("not a database; ").repeated(300)));
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(old_doc.hash())));

        PersistentBrain brain;  // the next start
        QVERIFY(brain.quota() && brain.quota()->is_ready());
        brain.set_quota_bytes(1024);
        QVERIFY(open_and_index(brain, 1, new_doc));
        brain.close(1);
        QVERIFY2(!QFileInfo::exists(DocCachePaths::index_file(old_doc.hash())),
                 "the document cached before the damage was never evicted");
        QVERIFY(!QFileInfo::exists(DocCachePaths::doc_root(old_doc.hash())));
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(new_doc.hash())));
        crypto::CryptoKey::remove(new_doc.hash());
    }

    // Every folder of the application data tree is 0700 and every file in it 0600, also where an earlier
    // run left the tree 0755.
    void cacheFilesAndFoldersArePrivate() {
        TempXdg xdg;
        const QString base = DocCachePaths::base_root();
        QVERIFY(QDir().mkpath(DocCachePaths::cache_root()));
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        PersistentBrain brain;
        Document doc;
        QVERIFY(open_and_index(brain, 1, doc));
        QVERIFY(brain.save_annotations(1, 0, {note(0, QStringLiteral("Private note."))}));
        QVERIFY(brain.save_page(1, 0, 100, QImage(30, 40, QImage::Format_RGB32), 90));
        QTRY_VERIFY(brain.has_page(1, 0, 100));
        brain.close(1);

        QStringList wrong;
        int files = 0;
        if (mode_of(base) != 0700) wrong.append(QStringLiteral("%1 %2").arg(mode_of(base), 0, 8).arg(base));
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            const int expected = info.isDir() ? 0700 : 0600;
            files += info.isDir() ? 0 : 1;
            if (mode_of(info.filePath()) != expected)
                wrong.append(
                    QStringLiteral("%1 %2").arg(mode_of(info.filePath()), 0, 8).arg(info.filePath()));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // tracking.db, manifest.sqlite, the index image, an annotation page, a rendered page, three text
        // pages
        QVERIFY2(files >= 8, qPrintable(QString::number(files)));
        crypto::CryptoKey::remove(doc.hash());
    }

    // The build is held inside a page for longer than any close may wait: the close still returns in bounded
    // time, and once the page lets go the build ends, its index is saved and the document opens again.
    void closeDuringAStuckPageReturnsInBoundedTime() {
        TempXdg xdg;
        Document doc;
        doc.bridge.gated = true;
        {
            PersistentBrain brain;
            QSignalSpy closed(&brain, &PersistentBrain::closed);
            QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
            QVERIFY(doc.bridge.reached.tryAcquire(1, 30000));  // the build is inside page 0, and stays there
            QElapsedTimer clock;
            clock.start();
            brain.close(1);
            const qint64 elapsed = clock.elapsed();
            QVERIFY2(elapsed < 4000, qPrintable(QStringLiteral("close took %1 ms").arg(elapsed)));
            QCOMPARE(closed.size(), 1);
            QVERIFY(!brain.is_open(1));

            // The page lets go: the build keeps that page, stops before the next, and its index is saved.
            doc.bridge.gate.release(1000);
            QTRY_VERIFY(QFileInfo::exists(DocCachePaths::index_file(doc.hash())));
            QTRY_VERIFY(QDir(search::WorkingFolder::path()).entryList(QDir::Files).isEmpty());
            QCOMPARE(doc.bridge.extractions.load(), 1);

            doc.bridge.gated = false;
            QVERIFY(open_and_index(brain, 1, doc));
            QCOMPARE(doc.bridge.extractions.load(), 3);  // page 0 was kept from the stuck build
            QCOMPARE(brain.pages_that_may_hold(1, QStringLiteral("lantern")).value_or(QList<int>{}), QList<int>{1});
            brain.close(1);
        }
        crypto::CryptoKey::remove(doc.hash());
    }
};

}  // namespace test_cache_recovery

QTEST_GUILESS_MAIN(test_cache_recovery::CacheRecoveryTest)
#include "test_cache_recovery.moc"
