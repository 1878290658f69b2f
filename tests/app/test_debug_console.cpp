// The Debug Console dock: table contents under the filters, the statistics line, Clear and the export.
#include <QTest>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "app/debug/debug_console.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_debug_console {

using pelmar::ui::debug::DebugEntry;
using pelmar::ui::debug::DebugManager;
using pelmar::ui::debug::DebugPanel;

namespace {

// The fixed timestamp needs more than 32 bits, and the export test reads the same number back to
// show that it survives the trip through JSON.
DebugEntry entry(int id, const QString& command, const QString& source, int ms, bool ok = true) {
    DebugEntry e;
    e.id = id;
    e.timestamp_ms = 1700000000000;
    e.command = command;
    e.source = source;
    e.handler = QStringLiteral("document");
    e.duration_ms = ms;
    e.success = ok;
    return e;
}

// Reads the cells through the model that the view shows, so rows hidden by a filter are left out.
// Sorting makes the comparison independent of row order, so expected lists must be sorted too.
QStringList column(QTableView* table, int col) {
    QStringList out;
    for (int r = 0; r < table->model()->rowCount(); ++r) out << table->model()->index(r, col).data().toString();
    out.sort();
    return out;
}

}  // namespace

// The tests share one DebugManager, the process-wide instance, while each test builds its own
// panel. Entries added before the panel exists check what it loads at construction; entries added
// afterwards check live updates.
class DebugConsoleTest : public QObject {
    Q_OBJECT

private:
    DebugManager* list() { return DebugManager::instance(); }

private slots:
    // QTest calls this before each test, so entries left in the shared list by one test cannot
    // change the row counts of the next.
    void init() { list()->clear(); }

    void freshConsoleShowsHeadersAndZeros() {
        DebugPanel panel;
        auto* table = panel.findChild<QTableView*>();
        QCOMPARE(table->model()->rowCount(), 0);
        QStringList headers;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            headers << table->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Time", "Command", "Source", "Handler", "ms", "Status"}));
        QCOMPARE(panel.windowTitle(), QStringLiteral("Debug Console"));
        QCOMPARE(panel.objectName(), QStringLiteral("DebugPanel"));
        // The statistics label is found by its whole text, so its place in the layout does not
        // matter but its wording and spacing do. The first "Total" counts entries and the second
        // adds up their milliseconds.
        bool found = false;
        for (QLabel* l : panel.findChildren<QLabel*>())
            found |= l->text() == QStringLiteral("Total: 0  Failed: 0  Total: 0 ms  Slowest: 0 ms");
        QVERIFY(found);
    }

    // The rows expect the Command column under each filter pair. The entry without a command is
    // shown as its id, "100", yet the filter "1" does not find it: the text filter looks at the
    // command itself, not at the cell text.
    void filtersNarrowTheTable_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("spaces filter nothing") << "   " << "All sources" << QStringList{"100", "DOC_OPEN", "ZOOM_IN", "ZOOM_IN", "ZOOM_OUT"};
        QTest::newRow("case-insensitive substring") << "open" << "All sources" << QStringList{"DOC_OPEN"};
        QTest::newRow("empty command hidden by any filter") << "1" << "All sources" << QStringList{};
        QTest::newRow("source is exact") << "" << "Keyboard" << QStringList{"ZOOM_IN"};
        QTest::newRow("both filters") << "zoom" << "Menu" << QStringList{"ZOOM_OUT"};
    }
    void filtersNarrowTheTable() {
        QFETCH(QString, filter);
        QFETCH(QString, source);
        QFETCH(QStringList, commands);
        list()->add_entry(entry(100, QString(), "Menu", 1));
        list()->add_entry(entry(100, "DOC_OPEN", "Menu", 2));
        list()->add_entry(entry(300, "ZOOM_IN", "Keyboard", 3));
        // Differs from the entry before it by the case of the source alone, so choosing "Keyboard"
        // must give one ZOOM_IN, not two.
        list()->add_entry(entry(300, "ZOOM_IN", "keyboard", 3));
        list()->add_entry(entry(301, "ZOOM_OUT", "Menu", 4));
        DebugPanel panel;
        auto* table = panel.findChild<QTableView*>();
        panel.findChild<QComboBox*>()->setCurrentText(source);
        panel.findChild<QLineEdit*>()->setText(filter);
        commands.sort();
        QCOMPARE(column(table, 1), commands);
        // With both filters reset, the five entries come back, which shows that filtering hides
        // rows and does not remove entries.
        panel.findChild<QComboBox*>()->setCurrentText("All sources");
        panel.findChild<QLineEdit*>()->clear();
        QCOMPARE(table->model()->rowCount(), 5);
    }

    void statisticsCoverWholeListAndFailuresShowCross() {
        list()->add_entry(entry(1, "A", "Menu", 5));
        list()->add_entry(entry(2, "B", "Menu", 9, false));
        list()->add_entry(entry(3, "C", "Menu", 9));
        DebugPanel panel;
        // The filter hides B and C, but the statistics still count them: 5 + 9 + 9 = 23 ms, one
        // failure, and 9 ms as the slowest.
        panel.findChild<QLineEdit*>()->setText("A");
        bool found = false;
        for (QLabel* l : panel.findChildren<QLabel*>())
            found |= l->text() == QStringLiteral("Total: 3  Failed: 1  Total: 23 ms  Slowest: 9 ms");
        QVERIFY(found);
        panel.findChild<QLineEdit*>()->clear();
        // The tick (U+2713) sorts before the cross (U+2717), so the one failed entry ends up last
        // in the sorted column.
        QCOMPARE(column(panel.findChild<QTableView*>(), 5), (QStringList{"✓", "✓", "✗"}));
    }

    // While hidden, the panel leaves its table untouched, so the first entry gives no row. Showing
    // it again must catch up with the list, and from then on a new entry appears at once.
    void hiddenConsoleIgnoresNewEntriesUntilToggled() {
        DebugPanel panel;
        panel.hide();
        auto* table = panel.findChild<QTableView*>();
        list()->add_entry(entry(1, "A", "Menu", 1));
        QCOMPARE(table->model()->rowCount(), 0);
        panel.toggle_visibility();
        QVERIFY(panel.isVisible());
        QCOMPARE(table->model()->rowCount(), 1);
        list()->add_entry(entry(2, "B", "Menu", 1));
        QCOMPARE(table->model()->rowCount(), 2);
        panel.toggle_visibility();
        QVERIFY(!panel.isVisible());
    }

    void clearEmptiesListTableAndExport() {
        list()->add_entry(entry(1, "A", "Menu", 1));
        DebugPanel panel;
        QPushButton* clear = nullptr;
        // The button is picked by its caption; with another caption the pointer stays null and the
        // check below stops the test before the click.
        for (QPushButton* b : panel.findChildren<QPushButton*>())
            if (b->text() == "Clear") clear = b;
        QVERIFY(clear);
        clear->click();
        QCOMPARE(panel.findChild<QTableView*>()->model()->rowCount(), 0);
        QVERIFY(list()->entries().isEmpty());
        QTemporaryDir dir;
        QVERIFY(list()->export_json(dir.filePath("e.json")));
        QFile f(dir.filePath("e.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        // An export of the empty list still succeeds and writes an object whose sole key is
        // "entries", holding an empty array.
        QCOMPARE(doc.keys(), QStringList{"entries"});
        QVERIFY(doc.value("entries").toArray().isEmpty());
    }

    void disablingEmptiesTableButKeepsList() {
        // Enabled first, so that the later call is a real change to disabled whatever state an
        // earlier test left in the shared manager.
        list()->set_enabled(true);
        list()->add_entry(entry(1, "A", "Menu", 1));
        DebugPanel panel;
        QCOMPARE(panel.findChild<QTableView*>()->model()->rowCount(), 1);
        list()->set_enabled(false);
        QCOMPARE(panel.findChild<QTableView*>()->model()->rowCount(), 0);
        QCOMPARE(list()->entries().size(), 1);
    }

    void exportIgnoresFiltersAndWritesFields() {
        list()->add_entry(entry(1, "A", "Menu", 4, false));
        list()->add_entry(entry(2, "B", "Keyboard", 1));
        DebugPanel panel;
        panel.findChild<QLineEdit*>()->setText("A");
        QTemporaryDir dir;
        const QString path = dir.filePath("e.json");
        QVERIFY(list()->export_json(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray entries = QJsonDocument::fromJson(f.readAll()).object().value("entries").toArray();
        QCOMPARE(entries.size(), 2);
        const QJsonObject first = entries.at(0).toObject();
        // QJsonObject returns its keys in alphabetical order, hence the order of this list. The id
        // is not among the exported fields.
        QCOMPARE(first.keys(), (QStringList{"command", "duration_ms", "handler", "source", "success", "timestamp_ms"}));
        // The default is the opposite of the expected value, so a missing or non-boolean field
        // fails the check.
        QCOMPARE(first.value("success").toBool(true), false);
        QCOMPARE(first.value("timestamp_ms").toInteger(), 1700000000000);
        // The folder "missing" was not created, so the export has nowhere to write and must report
        // false.
        QVERIFY(!list()->export_json(dir.filePath("missing/e.json")));
    }
};

}  // namespace test_debug_console

QTEST_MAIN(test_debug_console::DebugConsoleTest)
#include "test_debug_console.moc"
