/*
 * Sends commands to CommentHandler and checks three things: the returned result, the signals it
 * emits, and the annotations that end up in the PDF. Those are read back through the tab's bridge
 * or from the JSON of a saved copy. Each test builds its own tab, state and handler, and shares
 * only the two-page PDF written once in initTestCase, so no test relies on what an earlier one
 * left behind.
 */
#include <QSignalSpy>
#include <QTest>

#include "handlers/comment_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_comment_handler {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

// The two ids must differ, since clearStaysInItsTab has both tabs registered at once.
constexpr int kTab = 9;
constexpr int kOtherTab = 10;

// The payload carries no tab_id, so a command built from it has to find its tab through the state
// that show_tab filled. Pages count from 0.
QVariantMap at(const QRectF& rect, int page = 0) {
    return {{"page", page}, {"rect", rect}};
}

}  // namespace

class TestCommentHandler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Every test that opens it expects pages without annotations, so changes must be saved
    // elsewhere, never over this path.
    QString doc_;  // two Letter pages, 612 x 792

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath("two.pdf");
        QVERIFY(test::make_numbered_pdf(doc_, 2));
    }

    void addChecksItsRectangle_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRectF>("rect");
        // An empty error means the add must succeed, and only then is `written` compared.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QRectF>("written");
        // 600 + 24 and 780 + 24 pass the page's 612 and 792, which leaves 12 by 12.
        QTest::newRow("sticky clipped at the corner")
            << 520 << QRectF(600, 780, 24, 24) << QString() << QRectF(600, 780, 12, 12);
        // A sticky keeps the corner it was given but not the size: 50 by 50 becomes 24 by 24.
        QTest::newRow("sticky inside")
            << 520 << QRectF(100, 100, 50, 50) << QString() << QRectF(100, 100, 24, 24);
        // Only 612 - 610.5 = 1.5 of the width is left on the page, so the add is refused.
        QTest::newRow("sticky too small")
            << 520 << QRectF(610.5, 100, 24, 24) << "Rect too small" << QRectF();
        // Reaches 700 by 900, beyond the page on both axes, and is still kept as given.
        QTest::newRow("textbox unclipped")
            << 521 << QRectF(500, 700, 200, 200) << QString() << QRectF(500, 700, 200, 200);
        QTest::newRow("cloud zero height") << 522 << QRectF(10, 10, 30, 0) << "No rect" << QRectF();
        QTest::newRow("textbox negative width") << 521 << QRectF(100, 100, -30, 20) << "No rect" << QRectF();
    }

    void addChecksItsRectangle() {
        QFETCH(int, id);
        QFETCH(QRectF, rect);
        QFETCH(QString, error);
        QFETCH(QRectF, written);
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        CommentHandler h(nullptr, &state);
        QSignalSpy added(&h, &CommentHandler::comment_added);
        QSignalSpy errors(&h, &CommentHandler::comment_error);
        const HandlerResult r = h.on_signal(command(CommandId(id), at(rect)));
        QCOMPARE(r.error, error);
        if (!error.isEmpty()) {
            // value(0) yields an empty entry when no signal came, so the comparison fails instead
            // of indexing past the end.
            QCOMPARE(errors.value(0).value(0).toString(), error);
            QVERIFY(tab.bridge().get_annotations(0).isEmpty());
            return;
        }
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0][3].toRectF(), written);
        const QList<Annotation> read = tab.bridge().get_annotations(0);
        QCOMPARE(read.size(), 1);
        // The textbox that runs off the page is left out here. The clipped sticky ends exactly on
        // the page edge, which contains() accepts, so its width is checked.
        if (QRectF(0, 0, 612, 792).contains(written))
            QVERIFY(qAbs(read[0].rect.width() - written.width()) < 0.5);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    // The text goes into the comment's own annotation, in place: one annotation, same place in the list.
    void editWritesTheTextInPlace() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        CommentHandler h(nullptr, &state);
        const int first =
            h.on_signal(command(cmd::COMMENT_ADD_CLOUD, at({100, 100, 80, 40}))).data.value("id").toInt();
        // With equal rectangles, only the id can tell the edit which of the two is meant.
        h.on_signal(
            command(cmd::COMMENT_ADD_CLOUD, at({100, 100, 80, 40})));  // a second one on the same spot
        QString text = QString(1500, QChar('x'));
        // The text is now 1501 characters long. A result of 1000 x's means the null is dropped
        // before the cut to 1000; cutting first would leave 999.
        text.insert(3, QChar(u'\0'));
        QSignalSpy changed(&h, &CommentHandler::comment_text_changed);
        QVERIFY(h.on_signal(command(cmd::COMMENT_EDIT, {{"id", first}, {"text", text}})).ok);
        QCOMPARE(changed[0][1].toString(), QString(1000, QChar('x')));
        QTemporaryDir out;
        const QpdfJson json = test::saved_json(tab.bridge(), out);
        QCOMPARE(json.annotations(0).size(), 2);
        // qpdf's JSON marks a Unicode string with the prefix "u:". Entry 0 is the comment added
        // first, so the edit did not move it behind the second.
        QCOMPARE(json.annotations(0)[0].value("/Contents").toString(), "u:" + QString(1000, QChar('x')));
        QVERIFY(!json.annotations(0)[1].contains("/Contents") ||
                json.annotations(0)[1].value("/Contents").toString() == "u:");
    }

    void editAndDeleteRefuseWhatTheyCannotDo() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        CommentHandler h(nullptr, &state);
        const int id =
            h.on_signal(command(cmd::COMMENT_ADD_STICKY, at({50, 50, 24, 24}))).data.value("id").toInt();
        QCOMPARE(h.on_signal(command(cmd::COMMENT_EDIT, {{"id", id}})).error, QString("No text"));
        // The id is read from "id" alone; another key counts as no valid id.
        QCOMPARE(h.on_signal(command(cmd::COMMENT_EDIT, {{"comment_id", id}, {"text", "a"}})).error,
                 QString("Invalid id"));
        QCOMPARE(h.on_signal(command(cmd::COMMENT_DELETE, {{"id", 4242}})).error, QString("Not found"));
        // None of the three refused commands may have touched the existing comment.
        QCOMPARE(tab.bridge().get_annotations(0).size(), 1);
        QSignalSpy removed(&h, &CommentHandler::comment_removed);
        QVERIFY(h.on_signal(command(cmd::COMMENT_DELETE, {{"id", id}})).ok);
        QCOMPARE(removed.size(), 1);
        QTemporaryDir out;
        QCOMPARE(test::saved_json(tab.bridge(), out).annotations(0).size(), 0);
    }

    // A clear in one tab removes that tab's comments of the page only.
    void clearStaysInItsTab() {
        RegisteredTab a(kTab, doc_);
        RegisteredTab b(kOtherTab, doc_);
        UIStateManager state;
        show_tab(state, kOtherTab, 2, 0);
        show_tab(state, kTab, 2, 0);
        CommentHandler h(nullptr, &state);
        h.on_signal(command(cmd::COMMENT_ADD_TEXTBOX,
                            {{"tab_id", kOtherTab}, {"page", 0}, {"rect", QRectF(10, 10, 50, 20)}}));
        h.on_signal(command(cmd::COMMENT_ADD_TEXTBOX,
                            {{"tab_id", kTab}, {"page", 0}, {"rect", QRectF(10, 10, 50, 20)}}));
        h.on_signal(command(cmd::COMMENT_ADD_TEXTBOX,
                            {{"tab_id", kTab}, {"page", 1}, {"rect", QRectF(10, 10, 50, 20)}}));
        // No page is given, and the result reports page 0 with a count of 1: of the three
        // textboxes, the one on page 1 and the one in the other tab stay.
        const HandlerResult r = h.on_signal(command(cmd::COMMENT_CLEAR, {{"tab_id", kTab}}));
        QCOMPARE(r.data, (QVariantMap{{"page", 0}, {"count", 1}}));
        QCOMPARE(a.bridge().get_annotations(0).size(), 0);
        QCOMPARE(a.bridge().get_annotations(1).size(), 1);
        QCOMPARE(b.bridge().get_annotations(0).size(), 1);
    }

    void withoutDocumentEverythingSaysSo() {
        // Without a path the tab is registered but holds no document.
        RegisteredTab tab(kTab);
        UIStateManager state;
        show_tab(state, kTab, 0, 0);
        CommentHandler h(nullptr, &state);
        QSignalSpy errors(&h, &CommentHandler::comment_error);
        QCOMPARE(h.on_signal(command(cmd::COMMENT_ADD_STICKY, at({1, 1, 24, 24}))).error,
                 QString("No document"));
        // The signal's wording is longer than the result's "No document", so the two are checked
        // separately.
        QCOMPARE(errors.value(0).value(0).toString(), QString("No document open"));
        QCOMPARE(h.on_signal(command(cmd::COMMENT_EDIT, {{"id", 1}, {"text", "t"}})).error,
                 QString("No document"));
        QCOMPARE(h.on_signal(command(cmd::COMMENT_CLEAR)).error, QString("No document"));
        // For a command the handler does not take, the result is not ok but its error stays empty,
        // unlike the refusals above.
        const HandlerResult other = h.on_signal(command(508));
        QVERIFY(!other.ok && other.error.isEmpty());
    }
};

}  // namespace test_comment_handler

// Runs without a GUI application object, so nothing these tests reach may need one.
QTEST_GUILESS_MAIN(test_comment_handler::TestCommentHandler)
#include "test_comment_handler.moc"
