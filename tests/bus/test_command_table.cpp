/*
 * Checks the command table that all_contracts() builds: which rows exist, what their fields may
 * hold, which handler keys they target and which sources a CommandRouter admits for them. Every
 * test but the last reads one shared copy of the rows through table(), and the tests about single
 * commands pick their row with by_name(). Tests that need a router make their own, so no test
 * relies on another having run first. Expected ids, names and targets are written out here instead
 * of being derived from the table, so changing a row on purpose means changing the matching
 * expectation too.
 */
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/keyboard_policy.h"
#include "bus/shortcut_registry.h"
#include "tests/support/log_capture.h"
#include "ui/viewer/viewer_command_ids.h"

using namespace pelmar;
using namespace Qt::StringLiterals;

namespace {

// The list is built on the first call and kept until the program ends, so references and row
// pointers taken from it stay valid in every test.
const QList<SignalContract>& table() {
    static const QList<SignalContract> rows = all_contracts();
    return rows;
}

// Returns the first row whose name matches exactly, case included, or null when there is none;
// callers check the pointer before reading through it.
const SignalContract* by_name(const QString& name) {
    for (const SignalContract& c : table()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// The 25 keys a row may name as a target. A new handler key has to be added here and to the count
// in targetsAreExactlyTheRegisteredHandlerKeys.
const QStringList kHandlerKeys{
    u"document"_s, u"viewer"_s,   u"zoom"_s,           u"navigation"_s,   u"edit"_s,
    u"page"_s,     u"layout"_s,   u"statusbar"_s,      u"document_ops"_s, u"print"_s,
    u"window"_s,   u"settings"_s, u"location_brain"_s, u"text"_s,         u"text_edit"_s,
    u"search"_s,   u"markup"_s,   u"draw"_s,           u"comment"_s,      u"compare"_s,
    u"image"_s,    u"ocr"_s,      u"sign"_s,           u"form"_s,         u"cloud"_s,
};

// Each name becomes one data row of untrustedSourcesSendOnlyTheirRows. Its case does not matter
// there, since the test compares without case and sends the name in lower case.
const QStringList kUntrustedInLists{u"ZoomToolbar"_s, u"ModeToolbar"_s, u"DocOpsToolbar"_s, u"AutoComment"_s,
                                    u"FormPanel"_s,   u"Sidebar"_s,     u"StatusBar"_s};

}  // namespace

// QTest runs each private slot as a test, except that a slot ending in _data only fills the rows
// for its partner, which then runs once per row and reads the columns with QFETCH.
class TestCommandTable : public QObject {
    Q_OBJECT
private slots:
    // The table runs from Open to the marked block, and every command a key is bound to has its row: the
    // keyboard policy's bindings and the shortcut editor's records, except the tab keys the window handles
    // without a command.
    void hasAllRowsBetweenOpenAndMarkedBlock() {
        // These four checks pin positions in the list, not the smallest and largest id, so putting
        // a new row before Open or after the marked block fails here.
        QCOMPARE(table().first().id, 100u);
        QCOMPARE(table().first().name, u"DOC_OPEN"_s);
        QCOMPARE(table().last().id, 2515u);
        QCOMPARE(table().last().name, u"MARKED_BLOCK"_s);
        // Ids that may be bound without having a row; rowsLeftForLaterHaveNoContract checks that
        // these same four have no contract.
        const QSet<CommandId> window_tab_keys{1440, 1441, 1443, 1444};
        QSet<CommandId> rows;
        for (const SignalContract& c : table()) rows.insert(c.id);
        QSet<CommandId> bound;
        for (const KeyBinding& binding : keyboard::kBindings) bound.insert(binding.id);
        // The registry is asked as well as kBindings because it keeps more records than there are
        // bindings: 54 against 51 in the shortcut registry tests.
        ShortcutRegistry registry;
        registry.load_from_contracts(table());
        for (const ShortcutInfo& info : registry.all_info()) bound.insert(info.id);
        // With nothing collected the loop below would find nothing missing and pass, so the set
        // must hold more than the exempt ids.
        QVERIFY(bound.size() > window_tab_keys.size());
        // Gathered first and checked once, so that one failure names every missing id.
        QStringList missing;
        for (const CommandId id : std::as_const(bound))
            if (!rows.contains(id) && !window_tab_keys.contains(id)) missing << QString::number(id);
        QVERIFY2(missing.isEmpty(), qPrintable(u"keys bound to commands without a row: "_s + missing.join(u", ")));
    }

    // No id or name is given to two rows (a second row for one id would never be reached by the router).
    void idsAndNamesAreUnique() {
        QHash<CommandId, QString> ids;
        QHash<QString, CommandId> names;
        QStringList twice;
        for (const SignalContract& c : table()) {
            // Zero cannot serve as an id, because ShortcutRegistry::lookup answers 0 for a key
            // that no command holds.
            QVERIFY2(c.id != 0, qPrintable(c.name));
            QVERIFY2(!c.name.isEmpty(), qPrintable(QString::number(c.id)));
            if (ids.contains(c.id)) twice << u"%1 (%2 and %3)"_s.arg(c.id).arg(ids.value(c.id), c.name);
            if (names.contains(c.name)) twice << u"%1 (%2 and %3)"_s.arg(c.name).arg(names.value(c.name)).arg(c.id);
            // Inserting replaces the earlier entry, so a third row is reported against the second:
            // rows A, B and C with id 100 give "100 (A and B)" and "100 (B and C)".
            ids.insert(c.id, c.name);
            names.insert(c.name, c.id);
        }
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u"; ")));
    }

    // Code issues commands by named ids; each name must be its row's.
    void namedIdsAreTheirRows_data() {
        QTest::addColumn<CommandId>("id");
        QTest::addColumn<QString>("name");
        namespace viewer_cmd = ui::viewer::viewer_cmd;
        QTest::newRow("sticky") << viewer_cmd::COMMENT_ADD_STICKY << u"COMMENT_ADD_STICKY"_s;
        QTest::newRow("text box") << viewer_cmd::COMMENT_ADD_TEXTBOX << u"COMMENT_ADD_TEXTBOX"_s;
        QTest::newRow("cloud") << viewer_cmd::COMMENT_ADD_CLOUD << u"COMMENT_ADD_CLOUD"_s;
    }
    void namedIdsAreTheirRows() {
        QFETCH(CommandId, id);
        QFETCH(QString, name);
        const SignalContract* row = by_name(name);
        // A failed QVERIFY leaves the test here, which keeps the next line from reading through a
        // null row.
        QVERIFY(row);
        QCOMPARE(row->id, id);
    }

    void everyRowKeepsTheFieldRules() {
        // A name is one of the listed prefixes followed by any number of upper-case parts, each
        // after a single underscore. PDF_ANNOT_GET_ALL passes through the prefix PDF_ANNOT, as PDF
        // alone is not listed; DOC__OPEN and doc_open fail.
        static const QRegularExpression name_re(
            u"^(DOC|EDIT|VIEW|NAV|LAYOUT|PAGE|MARKUP|DRAW|SHAPE|TEXT|COMMENT|COMPARE|IMG|FILTER|OCR|SIGN|"
            u"CLOUD|"
            "FORM|WINDOW|HELP|SETTINGS|STATUS|MODE|DEBUG|COLOR|PDF_ANNOT|ANNOTATION|LOC|MARKED)(_[A-Z0-9]+)*$"_s);
        // Lower-case words or digits joined by single underscores: find_replace would pass, while
        // _find, Find and an empty action would not.
        static const QRegularExpression action_re(u"^[a-z0-9]+(_[a-z0-9]+)*$"_s);
        // Membership is tested on the whole text with its case, so "Save" would fail; a new
        // capability has to be added here.
        static const QStringList capabilities{u""_s,         u"open"_s,   u"save"_s,   u"close"_s,
                                              u"print"_s,    u"export"_s, u"import"_s, u"render"_s,
                                              u"annotate"_s, u"edit"_s,   u"compare"_s};
        for (const SignalContract& c : table()) {
            QVERIFY2(name_re.match(c.name).hasMatch(), qPrintable(c.name));
            QVERIFY2(action_re.match(c.action).hasMatch(), qPrintable(c.name));
            QVERIFY2(capabilities.contains(c.capability), qPrintable(c.name));
            // At least one source is required because a row with an empty list admits every
            // source, as untrustedSourcesSendOnlyTheirRows expects of the router.
            QVERIFY2(c.from.size() >= 1 && c.from.size() <= 13, qPrintable(c.name));
            QVERIFY2(c.to.size() >= 1 && c.to.size() <= 2, qPrintable(c.name));
            QCOMPARE(c.reserved, 0);
            QCOMPARE(c.timeout_ms, 5000);
        }
    }

    // Works in both directions: a target outside kHandlerKeys fails in the loop, and a listed key
    // that no row targets fails the count after it.
    void targetsAreExactlyTheRegisteredHandlerKeys() {
        QSet<QString> used;
        for (const SignalContract& c : table()) {
            for (const QString& key : c.to) {
                QVERIFY2(kHandlerKeys.contains(key), qPrintable(c.name + u" -> "_s + key));
                used.insert(key);
            }
        }
        // Every target was found among the 25 listed keys, so 25 different targets can only mean
        // that each listed key is used.
        QCOMPARE(used.size(), 25);
    }

    // Admission by source for the sources trusted nowhere: a toolbar, panel or the status bar may send exactly
    // the commands whose rows list it (in any case); every other row refuses it.
    void untrustedSourcesSendOnlyTheirRows_data() {
        QTest::addColumn<QString>("source");
        for (const QString& source : kUntrustedInLists) QTest::newRow(qPrintable(source)) << source;
    }
    void untrustedSourcesSendOnlyTheirRows() {
        QFETCH(QString, source);
        // No contracts are loaded, since check_source is handed each row directly.
        CommandRouter router;
        int admitted = 0;
        for (const SignalContract& c : table()) {
            const bool listed = c.from.contains(source, Qt::CaseInsensitive);
            // The lower-case source shows that the router ignores case as well. An empty source
            // list counts as open to everyone.
            QVERIFY2(router.check_source(c, source.toLower()) == (listed || c.from.isEmpty()), qPrintable(c.name));
            admitted += listed ? 1 : 0;
        }
        QVERIFY2(admitted > 0, "no row lists the source: it can send nothing");
    }

    void dispatchOrderFollowsTheRow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("to");
        QTest::newRow("undo") << u"EDIT_UNDO"_s << QStringList{u"markup"_s, u"edit"_s};
        QTest::newRow("redo") << u"EDIT_REDO"_s << QStringList{u"markup"_s, u"edit"_s};
        QTest::newRow("find replace") << u"EDIT_FIND_REPLACE"_s << QStringList{u"search"_s, u"text_edit"_s};
        // The page command reaches the one handler that extracts pages, which extracts or says why not.
        QTest::newRow("extract") << u"PAGE_EXTRACT"_s << QStringList{u"document_ops"_s};
        QTest::newRow("merge") << u"PAGE_MERGE"_s << QStringList{u"page"_s, u"print"_s};
        QTest::newRow("export text") << u"DOC_EXPORT_TEXT"_s << QStringList{u"print"_s, u"text"_s};
        QTest::newRow("comment list click") << u"NAV_GOTO_ANNOTATION"_s << QStringList{u"navigation"_s};
    }
    // The lists are compared with their order: for EDIT_UNDO, edit before markup fails just as a
    // missing key would.
    void dispatchOrderFollowsTheRow() {
        QFETCH(QString, name);
        QFETCH(QStringList, to);
        const SignalContract* c = by_name(name);
        QVERIFY(c);
        QCOMPARE(c->to, to);
    }

    // Several sources appear with both answers, such as DocOpsToolbar, which may crop but not
    // delete pages, so neither admitting nor refusing everything can pass.
    void admissionThroughTheTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("crop as toolbar") << u"DOC_CROP_PAGES"_s << u"DocOpsToolbar"_s << true;
        QTest::newRow("crop mixed case") << u"DOC_CROP_PAGES"_s << u"docopstoolBAR"_s << true;
        QTest::newRow("delete page") << u"PAGE_DELETE"_s << u"DocOpsToolbar"_s << false;
        QTest::newRow("sticky auto") << u"COMMENT_ADD_STICKY"_s << u"AutoComment"_s << true;
        QTest::newRow("textbox auto") << u"COMMENT_ADD_TEXTBOX"_s << u"AutoComment"_s << false;
        QTest::newRow("count status bar") << u"PDF_ANNOT_COUNT"_s << u"StatusBar"_s << true;
        QTest::newRow("get all sidebar") << u"PDF_ANNOT_GET_ALL"_s << u"Sidebar"_s << true;
        QTest::newRow("create status bar") << u"PDF_ANNOT_CREATE"_s << u"StatusBar"_s << false;
        QTest::newRow("create sidebar") << u"PDF_ANNOT_CREATE"_s << u"Sidebar"_s << false;
        for (const QString& s :
             {u"main-cli"_s, u"Cli"_s, u"ipc"_s, u"IPC"_s, u"Drop"_s, u"RecentMenu"_s, u"TabManager"_s})
            QTest::newRow(qPrintable(u"open "_s + s)) << u"DOC_OPEN"_s << s << true;
        QTest::newRow("search panel") << u"VIEW_SEARCH"_s << u"SearchPanel"_s << true;
        QTest::newRow("zoom combo") << u"VIEW_ZOOM_COMBO"_s << u"ZoomToolbar"_s << true;
        QTest::newRow("zoom in from zoom toolbar") << u"VIEW_ZOOM_IN"_s << u"ZoomToolbar"_s << true;
        QTest::newRow("pen mode") << u"MODE_PEN"_s << u"ModeToolbar"_s << true;
        QTest::newRow("hand mode") << u"MODE_HAND"_s << u"ModeToolbar"_s << false;
        QTest::newRow("form fill") << u"FORM_FILL"_s << u"FormPanel"_s << true;
        QTest::newRow("comments menu") << u"COMMENT_REPLY"_s << u"CommentsMenu"_s << true;
        QTest::newRow("comment list goes to its comment")
            << u"NAV_GOTO_ANNOTATION"_s << u"CommentPanel"_s << true;
    }
    // Goes from name to id through the table and from id to the router's own row, so loading and
    // lookup are tested along with admission.
    void admissionThroughTheTable() {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(bool, admitted);
        const SignalContract* c = by_name(name);
        QVERIFY2(c, qPrintable(name));
        CommandRouter router;
        router.load_contracts(table());
        QCOMPARE(router.check_source(*router.lookup(c->id), source), admitted);
    }

    // Once one of these commands is given a row, its id has to leave this list.
    void rowsLeftForLaterHaveNoContract_data() {
        QTest::addColumn<uint>("id");
        for (uint id : {566u, 549u, 1374u, 1440u, 1441u, 1443u, 1444u})
            QTest::newRow(qPrintable(QString::number(id))) << id;
    }
    void rowsLeftForLaterHaveNoContract() {
        QFETCH(uint, id);
        CommandRouter router;
        // The table is loaded so that a refusal says something about the rows and not about an
        // empty router.
        router.load_contracts(table());
        QVERIFY(!router.validate_id(id));
    }

    void buildLogsTheRowCountAndIsFreshEachCall() {
        // Capturing has to start before the build, and all_contracts() is called directly because
        // table() may have built its rows long before.
        pelmar::test::LogCapture log;
        const QList<SignalContract> a = all_contracts();
        QVERIFY(log.contains(u"[all_contracts] Built %1 contracts"_s.arg(a.size())));
        QList<SignalContract> b = all_contracts();
        QCOMPARE(a, b);
        // Changing one result must not show through in the other.
        b[0].name = u"CHANGED"_s;
        QCOMPARE(a.first().name, u"DOC_OPEN"_s);
    }
};

// Runs with a QCoreApplication and so needs no display; a test that creates widgets would need
// QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TestCommandTable)
#include "test_command_table.moc"
