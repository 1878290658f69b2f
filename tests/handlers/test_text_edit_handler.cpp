/*
 * Sends commands to a TextEditHandler through on_signal and checks the returned error and data
 * along with the signals that come out. One table-driven test builds a new tab, UI state and
 * handler for each row, so no row sees settings left by another. Two further tests cover a tab
 * without a document and a handler without UI state. The numbered PDF that the table rows open is
 * written once, before the tests run.
 */
#include <QSignalSpy>
#include <QTest>

#include "handlers/text_edit_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/handlers/signal_recorder.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_text_edit_handler {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

// The registered tab and the UI state must share this id, as the payloads here carry no tab_id.
constexpr int kTab = 7;

}  // namespace

class TestTextEditHandler : public QObject {
    Q_OBJECT

private:
    // Deletes its folder when the test object is destroyed, so the PDF outlives every test that
    // opens it.
    QTemporaryDir dir_;
    QString doc_;

private slots:
    // Qt Test runs this before the other slots; a failed check here keeps them from running.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath("four.pdf");
        QVERIFY(test::make_numbered_pdf(doc_, 4));
    }

    // Commands on an open document whose bridge cannot edit text (the engine's case): settings succeed, edits
    // that would change the page's text are refused without a modified mark.
    void answersEachCommand_data() {
        // Column names and types must match the QFETCH calls in answersEachCommand.
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("signals_emitted");
        // The empty payload gives no page, so the expected 3 comes from show_tab and char_index
        // falls back to 0.
        QTest::newRow("edit defaults to current page")
            << 531 << QVariantMap{} << QString() << QVariantMap{{"page", 3}, {"char_index", 0}} << 1;
        QTest::newRow("edit unlisted id") << 549 << QVariantMap{{"page", 1}, {"char_index", 4}} << QString()
                                          << QVariantMap{{"page", 1}, {"char_index", 4}} << 1;
        // A zero length is refused for its own reason, ahead of the lack of edit support; length 2
        // in the next row gets as far as "Not supported".
        QTest::newRow("delete nothing")
            << 532 << QVariantMap{{"length", 0}} << "Nothing to delete" << QVariantMap{} << 0;
        QTest::newRow("delete not supported")
            << 532 << QVariantMap{{"length", 2}} << "Not supported" << QVariantMap{} << 0;
        QTest::newRow("replace not supported")
            << 552 << QVariantMap{{"text", "x"}} << "Not supported" << QVariantMap{} << 0;
        QTest::newRow("add not supported")
            << 530 << QVariantMap{{"text", "x"}} << "Not supported" << QVariantMap{} << 0;
        // The handler is new for this row and no edit was begun, which is the reason expected
        // here.
        QTest::newRow("insert char without edit")
            << 548 << QVariantMap{{"code", 65}} << "Not editing" << QVariantMap{} << 0;
        QTest::newRow("font") << 533 << QVariantMap{{"family", "Times"}} << QString()
                              << QVariantMap{{"family", "Times"}} << 1;
        QTest::newRow("font empty") << 533 << QVariantMap{} << "No font family" << QVariantMap{} << 0;
        QTest::newRow("size 10.5") << 534 << QVariantMap{{"size", 10.5}} << QString()
                                   << QVariantMap{{"size", 10.5}} << 1;
        // Zero is the boundary: it is refused just like a negative size, and no signal goes out.
        QTest::newRow("size 0") << 534 << QVariantMap{{"size", 0}} << "Invalid size" << QVariantMap{} << 0;
        QTest::newRow("size -3") << 534 << QVariantMap{{"size", -3}} << "Invalid size" << QVariantMap{} << 0;
        QTest::newRow("colour hex") << 539 << QVariantMap{{"color", "#12ab34"}} << QString()
                                    << QVariantMap{{"color", "#12ab34"}} << 1;
        QTest::newRow("colour bad") << 540 << QVariantMap{{"color", "nocolour"}} << "Invalid color"
                                    << QVariantMap{} << 0;
        // Succeeds and returns the alignment, yet emits no signal, unlike the font, size and
        // colour rows.
        QTest::newRow("align justify")
            << 544 << QVariantMap{} << QString() << QVariantMap{{"align", "justify"}} << 0;
        QTest::newRow("mode text falls through") << 1372 << QVariantMap{} << QString() << QVariantMap{} << 0;
    }

    void answersEachCommand() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        QFETCH(QVariantMap, data);
        QFETCH(int, signals_emitted);
        RegisteredTab tab(kTab, doc_);
        // The "Not supported" rows rest on this; a bridge that could edit would stop the test
        // here.
        QVERIFY(!tab.bridge().capabilities().edit);
        UIStateManager state;
        show_tab(state, kTab, 4, 3);
        TextEditHandler h(nullptr, &state);
        // Attached before the command is sent, so that signals emitted during on_signal are
        // counted.
        test::SignalRecorder recorder(&h);
        const HandlerResult r = h.on_signal(command(CommandId(id), payload));
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.data, data);
        QCOMPARE(recorder.names.size(), signals_emitted);
        // Holds for the successful rows too: a setting alone must not mark the document modified.
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void withoutDocumentAddAndEditReportIt() {
        RegisteredTab tab(kTab);
        UIStateManager state;
        show_tab(state, kTab, 0, 0);
        TextEditHandler h(nullptr, &state);
        QSignalSpy errors(&h, &TextEditHandler::text_edit_error);
        QCOMPARE(h.on_signal(command(cmd::TEXT_ADD)).error, QString("No document"));
        QCOMPARE(h.on_signal(command(cmd::TEXT_EDIT)).error, QString("No document"));
        QCOMPARE(h.on_signal(command(cmd::TEXT_REPLACE)).error, QString("No document"));
        // Three commands were refused but two signals came: each result carries the error, while
        // not every refusal is also signalled.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0][0].toString(), QString("No document open"));
        QVERIFY(!h.editing());
    }

    // Needs neither a tab nor UI state. Bold starts off, so two commands give true, then false.
    void stylesToggleAndColoursKeepTheOther() {
        TextEditHandler h;
        QSignalSpy style(&h, &TextEditHandler::style_changed);
        h.on_signal(command(cmd::TEXT_BOLD));
        h.on_signal(command(cmd::TEXT_BOLD));
        QCOMPARE(style[0][0].toBool(), true);
        QCOMPARE(style[1][0].toBool(), false);
        QSignalSpy colour(&h, &TextEditHandler::color_changed);
        h.on_signal(command(cmd::TEXT_COLOR, {{"color", "#ff0000"}}));
        QCOMPARE(colour[0][0].value<QColor>(), QColor(255, 0, 0));
        // The signal carries both colours; the one not set keeps its transparent start value.
        QCOMPARE(colour[0][1].value<QColor>(), QColor(Qt::transparent));
    }
};

}  // namespace test_text_edit_handler

// Runs on a QCoreApplication, without a GUI; QColor is a plain value type and works there.
QTEST_GUILESS_MAIN(test_text_edit_handler::TestTextEditHandler)
#include "test_text_edit_handler.moc"
