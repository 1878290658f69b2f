// Encrypted files: round trips, the read failures, the errno mapping, real permission and space failures, and
// the old file surviving every failed write. Cases that need another user or a file-size limit run the probe
// program as a child (tests run as root, and root passes every permission check).
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/encrypted_file.h"
#include "tests/support/log_capture.h"

using namespace pelmar::core::persistent::storage;
using pelmar::core::persistent::crypto::Crypto;
using pelmar::test::LogCapture;

// Lets the enum be used as a column type in the test tables. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(StorageError)

namespace {

// Blobs encrypted here must open in the probe and the reverse, so both sides need the same 32
// bytes.
const QByteArray kKey(32, 'k');  // the probe's key

// Reads the stored bytes without decrypting them. A file that can't be opened gives the same empty
// result as an empty file, so callers compare against known non-empty content or a size.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bypasses EncryptedFile, so tests can plant damaged, foreign or ready-made blobs exactly as
// given.
void write_plain(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// Runs the probe (as user nobody when `as_nobody`) and answers the StorageError number it printed, -1 on
// failure.
int probe(const QStringList& args, bool as_nobody) {
    QProcess process;
    QStringList argv = args;
    QString program = QStringLiteral(PELMAR_PROBE_PATH);
    if (as_nobody) {
        // setpriv takes its own options first, then the program and that program's arguments.
        // Clearing the groups matters because the child would otherwise keep root's supplementary
        // groups and the access they give.
        argv = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), program} +
               args;
        // Must come after argv is built, since argv still needs the probe's own path from this
        // variable.
        program = QStringLiteral("/usr/bin/setpriv");
    }
    process.start(program, argv);
    // Covers a probe that can't start, one that runs longer than 20 seconds and one that exits
    // with a non-zero code.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        qWarning() << "probe failed:" << process.readAllStandardError();
        return -1;
    }
    // toInt answers 0 for text that is no number, so the flag is needed to tell such output from a
    // printed 0.
    bool ok = false;
    const int code = process.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? code : -1;
}

// A folder an ordinary user may enter but not write (mode 0555), holding a file anyone may write (0666) and
// one no ordinary user may read (0000). Modes are restored so the folder can be cleaned up.
struct ReadOnlyFolder {
    QTemporaryDir dir;
    // The files are created before the folder loses its write permission; in the other order an
    // ordinary user could not create them.
    explicit ReadOnlyFolder(const QByteArray& content) {
        write_plain(file(QStringLiteral("open.enc")), content);
        write_plain(file(QStringLiteral("private.enc")), content);
        // With the file itself open to everyone, a refused replacement can come only from the
        // folder's mode.
        QFile::setPermissions(file(QStringLiteral("open.enc")), QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ReadGroup | QFile::WriteGroup |
                                                                    QFile::ReadOther | QFile::WriteOther);
        QFile::setPermissions(file(QStringLiteral("private.enc")), {});
        // The owner loses write permission too, so the cases also hold when the tests run as an
        // ordinary user who owns the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    // Runs before the dir member is destroyed, so QTemporaryDir finds a folder it can empty. The
    // folder comes first because its files are reached through it.
    ~ReadOnlyFolder() {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file(QStringLiteral("private.enc")), QFile::ReadOwner | QFile::WriteOwner);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

class EncryptedFileTest : public QObject {
    Q_OBJECT

private slots:
    // The parent folders new/sub don't exist yet, so write has to create them. A blob is 36 bytes
    // longer than its plaintext: "hello" takes 41 bytes and empty text takes 36.
    void roundTripAndEmptyPlaintext() {
        QTemporaryDir dir;
        EncryptedFile file(kKey);
        const QString path = dir.filePath(QStringLiteral("new/sub/page.enc"));
        QCOMPARE(file.write(path, "hello"), StorageError::Ok);
        QCOMPARE(file_bytes(path).size(), 36 + 5);
        // Starts with a value other than Ok, so the check below proves that read sets it on
        // success.
        StorageError error = StorageError::NotReady;
        QCOMPARE(file.read(path, &error), QByteArray("hello"));
        QCOMPARE(error, StorageError::Ok);
        QCOMPARE(file.write(path, {}), StorageError::Ok);
        QCOMPARE(file_bytes(path).size(), 36);
        // An empty result alone can't tell an empty page from a failed read; callers have to look
        // at the error.
        QVERIFY(file.read(path, &error).isEmpty());
        QCOMPARE(error, StorageError::Ok);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"page.enc"});
    }

    void readFailures_data() {
        QTest::addColumn<QByteArray>("content");  // "<missing>" for no file
        QTest::addColumn<StorageError>("expected");
        QTest::addColumn<QString>("message");
        const QByteArray good = Crypto::encrypt_blob("payload", kKey);
        QByteArray changed = good;
        // "payload" makes a blob of 7 + 36 = 43 bytes, so index 40 is inside it. The header still
        // passes, and the flipped bit is found during decryption.
        changed[40] = char(changed.at(40) ^ 1);
        QTest::newRow("missing") << QByteArray("<missing>") << StorageError::NotFound << QString();
        QTest::newRow("zero bytes") << QByteArray() << StorageError::ReadFailed << "read: empty file";
        // One byte short of the 36-byte minimum, so it is refused before any decryption is tried.
        QTest::newRow("35 bytes") << good.left(35) << StorageError::ReadFailed << "read: invalid blob header";
        // The text is 37 bytes long, enough to pass a length check, so it is refused for its
        // content.
        QTest::newRow("foreign header") << QByteArray("%PDF-1.7 not a blob at all, really no")
                                        << StorageError::ReadFailed << "read: invalid blob header";
        QTest::newRow("changed ciphertext")
            << changed << StorageError::DecryptFailed << "read: decrypt failed on";
        // A wrong key and damaged data are reported alike, with the same error and the same
        // message.
        QTest::newRow("other key") << Crypto::encrypt_blob("payload", QByteArray(32, 'o'))
                                   << StorageError::DecryptFailed << "read: decrypt failed on";
    }
    void readFailures() {
        QFETCH(QByteArray, content);
        QFETCH(StorageError, expected);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.enc"));
        if (content != "<missing>") write_plain(path, content);
        LogCapture log;
        // Starts as Ok, so a failing read that forgot to set the error would be caught.
        StorageError error = StorageError::Ok;
        QVERIFY(EncryptedFile(kKey).read(path, &error).isEmpty());
        QCOMPARE(error, expected);
        // A missing file is reported through the error alone and must log nothing, while the other
        // failures each leave a message.
        if (message.isEmpty())
            QCOMPARE(log.entries().size(), 0);
        else
            QVERIFY(log.contains(message));
        if (content != "<missing>") QCOMPARE(file_bytes(path), content);  // reading never changes the file
    }

    // A key of the wrong size is logged at construction but doesn't stop the object from being
    // made. The failure surfaces on each call: write reports EncryptFailed and creates no file,
    // and read reports DecryptFailed.
    void wrongKeySize() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.enc"));
        LogCapture log;
        EncryptedFile short_key(QByteArray(16, 's'));
        QVERIFY(log.contains(QStringLiteral("constructed with wrong-size key:")));
        QCOMPARE(short_key.write(path, "x"), StorageError::EncryptFailed);
        QVERIFY(!QFileInfo::exists(path));
        // Puts a valid file in place, so the short key's read fails on the key and not on a
        // missing file.
        QCOMPARE(EncryptedFile(kKey).write(path, "x"), StorageError::Ok);
        StorageError error = StorageError::Ok;
        QVERIFY(short_key.read(path, &error).isEmpty());
        QCOMPARE(error, StorageError::DecryptFailed);
        // An empty path has its own results: IoError when writing and NotFound when reading.
        QCOMPARE(EncryptedFile(kKey).write(QString(), "x"), StorageError::IoError);
        QVERIFY(EncryptedFile(kKey).read(QString(), &error).isEmpty());
        QCOMPARE(error, StorageError::NotFound);
    }

    void errnoMapping_data() {
        QTest::addColumn<int>("error_number");
        QTest::addColumn<StorageError>("when_zero");
        QTest::addColumn<StorageError>("expected");
        QTest::newRow("EPERM") << EPERM << StorageError::IoError << StorageError::PermissionDenied;
        QTest::newRow("EACCES") << EACCES << StorageError::IoError << StorageError::PermissionDenied;
        QTest::newRow("EROFS") << EROFS << StorageError::IoError << StorageError::PermissionDenied;
        QTest::newRow("ENOSPC") << ENOSPC << StorageError::IoError << StorageError::DiskFull;
        QTest::newRow("EIO") << EIO << StorageError::IoError << StorageError::IoError;
        // The fallback applies to errno 0 alone. An unlisted number such as EFBIG becomes IoError
        // even when the caller passes ReadFailed.
        QTest::newRow("EFBIG") << EFBIG << StorageError::ReadFailed << StorageError::IoError;
        QTest::newRow("0 on a write path") << 0 << StorageError::IoError << StorageError::IoError;
        QTest::newRow("0 on the read path") << 0 << StorageError::ReadFailed << StorageError::ReadFailed;
        // The mapping is used after something has failed, so even a fallback of Ok must not turn
        // into success.
        QTest::newRow("0 never Ok") << 0 << StorageError::Ok << StorageError::IoError;
    }
    void errnoMapping() {
        QFETCH(int, error_number);
        QFETCH(StorageError, when_zero);
        QFETCH(StorageError, expected);
        QCOMPARE(storage_error_from_errno(error_number, when_zero), expected);
    }

    // Real refusals by the operating system, seen by an ordinary user (nobody, when the tests run as root).
    void permissionDeniedForAnotherUser_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        // Holds a plain int because the probe prints the error as a number.
        QTest::addColumn<int>("expected");
        QTest::newRow("new file in a folder not ours") << "write"
                                                       << "new.enc" << int(StorageError::PermissionDenied);
        // Write access to the file is not enough: replacing it needs a new entry in the folder,
        // and write must not fall back to overwriting the file in place.
        QTest::newRow("replace a writable file in a folder not ours")
            << "write"
            << "open.enc" << int(StorageError::PermissionDenied);
        QTest::newRow("read a file only root may read")
            << "read"
            << "private.enc" << int(StorageError::PermissionDenied);
        // A parent folder that can't be created counts as IoError, although the cause here is a
        // permission too.
        QTest::newRow("parent folder cannot be made") << "write"
                                                      << "sub/new.enc" << int(StorageError::IoError);
    }
    void permissionDeniedForAnotherUser() {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(int, expected);
        const QByteArray old_blob = Crypto::encrypt_blob("old content", kKey);
        ReadOnlyFolder folder(old_blob);
        // Writing takes a plaintext size as a third argument, here 100 bytes; reading takes just
        // the path.
        const QStringList args = operation == QLatin1String("write")
                                     ? QStringList{operation, folder.file(name), QStringLiteral("100")}
                                     : QStringList{operation, folder.file(name)};
        // Root passes every permission check, so as root the probe runs as user nobody.
        QCOMPARE(probe(args, ::geteuid() == 0), expected);
        // Whatever failed, the files that were there are unchanged and nothing new appeared.
        QCOMPARE(file_bytes(folder.file(QStringLiteral("open.enc"))), old_blob);
        // The two files are open.enc and private.enc. Hidden entries are listed so that a leftover
        // temporary file with a dot name would be counted.
        QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 2);
    }

    void oldFileSurvivesShortWrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.enc"));
        QCOMPARE(EncryptedFile(kKey).write(path, "the old page"), StorageError::Ok);
        // Keeps the encrypted bytes, so the comparison after the failure shows that the file
        // itself was not touched, beyond still decrypting to the same text.
        const QByteArray before = file_bytes(path);
        // A 4096-byte limit stops the 64 KiB blob part-way: the write must fail and the save be cancelled.
        QCOMPARE(
            probe({QStringLiteral("write"), path, QStringLiteral("65536"), QStringLiteral("4096")}, false),
            int(StorageError::IoError));
        QCOMPARE(file_bytes(path), before);
        QCOMPARE(EncryptedFile(kKey).read(path), QByteArray("the old page"));
        // A cancelled save must also take its partial temporary file with it, hidden or not.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"page.enc"});
    }

    void fullDiskIsReportedAndOldFileSurvives() {
        QTemporaryDir dir;
        // The mount is tried only as root. Once it succeeds, files under this path live on a 64
        // KiB file system.
        if (::geteuid() != 0 ||
            ::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("mounting a small tmpfs needs root with CAP_SYS_ADMIN; the mapping table covers ENOSPC");
        // Declared after dir and therefore destroyed before it, so the tmpfs is unmounted before
        // QTemporaryDir deletes the folder. It also runs when a failing QCOMPARE leaves the test
        // early.
        struct Unmount {
            QString path;
            ~Unmount() { ::umount(path.toLocal8Bit().constData()); }
        } unmount{dir.path()};
        const QString path = dir.filePath(QStringLiteral("page.enc"));
        EncryptedFile file(kKey);
        // 1000 bytes plus the 36 of overhead fit into 64 KiB. The 200 KiB that follow can't, so
        // the space runs out during the second write.
        QCOMPARE(file.write(path, QByteArray(1000, 'o')), StorageError::Ok);
        QCOMPARE(file.write(path, QByteArray(200 * 1024, 'n')), StorageError::DiskFull);
        QCOMPARE(file.read(path), QByteArray(1000, 'o'));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"page.enc"});
    }

    void writeThroughTemporaryFile() {
        QTemporaryDir dir;
        EncryptedFile file(kKey);
        const QString path = dir.filePath(QStringLiteral("index.enc"));
        const QString temp = dir.filePath(QStringLiteral("index.enc.tmp"));
        QCOMPARE(file.write_with_temp(path, temp, "one"), StorageError::Ok);
        // The target exists by now, so this second call checks replacement and not just creation.
        QCOMPARE(file.write_with_temp(path, temp, "two"), StorageError::Ok);
        QCOMPARE(file.read(path), QByteArray("two"));
        QVERIFY(!QFileInfo::exists(temp));
        // The temporary path is required; an empty one is an error and doesn't make the call write
        // straight to the target.
        QCOMPARE(file.write_with_temp(path, QString(), "x"), StorageError::IoError);
    }

    // The rename must replace the target in one step: a rename that fails (here across file systems) leaves
    // the old file readable instead of deleted.
    void failedTemporaryRenameKeepsTheOldFile() {
        QTemporaryDir dir;
        // Qt replaces the XXXXXX with characters that make the folder name unique.
        QTemporaryDir other_fs(QStringLiteral("/dev/shm/pelmar-XXXXXX"));
        struct stat a {
        }, b{};
        // rename can't move a file between file systems. Equal st_dev values mean both folders
        // share one, where the rename would succeed and the test would prove nothing.
        if (!other_fs.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &a) != 0 ||
            ::stat(QFile::encodeName(other_fs.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("needs /dev/shm on a file system of its own to make the rename fail");
        EncryptedFile file(kKey);
        const QString path = dir.filePath(QStringLiteral("index.enc"));
        QCOMPARE(file.write(path, "old index"), StorageError::Ok);
        const QString temp = other_fs.filePath(QStringLiteral("index.enc.tmp"));
        // The temporary file can be written in its own folder; the step that fails is the move
        // onto path.
        QCOMPARE(file.write_with_temp(path, temp, "new index"), StorageError::IoError);
        QCOMPARE(file.read(path), QByteArray("old index"));
        // The temporary file is removed after a failed rename as well, so no stray copy stays
        // behind.
        QVERIFY(!QFileInfo::exists(temp));
    }

    // These helpers work without a key, on the stored bytes. Removing a file that isn't there
    // counts as success, and a size of -1 keeps a missing file apart from an empty one.
    void staticHelpers() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.enc"));
        QVERIFY(!EncryptedFile::exists(path));
        QVERIFY(!EncryptedFile::exists(QString()));
        QCOMPARE(EncryptedFile::file_size(path), qint64(-1));
        QVERIFY(EncryptedFile::remove(path));
        QVERIFY(EncryptedFile::read_raw(path).isEmpty());
        write_plain(path, "raw");
        QVERIFY(EncryptedFile::exists(path));
        QCOMPARE(EncryptedFile::file_size(path), qint64(3));
        // The plain text comes back unchanged, although it is no valid blob: read_raw neither
        // checks the header nor decrypts.
        QCOMPARE(EncryptedFile::read_raw(path), QByteArray("raw"));
        QVERIFY(EncryptedFile::remove(path));
        QVERIFY(!QFileInfo::exists(path));
        // A folder exists but is no file, so it gets -1 like a missing path.
        QCOMPARE(EncryptedFile::file_size(dir.path()), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(EncryptedFileTest)
#include "test_encrypted_file.moc"
