// The encrypted blob codec: header checks, tampering, key sizes, fresh IVs, and agreement with an independent
// AES-GCM implementation (Python's `cryptography`) in both directions.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "tests/support/log_capture.h"

using namespace pelmar::core::persistent::crypto;
using pelmar::test::LogCapture;

// Blobs are made with one fixed key, then cut, altered, or read back with another key or place,
// and the checks look at both the returned bytes and the reported CryptoError. A failed decryption
// gives an empty result, but so does an empty plaintext, so the error code tells the two apart.
// The tests share no mutable state: each builds its own blobs, so their order does not matter. The
// last two exchange blobs with Python through run_python, which pins the byte layout from outside.
// The metatype declaration lets the table tests carry CryptoError as a column.
Q_DECLARE_METATYPE(CryptoError)

namespace {

// 32 bytes, 0x00 up to 0x1f. The Python tests pass this same constant as hex, so both sides work
// from one key.
const QByteArray kKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Plain ASCII, so fromLatin1 here and encode() in the scripts give the same bytes for the
// additional data.
const char* const kPlace =
    "cache/annotations/9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08/page_00001.json.enc";

// Runs Python with an argument vector (no shell) and answers its standard output.
QByteArray run_python(const QString& script, const QStringList& args) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // A failed start, a run of more than 20 seconds and a non-zero exit all end in an empty array.
    // Callers compare the output with non-empty data, so a broken Python setup fails the test
    // instead of passing unnoticed.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        qWarning() << "python failed:" << python.readAllStandardError();
        return {};
    }
    // Trimming would eat real bytes of binary output, so the scripts write hex and the callers
    // decode it.
    return python.readAllStandardOutput().trimmed();
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs before its namesake and
// fills the rows, and the namesake then runs once per row.
class BlobCodecTest : public QObject {
    Q_OBJECT

private slots:
    void blobHasTheDocumentedLayout() {
        const QByteArray plaintext("page text");
        bool ok = false;
        const QByteArray blob = Crypto::encrypt_blob(plaintext, kKey, &ok);
        QVERIFY(ok);
        // The header is 4 magic + 1 version + 1 algorithm + 2 reserved + 12 IV + 16 tag = 36
        // bytes. GCM does not pad, so 9 bytes of plaintext give a blob of 45.
        QCOMPARE(blob.size(), 36 + plaintext.size());
        QCOMPARE(blob.left(4), QByteArray("PLMR"));
        QCOMPARE(blob.at(4), char(2));
        QCOMPARE(blob.at(5), char(1));
        QCOMPARE(blob.mid(6, 2), QByteArray(2, '\0'));
        QCOMPARE(Crypto::peek_iv(blob), blob.mid(8, 12));
        QCOMPARE(Crypto::peek_tag(blob), blob.mid(20, 16));
        // Starts as a failure so that the later check for Ok proves decrypt_blob wrote the code.
        CryptoError error = CryptoError::DecryptFailed;
        QCOMPARE(Crypto::decrypt_blob(blob, kKey, &error), plaintext);
        QCOMPARE(error, CryptoError::Ok);
    }

    void emptyPlaintextGivesHeaderOnlyBlob() {
        bool ok = false;
        const QByteArray blob = Crypto::encrypt_blob({}, kKey, &ok);
        QVERIFY(ok);
        QCOMPARE(blob.size(), 36);
        CryptoError error = CryptoError::DecryptFailed;
        // An empty result alone proves nothing here, as failures return one too; the Ok below is
        // the real check.
        QVERIFY(Crypto::decrypt_blob(blob, kKey, &error).isEmpty());
        QCOMPARE(error, CryptoError::Ok);
    }

    void everyBlobHasAFreshIv() {
        const QByteArray a = Crypto::encrypt_blob("same", kKey);
        const QByteArray b = Crypto::encrypt_blob("same", kKey);
        QVERIFY(a != b);
        // A repeated IV under one key breaks GCM's secrecy and its authentication, so two blobs of
        // equal text must differ in the IV itself, not just somewhere.
        QVERIFY(Crypto::peek_iv(a) != Crypto::peek_iv(b));
        QCOMPARE(Crypto::decrypt_blob(a, kKey), QByteArray("same"));
        QCOMPARE(Crypto::decrypt_blob(b, kKey), QByteArray("same"));
    }

    // One row per damaged input: which byte changes (or how long the input is) and the code it must give.
    void headerAndTamperTable_data() {
        QTest::addColumn<int>("length");  // -1: keep the whole blob
        QTest::addColumn<int>("offset");  // byte to change, -1: none
        QTest::addColumn<char>("value");
        QTest::addColumn<CryptoError>("expected");
        QTest::addColumn<bool>("decrypts");
        // One byte short of the 36-byte header, so this row fixes the exact boundary.
        QTest::newRow("35 bytes") << 35 << -1 << char(0) << CryptoError::HeaderTooShort << false;
        QTest::newRow("0 bytes") << 0 << -1 << char(0) << CryptoError::HeaderTooShort << false;
        QTest::newRow("wrong magic") << -1 << 0 << 'X' << CryptoError::BadMagic << false;
        QTest::newRow("magic last byte") << -1 << 3 << 'S' << CryptoError::BadMagic << false;
        // Magic, version and algorithm are checked before the tag. Damage there must give its own
        // code, although the tag would no longer match either.
        QTest::newRow("version 1 (unauthenticated header)")
            << -1 << 4 << char(1) << CryptoError::UnsupportedVersion << false;
        QTest::newRow("version 3") << -1 << 4 << char(3) << CryptoError::UnsupportedVersion << false;
        QTest::newRow("algorithm 2") << -1 << 5 << char(2) << CryptoError::UnknownAlgorithm << false;
        // The whole header is authenticated: the reserved bytes too.
        QTest::newRow("reserved byte 6") << -1 << 6 << char(0x5a) << CryptoError::AuthFailed << false;
        QTest::newRow("reserved byte 7") << -1 << 7 << char(0x01) << CryptoError::AuthFailed << false;
        QTest::newRow("IV first byte") << -1 << 8 << char(0x77) << CryptoError::AuthFailed << false;
        QTest::newRow("IV last byte") << -1 << 19 << char(0x77) << CryptoError::AuthFailed << false;
        QTest::newRow("tag first byte") << -1 << 20 << char(0x77) << CryptoError::AuthFailed << false;
        QTest::newRow("tag last byte") << -1 << 35 << char(0x77) << CryptoError::AuthFailed << false;
        QTest::newRow("ciphertext first byte") << -1 << 36 << char(0x77) << CryptoError::AuthFailed << false;
        // The plaintext is 100 bytes, so the blob has 136 and the last valid offset is 36 + 99 =
        // 135.
        QTest::newRow("ciphertext last byte")
            << -1 << 36 + 99 << char(0x77) << CryptoError::AuthFailed << false;
        // Keeps 50 of the 100 ciphertext bytes. The length is not stored in the header, so only
        // the tag can reveal the cut.
        QTest::newRow("truncated ciphertext") << 36 + 50 << -1 << char(0) << CryptoError::AuthFailed << false;
        // A 36-byte blob is valid for an empty plaintext, but this tag was computed over 100
        // bytes, so authentication must fail.
        QTest::newRow("header only") << 36 << -1 << char(0) << CryptoError::AuthFailed << false;
    }
    void headerAndTamperTable() {
        QFETCH(int, length);
        QFETCH(int, offset);
        QFETCH(char, value);
        QFETCH(CryptoError, expected);
        QFETCH(bool, decrypts);
        const QByteArray plaintext(100, 'q');
        QByteArray blob = Crypto::encrypt_blob(plaintext, kKey);
        if (length >= 0) blob.truncate(length);
        if (offset >= 0) {
            // Guarantee a change even if the byte already held the value.
            blob[offset] = blob.at(offset) == value ? char(value ^ 0x01) : value;
        }
        // Starts as Ok, the opposite of what the rows expect, so a code that was never written
        // shows up as a mismatch.
        CryptoError error = CryptoError::Ok;
        const QByteArray result = Crypto::decrypt_blob(blob, kKey, &error);
        QCOMPARE(error, expected);
        QCOMPARE(result, decrypts ? plaintext : QByteArray());
        // is_valid_blob takes no key and judges the header alone, so blobs that fail only at the
        // tag still count as valid.
        QCOMPARE(Crypto::is_valid_blob(blob),
                 expected == CryptoError::Ok || expected == CryptoError::AuthFailed);
    }

    // A blob is bound to the place it was made for: another place, or none, fails like tampering.
    void placeIsBoundToTheTag_data() {
        QTest::addColumn<QByteArray>("read_place");
        QTest::addColumn<bool>("decrypts");
        QTest::newRow("same place") << QByteArray(kPlace) << true;
        QTest::newRow("next page") << QByteArray(kPlace).replace("00001", "00002") << false;
        QTest::newRow("other store") << QByteArray(kPlace).replace("annotations", "text__") << false;
        QTest::newRow("no place") << QByteArray() << false;
        // The added NUL would vanish if the place were handled as a C string; this row requires
        // its full length to be authenticated.
        QTest::newRow("place with a byte more") << QByteArray(kPlace) + '\0' << false;
    }
    void placeIsBoundToTheTag() {
        QFETCH(QByteArray, read_place);
        QFETCH(bool, decrypts);
        const QByteArray blob = Crypto::encrypt_blob("a note on page two", kKey, QByteArray(kPlace));
        CryptoError error = CryptoError::Ok;
        // The place is not stored in the blob. The reader must supply the same bytes again, and a
        // different place is reported just like a wrong key.
        const QByteArray result = Crypto::decrypt_blob(blob, kKey, read_place, &error);
        QCOMPARE(error, decrypts ? CryptoError::Ok : CryptoError::AuthFailed);
        QCOMPARE(result, decrypts ? QByteArray("a note on page two") : QByteArray());
    }

    void anotherKeyFailsAuthentication() {
        const QByteArray blob = Crypto::encrypt_blob("secret", kKey);
        QByteArray other = kKey;
        // Flips one bit of the last key byte, 0x1f to 0x9f. The size stays right, so the failure
        // comes from the tag and not from the key check.
        other[31] = char(other.at(31) ^ 0x80);
        CryptoError error = CryptoError::Ok;
        QVERIFY(Crypto::decrypt_blob(blob, other, &error).isEmpty());
        QCOMPARE(error, CryptoError::AuthFailed);
    }

    void wrongKeySizes_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("0") << 0;
    }
    void wrongKeySizes() {
        QFETCH(int, size);
        const QByteArray key(size, 'k');
        // Must exist before the encrypt_blob call whose message it is asked for.
        LogCapture log;
        bool ok = true;
        QVERIFY(Crypto::encrypt_blob("x", key, &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(log.contains(QStringLiteral("encrypt_blob: bad key size")));
        CryptoError error = CryptoError::Ok;
        // The inner blob is made with the good key, so the key size is the only thing wrong. That
        // gives DecryptFailed, not AuthFailed, which is kept for a tag that does not match.
        QVERIFY(Crypto::decrypt_blob(Crypto::encrypt_blob("x", kKey), key, &error).isEmpty());
        QCOMPARE(error, CryptoError::DecryptFailed);
    }

    void rawOperationsCheckSizesAndRoundTrip() {
        const QByteArray iv(12, 'i');
        // Old content of the wrong length, to show that encrypt_raw replaces the tag instead of
        // appending to it.
        QByteArray tag("stale");
        bool ok = false;
        const QByteArray ciphertext = Crypto::encrypt_raw("raw", kKey, iv, tag, &ok);
        QVERIFY(ok);
        QCOMPARE(ciphertext.size(), 3);
        QCOMPARE(tag.size(), 16);
        QCOMPARE(Crypto::decrypt_raw(ciphertext, kKey, iv, tag), QByteArray("raw"));
        // An 11-byte IV is refused, and the tag from the earlier call must be cleared so that it
        // cannot be paired with a failed result. This comes after the round trip because that
        // still needs the tag.
        QVERIFY(Crypto::encrypt_raw("raw", kKey, QByteArray(11, 'i'), tag, &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(tag.isEmpty());
        CryptoError error = CryptoError::Ok;
        Crypto::decrypt_raw(ciphertext, kKey, iv, QByteArray(15, 't'), &error);
        QCOMPARE(error, CryptoError::DecryptFailed);
    }

    void peekOfInvalidBlobIsEmpty() {
        // 40 bytes are long enough but have the wrong magic; the next input has the right magic
        // but only 4 bytes. Each fails one header check.
        QVERIFY(Crypto::peek_iv(QByteArray(40, 'x')).isEmpty());
        QVERIFY(Crypto::peek_tag(QByteArray("PLMR")).isEmpty());
    }

    void randomBytes() {
        QVERIFY(Crypto::random_bytes(0).isEmpty());
        QVERIFY(Crypto::random_bytes(-1).isEmpty());
        QCOMPARE(Crypto::random_bytes(7).size(), 7);
        QCOMPARE(Crypto::random_key().size(), 32);
        // Two random 32-byte keys are equal with negligible probability, so a match means the
        // generator repeats itself.
        QVERIFY(Crypto::random_key() != Crypto::random_key());
    }

    void errorTexts() {
        QCOMPARE(Crypto::error_string(CryptoError::AuthFailed),
                 "Authentication failed (wrong key or tampered)");
        QCOMPARE(Crypto::error_string(CryptoError::HeaderTooShort), "Header too short");
        // A value without a text of its own must still give a printable string.
        QCOMPARE(Crypto::error_string(static_cast<CryptoError>(42)), "Unknown error");
        // Logging filter rules match on this name, so renaming the category would make existing
        // rules stop applying.
        QCOMPARE(QString::fromLatin1(lcCrypto().categoryName()), QStringLiteral("pelmar.persistent.crypto"));
    }

    void independentImplementationDecryptsOurBlobs() {
        // The explicit length 24 keeps the bytes after the NUL; without it the array would end at
        // 16. The whole plaintext is 5024 bytes.
        const QByteArray plaintext = QByteArray("text with a NUL \0 inside", 24) + QByteArray(5000, 'z');
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("blob.enc")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Crypto::encrypt_blob(plaintext, kKey, QByteArray(kPlace)));
        // Closing flushes the buffered bytes before Python opens the file.
        file.close();
        // The additional data is the header up to the tag followed by the place.
        const QString script = QStringLiteral(
            "import sys\n"
            "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
            "b = open(sys.argv[2], 'rb').read()\n"
            "assert b[:4] == b'PLMR' and b[4] == 2 and b[5] == 1 and b[6:8] == bytes(2)\n"
            "iv, tag, ct = b[8:20], b[20:36], b[36:]\n"
            "aad = b[:20] + sys.argv[3].encode()\n"
            "sys.stdout.write(AESGCM(bytes.fromhex(sys.argv[1])).decrypt(iv, ct + tag, aad).hex())\n");
        // AESGCM expects the tag after the ciphertext while the blob stores it before, so the
        // script joins them as ct + tag.
        const QByteArray out = run_python(
            script, {QString::fromLatin1(kKey.toHex()), file.fileName(), QString::fromLatin1(kPlace)});
        QCOMPARE(QByteArray::fromHex(out), plaintext);
    }

    void weDecryptBlobsOfTheIndependentImplementation() {
        const QByteArray plaintext("made by another AES-GCM implementation");
        const QString script = QStringLiteral(
            "import sys, os\n"
            "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
            "iv = os.urandom(12)\n"
            "head = b'PLMR' + bytes([2, 1, 0, 0]) + iv\n"
            "out = AESGCM(bytes.fromhex(sys.argv[1])).encrypt(iv, bytes.fromhex(sys.argv[2]),\n"
            "                                                head + sys.argv[3].encode())\n"
            "ct, tag = out[:-16], out[-16:]\n"
            "sys.stdout.write((head + tag + ct).hex())\n");
        const QByteArray blob = QByteArray::fromHex(
            run_python(script, {QString::fromLatin1(kKey.toHex()), QString::fromLatin1(plaintext.toHex()),
                                QString::fromLatin1(kPlace)}));
        // Checked first so that a failed script, which gives 0 bytes instead of 36 + 38 = 74,
        // shows up here and not as a decryption error.
        QCOMPARE(blob.size(), 36 + plaintext.size());
        CryptoError error = CryptoError::DecryptFailed;
        QCOMPARE(Crypto::decrypt_blob(blob, kKey, QByteArray(kPlace), &error), plaintext);
        QCOMPARE(error, CryptoError::Ok);
    }
};

// Builds a main without a GUI, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(BlobCodecTest)
#include "test_blob_codec.moc"
