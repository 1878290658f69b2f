/*
 * Drives a command router with small hand-built contract rows and recording or throwing handlers,
 * checking which commands pass, which handlers run and what comes back. A typical test registers
 * handlers under keys, loads rows that name those keys, sends a command by id, tab, source and
 * payload, then inspects what the handlers received. Two sending paths are told apart: issue_async
 * reports through log lines and leaves dispatched silent, while issue returns one combined result
 * and can emit dispatched or failed. Source admission is also tested alone, on invented rows and
 * on the full table. Routers and handlers are local to each test.
 */
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "recording_handler.h"
#include "tests/support/log_capture.h"

using namespace pelmar;
using namespace Qt::StringLiterals;
using pelmar::test::LogCapture;
using pelmar::test::RecordingHandler;

namespace {

// Builds one contract by appending it to a throwaway list and returning a copy of that entry. The
// action text and the empty capability are the same for every row, and the tests that use this
// helper don't check them.
SignalContract row(CommandId id, const QString& name, const QStringList& from, const QStringList& to) {
    QList<SignalContract> list;
    detail::add_contract(list, id, name, from, to, u"act"_s, QString());
    return list.first();
}

// A handler that throws what it is told to.
class ThrowingHandler : public QObject, public IHandler {
public:
    // True selects an exception derived from std::exception, false a bare int, so one class can
    // exercise both ways a handler may throw.
    explicit ThrowingHandler(bool standard) : standard_(standard) {}
    QString name() const override { return u"thrower"_s; }
    HandlerResult on_signal(const Signal&) override {
        if (standard_) throw std::runtime_error("disk gone");
        // An int carries no what() text, so the router can report it only as unknown.
        throw 42;
    }

private:
    bool standard_;
};

// Only what a handler must implement; every declared property keeps its default.
class MinimalHandler : public IHandler {
public:
    QString name() const override { return u"minimal"_s; }
    // Empty braces give a default HandlerResult, whose ok is false: a handler that fills in
    // nothing counts as failed.
    HandlerResult on_signal(const Signal&) override { return {}; }
};

// Source names that check_source must admit whatever a row lists. Spelling is exact: CLI and Cli
// are here but cli is not, ipc and IPC are but Ipc is not, and admitsSources expects both absent
// forms to be refused. Dropping a name from the router's own set while it stays here fails that
// name's data row.
const QStringList kTrusted{
    u"ViewMenu"_s,
    u"FileMenu"_s,
    u"EditMenu"_s,
    u"ToolsMenu"_s,
    u"CommentMenu"_s,
    u"CommentsMenu"_s,
    u"ZoomToolbar"_s,
    u"MarkupMenu"_s,
    u"PageMenu"_s,
    u"WindowMenu"_s,
    u"HelpMenu"_s,
    u"MemoryMenu"_s,
    u"WebMenu"_s,
    u"Menu"_s,
    u"MainMenu"_s,
    u"ContextMenu"_s,
    u"Shortcut"_s,
    u"ShortcutRegistry"_s,
    u"Keyboard"_s,
    u"RecentMenu"_s,
    u"Drop"_s,
    u"TabManager"_s,
    u"AutoDetect"_s,
    u"AutoHighlight"_s,
    u"CommentPanel"_s,
    u"ThumbnailPanel"_s,
    u"AnnotationPanel"_s,
    u"SearchPanel"_s,
    u"TagSidebar"_s,
    u"BookmarkPanel"_s,
    u"Viewer"_s,
    u"ViewerWidget"_s,
    u"TextEditor"_s,
    u"TextCursor"_s,
    u"Selection"_s,
    u"Mouse"_s,
    u"Wheel"_s,
    u"API"_s,
    u"Plugin"_s,
    u"Toolbar"_s,
    u"Handler"_s,
    u"StatusBarHandler"_s,
    u"SettingsDialog"_s,
    u"main-cli"_s,
    u"Cli"_s,
    u"CLI"_s,
    u"ipc"_s,
    u"IPC"_s,
};

}  // namespace

// QTest runs the private slots in turn; a slot ending in _data supplies the rows its namesake
// reads with QFETCH. Handlers live on the stack or in a unique_ptr, so the router must use the
// pointers it is given without ever deleting them.
class TestCommandRouter : public QObject {
    Q_OBJECT
private slots:
    // A default result means failure, so code that returns early without setting ok can't be
    // mistaken for success.
    void recordsStartEmptyAndFailed() {
        const Signal s;
        QCOMPARE(s.id, 0u);
        QCOMPARE(s.tab, 0u);
        QVERIFY(s.source.isEmpty());
        QVERIFY(s.payload.isEmpty());
        const HandlerResult r;
        QVERIFY(!r.ok);
        QVERIFY(r.error.isEmpty());
        QVERIFY(r.data.isEmpty());
        QCOMPARE(r.elapsed_ms, 0);
        // The registered type is what lets QSignalSpy store a Signal in a QVariant and
        // issueCombinesResults read it back with value<Signal>().
        QCOMPARE(QMetaType::fromType<Signal>().name(), "pelmar::Signal");
    }

    // Tab 0 and an arbitrary tab are both accepted, which shows that the default doesn't depend on
    // the tab number.
    void handlerPropertiesHaveDefaults() {
        MinimalHandler h;
        QVERIFY(h.accepts_tab(0));
        QVERIFY(h.accepts_tab(77));
        QVERIFY(!h.is_thread_safe());
        QCOMPARE(h.priority(), 100);
        QVERIFY(h.depends_on().isEmpty());
        QCOMPARE(h.timeout_ms(), 5000);
    }

    // The list keeps repeated ids and even id 0, in call order. Filtering comes later, in
    // load_contracts. The reserved and timeout values aren't arguments, so every entry must get
    // the same ones.
    void addContractAppendsDuplicatesWithFixedBudget() {
        QList<SignalContract> list;
        detail::add_contract(list, 7, u"A"_s, {u"Menu"_s}, {u"x"_s}, u"a"_s, u"open"_s);
        detail::add_contract(list, 7, u"B"_s, {}, {}, u"b"_s, QString());
        detail::add_contract(list, 0, u"Z"_s, {}, {}, u"z"_s, QString());
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, u"A"_s);
        QCOMPARE(list[1].name, u"B"_s);
        for (const SignalContract& c : list) {
            QCOMPARE(c.reserved, 0);
            QCOMPARE(c.timeout_ms, 5000);
        }
        QCOMPARE(list[0].capability, u"open"_s);
        QCOMPARE(list[0].from, QStringList{u"Menu"_s});
    }

    // Values streamed into a row must match the columns in order and exact type, hence u""_s and
    // QString() instead of plain literals.
    void admitsSources_data() {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("empty list, empty name") << QStringList{} << QString() << true;
        QTest::newRow("empty list, any name") << QStringList{} << u"Whatever"_s << true;
        // FileMenu isn't equal to Menu, so only the trusted set can admit it. The next row lowers
        // its case and is refused, since trusted names match by exact case; the one after lists
        // FileMenu itself and passes, since row entries ignore case.
        QTest::newRow("trusted beats row") << QStringList{u"Menu"_s} << u"FileMenu"_s << true;
        QTest::newRow("trusted is case-sensitive") << QStringList{u"Menu"_s} << u"filemenu"_s << false;
        QTest::newRow("row ignores case") << QStringList{u"FileMenu"_s} << u"filemenu"_s << true;
        QTest::newRow("row exact, untrusted") << QStringList{u"ZoomToolbar"_s} << u"ZoomToolbar"_s << true;
        QTest::newRow("row mixed case, untrusted")
            << QStringList{u"DocOpsToolbar"_s} << u"dOCoPStOOLBAR"_s << true;
        QTest::newRow("unlisted untrusted")
            << QStringList{u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s} << u"FormPanel"_s << false;
        // An empty name passes only when the row lists nothing; once it lists anything, the name
        // must match like any other.
        QTest::newRow("empty name vs list") << QStringList{u"Menu"_s} << QString() << false;
        QTest::newRow("cli lower case not trusted") << QStringList{u"Menu"_s} << u"cli"_s << false;
        QTest::newRow("Ipc mixed case not trusted") << QStringList{u"Menu"_s} << u"Ipc"_s << false;
        QTest::newRow("prefix is not a match") << QStringList{u"Sidebar"_s} << u"Side"_s << false;
        // Nobody matches none of these names, so each admission here can come only from the
        // trusted set.
        for (const QString& name : kTrusted)
            QTest::newRow(qPrintable(u"trusted "_s + name)) << QStringList{u"Nobody"_s} << name << true;
    }
    void admitsSources() {
        QFETCH(QStringList, from);
        QFETCH(QString, source);
        QFETCH(bool, admitted);
        // No contracts are loaded: check_source judges the contract passed to it, not the router's
        // table.
        CommandRouter router;
        QCOMPARE(router.check_source(row(1, u"X"_s, from, {}), source), admitted);
    }

    // Admission by source over the program's own table: every row admits each source it lists (whatever its
    // case) and every trusted name, and a row that lists its sources refuses a source that is neither.
    void everyRowAdmitsItsSourcesAndNoStranger() {
        CommandRouter router;
        const QList<SignalContract> table = all_contracts();
        // Without this check an empty table would skip the loop and the test would pass having
        // proved nothing.
        QVERIFY(!table.isEmpty());
        for (const SignalContract& contract : table) {
            // Upper-casing the source makes the check rely on the row's case-blind comparison,
            // because most trusted names don't survive the change of case.
            for (const QString& source : contract.from)
                QVERIFY2(router.check_source(contract, source.toUpper()) || kTrusted.contains(source),
                         qPrintable(contract.name + u" refuses "_s + source));
            for (const QString& name : kTrusted)
                QVERIFY2(router.check_source(contract, name), qPrintable(contract.name + u" refuses "_s + name));
            // Rows with an empty from list admit anyone, so they must be left out of the refusal
            // check.
            if (!contract.from.isEmpty())
                QVERIFY2(!router.check_source(contract, u"StrangerPanel"_s), qPrintable(contract.name));
        }
    }

    // Of the three rows loaded, FIRST is overwritten by SECOND under id 5 and ZERO is dropped, so
    // id 0 stays free to mean no command.
    void loadKeepsLaterDuplicateAndSkipsZero() {
        CommandRouter router;
        QVERIFY(!router.lookup(5));
        router.load_contracts(
            {row(5, u"FIRST"_s, {}, {}), row(0, u"ZERO"_s, {}, {}), row(5, u"SECOND"_s, {}, {})});
        QCOMPARE(router.lookup(5)->name, u"SECOND"_s);
        QCOMPARE(router.find_contract(5), router.lookup(5));
        QVERIFY(!router.lookup(0));
        QVERIFY(!router.validate_id(0));
        QVERIFY(router.validate_id(5));
        // Loading replaces the whole table instead of merging into it, so id 5 is gone although
        // the new rows never mention it.
        router.load_contracts({row(6, u"ONLY"_s, {}, {})});
        QVERIFY(!router.lookup(5));
    }

    // A null handler leaves the earlier registration in place, so it can't be used to unregister.
    // A second non-null handler under the same key takes over, and an empty key adds nothing to
    // handler_names.
    void registrationReplacesButIgnoresNullAndEmptyKey() {
        CommandRouter router;
        QVERIFY(router.handler_names().isEmpty());
        RecordingHandler a(u"a"_s), b(u"b"_s);
        router.register_handler(u"k"_s, &a);
        router.register_handler(u"k"_s, nullptr);
        QCOMPARE(router.get_handler(u"k"_s), &a);
        router.register_handler(u"k"_s, &b);
        QCOMPARE(router.find_handler(u"k"_s), &b);
        router.register_handler(QString(), &a);
        QCOMPARE(router.handler_names(), QStringList{u"k"_s});
        QVERIFY(!router.get_handler(u"missing"_s));
    }

    void issueAsyncRunsHandlersInListOrder() {
        CommandRouter router;
        QStringList journal;
        RecordingHandler a(u"a"_s, &journal), b(u"b"_s, &journal);
        // A failed result must not stop the run: b still gets its second turn after a.
        a.result = HandlerResult{false, u"ignored"_s, {}, 0};
        router.register_handler(u"a"_s, &a);
        router.register_handler(u"b"_s, &b);
        // The row names b twice, so b runs twice. The log line below therefore counts 3 calls, not
        // 2 distinct handlers.
        router.load_contracts({row(9, u"NINE"_s, {u"Menu"_s}, {u"b"_s, u"a"_s, u"b"_s})});
        QSignalSpy dispatched(&router, &CommandRouter::dispatched);
        LogCapture log;
        router.issue_async(9, 4, u"Menu"_s, {{u"k"_s, 1}});
        QCOMPARE(journal, (QStringList{u"b"_s, u"a"_s, u"b"_s}));
        QCOMPARE(a.received.first().tab, 4u);
        QCOMPARE(a.received.first().source, u"Menu"_s);
        QCOMPARE(a.received.first().payload.value(u"k"_s).toInt(), 1);
        QVERIFY(log.contains(u"[Router] dispatched to: 3 handlers"_s));
        QCOMPARE(dispatched.count(), 0);
    }

    void issueAsyncRefusesAndWarns_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("warning");
        // With nothing loaded, even id 9 is unknown and gives the same warning as an id missing
        // from a loaded table.
        QTest::newRow("before load") << false << 9u << u"Menu"_s << u"[Router] NO CONTRACT for id: 9"_s;
        QTest::newRow("id 0") << true << 0u << u"Menu"_s << u"[Router] NO CONTRACT for id: 0"_s;
        QTest::newRow("unknown id") << true << 1374u << u"Mouse"_s << u"[Router] NO CONTRACT for id: 1374"_s;
        // The quotes and the QList(...) wrapper are QDebug's formatting of strings and lists, so
        // the expected text must copy its spacing exactly.
        QTest::newRow("refused source")
            << true << 9u << u"FormPanel"_s
            << uR"([Router] SOURCE REJECTED: source= "FormPanel" allowed= QList("Menu", "Toolbar", "Keyboard"))"_s;
    }
    void issueAsyncRefusesAndWarns() {
        QFETCH(bool, loaded);
        QFETCH(uint, id);
        QFETCH(QString, source);
        QFETCH(QString, warning);
        CommandRouter router;
        RecordingHandler a(u"a"_s);
        router.register_handler(u"a"_s, &a);
        if (loaded)
            router.load_contracts({row(9, u"NINE"_s, {u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s}, {u"a"_s})});
        LogCapture log;
        router.issue_async(id, 0, source, {});
        QVERIFY2(log.contains(warning), qPrintable(warning));
        QVERIFY(a.received.isEmpty());
    }

    // A missing key is skipped with a warning and the rest of the row still runs. A row with no
    // keys and a row with only missing keys end alike, in the warning that nothing was dispatched.
    void issueAsyncSkipsMissingHandlersAndWarnsWhenNoneRan() {
        CommandRouter router;
        RecordingHandler a(u"a"_s);
        router.register_handler(u"a"_s, &a);
        router.load_contracts({row(1, u"ONE"_s, {}, {u"gone"_s, u"a"_s}), row(2, u"TWO"_s, {}, {}),
                               row(3, u"THREE"_s, {}, {u"gone"_s})});
        LogCapture log;
        router.issue_async(1, 0, u"Menu"_s, {});
        QCOMPARE(a.received.size(), 1);
        QVERIFY(log.contains(uR"([Router] NO HANDLER: "gone" — available: QList("a"))"_s));
        router.issue_async(2, 0, u"Menu"_s, {});
        router.issue_async(3, 0, u"Menu"_s, {});
        QVERIFY(log.contains(u"[Router] NO HANDLERS DISPATCHED for id: 2"_s));
        QVERIFY(log.contains(u"[Router] NO HANDLERS DISPATCHED for id: 3"_s));
    }

    void receiveCommandIsIssueAsync() {
        CommandRouter router;
        RecordingHandler a(u"a"_s);
        router.register_handler(u"a"_s, &a);
        router.load_contracts({row(1, u"ONE"_s, {u"Menu"_s}, {u"a"_s})});
        router.receive_command(1, 2, u"Menu"_s, {{u"p"_s, u"v"_s}});
        // Nope is neither listed nor trusted, so this call is refused and the count below stays at
        // 1: receive_command applies the same source check.
        router.receive_command(1, 2, u"Nope"_s, {});
        QCOMPARE(a.received.size(), 1);
        QCOMPARE(a.received.first().tab, 2u);
        QCOMPARE(a.received.first().payload.value(u"p"_s).toString(), u"v"_s);
    }

    void nestedCommandCompletesBeforeNextHandler() {
        CommandRouter router;
        QStringList journal;
        RecordingHandler a(u"a"_s, &journal), b(u"b"_s, &journal), inner(u"inner"_s, &journal);
        router.register_handler(u"a"_s, &a);
        router.register_handler(u"b"_s, &b);
        router.register_handler(u"inner"_s, &inner);
        router.load_contracts(
            {row(1, u"OUTER"_s, {}, {u"a"_s, u"b"_s}), row(2, u"INNER"_s, {}, {u"inner"_s})});
        // RecordingHandler writes its journal entry before running the action, so a comes first,
        // then inner from the nested call, then b. Queuing the nested command instead would put
        // inner last.
        a.action = [&router](const Signal&) { router.issue_async(2, 0, u"Handler"_s, {}); };
        router.issue_async(1, 0, u"Menu"_s, {});
        QCOMPARE(journal, (QStringList{u"a"_s, u"inner"_s, u"b"_s}));
    }

    // ok is true only if every handler succeeded. Non-empty error texts are joined with "; ", so
    // the blank one between A and B leaves no gap, and text from a successful handler is kept.
    // Data maps merge in row order: k goes from 1 to 2, while a keeps 0.
    void issueCombinesResults_data() {
        QTest::addColumn<QList<HandlerResult>>("results");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantMap>("data");
        const HandlerResult fine{true, {}, {}, 0};
        QTest::newRow("all ok") << QList<HandlerResult>{fine, fine} << true << QString() << QVariantMap{};
        QTest::newRow("errors joined")
            << QList<HandlerResult>{{false, u"A"_s, {}, 0}, fine, {false, u"B"_s, {}, 0}} << false
            << u"A; B"_s << QVariantMap{};
        QTest::newRow("ok with text still reports text")
            << QList<HandlerResult>{{true, u"note"_s, {}, 0}, fine} << true << u"note"_s << QVariantMap{};
        QTest::newRow("later data wins")
            << QList<HandlerResult>{{true, {}, {{u"k"_s, 1}, {u"a"_s, 0}}, 0}, {true, {}, {{u"k"_s, 2}}, 0}}
            << true << QString() << QVariantMap{{u"k"_s, 2}, {u"a"_s, 0}};
    }
    void issueCombinesResults() {
        QFETCH(QList<HandlerResult>, results);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QVariantMap, data);
        CommandRouter router;
        // A RecordingHandler is a QObject and can't be copied or moved. Holding it by unique_ptr
        // keeps its address fixed as the vector grows, which matters because the router keeps the
        // raw pointer.
        std::vector<std::unique_ptr<RecordingHandler>> handlers;
        QStringList keys;
        for (int i = 0; i < results.size(); ++i) {
            keys << u"h%1"_s.arg(i);
            handlers.push_back(std::make_unique<RecordingHandler>(keys.last()));
            handlers.back()->result = results[i];
            router.register_handler(keys.last(), handlers.back().get());
        }
        router.load_contracts({row(8, u"EIGHT"_s, {u"Menu"_s}, keys)});
        QSignalSpy dispatched(&router, &CommandRouter::dispatched);
        const HandlerResult r = router.issue(8, 3, u"Menu"_s, {{u"in"_s, true}});
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.error, error);
        QCOMPARE(r.data, data);
        // One emission covers the whole command, not one per handler, and it comes even when some
        // handlers failed.
        QCOMPARE(dispatched.count(), 1);
        const Signal s = dispatched.first().first().value<Signal>();
        QCOMPARE(s.id, 8u);
        QCOMPARE(s.tab, 3u);
        QCOMPARE(s.source, u"Menu"_s);
        QVERIFY(s.payload.value(u"in"_s).toBool());
    }

    void issueTurnsExceptionsIntoFailures() {
        CommandRouter router;
        ThrowingHandler standard(true), other(false);
        RecordingHandler last(u"last"_s);
        last.result = HandlerResult{true, {}, {{u"done"_s, 1}}, 0};
        router.register_handler(u"std"_s, &standard);
        router.register_handler(u"odd"_s, &other);
        router.register_handler(u"last"_s, &last);
        router.load_contracts({row(4, u"FOUR"_s, {}, {u"std"_s, u"odd"_s, u"last"_s})});
        QSignalSpy dispatched(&router, &CommandRouter::dispatched);
        const HandlerResult r = router.issue(4, 0, u"Menu"_s, {});
        QVERIFY(!r.ok);
        // The messages name the handler by its registration key, std or odd, not by name(), which
        // returns thrower for both. Each exception becomes one error text, and the last handler
        // still runs and contributes its data.
        QCOMPARE(r.error, u"Exception in std: disk gone; Unknown exception in odd"_s);
        QCOMPARE(r.data.value(u"done"_s).toInt(), 1);
        QCOMPARE(last.received.size(), 1);
        QCOMPARE(dispatched.count(), 1);
    }

    void issueRefusalsAndEmptyRows() {
        CommandRouter router;
        RecordingHandler a(u"a"_s);
        router.register_handler(u"a"_s, &a);
        router.load_contracts({row(1, u"ONE"_s, {u"Menu"_s}, {u"a"_s}), row(2, u"TWO"_s, {}, {u"gone"_s})});
        QSignalSpy dispatched(&router, &CommandRouter::dispatched);
        QSignalSpy failed(&router, &CommandRouter::failed);

        // An unknown id, 0 or 77, yields a plain failed result without emitting failed; for id 0
        // the error text is also checked to be empty, so callers can't rely on a message.
        const HandlerResult none = router.issue(0, 0, u"Menu"_s, {});
        QVERIFY(!none.ok);
        QVERIFY(none.error.isEmpty());
        QCOMPARE(none.elapsed_ms, 0);
        QVERIFY(!router.issue(77, 0, u"Menu"_s, {}).ok);
        QCOMPARE(failed.count(), 0);

        // A refused source is announced twice with the same text: in the returned error and in the
        // failed signal, which also carries the command id.
        const HandlerResult refused = router.issue(1, 0, u"FormPanel"_s, {});
        QVERIFY(!refused.ok);
        QCOMPARE(refused.error, u"Source 'FormPanel' not allowed for ONE"_s);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).value<CommandId>(), 1u);
        QCOMPARE(failed.first().at(1).toString(), refused.error);

        // Row 2 admits any source but its one key isn't registered, so issue fails with the
        // contract's name and dispatched stays silent.
        const HandlerResult empty = router.issue(2, 0, u"Menu"_s, {});
        QVERIFY(!empty.ok);
        QCOMPARE(empty.error, u"No handlers registered for: TWO"_s);
        QCOMPARE(dispatched.count(), 0);
        QVERIFY(a.received.isEmpty());
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestCommandRouter)
#include "test_command_router.moc"
