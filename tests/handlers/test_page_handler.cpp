/*
 * Sends page commands to PageHandler through on_signal and compares the HandlerResult with what
 * the signals, the tab's UI state and the open document show afterwards. The PDFs are written once
 * at the start; a test opens one in its own RegisteredTab, usually fills a UIStateManager with
 * show_tab, and builds the handler on that state. Commands without a payload then act on the
 * current page of the shown tab, while the tests that pass a null state name the tab in the
 * command. For sizes and rotations some tests also save the document and read it back as QpdfJson,
 * so the written file is checked too.
 */
#include <QSignalSpy>
#include <QTest>

#include "handlers/page_command_ids.h"
#include "handlers/page_handler.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_page_handler {

using pelmar::HandlerResult;
using pelmar::PageHandler;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;
namespace cmd = pelmar::cmd;

namespace {

// Tab id under which the tests here register their document. The last test adds 40 to it to get an
// id that it has not registered.
constexpr int kTab = 6;

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills a table, and the slot of
// the same name runs once per row, reading the columns with QFETCH.
class TestPageHandler : public QObject {
    Q_OBJECT

private:
    // Holds the fixture PDFs and deletes them when the test object goes away, so the paths below
    // are valid for the whole run.
    QTemporaryDir dir_;
    // In the numbered files the page at index i reads "Page i+1", so the text found at an index
    // tells which original page has ended up there.
    QString ten_;
    QString one_;
    QString three_;
    QString turned_;  // page 0 at /Rotate 90 (full of text), page 1 at 0 (blank)

private slots:
    // Qt Test calls this before the first test and runs none of them if a check here fails, so the
    // tests need not check that their files exist. They rely on the files staying as written: a
    // row that appends to ten.pdf expects index 10, whatever was inserted in an earlier test.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        ten_ = dir_.filePath("ten.pdf");
        one_ = dir_.filePath("one.pdf");
        three_ = dir_.filePath("three.pdf");
        turned_ = dir_.filePath("turned.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(ten_, 10));
        QVERIFY(pelmar::test::make_numbered_pdf(one_, 1));
        QVERIFY(pelmar::test::make_numbered_pdf(three_, 3));
        // Page 0 carries enough text for a one-page copy to pass the bridge's minimum output size, page 1
        // does not: rotations are read both ways.
        pelmar::test::PageSpec turned;
        turned.rotate = 90;
        for (int line = 0; line < 30; ++line) {
            turned.text.append(
                pelmar::test::TextRun{QStringLiteral("Turned line %1 with enough text").arg(line), 72,
                                      700.0 - 20 * line, 10, "Times-Roman"});
        }
        QVERIFY(pelmar::test::make_pdf(turned_, {turned, pelmar::test::PageSpec{}}));
    }

    // The command carries no "at", so the position comes from the state: current page 3 gives
    // index 4, and ten pages become eleven.
    void insertsAfterTheCurrentPage() {
        RegisteredTab tab(kTab, ten_);
        UIStateManager state;
        show_tab(state, kTab, 10, 3);
        PageHandler handler(nullptr, &state);
        QSignalSpy inserted(&handler, &PageHandler::page_inserted);
        QSignalSpy modified(&handler, &PageHandler::document_modified);
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_INSERT));
        QVERIFY(r.ok);
        QCOMPARE(r.data, (QVariantMap{{"at", 4}, {"total", 11}}));
        // value() returns an empty variant when the spy recorded nothing. That reads as 0, so an
        // unsent signal fails the comparison instead of indexing outside the list.
        QCOMPARE(inserted.value(0).value(0).toInt(), 4);
        QCOMPARE(modified.size(), 1);
        QCOMPARE(state.state_for_tab(kTab).page_count, 11);
        QVERIFY(state.state_for_tab(kTab).modified);
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 11);
        // The size is read from the saved file. An inserted page defaults to 595 by 842.
        QCOMPARE(QpdfJson::numbers(json.page(4).value("/MediaBox")), (QList<double>{0, 0, 595, 842}));
        // The new page at 4 is blank, and the page that was at 4, reading "Page 5", has moved to
        // 5.
        QCOMPARE(tab.bridge().extract_text(4).trimmed(), QString());
        QCOMPARE(tab.bridge().extract_text(5).trimmed(), QString("Page 5"));
    }

    // An index outside the document is pulled to the nearest end instead of being refused: -5
    // becomes 0, and 99 becomes 10, the page count, which appends. A zero width with a negative
    // height falls back to the default size, and the insert still succeeds.
    void insertClampsTheIndex_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("at");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("before the first") << QVariantMap{{"at", 0}} << 0 << QSizeF(595, 842);
        QTest::newRow("past the end appends") << QVariantMap{{"at", 99}} << 10 << QSizeF(595, 842);
        QTest::newRow("negative") << QVariantMap{{"at", -5}} << 0 << QSizeF(595, 842);
        QTest::newRow("bad size") << QVariantMap{{"at", 2}, {"width", 0}, {"height", -1}} << 2
                                  << QSizeF(595, 842);
        QTest::newRow("own size") << QVariantMap{{"at", 2}, {"width", 300}, {"height", 400}} << 2
                                  << QSizeF(300, 400);
    }

    void insertClampsTheIndex() {
        QFETCH(QVariantMap, payload);
        QFETCH(int, at);
        QFETCH(QSizeF, size);
        RegisteredTab tab(kTab, ten_);
        PageHandler handler(nullptr, nullptr);
        // With a null state there is no current tab or page to fall back on, so the command names
        // the tab and each row supplies "at".
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_INSERT, payload, kTab));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("at").toInt(), at);
        QCOMPARE(tab.bridge().page_size(at), size);
    }

    void deleteRefusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("error");
        // Page 5 is also out of range in a one-page file. Expecting this message fixes the order
        // of the checks: the rule that a document keeps a page comes before the range check.
        QTest::newRow("last page") << "one" << 5 << "Cannot delete last page";
        QTest::newRow("past the end") << "ten" << 10 << "Page out of range";
        // -1 is refused as a page number; it does not stand for the current page.
        QTest::newRow("negative") << "ten" << -1 << "Page out of range";
    }

    void deleteRefusals() {
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, file == "one" ? one_ : ten_);
        UIStateManager state;
        show_tab(state, kTab, tab.bridge().page_count(), 0);
        PageHandler handler(nullptr, &state);
        QSignalSpy modified(&handler, &PageHandler::document_modified);
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_DELETE, {{"page", page}}));
        QCOMPARE(r.error, error);
        // A refused delete must leave no trace: neither the signal nor the tab's modified flag may
        // report a change.
        QCOMPARE(modified.size(), 0);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void deletingTheLastPageMovesTheCurrentPage() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 2);
        PageHandler handler(nullptr, &state);
        QSignalSpy count(&handler, &PageHandler::page_count_changed);
        // No "page" is given, so the current page, index 2, is deleted. Two pages remain, and the
        // current page has to drop from 2 to 1 to stay inside the document.
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_DELETE));
        QCOMPARE(r.data, (QVariantMap{{"page", 2}}));
        QCOMPARE(state.state_for_tab(kTab).page_count, 2);
        QCOMPARE(state.state_for_tab(kTab).current_page, 1);
        QCOMPARE(count.value(0).value(0).toInt(), 2);
        // "page" 0 deletes the first page, not the current one.
        QVERIFY(handler.on_signal(command(cmd::PAGE_DELETE, {{"page", 0}})).ok);
        // Indexes 2 and then 0 are gone, which leaves the original middle page. The current page
        // follows once more, from 1 to 0.
        QCOMPARE(tab.bridge().extract_text(0).trimmed(), QString("Page 2"));
        QCOMPARE(state.state_for_tab(kTab).current_page, 0);
    }

    void duplicateCopiesThePage() {
        RegisteredTab tab(kTab, three_);
        pelmar::Annotation note;
        note.type = "Square";
        note.rect = QRectF(100, 100, 50, 40);
        // The annotation goes on the source page before the copy is made, so finding one on page 2
        // later shows that annotations are duplicated along with the content.
        QVERIFY(tab.bridge().apply_annotation(1, note));
        UIStateManager state;
        // The current page is 0 while the command asks for page 1, so a handler that ignored the
        // payload would copy the wrong page.
        show_tab(state, kTab, 3, 0);
        PageHandler handler(nullptr, &state);
        QSignalSpy inserted(&handler, &PageHandler::page_inserted);
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_DUPLICATE, {{"page", 1}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        // The result names the copy, not the source: page 1 is copied to index 2, directly behind
        // it, and "Page 3" moves on to index 3.
        QCOMPARE(r.data, (QVariantMap{{"page", 2}}));
        QCOMPARE(inserted.value(0).value(0).toInt(), 2);
        QCOMPARE(tab.bridge().page_count(), 4);
        QCOMPARE(tab.bridge().extract_text(2).trimmed(), QString("Page 2"));
        QCOMPARE(tab.bridge().extract_text(3).trimmed(), QString("Page 3"));
        QCOMPARE(tab.bridge().page_size(2), QSizeF(612, 792));
        QCOMPARE(tab.bridge().get_annotations(2).size(), 1);
        QCOMPARE(state.state_for_tab(kTab).page_count, 4);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    void duplicateKeepsTheRotationAndContent() {
        RegisteredTab tab(kTab, turned_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        PageHandler handler(nullptr, &state);
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_DUPLICATE, {{"page", 0}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(tab.bridge().page_count(), 3);
        // The copy at 1 keeps the 90 degrees of page 0; the blank page that stood at 1 is now at
        // 2, still unrotated.
        QCOMPARE(tab.bridge().page_rotation(1), 90);
        QCOMPARE(tab.bridge().page_rotation(2), 0);
        QCOMPARE(tab.bridge().extract_text(1), tab.bridge().extract_text(0));
        // Two empty strings would also compare equal, so this makes sure that the comparison above
        // was about real text.
        QVERIFY(!tab.bridge().extract_text(1).trimmed().isEmpty());
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page(1).value("/Rotate").toInt(), 90);
    }

    // Expected degrees are the page's rotation after each command, not the size of the turn, and
    // stay within 0 to 270. Page 0 starts at 90 and page 1 at 0: left from 0 gives 270, and two
    // half turns from 90 give 270 and then 450 - 360 = 90.
    void rotationTurnsFromThePresentRotation_data() {
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("degrees");
        const int r = int(cmd::PAGE_ROTATE_R), l = int(cmd::PAGE_ROTATE_L), half = int(cmd::PAGE_ROTATE_180);
        QTest::newRow("right twice") << QList<int>{r, r} << 1 << QList<int>{90, 180};
        QTest::newRow("right then left") << QList<int>{r, l} << 1 << QList<int>{90, 0};
        QTest::newRow("left from zero") << QList<int>{l} << 1 << QList<int>{270};
        QTest::newRow("right from 90") << QList<int>{r} << 0 << QList<int>{180};
        QTest::newRow("half from 90") << QList<int>{half, half} << 0 << QList<int>{270, 90};
    }

    void rotationTurnsFromThePresentRotation() {
        QFETCH(QList<int>, commands);
        QFETCH(int, page);
        QFETCH(QList<int>, degrees);
        RegisteredTab tab(kTab, turned_);
        UIStateManager state;
        // The rotate commands have no payload, so the page under test is made the current one.
        show_tab(state, kTab, 2, page);
        PageHandler handler(nullptr, &state);
        QSignalSpy rotated(&handler, &PageHandler::page_rotated);
        // Each step starts from the rotation the previous one left, so a row needs as many degrees
        // as commands.
        for (int i = 0; i < commands.size(); ++i) {
            const HandlerResult r = handler.on_signal(command(pelmar::CommandId(commands[i])));
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.data, (QVariantMap{{"page", page}, {"degrees", degrees[i]}}));
            QCOMPARE(rotated.value(i), (QVariantList{page, degrees[i]}));
        }
        QVERIFY(state.state_for_tab(kTab).modified);
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page(page).value("/Rotate").toInt(), degrees.last());
    }

    // Commands routed here for others to carry out answer ok and change nothing; page moves, which only the
    // page operations carry out, are refused with the way to move a page and change nothing either.
    void routedCommandsWithoutEffect_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("refused");
        QTest::newRow("view rotate left") << int(cmd::VIEW_ROTATE_L) << false;
        QTest::newRow("view rotate right") << int(cmd::VIEW_ROTATE_R) << false;
        QTest::newRow("move up") << int(cmd::PAGE_MOVE_UP) << true;
        QTest::newRow("move down") << int(cmd::PAGE_MOVE_DOWN) << true;
    }

    void routedCommandsWithoutEffect() {
        QFETCH(int, id);
        QFETCH(bool, refused);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        // The middle page of three has a neighbour on either side, so a refused move cannot be put
        // down to the page standing at an end.
        show_tab(state, kTab, 3, 1);
        PageHandler handler(nullptr, &state);
        QSignalSpy modified(&handler, &PageHandler::document_modified);
        const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id)));
        QCOMPARE(r.ok, !refused);
        if (refused) QVERIFY2(r.error.contains("Move Up and Move Down"), qPrintable(r.error));
        QVERIFY(r.data.isEmpty());
        QCOMPARE(modified.size(), 0);
        QVERIFY(!state.state_for_tab(kTab).modified);
        QCOMPARE(tab.bridge().page_count(), 3);
    }

    void tabWithoutBridgeHasNoDocument() {
        RegisteredTab other(kTab, three_);
        PageHandler handler(nullptr, nullptr);
        // The payload's "tab_id" selects the tab. Although another tab with a document is
        // registered, the handler must not fall back to it: the command fails and that document
        // keeps its three pages.
        const HandlerResult r = handler.on_signal(command(cmd::PAGE_INSERT, {{"tab_id", kTab + 40}}));
        QCOMPARE(r.error, QString("No document open"));
        QCOMPARE(other.bridge().page_count(), 3);
        QCOMPARE(handler.name(), QString("PageHandler"));
    }
};

}  // namespace test_page_handler

// Stands outside the namespace because it defines main(), which must be global.
QTEST_MAIN(test_page_handler::TestPageHandler)
#include "test_page_handler.moc"
