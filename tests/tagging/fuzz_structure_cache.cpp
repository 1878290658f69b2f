// Contract: StructureCacheFile::decode accepts any bytes and never crashes. It returns false exactly when the
// bytes are not a JSON document, nor a NUL byte followed by Qt's compressed form of one whose length claim
// (four bytes, big-endian) is within what zlib can expand the rest to (1100 times, plus 64); otherwise every
// record it returns has an id above 0, and the content it returns encodes to a file that decodes to the same
// records (read-then-write is a fixed point).
//
// Seeds are the encoder's own output, as text and packed, plus damaged files from structure_cache_seeds/;
// each is mutated with a fixed-seed generator (replaced, removed and duplicated members, odd values,
// truncation, random bytes spliced in), so every run covers the same cases. The sanitizer build runs this
// like any other test.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/structure_cache_file.h"
#include "record_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace fuzz_structure_cache {

using namespace pelmar::brain::tagging;

namespace {

constexpr int kRoundsPerSeed = 300;

QJsonValue odd_value(QRandomGenerator& rng) {
    switch (rng.bounded(8)) {
        case 0:
            return QJsonValue(QJsonValue::Null);
        case 1:
            return QJsonValue(-1.0e308);
        case 2:
            return QJsonValue(double(std::numeric_limits<qint64>::max()));
        case 3: {
            // A NUL, a lone surrogate, a comma, a quote and a line feed.
            const char16_t units[] = {0x0000, 0xD800, u',', u'"', u'\n'};
            return QJsonValue(QString::fromUtf16(units, 5));
        }
        case 4:
            return QJsonValue(QJsonArray{1, QJsonObject{{QStringLiteral("id"), 3}}, QJsonArray{}});
        case 5:
            return QJsonValue(QJsonObject{{QStringLiteral("id"), -1}});
        case 6:
            return QJsonValue(double(rng.bounded(100)) - 50.5);
        default:
            return QJsonValue(true);
    }
}

QByteArray mutate(const QByteArray& seed, QRandomGenerator& rng) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(seed, &error);
    if (error.error == QJsonParseError::NoError && document.isObject() && rng.bounded(4) != 0) {
        QJsonObject root = document.object();
        const QStringList keys = root.keys();
        const QString key =
            keys.isEmpty() ? QStringLiteral("records") : keys.at(int(rng.bounded(qsizetype(keys.size()))));
        switch (rng.bounded(4)) {
            case 0:
                root.remove(key);
                break;
            case 1:
                root.insert(key, odd_value(rng));
                break;
            case 2: {
                QJsonArray records = root.value(QStringLiteral("records")).toArray();
                records.append(records.isEmpty() ? odd_value(rng) : records.at(0));
                records.append(odd_value(rng));
                root.insert(QStringLiteral("records"), records);
                break;
            }
            default:
                root.insert(key + QStringLiteral("_x"), root.value(key));
                break;
        }
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }
    QByteArray bytes = seed;
    if (bytes.isEmpty()) return QByteArray(1, char(rng.bounded(256)));
    const qsizetype at = qsizetype(rng.bounded(quint32(bytes.size())));
    if (rng.bounded(2) == 0) {
        bytes.truncate(at);
    } else {
        bytes[at] = char(rng.bounded(256));
    }
    return bytes;
}

// The JSON text the contract expects decode() to read: the bytes, or for a packed form its expansion by Qt
// when the length claim is credible (empty otherwise).
QByteArray expanded_as_stated(const QByteArray& bytes) {
    if (!bytes.startsWith('\0')) return bytes;
    if (bytes.size() < 5) return {};
    const qint64 claimed =
        qint64(quint8(bytes[1])) << 24 | quint8(bytes[2]) << 16 | quint8(bytes[3]) << 8 | quint8(bytes[4]);
    if (claimed > qint64(bytes.size() - 5) * 1100 + 64) return {};
    return qUncompress(bytes.mid(1));
}

QList<QByteArray> seeds() {
    StructureCacheContent content;
    content.doc_hash = QString(64, QLatin1Char('f'));
    content.page_count = 2;
    content.next_id = 4;
    BlockRecord a = pelmar::test::plain_block();
    a.audit = {
        AuditEntry{1, QStringLiteral("verify:complete"), QStringLiteral("d, e"), QStringLiteral("Verifier")}};
    BlockRecord b = pelmar::test::typed_block(3, BlockType::heading, 1, 500);
    content.records = {a, b};
    QList<QByteArray> out = {StructureCacheFile::encode(content),
                             StructureCacheFile::encode(StructureCacheContent()),
                             StructureCacheFile::pack(StructureCacheFile::encode(content))};
    // A packed file that claims to expand to 4 GB.
    QByteArray claim = out.constLast();
    claim[1] = char(0xff);
    out.append(claim);
    const QDir folder(
        QDir(pelmar::test::source_dir()).filePath(QStringLiteral("tests/tagging/structure_cache_seeds")));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) out.append(file.readAll());
    }
    return out;
}

}  // namespace

class FuzzStructureCache : public QObject {
    Q_OBJECT

private slots:
    void decodeHoldsItsContract();
};

void FuzzStructureCache::decodeHoldsItsContract() {
    pelmar::test::LogCapture quiet;  // version warnings are expected by the thousand
    const QList<QByteArray> inputs = seeds();
    QVERIFY(inputs.size() >= 6);
    QRandomGenerator rng(28);
    for (const QByteArray& seed : inputs) {
        for (int round = 0; round < kRoundsPerSeed; ++round) {
            const QByteArray bytes = round == 0 ? seed : mutate(seed, rng);
            StructureCacheContent content;
            QString error;
            const bool ok = StructureCacheFile::decode(bytes, &content, &error);
            const QByteArray json = expanded_as_stated(bytes);
            QJsonParseError parse;
            QJsonDocument::fromJson(json, &parse);
            QCOMPARE(ok, !json.isEmpty() && parse.error == QJsonParseError::NoError);
            if (!ok) {
                QVERIFY(!error.isEmpty());
                continue;
            }
            for (const BlockRecord& record : std::as_const(content.records)) QVERIFY(record.id > 0);
            const QByteArray again = StructureCacheFile::encode(content);
            StructureCacheContent reread;
            QVERIFY(StructureCacheFile::decode(again, &reread, &error));
            QCOMPARE(reread.records.size(), content.records.size());
            QCOMPARE(reread.page_count, content.page_count);
            QCOMPARE(reread.next_id, content.next_id);
            QCOMPARE(StructureCacheFile::encode(reread), again);
        }
    }
}

}  // namespace fuzz_structure_cache

QTEST_GUILESS_MAIN(fuzz_structure_cache::FuzzStructureCache)
#include "fuzz_structure_cache.moc"
