// The page-text store: construction checks, saving and loading, listing by file name, and removal.
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/text_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::storage;
using pelmar::core::persistent::crypto::Crypto;
using pelmar::test::TempXdg;

// Lets a StorageError travel in a QVariant, which the data table's column and QFETCH need. The
// macro has to stand outside every namespace.
Q_DECLARE_METATYPE(StorageError)

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_text_store {

namespace {

// 64 hex characters, the length a store accepts; the rows of bad hashes are cut from it or add to
// it.
const QString kHash = QStringLiteral("e13dee54bfc1b26042c1fec4b1d8ef2054b22fa1ab1263adce665eb013f829d5");
const QByteArray kKey(32, 't');

// Puts a five-byte file into the text folder behind the store's back. The folder must exist by
// then, so a store has to have been made first.
void stray(const QString& name) {
    QFile file(DocCachePaths::text_dir(kHash) + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly)) file.write("stray");
}

}  // namespace

class TextStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Each row spoils one argument and leaves the other valid, so the error can come only from
    // that one. A key of the wrong length is reported as EncryptFailed.
    void constructionChecks_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<StorageError>("error");
        QTest::newRow("63 characters") << kHash.left(63) << kKey << StorageError::InvalidHash;
        QTest::newRow("65 characters") << kHash + "0" << kKey << StorageError::InvalidHash;
        QTest::newRow("not hex") << kHash.left(63) + "z" << kKey << StorageError::InvalidHash;
        QTest::newRow("31-byte key") << kHash << QByteArray(31, 'k') << StorageError::EncryptFailed;
        QTest::newRow("33-byte key") << kHash << QByteArray(33, 'k') << StorageError::EncryptFailed;
    }
    void constructionChecks() {
        QFETCH(QString, hash);
        QFETCH(QByteArray, key);
        QFETCH(StorageError, error);
        TempXdg xdg;
        TextStore store(hash, key);
        QVERIFY(!store.is_ready());
        QCOMPARE(store.last_error(), error);
        QVERIFY(!store.save(0, QStringLiteral("x")));
        // The first call on a store that was refused replaces the constructor's reason with
        // NotReady, so the reason must be read before anything else is called.
        QCOMPARE(store.last_error(), StorageError::NotReady);
        QVERIFY(store.load(0).isNull());
        QCOMPARE(store.total_size_bytes(), qint64(0));
        QVERIFY(store.cached_pages().isEmpty());
        // A refused store leaves nothing on disk, not even an empty folder.
        QCOMPARE(QDir(xdg.data_home()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    void saveLoadAndReplace() {
        TempXdg xdg;
        TextStore store(kHash, kKey);
        QVERIFY(store.is_ready());
        const QString text = QStringLiteral("Grüße — page seven… ✓");
        QVERIFY(store.save(7, QStringLiteral("first")));
        QVERIFY(store.save(7, text));
        QCOMPARE(store.load(7), text);
        QCOMPARE(store.last_error(), StorageError::Ok);
        // Page numbers are padded with zeros to five digits in the file name.
        QVERIFY(QFileInfo::exists(DocCachePaths::text_dir(kHash) + "/page_00007.txt.enc"));
        QVERIFY(store.save(8, QString()));
        // An empty text comes back empty but not null, which tells a page without text from one
        // that is missing or cannot be read.
        QVERIFY(!store.load(8).isNull());
        QVERIFY(store.load(8).isEmpty());
    }

    void invalidAndMissingPages() {
        TempXdg xdg;
        TextStore store(kHash, kKey);
        QVERIFY(!store.save(-1, QStringLiteral("x")));
        QCOMPARE(store.last_error(), StorageError::InvalidPage);
        QVERIFY(store.load(3).isNull());
        QCOMPARE(store.last_error(), StorageError::NotFound);
        QVERIFY(store.save(1, QStringLiteral("x")));
        QVERIFY(!store.contains(3));
        // The successful save just before set the code to Ok; the failed look-up must not turn it
        // into NotFound.
        QCOMPARE(store.last_error(), StorageError::Ok);  // contains leaves the code alone
        // Removing a page that was never saved counts as success.
        QVERIFY(store.remove(3));
        QVERIFY(!store.contains(-1));
    }

    void fileOfAnotherKeyFailsAndStays() {
        TempXdg xdg;
        TextStore(kHash, QByteArray(32, 'o')).save(2, QStringLiteral("other"));
        TextStore store(kHash, kKey);
        QVERIFY(store.load(2).isNull());
        QCOMPARE(store.last_error(), StorageError::DecryptFailed);
        // The file is kept although this key cannot open it, unlike the search index's image,
        // which is deleted in that case.
        QVERIFY(store.contains(2));
    }

    // Whether the texts are kept by character (their positions the page's character indices): a store begun
    // empty is; one that holds pages without the mark is an earlier version's, until it is emptied.
    void aStoreBegunEmptyKeepsItsTextsByCharacter() {
        TempXdg xdg;
        {
            TextStore fresh(kHash, kKey);
            QVERIFY(fresh.by_character());
            QVERIFY(fresh.save(0, QStringLiteral("a")));
        }
        QVERIFY(TextStore(kHash, kKey).by_character());
        // Without the mark, a folder that holds pages looks like one from before texts were kept
        // by character. Its pages can still be loaded.
        QVERIFY(QFile::remove(DocCachePaths::text_dir(kHash) + "/by-character"));
        TextStore older(kHash, kKey);
        QVERIFY(!older.by_character());
        QCOMPARE(older.load(0), QStringLiteral("a"));
        QVERIFY(older.remove_all());
        // Emptying the store turns the same object over to keeping texts by character, and the
        // next line shows that a new object finds the mark on disk.
        QVERIFY(older.by_character());
        QVERIFY(TextStore(kHash, kKey).by_character());
        const QFileInfo mark(DocCachePaths::text_dir(kHash) + "/by-character");
        // The mask leaves just the read bits of group and others, so an empty result means that
        // neither can read the mark.
        QCOMPARE(mark.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void listingMeasuringAndRemovingByName() {
        TempXdg xdg;
        TextStore store(kHash, kKey);
        QVERIFY(store.save(12, QStringLiteral("a")));
        QVERIFY(store.save(3, QStringLiteral("b")));
        // Six digits do not fit the padded form: the page is saved and measured, but the listing
        // below leaves it out.
        QVERIFY(store.save(100000, QStringLiteral("c")));
        QVERIFY(QFileInfo::exists(DocCachePaths::text_dir(kHash) + "/page_100000.txt.enc"));
        stray(QStringLiteral("page_12.txt.enc"));
        stray(QStringLiteral("page_00012.txt.enc.tmp"));
        // Listed by page number and not in the order of saving; the stray page_12 does not make 12
        // appear twice.
        QCOMPARE(store.cached_pages(), (QList<int>{3, 12}));
        // Three one-character pages take 37 bytes each, 36 of them beyond the text, which makes
        // 111. One stray adds 5, for 116 in all.
        QCOMPARE(store.total_size_bytes(), qint64(3 * (36 + 1) + 5));
        QVERIFY(store.remove_all());
        // Names ending in .txt.enc are gone, the unpadded stray and page 100000 among them. The
        // mark stays, and so does the .tmp file.
        QCOMPARE(QDir(DocCachePaths::text_dir(kHash)).entryList(QDir::Files),
                 (QStringList{"by-character", "page_00012.txt.enc.tmp"}));
        QVERIFY(QDir(DocCachePaths::text_dir(kHash)).removeRecursively());
        QVERIFY(store.remove_all());  // folder gone from outside: nothing to do
    }
};

}  // namespace test_text_store

QTEST_GUILESS_MAIN(test_text_store::TextStoreTest)
#include "test_text_store.moc"
