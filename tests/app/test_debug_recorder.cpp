// The command debug recorder: recording from the router, the ring, statistics, filters and the JSON export.
#include <QSignalSpy>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/debug/debug_recorder.h"
#include "bus/command_router.h"
#include "bus/handler.h"

using namespace pelmar;
using namespace pelmar::debug;

namespace {

// Only the fields a test cares about are passed in; the others keep the defaults of DebugEntry.
DebugEntry entry(CommandId id, const QString& source, qint64 elapsed = 0, qint64 ts = 0) {
    DebugEntry e;
    e.id = id;
    e.source = source;
    e.elapsed_ms = elapsed;
    e.timestamp_ms = ts;
    return e;
}

// Accepts any signal, so a failure seen in the router test comes from the router and not from the
// handler.
class OkHandler : public QObject, public IHandler {
public:
    QString name() const override { return QStringLiteral("ok"); }
    HandlerResult on_signal(const Signal&) override { return {true, {}, {}, 0}; }
};

// An unreadable or invalid file gives an empty object, so the caller's comparison of keys fails
// instead of the test crashing.
QJsonObject read_json(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

class DebugRecorderTest : public QObject {
    Q_OBJECT

private slots:
    // The manager's export describes itself even with no entries: the capacity, the count and the
    // statistics are written, and "entries" is an empty array.
    void freshRecorderIsEmptyAndExportsZeros() {
        DebugManager m;
        QCOMPARE(m.size(), 0);
        QCOMPARE(m.capacity(), 1000);
        QVERIFY(m.entries().isEmpty());
        const DebugStats st = m.stats();
        QCOMPARE(st.total + st.failed + st.total_ms + st.slowest_ms + st.slowest_id, 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.json"));
        QVERIFY(m.export_json(path));
        const QJsonObject doc = read_json(path);
        QCOMPARE(doc.keys(), (QStringList{"capacity", "count", "entries", "generated", "stats"}));
        QCOMPARE(doc.value("count").toInt(), 0);
        QCOMPARE(doc.value("capacity").toInt(), 1000);
        QVERIFY(doc.value("entries").toArray().isEmpty());
        const QJsonObject stats = doc.value("stats").toObject();
        QCOMPARE(stats.keys(), (QStringList{"failed", "slowest_id", "slowest_ms", "total", "total_ms"}));
        // The default of -1 tells a missing or non-numeric field from a real zero.
        for (const QString& k : stats.keys()) QCOMPARE(stats.value(k).toInt(-1), 0);
        // The stamp must be UTC with whole seconds, such as 2024-01-31T08:05:09Z; a fraction or a
        // numeric offset would not match.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(doc.value("generated").toString())
                    .hasMatch());
    }

    // A new manager starts disabled. An entry can arrive by a direct record() or through the
    // router's dispatched and failed signals, and while disabled none of these stores anything or
    // emits entry_added.
    void disabledRecorderIgnoresEverything() {
        DebugManager m;
        CommandRouter router;
        m.attach(&router);
        QSignalSpy added(&m, &DebugManager::entry_added);
        m.record(entry(1, "Menu"));
        emit router.dispatched(Signal{100, 0, QStringLiteral("Menu"), {}});
        emit router.failed(100, QStringLiteral("refused"));
        QCOMPARE(m.size(), 0);
        QCOMPARE(added.size(), 0);
    }

    void enabledChangedOnlyOnChange() {
        DebugManager m;
        QSignalSpy spy(&m, &DebugManager::enabled_changed);
        m.set_enabled(true);
        m.set_enabled(true);
        m.set_enabled(false);
        // Three calls but two changes: off to on, then on to off. The repeated call in between
        // must stay silent.
        QCOMPARE(spy.size(), 2);
    }

    // The contract names "Menu" as a source, so the first command reaches the handler, while the
    // same command from "Nobody" is refused. Both outcomes become entries, in the order in which
    // they were issued.
    void routerReportsBecomeEntries() {
        DebugManager m;
        m.set_enabled(true);
        CommandRouter router;
        OkHandler handler;
        router.load_contracts({SignalContract{100, "DOC_OPEN", {"Menu"}, {"document"}, {}, {}, 0, 5000}});
        router.register_handler(QStringLiteral("document"), &handler);
        m.attach(&router);
        // Taken before the commands are issued, so the recorded time can be checked without
        // knowing it exactly.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        router.issue(100, 0, QStringLiteral("Menu"), {});
        router.issue(100, 0, QStringLiteral("Nobody"), {});
        QCOMPARE(m.size(), 2);
        const DebugEntry ok = m.entries().at(0);
        QCOMPARE(ok.id, 100u);
        QCOMPARE(ok.source, QStringLiteral("Menu"));
        QVERIFY(ok.success);
        QVERIFY(ok.timestamp_ms >= before);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(ok.thread).hasMatch());
        const DebugEntry bad = m.entries().at(1);
        // A failure report carries an id and a message, so the entry names "router" as its source
        // and leaves command, handlers and elapsed time empty or zero.
        QCOMPARE(bad.source, QStringLiteral("router"));
        QVERIFY(!bad.success);
        QVERIFY(!bad.error.isEmpty());
        QVERIFY(bad.command.isEmpty());
        QVERIFY(bad.handlers.isEmpty());
        QCOMPARE(bad.elapsed_ms, 0);
    }

    // With a capacity of 1000, the push of id 1001 overwrites id 1. entries() then runs from the
    // oldest, id 2, to the newest, id 1001, even though the newest was written over the oldest.
    void ringWrapsAt1001Entries() {
        DebugManager m;
        m.set_enabled(true);
        for (CommandId i = 1; i <= 1001; ++i) m.record(entry(i, "Menu"));
        QCOMPARE(m.size(), 1000);
        const QList<DebugEntry> all = m.entries();
        QCOMPARE(all.size(), 1000);
        QCOMPARE(all.first().id, 2u);
        QCOMPARE(all.last().id, 1001u);
    }

    void clearStartsOver() {
        DebugManager m;
        m.set_enabled(true);
        for (CommandId i = 1; i <= 5; ++i) m.record(entry(i, "Menu"));
        QSignalSpy cleared(&m, &DebugManager::cleared);
        m.clear();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(m.size(), 0);
        // A push after clear() must be the first and only entry, so none of the five old ones may
        // show through.
        m.record(entry(77, "Menu"));
        QCOMPARE(m.entries().size(), 1);
        QCOMPARE(m.entries().first().id, 77u);
    }

    // In {5, 9, 9} the ids are 1, 2 and 3: id 2 reaches 9 first and the equal id 3 does not
    // replace it. The slowest starts at 0 ms with id 0, and only a larger time replaces it, so
    // zero or negative times leave id 0. A negative time still counts in the total.
    void statsPickFirstSlowest_data() {
        QTest::addColumn<QList<qint64>>("elapsed");
        QTest::addColumn<qint64>("slowest");
        QTest::addColumn<CommandId>("slowest_id");
        QTest::addColumn<qint64>("total");
        QTest::newRow("ties keep the older") << QList<qint64>{5, 9, 9} << qint64(9) << CommandId(2) << qint64(23);
        QTest::newRow("all zero") << QList<qint64>{0, 0} << qint64(0) << CommandId(0) << qint64(0);
        QTest::newRow("negative never slowest") << QList<qint64>{-3, 0} << qint64(0) << CommandId(0) << qint64(-3);
    }
    void statsPickFirstSlowest() {
        QFETCH(QList<qint64>, elapsed);
        QFETCH(qint64, slowest);
        QFETCH(CommandId, slowest_id);
        QFETCH(qint64, total);
        DebugManager m;
        CommandId id = 1;
        // push_entry() stores although this manager was never enabled; the switch holds back
        // record() and the router's reports. Ids start at 1, which leaves 0 free to mean that no
        // entry was slowest.
        for (qint64 e : elapsed) m.push_entry(entry(id++, "Menu", e));
        const DebugStats st = m.stats();
        QCOMPARE(st.slowest_ms, slowest);
        QCOMPARE(st.slowest_id, slowest_id);
        QCOMPARE(st.total_ms, total);
        QCOMPARE(st.total, int(elapsed.size()));
    }

    // A null source means no filter and returns the whole ring. Otherwise the entire source must
    // match, so "Menu" finds neither "menu" nor a longer list, and the prefix "Men" finds nothing.
    void filterIsExactAndCaseSensitive() {
        DebugRing ring(10);
        ring.push(entry(1, "Menu"));
        ring.push(entry(2, "menu"));
        ring.push(entry(3, "Keyboard"));
        QCOMPARE(ring.filtered(QString()).size(), 3);
        QCOMPARE(ring.filtered("Menu").size(), 1);
        QCOMPARE(ring.filtered("Menu").first().id, 1u);
        QVERIFY(ring.filtered("Men").isEmpty());
    }

    void ringOfZeroOrNegativeHoldsOne_data() {
        QTest::addColumn<int>("capacity");
        QTest::newRow("0") << 0;
        QTest::newRow("-5") << -5;
    }
    // A capacity below one is raised to one, so there is always a slot to write to; the second
    // push then replaces the first entry.
    void ringOfZeroOrNegativeHoldsOne() {
        QFETCH(int, capacity);
        DebugRing ring(capacity);
        QCOMPARE(ring.capacity(), 1);
        ring.push(entry(1, "a"));
        ring.push(entry(2, "b"));
        QCOMPARE(ring.size(), 1);
        QCOMPARE(ring.entries().first().id, 2u);
    }

    void sinceIncludesTheExactStamp() {
        DebugRing ring(4);
        ring.push(entry(1, "a", 0, 100));
        ring.push(entry(2, "a", 0, 200));
        ring.push(entry(3, "a", 0, 300));
        // The bound is inclusive: from stamps 100, 200 and 300, a query for 200 returns ids 2 and
        // 3, oldest first.
        const QList<DebugEntry> got = ring.since(200);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.first().id, 2u);
    }

    void exportWritesEveryEntryField() {
        DebugRing ring(3);
        DebugEntry e = entry(4000000000u, "Menu", 12, 1700000000123);
        e.success = false;
        e.error = QStringLiteral("boom");
        ring.push(e);
        QTemporaryDir dir;
        const QString path = dir.filePath("ring.json");
        QVERIFY(ring.export_json(path));
        const QJsonObject doc = read_json(path);
        // A ring on its own writes no "stats"; that key appears in the manager's export.
        QCOMPARE(doc.keys(), (QStringList{"capacity", "count", "entries", "generated"}));
        const QJsonObject o = doc.value("entries").toArray().first().toObject();
        QCOMPARE(o.keys(), (QStringList{"command", "elapsed_ms", "error", "handlers", "id", "source", "success",
                                        "thread", "timestamp_ms"}));
        QCOMPARE(o.value("id").toDouble(), 4000000000.0);  // above INT_MAX, still positive
        QCOMPARE(o.value("timestamp_ms").toInteger(), 1700000000123);
        // The command was never set, yet its key must be present with an empty string; a missing
        // key or a JSON null would return "absent".
        QCOMPARE(o.value("command").toString(QStringLiteral("absent")), QString());
        QCOMPARE(o.value("success").toBool(true), false);
        QCOMPARE(o.value("error").toString(), QStringLiteral("boom"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Parsing discards white space, so the indentation is checked in the raw bytes of the
        // file.
        QVERIFY(f.readAll().contains("\n    \"capacity\": 3"));  // indented by four spaces
    }

    // A path whose folder does not exist fails and creates nothing; a failed export leaves an earlier file intact.
    void failedExportIsReportedAndKeepsOldFile() {
        QTemporaryDir dir;
        DebugManager m;
        m.push_entry(entry(1, "Menu"));
        const QString missing = dir.filePath("no/such/folder/log.json");
        QVERIFY(!m.export_json(missing));
        // The export must not create parent folders, so even the first part of the path is still
        // absent.
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
        const QString taken = dir.filePath("taken.json");
        QVERIFY(QDir().mkpath(taken));  // a folder where the file should go: the rename must fail
        QVERIFY(!m.export_json(taken));
        QVERIFY(QFileInfo(taken).isDir());
        // The listing covers files and not folders, so "taken.json" itself is left out and any
        // name found here would be a leftover of the failed export.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});  // no temporary file left behind
    }
};

QTEST_MAIN(DebugRecorderTest)
#include "test_debug_recorder.moc"
