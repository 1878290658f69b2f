// Fuzz-style harness for the encrypted blob reader.
//
// Contract: for ANY byte string, Crypto::decrypt_blob and EncryptedFile::read return without crashing, and
// either (a) report Ok with exactly the plaintext of the seed whose bytes the input carries unchanged (the
// whole header is authenticated, so any other change fails); or (b) report a failure code with an empty
// result, never partial plaintext. Crypto::is_valid_blob agrees with the header checks, and
// EncryptedFile::read of the same bytes at the place the seeds were made for agrees with decrypt_blob.
//
// The seeds are made here, written to a seed folder, and every seed is mutated deterministically (bit flips,
// byte sets, truncation, extension, splices of two seeds), so the run is repeatable and fast; under the
// sanitizer build it also checks memory safety. PELMAR_FUZZ_ROUNDS raises the number of mutations per seed.
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/encrypted_file.h"

using namespace pelmar::core::persistent;
using crypto::Crypto;
using crypto::CryptoError;

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_blob_reader_fuzz {

namespace {

const QByteArray kKey(32, '\x42');

struct Seed {
    QByteArray plaintext;
    QByteArray blob;
};

// Writes the seed corpus into `folder`: blobs of plaintexts around the cipher's block size and the shapes the
// stores write.
void make_seeds(const QString& folder, const QByteArray& place) {
    const QList<QByteArray> plaintexts = {QByteArray(),          QByteArray("x"),
                                          QByteArray(15, 'a'),   QByteArray(16, 'b'),
                                          QByteArray(17, 'c'),   QByteArray("{\"version\":1,\"items\":[]}"),
                                          QByteArray(4096, '\0')};
    int n = 0;
    for (const QByteArray& p : plaintexts) {
        QFile file(QDir(folder).filePath(QStringLiteral("seed_%1.enc").arg(n++)));
        if (file.open(QIODevice::WriteOnly)) file.write(Crypto::encrypt_blob(p, kKey, place));
    }
}

// Every file of the seed folder, with the plaintext it decrypts to.
QList<Seed> load_seeds(const QString& folder, const QByteArray& place) {
    QList<Seed> seeds;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        Seed s;
        s.blob = file.readAll();
        s.plaintext = Crypto::decrypt_blob(s.blob, kKey, place);
        seeds.append(s);
    }
    return seeds;
}

QByteArray mutate(const QByteArray& blob, const QByteArray& other, QRandomGenerator& rng) {
    QByteArray m = blob;
    switch (rng.bounded(6)) {
        case 0:  // flip one bit
            if (!m.isEmpty()) m[rng.bounded(int(m.size()))] ^= char(1 << rng.bounded(8));
            break;
        case 1:  // set a header byte
            if (!m.isEmpty()) m[rng.bounded(int(qMin<qsizetype>(m.size(), 36)))] = char(rng.bounded(256));
            break;
        case 2:  // truncate
            m.truncate(rng.bounded(int(m.size()) + 1));
            break;
        case 3:  // extend with random bytes
            for (int i = rng.bounded(1, 40); i > 0; --i) m.append(char(rng.bounded(256)));
            break;
        case 4:  // splice: header of one seed, body of another
            m = m.left(rng.bounded(int(m.size()) + 1)) + other.mid(rng.bounded(int(other.size()) + 1));
            break;
        default:  // change a reserved byte only (authenticated: must fail)
            if (m.size() > 7) m[6 + rng.bounded(2)] = char(rng.bounded(256));
            break;
    }
    return m;
}

// The seed the input equals byte for byte, or null.
const Seed* authenticated_seed(const QByteArray& input, const QList<Seed>& seeds) {
    for (const Seed& s : seeds)
        if (s.blob == input) return &s;
    return nullptr;
}

bool header_ok(const QByteArray& b) {
    return b.size() >= 36 && b.startsWith("PLMR") && b.at(4) == 2 && b.at(5) == 1;
}

}  // namespace

class BlobReaderFuzz : public QObject {
    Q_OBJECT

private slots:
    void readerKeepsItsContractOnMutatedSeeds() {
        QTemporaryDir seeds_dir;
        QTemporaryDir work_dir;
        const QString path = work_dir.filePath(QStringLiteral("case.enc"));
        // Seeds are made for the place the file reader will bind them to.
        const QByteArray place = storage::EncryptedFile::place_of(path);
        make_seeds(seeds_dir.path(), place);
        const QList<Seed> seeds = load_seeds(seeds_dir.path(), place);
        QCOMPARE(seeds.size(), 7);
        for (const Seed& s : seeds) QVERIFY(!s.blob.isEmpty());
        const int rounds = qMax(1, qEnvironmentVariableIntValue("PELMAR_FUZZ_ROUNDS")) * 400;
        QRandomGenerator rng(20261213);
        storage::EncryptedFile reader(kKey);
        int accepted = 0;
        for (const Seed& seed : seeds) {
            for (int i = 0; i < rounds; ++i) {
                const QByteArray input =
                    mutate(seed.blob, seeds.at(rng.bounded(int(seeds.size()))).blob, rng);
                CryptoError error = CryptoError::Ok;
                const QByteArray out = Crypto::decrypt_blob(input, kKey, place, &error);
                QCOMPARE(Crypto::is_valid_blob(input), header_ok(input));
                if (error == CryptoError::Ok) {
                    const Seed* origin = authenticated_seed(input, seeds);
                    QVERIFY2(header_ok(input) && origin, "accepted a changed blob");
                    QCOMPARE(out, origin->plaintext);
                    ++accepted;
                } else {
                    QVERIFY2(out.isEmpty(), "failure returned bytes");
                }
                // Every twentieth case also goes through the file reader.
                if (i % 20 != 0) continue;
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(input);
                file.close();
                storage::StorageError code = storage::StorageError::Ok;
                const QByteArray read = reader.read(path, &code);
                QCOMPARE(code == storage::StorageError::Ok, error == CryptoError::Ok);
                if (code == storage::StorageError::Ok)
                    QCOMPARE(read, out);
                else
                    QVERIFY(read.isEmpty());
            }
        }
        // No-op truncations and splices give back whole seeds, so some cases must pass.
        QVERIFY(accepted > 0);
    }
};

}  // namespace test_blob_reader_fuzz

QTEST_GUILESS_MAIN(test_blob_reader_fuzz::BlobReaderFuzz)
#include "test_blob_reader_fuzz.moc"
