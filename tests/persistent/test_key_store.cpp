// The document key store against the test session's real Secret Service (the test command runs ctest inside a
// private D-Bus session with an unlocked keyring), how a cache obtains its key, and a child process with no
// reachable bus answering "unavailable" quickly.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/crypto/document_key.h"
#include "core/persistent/crypto/secret_service_backend.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::crypto;
using pelmar::core::persistent::storage::DocCachePaths;
using pelmar::test::LogCapture;
using pelmar::test::TempXdg;

namespace {

// A hash of our own per test, so that runs never meet entries of other tests in the same keyring.
QString fresh_hash() {
    return QString::fromLatin1(Crypto::random_bytes(32).toHex());
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("old");
}

// The document's cache files in every place a document has them.
QStringList plant_cache_files(const QString& hash) {
    const QStringList files = {DocCachePaths::render_file(hash, 0, 100), DocCachePaths::text_file(hash, 0),
                               DocCachePaths::index_file(hash),
                               DocCachePaths::annotation_dir(hash) + QStringLiteral("/page_00000.json.enc")};
    for (const QString& f : files) touch(f);
    return files;
}

}  // namespace

class KeyStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!CryptoKey::is_keychain_available())
            QFAIL("no Secret Service: run the tests through scripts/with-keyring (make test does)");
    }

    void storeLoadRemoveRoundTrip() {
        const QString hash = fresh_hash();
        QVERIFY(!CryptoKey::exists(hash));
        CryptoKeyError error = CryptoKeyError::Ok;
        QVERIFY(CryptoKey::load(hash, &error).isEmpty());
        QCOMPARE(error, CryptoKeyError::KeyNotFound);

        // Raw bytes, NUL included, come back exactly.
        QByteArray key = Crypto::random_key();
        key[0] = '\0';
        key[17] = '\0';
        QCOMPARE(CryptoKey::store(hash, key), CryptoKeyError::Ok);
        QVERIFY(CryptoKey::exists(hash));
        QCOMPARE(CryptoKey::load(hash, &error), key);
        QCOMPARE(error, CryptoKeyError::Ok);

        const QByteArray replacement = Crypto::random_key();
        QCOMPARE(CryptoKey::store(hash, replacement), CryptoKeyError::Ok);
        QCOMPARE(CryptoKey::load(hash), replacement);

        QCOMPARE(CryptoKey::remove(hash), CryptoKeyError::Ok);
        QVERIFY(!CryptoKey::exists(hash));
        QCOMPARE(CryptoKey::remove(hash), CryptoKeyError::Ok);  // nothing left to remove
    }

    // Removing every key of the service would take the keys of the other tests that share this session's
    // keyring (a test run runs them side by side): it runs in a child with a private keyring of its own, and
    // a key of this session outlives it.
    void removeAllClearsEveryEntryOfTheService() {
        const QString ours = fresh_hash();
        QCOMPARE(CryptoKey::store(ours, Crypto::random_key()), CryptoKeyError::Ok);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PELMAR_IN_KEYRING_SESSION"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(PELMAR_WITH_KEYRING),
                    {QStringLiteral(PELMAR_PROBE_PATH), QStringLiteral("removeall"), fresh_hash(), fresh_hash()});
        QVERIFY(probe.waitForFinished(30000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        QCOMPARE(out, QStringLiteral("stored=0 0 remove_all=0 left=0 0"));
        QVERIFY2(CryptoKey::exists(ours), "a key of another keyring session was removed");
        QCOMPARE(CryptoKey::remove(ours), CryptoKeyError::Ok);
    }

    void argumentsAreChecked() {
        const QString short_hash = fresh_hash().left(63);
        CryptoKeyError error = CryptoKeyError::Ok;
        QVERIFY(CryptoKey::load(short_hash, &error).isEmpty());
        QCOMPARE(error, CryptoKeyError::InvalidKey);
        QCOMPARE(CryptoKey::store(short_hash, Crypto::random_key()), CryptoKeyError::InvalidKey);
        QCOMPARE(CryptoKey::remove(short_hash), CryptoKeyError::InvalidKey);
        QVERIFY(CryptoKey::create_for(short_hash).isEmpty());
        QVERIFY(!CryptoKey::exists(short_hash));
        LogCapture log;
        QCOMPARE(CryptoKey::store(fresh_hash(), QByteArray(31, 'k')), CryptoKeyError::InvalidKey);
        QVERIFY(log.contains(QStringLiteral("store: invalid key size 31")));
    }

    void createForMakesFreshKeysWithoutStoring() {
        const QString hash = fresh_hash();
        const QByteArray a = CryptoKey::create_for(hash);
        const QByteArray b = CryptoKey::create_for(hash);
        QCOMPARE(a.size(), 32);
        QVERIFY(a != b);
        QVERIFY(!CryptoKey::exists(hash));
    }

    void namesAndTexts() {
        QCOMPARE(CryptoKey::service_name(), QStringLiteral("pelmar"));
        QCOMPARE(CryptoKey::error_string(CryptoKeyError::KeychainUnavailable), "OS keychain unavailable");
        QCOMPARE(CryptoKey::error_string(static_cast<CryptoKeyError>(9)), "Unknown error");
        QCOMPARE(QString::fromLatin1(lcKey().categoryName()), QStringLiteral("pelmar.persistent.crypto.key"));
    }

    void obtainUsesTheStoredKeyAndKeepsFiles() {
        TempXdg xdg;
        const QString hash = fresh_hash();
        const QByteArray key = Crypto::random_key();
        QCOMPARE(CryptoKey::store(hash, key), CryptoKeyError::Ok);
        const QStringList files = plant_cache_files(hash);
        const DocumentKeyResult result = DocumentKey::obtain(hash);
        QCOMPARE(result.key, key);
        QVERIFY(!result.created);
        QVERIFY(result.error.isEmpty());
        for (const QString& f : files) QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        CryptoKey::remove(hash);
    }

    void newKeyRemovesTheDocumentsOldCacheFiles() {
        TempXdg xdg;
        const QString hash = fresh_hash();
        const QStringList files = plant_cache_files(hash);
        const DocumentKeyResult result = DocumentKey::obtain(hash);
        QCOMPARE(result.key.size(), 32);
        QVERIFY(result.created);
        QCOMPARE(CryptoKey::load(hash), result.key);
        for (const QString& f : files) QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
        // The second open finds the key it stored.
        const DocumentKeyResult again = DocumentKey::obtain(hash);
        QCOMPARE(again.key, result.key);
        QVERIFY(!again.created);
        CryptoKey::remove(hash);
    }

    // An entry that cannot be read as a key is a key-store failure: the cache stays closed for the document,
    // the entry is not replaced and the files stay (the key may come back readable).
    void unreadableKeyDisablesTheCacheWithoutReplacingIt() {
        TempXdg xdg;
        const QString hash = fresh_hash();
        const QByteArray odd_entry(31, 'x');
        QVERIFY(secret_service::store(hash, odd_entry) == secret_service::Outcome::Ok);
        const QStringList files = plant_cache_files(hash);
        const DocumentKeyResult result = DocumentKey::obtain(hash);
        QVERIFY(result.key.isEmpty());
        QVERIFY(!result.created);
        QCOMPARE(result.error, QStringLiteral("key load failed: Keychain read failed"));
        QByteArray still;
        QVERIFY(secret_service::lookup(hash, &still) == secret_service::Outcome::Ok);
        QCOMPARE(still, odd_entry);
        for (const QString& f : files) QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        CryptoKeyError error = CryptoKeyError::Ok;
        QVERIFY(CryptoKey::load(hash, &error).isEmpty());
        QCOMPARE(error, CryptoKeyError::KeychainReadFailed);
        CryptoKey::remove(hash);
    }

    void withoutABusEverythingAnswersUnavailableQuickly() {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/pelmar-bus"));
        env.remove(QStringLiteral("DISPLAY"));
        probe.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        probe.start(QStringLiteral(PELMAR_PROBE_PATH), {QStringLiteral("keystore"), fresh_hash()});
        QVERIFY(probe.waitForFinished(10000));
        const qint64 elapsed = timer.elapsed();
        const QString out = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith(QStringLiteral("available=0 load=1 store=1 "
                                               "obtain=OS keychain unavailable — persistent cache disabled "
                                               "no_store=1 ms=")),
                 qPrintable(out));
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    }
};

QTEST_GUILESS_MAIN(KeyStoreTest)
#include "test_key_store.moc"
