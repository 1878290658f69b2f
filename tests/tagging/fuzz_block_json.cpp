// Contract: BlockRecordSerializer::from_json / from_json_array accept any JSON the parser yields, never crash
// and always return a record (a list of the array's length); a record they return writes JSON that reads back
// to the same JSON (the writer's output is a fixed point of read-then-write).
//
// Seeds are written by the serializer itself and read from block_json_seeds/ (damaged objects); each is
// mutated with a fixed-seed generator (type swaps, deleted and duplicated keys, extreme numbers, strings of
// control and surrogate characters, random bytes spliced into the text), so every run covers the same cases.
// The sanitizer build runs this like any other test.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/verifier.h"
#include "record_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

#include <limits>

using namespace pelmar::brain::tagging;
using S = BlockRecordSerializer;

namespace {

constexpr int kRoundsPerSeed = 400;

QJsonValue odd_value(QRandomGenerator& rng) {
    switch (rng.bounded(12)) {
        case 0:
            return QJsonValue(QJsonValue::Null);
        case 1:
            return QJsonValue(true);
        case 2:
            return QJsonValue(-1.0e308);
        case 3:
            return QJsonValue(std::numeric_limits<qint64>::max());
        case 4:
            return QJsonValue(double(rng.bounded(300)) - 20.5);
        case 5: {
            // A NUL, a lone surrogate and a replacement character.
            const char16_t units[] = {0x0000, 0xD800, u'#', 0xFFFD, u',', u','};
            return QJsonValue(QString::fromUtf16(units, 6));
        }
        case 6:
            return QJsonValue(QStringLiteral("#12345678"));
        case 7:
            return QJsonValue(QJsonArray{1, "x", QJsonArray{}, QJsonObject{}});
        case 8:
            return QJsonValue(QJsonObject{{QStringLiteral("bbox"), 3}});
        case 9:
            return QJsonValue(QStringLiteral("255,255,255,255"));
        case 10:
            return QJsonValue(QJsonArray{1e308, -1e308, 0, 1});
        default:
            return QJsonValue(QString(int(rng.bounded(40)), QChar(u'9')));
    }
}

// Replaces, removes or nests values at random depth.
QJsonValue mutate(const QJsonValue& value, QRandomGenerator& rng, int depth) {
    if (depth > 4 || rng.bounded(5) == 0) return odd_value(rng);
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        const QStringList keys = o.keys();
        if (keys.isEmpty()) return o;
        const QString key = keys.at(int(rng.bounded(qsizetype(keys.size()))));
        switch (rng.bounded(3)) {
            case 0:
                o.remove(key);
                break;
            case 1:
                o.insert(key, mutate(o.value(key), rng, depth + 1));
                break;
            default:
                o.insert(key + QStringLiteral("_x"), o.value(key));
                break;
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        if (a.isEmpty()) return QJsonArray{odd_value(rng)};
        const int i = int(rng.bounded(qsizetype(a.size())));
        a.replace(i, mutate(a.at(i), rng, depth + 1));
        return a;
    }
    return odd_value(rng);
}

// Splices random bytes into the serialized text; what still parses must read without harm.
QByteArray scramble(QByteArray text, QRandomGenerator& rng) {
    const int edits = 1 + int(rng.bounded(4));
    for (int i = 0; i < edits && !text.isEmpty(); ++i) {
        const int at = int(rng.bounded(qsizetype(text.size())));
        text[at] = char(rng.bounded(256));
    }
    return text;
}

// The damaged objects kept beside this test.
QList<QJsonObject> seed_files() {
    QList<QJsonObject> objects;
    const QDir folder(pelmar::test::source_dir() + QStringLiteral("/tests/tagging/block_json_seeds"));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) objects.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return objects;
}

QList<BlockRecord> seeds() {
    BlockRecord verified = pelmar::test::plain_block();
    LineMetrics line = pelmar::test::line_at(72, 600, 200, 10, QStringLiteral("Hello world"));
    line.ends_sent = true;
    verified.lines = {line, line};
    verified.char_boxes = {QRectF(72, 600, 5, 10)};
    verified.signals_.background_color = QColor(1, 2, 3, 4);
    Verifier::run(verified, Verifier::Context());
    return {BlockRecord(), pelmar::test::plain_block(), verified};
}

void check_fixed_point(const BlockRecord& record) {
    const QJsonObject once = S::to_json(record);
    const QJsonObject twice = S::to_json(S::from_json(once));
    QCOMPARE(QJsonDocument(twice).toJson(QJsonDocument::Compact),
             QJsonDocument(once).toJson(QJsonDocument::Compact));
}

}  // namespace

class FuzzBlockJson : public QObject {
    Q_OBJECT

private slots:
    void mutatedObjectsReadSafely_data();
    void mutatedObjectsReadSafely();
    void scrambledTextReadsSafely();
    void damagedSeedFilesReadSafely();
};

void FuzzBlockJson::mutatedObjectsReadSafely_data() {
    QTest::addColumn<int>("seed_index");
    QTest::addColumn<quint32>("rng_seed");
    const QList<BlockRecord> all = seeds();
    for (int i = 0; i < all.size(); ++i) {
        QTest::addRow("seed %d", i) << i << quint32(0x5eed0000u + quint32(i));
    }
}

void FuzzBlockJson::mutatedObjectsReadSafely() {
    QFETCH(int, seed_index);
    QFETCH(quint32, rng_seed);
    pelmar::test::LogCapture quiet;  // version warnings of mutated "v" keys stay out of the test output
    QRandomGenerator rng(rng_seed);
    const QJsonObject base = S::to_json(seeds().at(seed_index));
    for (int round = 0; round < kRoundsPerSeed; ++round) {
        QJsonValue value = base;
        const int steps = 1 + int(rng.bounded(6));
        for (int s = 0; s < steps; ++s) value = mutate(value, rng, 0);
        const BlockRecord record = S::from_json(value.toObject());
        check_fixed_point(record);
        const QList<BlockRecord> list = S::from_json_array(QJsonArray{value, value.toObject()});
        QCOMPARE(list.size(), 2);
    }
}

void FuzzBlockJson::scrambledTextReadsSafely() {
    pelmar::test::LogCapture quiet;
    QRandomGenerator rng(0xb10cu);
    const QByteArray base = QJsonDocument(S::to_json_array(seeds())).toJson(QJsonDocument::Compact);
    int parsed = 0;
    for (int round = 0; round < 2000; ++round) {
        const QJsonDocument doc = QJsonDocument::fromJson(scramble(base, rng));
        if (doc.isArray()) {
            const QList<BlockRecord> records = S::from_json_array(doc.array());
            QCOMPARE(records.size(), doc.array().size());
            for (const BlockRecord& r : records) check_fixed_point(r);
            ++parsed;
        } else if (doc.isObject()) {
            check_fixed_point(S::from_json(doc.object()));
            ++parsed;
        }
    }
    QVERIFY(parsed > 0);
}

void FuzzBlockJson::damagedSeedFilesReadSafely() {
    pelmar::test::LogCapture quiet;
    const QList<QJsonObject> objects = seed_files();
    QCOMPARE(objects.size(), 3);
    QRandomGenerator rng(0xf11e5u);
    for (const QJsonObject& object : objects) {
        QVERIFY(!object.isEmpty());
        check_fixed_point(S::from_json(object));
        for (int round = 0; round < kRoundsPerSeed; ++round) {
            check_fixed_point(S::from_json(mutate(object, rng, 0).toObject()));
        }
    }
    // Spot checks of what the damage reads as: wrong types give defaults, every array element one entry.
    const BlockRecord wrong = S::from_json(objects.value(2));
    QCOMPARE(wrong.id, -1);
    QCOMPARE(wrong.line_count, 1);
    QCOMPARE(wrong.signals_.font_size_ratio, 1.0);
    const BlockRecord nested = S::from_json(objects.value(0));
    QCOMPARE(nested.char_boxes.size(), 5);
    QCOMPARE(nested.lines.size(), 3);
    QCOMPARE(nested.paragraph_boundary.source_block_ids, (QList<int>{0, 0, 3}));
}

QTEST_GUILESS_MAIN(FuzzBlockJson)
#include "fuzz_block_json.moc"
