/*
 * Checks that PrintHandler and EditHandler report honestly what they did, above all when a command
 * cannot be carried out. Commands go in through on_signal; the tests compare the returned
 * HandlerResult with the spied signals, and for the copy and cut commands with the clipboard. A
 * twelve-page PDF is written once and opened by the tests that need a document, while others
 * register an empty tab or none. The clipboard is shared by the whole process and outlives a
 * single test, so the edit tests put in contents that can be told apart from what an earlier one
 * left.
 */
#include <QSignalSpy>
#include <QTest>

#include <QClipboard>
#include <QGuiApplication>
#include <QPageLayout>

#include "handlers/edit_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/print_handler.h"
#include "handlers/print_options.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_print_edit_handlers {

using pelmar::EditHandler;
using pelmar::HandlerResult;
using pelmar::PrintHandler;
using pelmar::PrintOptions;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;
namespace cmd = pelmar::cmd;

namespace {

// Tab id used by the tests in this class that register a tab, with or without a document in it.
constexpr int kTab = 8;

}  // namespace

class TestPrintEditHandlers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString doc_;  // twelve Letter pages

private slots:
    // Runs once before the tests; if a check fails here, Qt Test runs none of them.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath("twelve.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(doc_, 12));
    }

    // Without a printer or file, and nobody to ask for one, nothing is printed and nothing claims it was.
    void printWithoutDestinationNeverClaimsSuccess() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 12, 0);
        PrintHandler handler(nullptr, &state);
        QSignalSpy finished(&handler, &PrintHandler::print_finished);
        QSignalSpy errors(&handler, &PrintHandler::print_error);
        const HandlerResult r = handler.on_signal(command(cmd::DOC_PRINT));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("No printer or file chosen"));
        QCOMPARE(finished.size(), 0);
        // The result and the signal word the same refusal differently: the result states what was
        // wrong, the signal tells the user what to do.
        QCOMPARE(errors.value(0).value(0).toString(), QString("Choose a printer or a file to print to"));
        // First page 9 after last page 5 leaves an empty range. A destination is given this time,
        // so the refusal comes from the range, and it has to come before the output file is
        // created.
        const HandlerResult empty_range = handler.on_signal(
            command(cmd::DOC_PRINT, {{"last_page", 5}, {"first_page", 9}, {"output_file", dir_.filePath("x.pdf")}}));
        QCOMPARE(empty_range.error, QString("No pages"));
        QVERIFY(!QFile::exists(dir_.filePath("x.pdf")));
    }

    void printOptionsFromPayload() {
        // Out-of-range numbers are clamped, not rejected: -4 becomes 1 for the first page, while
        // the last page stops at 0.
        const PrintOptions clamped = PrintOptions::from_payload({{"first_page", -4}, {"last_page", -1}});
        QCOMPARE(clamped.first_page, 1);
        QCOMPARE(clamped.last_page, 0);
        QCOMPARE(PrintOptions::from_payload({{"page_size", "letter"}}).page_size.id(), QPageSize::Letter);
        // A size name the options do not accept falls back to A4 without an error, even though
        // QPageSize itself knows B5 sizes. Names are matched regardless of case, as "letter" and
        // "LANDSCAPE" show.
        QCOMPARE(PrintOptions::from_payload({{"page_size", "B5"}}).page_size.id(), QPageSize::A4);
        QCOMPARE(PrintOptions::from_payload({{"orientation", "LANDSCAPE"}}).orientation,
                 int(QPageLayout::Landscape));
        QCOMPARE(PrintOptions::from_payload({}).orientation, int(QPageLayout::Portrait));
        QVERIFY(PrintOptions::from_payload({}).collate);
    }

    // "error" is the text in the result and "exportError" the text of the export_error signal.
    // They are separate columns because merge and n-up fail in the result without announcing an
    // export error.
    void exportsAnswerNotImplemented_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("exportError");
        QTest::newRow("pdf without path")
            << int(cmd::DOC_EXPORT_PDF) << QVariantMap{} << "No path" << QVariantMap{} << "No path";
        QTest::newRow("png without path")
            << int(cmd::DOC_EXPORT_PNG) << QVariantMap{} << "No path" << QVariantMap{} << "No path";
        // The path is handed back in the data even though the export fails, so its presence there
        // does not mean that a file was written.
        QTest::newRow("html") << int(cmd::DOC_EXPORT_HTML) << QVariantMap{{"path", "/tmp/a.html"}}
                              << "Not implemented" << QVariantMap{{"path", "/tmp/a.html"}} << "Not implemented";
        QTest::newRow("merge") << int(cmd::PAGE_MERGE) << QVariantMap{} << "Not implemented"
                               << QVariantMap{{"count", qint64(0)}, {"path", ""}} << "";
        QTest::newRow("nup") << int(cmd::PAGE_NUP_UNLISTED) << QVariantMap{{"n_up", 4}} << "Not implemented"
                             << QVariantMap{{"layout", "nup"}, {"n_up", 4}, {"path", ""}} << "";
    }

    void exportsAnswerNotImplemented() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        QFETCH(QVariantMap, data);
        QFETCH(QString, exportError);
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 12, 4);
        PrintHandler handler(nullptr, &state);
        QSignalSpy errors(&handler, &PrintHandler::export_error);
        QSignalSpy finished(&handler, &PrintHandler::export_finished);
        const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id), payload));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QCOMPARE(r.data, data);
        // value() gives an empty variant when no signal was recorded, so the rows with an empty
        // exportError match a spy that stayed empty.
        QCOMPARE(errors.value(0).value(0).toString(), exportError);
        QCOMPARE(finished.size(), 0);  // nothing was written, so no path is announced
    }

    void closedDocumentAndUnroutedIds() {
        // The tab is registered but its bridge has nothing open, and the handler has no state, so
        // the commands below pass the tab id themselves.
        RegisteredTab tab(kTab);  // no document
        PrintHandler handler(nullptr, nullptr);
        QSignalSpy print_errors(&handler, &PrintHandler::print_error);
        QSignalSpy export_errors(&handler, &PrintHandler::export_error);
        // Preview reports through print_error and export through export_error; both return the
        // shorter "No document" in the result. The export is given a path so that it cannot fail
        // with "No path" instead.
        QCOMPARE(handler.on_signal(command(cmd::DOC_PRINT_PREVIEW, {}, kTab)).error, QString("No document"));
        QCOMPARE(print_errors.value(0).value(0).toString(), QString("No document open"));
        QCOMPARE(handler.on_signal(command(cmd::DOC_EXPORT_PDF, {{"path", "/tmp/x.pdf"}}, kTab)).error,
                 QString("No document"));
        QCOMPARE(export_errors.value(0).value(0).toString(), QString("No document open"));
        // Printing a form answers ok with empty data even though this tab has no document.
        const HandlerResult form = handler.on_signal(command(cmd::FORM_PRINT, {}, kTab));
        QVERIFY(form.ok);
        QVERIFY(form.data.isEmpty());
    }

    void copyTextAndImages() {
        EditHandler handler(nullptr, nullptr);
        QSignalSpy changed(&handler, &EditHandler::clipboard_changed);
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Clears whatever the clipboard held before, so the checks below see what this test put
        // there.
        QGuiApplication::clipboard()->clear();

        // With both text and image in the payload the text wins: the result counts its 3
        // characters and no image reaches the clipboard.
        const HandlerResult text =
            handler.on_signal(command(cmd::EDIT_COPY, {{"text", "abc"}, {"image", red}}));
        QCOMPARE(text.data, (QVariantMap{{"chars", qint64(3)}}));
        QVERIFY(QGuiApplication::clipboard()->image().isNull());

        const HandlerResult image = handler.on_signal(command(cmd::EDIT_COPY, {{"image", red}}));
        QCOMPARE(image.data, (QVariantMap{{"type", "image"}}));
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::red));
        // One signal for each of the two copies that succeeded. The refusals that follow are sent
        // after this count.
        QCOMPARE(changed.size(), 2);

        QCOMPARE(handler.on_signal(command(cmd::EDIT_COPY_TEXT)).error, QString("No text to copy"));
        QCOMPARE(handler.on_signal(command(cmd::EDIT_CUT)).error, QString("Nothing to copy"));
    }

    void cutNeverClaimsToRemove() {
        EditHandler handler(nullptr, nullptr);
        QImage blue(4, 4, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // Cut does the copying half of its work, so the image lands on the clipboard, but it
        // answers with a failure because nothing was removed. A caller must not take that failure
        // to mean that the clipboard is unchanged. Blue sets the image apart from the red one of
        // the previous test.
        const HandlerResult r = handler.on_signal(command(cmd::EDIT_CUT, {{"image", blue}}));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("Not implemented"));
        QVERIFY(!r.data.value("cut").toBool());
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::blue));
    }

    void copyPageRendersTheAskedPage_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("page");
        // Page 0 has to count as a given page: treating 0 like an absent value would select the
        // current page, 5.
        QTest::newRow("explicit page 0") << QVariantMap{{"page", 0}} << 0;
        QTest::newRow("current page") << QVariantMap{} << 5;
    }

    void copyPageRendersTheAskedPage() {
        QFETCH(QVariantMap, payload);
        QFETCH(int, page);
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 12, 5);
        EditHandler handler(nullptr, &state);
        const HandlerResult r = handler.on_signal(command(cmd::EDIT_COPY_PAGE, payload));
        QVERIFY(r.ok);
        QCOMPARE(r.data, (QVariantMap{{"page", page}}));
        // The Letter page is rendered at one pixel per point, 612 by 792, a size that also rules
        // out a 4 by 4 image left by an earlier test.
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(612, 792));
        // Page 40 does not exist in a document of twelve; the handler reports a failed render and
        // does not substitute another page.
        QCOMPARE(handler.on_signal(command(cmd::EDIT_COPY_PAGE, {{"page", 40}})).error,
                 QString("Page render failed"));
    }

    void selectAllAndUndo() {
        RegisteredTab empty(kTab);
        UIStateManager state;
        show_tab(state, kTab, 0, 0);
        // Undo is marked available beforehand, so that the state turning to false after the undo
        // command is a visible change.
        pelmar::ui_state::UIStatePatch undoable;
        undoable.can_undo = true;
        state.update(undoable);
        EditHandler handler(nullptr, &state);
        QSignalSpy selection(&handler, &EditHandler::selection_changed);
        QCOMPARE(handler.on_signal(command(cmd::EDIT_SELECT_ALL)).error, QString("No document open"));
        QCOMPARE(selection.size(), 0);
        QSignalSpy undo(&handler, &EditHandler::undo_available_changed);
        const HandlerResult r = handler.on_signal(command(cmd::EDIT_UNDO));
        QVERIFY(!r.ok);
        // Undo fails without an error text, so a caller has to look at ok; an empty error does not
        // mean success.
        QVERIFY(r.error.isEmpty());
        QVERIFY(!state.state().can_undo);
        QCOMPARE(undo.value(0).value(0).toBool(), false);
        QVERIFY(handler.on_signal(command(cmd::EDIT_PASTE)).ok);
    }
};

}  // namespace test_print_edit_handlers

// The clipboard needs a QGuiApplication, which this macro sets up before the tests run;
// QTEST_GUILESS_MAIN would create just a QCoreApplication.
QTEST_MAIN(test_print_edit_handlers::TestPrintEditHandlers)
#include "test_print_edit_handlers.moc"
