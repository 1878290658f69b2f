// Document identity hash and cache layout. Expected hashes are computed here with OpenSSL directly, not with
// the Qt hashing the implementation uses.
#include <openssl/evp.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/persistent/storage/doc_cache_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::storage;
using pelmar::test::LogCapture;
using pelmar::test::TempXdg;

namespace {

// The value is both the length of each sampled end and half the size limit. Being qint64, it keeps
// products such as 5 * kMiB in 64 bits.
constexpr qint64 kMiB = 1024 * 1024;
// SHA-256 over the eight-byte length of "abc" followed by the raw SHA-256 of "abc". Other tests
// reuse it as a well-formed document id, so it must stay 64 lower-case hex digits.
const QString kHash = QStringLiteral("e13dee54bfc1b26042c1fec4b1d8ef2054b22fa1ab1263adce665eb013f829d5");

// Returns the 32 raw digest bytes, not hex, because reference_hash feeds them into a second hash.
QByteArray sha256(const QByteArray& data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(len));
}

// Builds SHA-256(length + anchor), where the anchor is itself a digest of the content or of its
// two ends. The length is hashed too, so files with equal ends but different sizes get different
// results.
QString reference_hash(const QByteArray& content) {
    const qint64 size = content.size();
    // At exactly 2 MiB the two ends joined are the whole content, so both branches would agree
    // there. One byte more and the middle byte drops out of the anchor.
    const QByteArray anchor =
        size > 2 * kMiB ? sha256(content.left(kMiB) + content.right(kMiB)) : sha256(content);
    QByteArray message;
    // Appends the length as eight bytes, highest first. A size of 3 gives seven zero bytes and
    // then 03; 2 MiB + 1 gives 00 00 00 00 00 20 00 01.
    for (int shift = 56; shift >= 0; shift -= 8) message.append(char((quint64(size) >> shift) & 0xff));
    return QString::fromLatin1(sha256(message + anchor).toHex());
}

// Returns an empty string if the file can't be opened. The QFile closes on return, so the bytes
// are flushed before the caller hashes the path.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(content);
    return file.fileName();
}

// The i / 7 term stops the bytes from repeating every 256 positions. Without it every aligned MiB
// would be identical, and hashing the wrong block of a 5 MiB file would go unnoticed. For example,
// i = 7 gives 917 + 1 = 918, stored as 150.
QByteArray patterned(qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) data[i] = char((i * 131 + i / 7) & 0xff);
    return data;
}

// Writes exactly ten bytes; the totals of 50 and 60 in measureAndRemoveLeaveAnnotations depend on
// that length. Parent folders are made first because QFile does not create them.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("0123456789");
}

}  // namespace

// Qt Test runs the private slots in order; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class DocCachePathsTest : public QObject {
    Q_OBJECT

private slots:
    // Checking both functions against a fixed constant catches a mistake that the implementation
    // and the reference might share.
    void abcFileHasTheKnownHash() {
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("abc.pdf"), "abc");
        QCOMPARE(DocCachePaths::document_hash(path), kHash);
        QCOMPARE(reference_hash("abc"), kHash);
    }

    // The rows sit on both sides of the switch from hashing the whole file to hashing its ends.
    void sizeBoundaries_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("2 MiB - 1") << 2 * kMiB - 1;
        QTest::newRow("2 MiB, whole file") << 2 * kMiB;
        QTest::newRow("2 MiB + 1, first and last MiB") << 2 * kMiB + 1;
        QTest::newRow("5 MiB") << 5 * kMiB;
    }
    void sizeBoundaries() {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QByteArray content = patterned(size);
        const QString path = write_file(dir, QStringLiteral("f.pdf"), content);
        const QString hash = DocCachePaths::document_hash(path);
        QCOMPARE(hash, reference_hash(content));
        QVERIFY(DocCachePaths::is_valid_hash(hash));

        // The byte just after the first MiB enters the hash only while the whole file is hashed.
        QByteArray changed = content;
        // Index kMiB is the first byte after the first MiB. At 2 MiB the last MiB starts right
        // there, so the byte still counts; at 2 MiB + 1 the last MiB starts one later, and this is
        // the single byte skipped. The XOR guarantees a different value.
        changed[kMiB] = char(changed.at(kMiB) ^ 0xff);
        const QString changed_hash =
            DocCachePaths::document_hash(write_file(dir, QStringLiteral("g.pdf"), changed));
        QCOMPARE(changed_hash == hash, size > 2 * kMiB);
    }

    void sameEndsDifferentSizeDiffer() {
        QTemporaryDir dir;
        const QByteArray a = patterned(3 * kMiB);
        // b is 3 MiB + 5 bytes long and shares its first and last MiB with a, so both have the
        // same anchor and the length prefix alone separates the hashes.
        const QByteArray b = a.left(kMiB) + QByteArray(kMiB + 5, 'm') + a.right(kMiB);
        QVERIFY(DocCachePaths::document_hash(write_file(dir, QStringLiteral("a"), a)) !=
                DocCachePaths::document_hash(write_file(dir, QStringLiteral("b"), b)));
    }

    void noHashForUnusablePaths_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty path") << "empty"
                                    << "document_hash: empty path";
        QTest::newRow("missing") << "missing"
                                 << "document_hash: file not found";
        QTest::newRow("folder") << "folder"
                                << "document_hash: file not found";
        QTest::newRow("zero size") << "zero"
                                   << "document_hash: zero-size file";
    }
    void noHashForUnusablePaths() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Stays empty for the "empty" row, which matches none of the conditions below.
        QString path;
        if (kind == QLatin1String("missing")) path = dir.filePath(QStringLiteral("nope.pdf"));
        if (kind == QLatin1String("folder")) path = dir.path();
        if (kind == QLatin1String("zero")) path = write_file(dir, QStringLiteral("z.pdf"), {});
        LogCapture log;
        QVERIFY(DocCachePaths::document_hash(path).isEmpty());
        QVERIFY(log.contains(message));
    }

    // The bad-character rows keep the length at 64, such as 62 digits plus "/.", so they are
    // refused for their characters and not their length. The 63 and 65 rows do the reverse.
    void hashValidity_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower-case 64") << kHash << true;
        QTest::newRow("63") << kHash.left(63) << false;
        QTest::newRow("65") << kHash + QLatin1Char('0') << false;
        QTest::newRow("letter after f") << kHash.left(63) + QLatin1Char('g') << false;
        QTest::newRow("upper-case") << kHash.toUpper() << false;
        QTest::newRow("path separator") << kHash.left(62) + QStringLiteral("/.") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") + kHash.mid(2) << false;
        QTest::newRow("empty") << QString() << false;
    }
    void hashValidity() {
        QFETCH(QString, hash);
        QFETCH(bool, valid);
        TempXdg xdg;
        QCOMPARE(DocCachePaths::is_valid_hash(hash), valid);
        QCOMPARE(DocCachePaths::doc_root(hash).isEmpty(), !valid);
        QCOMPARE(DocCachePaths::text_file(hash, 1).isEmpty(), !valid);
        QCOMPARE(DocCachePaths::annotation_dir(hash).isEmpty(), !valid);
        // Folders are created before removal, so the valid row deletes something real. For an
        // invalid hash both calls must report failure.
        QCOMPARE(DocCachePaths::ensure_dirs(hash), valid);
        QCOMPARE(DocCachePaths::remove_document(hash), valid);
        // A refused hash must also leave the data folder empty, since a hash becomes part of a
        // path.
        if (!valid)
            QCOMPARE(QDir(xdg.data_home()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    void layoutNames() {
        TempXdg xdg;
        const QString base = DocCachePaths::base_root();
        QVERIFY(base.startsWith(xdg.data_home()));
        QCOMPARE(DocCachePaths::render_dir(kHash), base + "/cache/" + kHash + "/render");
        QCOMPARE(DocCachePaths::manifest_file(kHash), base + "/cache/" + kHash + "/manifest.sqlite");
        QCOMPARE(DocCachePaths::text_dir(kHash), base + "/text/" + kHash);
        QCOMPARE(DocCachePaths::index_file(kHash), base + "/index/" + kHash + ".enc");
        // Annotations lie beside the per-document cache folders, not inside them, which lets
        // remove_document drop a document's folder without touching them.
        QCOMPARE(DocCachePaths::annotation_dir(kHash), base + "/cache/annotations/" + kHash);
        // Page numbers are padded to at least five digits and zoom to at least three. Longer
        // numbers are written in full, so 123456 is not cut.
        QCOMPARE(DocCachePaths::text_filename(7), QStringLiteral("page_00007.txt.enc"));
        QCOMPARE(DocCachePaths::text_filename(123456), QStringLiteral("page_123456.txt.enc"));
        QCOMPARE(DocCachePaths::render_filename(7, 150), QStringLiteral("page_00007_z150.webp.enc"));
        QCOMPARE(DocCachePaths::render_filename(7, 75), QStringLiteral("page_00007_z075.webp.enc"));
        QCOMPARE(DocCachePaths::render_filename(123456, 1500), QStringLiteral("page_123456_z1500.webp.enc"));
        // Negative numbers give an empty name instead of one with a minus sign.
        QVERIFY(DocCachePaths::text_filename(-1).isEmpty());
        QVERIFY(DocCachePaths::render_filename(1, -1).isEmpty());
        QCOMPARE(DocCachePaths::render_file(kHash, 12, 150),
                 base + "/cache/" + kHash + "/render/page_00012_z150.webp.enc");
    }

    void measureAndRemoveLeaveAnnotations() {
        TempXdg xdg;
        QVERIFY(DocCachePaths::ensure_dirs(kHash));
        touch(DocCachePaths::render_file(kHash, 0, 100));
        touch(DocCachePaths::manifest_file(kHash));
        touch(DocCachePaths::text_file(kHash, 3));
        touch(DocCachePaths::index_file(kHash));
        // Hidden files count towards the size as well, and must not keep the folder from being
        // removed.
        touch(DocCachePaths::doc_root(kHash) + "/.hidden");
        const QString annotation = DocCachePaths::annotation_dir(kHash) + "/page_00000.json.enc";
        touch(annotation);
        // Five ten-byte files belong to the document: render, manifest, text, index and hidden.
        // The annotation is left out here but included in the total below, hence 60.
        QCOMPARE(DocCachePaths::document_size(kHash), qint64(50));
        QCOMPARE(DocCachePaths::total_cache_size(), qint64(60));
        LogCapture log;
        QVERIFY(DocCachePaths::remove_document(kHash));
        QVERIFY(log.contains(QStringLiteral("removed cache for doc")));
        QVERIFY(!QFileInfo::exists(DocCachePaths::doc_root(kHash)));
        QVERIFY(!QFileInfo::exists(DocCachePaths::text_dir(kHash)));
        QVERIFY(!QFileInfo::exists(DocCachePaths::index_file(kHash)));
        QVERIFY(QFileInfo::exists(annotation));
        QCOMPARE(DocCachePaths::document_size(kHash), qint64(0));
        QVERIFY(DocCachePaths::remove_document(kHash));  // nothing left: still success
        // Annotations go away through this separate call alone; the two remove_document calls
        // above left them in place.
        QVERIFY(DocCachePaths::remove_annotations(kHash));
        QVERIFY(!QFileInfo::exists(annotation));
    }
};

// The class is defined in a .cpp file, so its generated moc code has to be included after the
// definition.
QTEST_GUILESS_MAIN(DocCachePathsTest)
#include "test_doc_cache_paths.moc"
