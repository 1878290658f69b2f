/*
 * Qt Test cases that send commands to DocumentOpsHandler and compare what comes back through the
 * returned HandlerResult, the emitted signals, the UI state and the pages held by the tab's
 * bridge. A test registers a tab, builds the handler, attaches spies before the command they
 * watch, then calls on_signal. With a UIStateManager the handler works on the tab shown there;
 * with nullptr the command carries the tab id. Page edits can be checked as soon as on_signal
 * returns, but extract, split and merge finish later, so their outcomes are read after wait() or
 * after running the event loop.
 */
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>

#include "handlers/document_ops_handler.h"
#include "handlers/page_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

using pelmar::DocumentOpsHandler;
using pelmar::HandlerResult;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;
namespace cmd = pelmar::cmd;

namespace {

// The id under which a test registers its tab must match the one in show_tab or in the command, or
// the handler would look for another tab.
constexpr int kTab = 3;

// The numbers printed on the pages ("Page 3" -> 3), in document order.
QList<int> page_numbers(pelmar::PdfiumBridge& bridge) {
    // Comparing printed numbers shows which pages are left and in what order, which a page count
    // alone cannot do.
    QList<int> out;
    for (int i = 0; i < bridge.page_count(); ++i) {
        const QString text = bridge.extract_text(i).trimmed();
        // "Page " is five characters long, so mid(5) starts at the number. Text without that
        // prefix gives -1, which matches no page of the numbered fixtures, so a blank or foreign
        // page makes the comparison fail.
        out << (text.startsWith("Page ") ? text.mid(5).toInt() : -1);
    }
    return out;
}

// A bridge whose file writing waits at a gate the test opens, and says when it got there.
class GatedBridge : public pelmar::PdfiumBridge {
public:
    // The two semaphores work in opposite directions: the writing thread releases entered and the
    // test acquires it, then the test releases open and the writing thread acquires it. Both start
    // at zero, so each side really waits for the other.
    QSemaphore entered;
    QSemaphore open;

    QList<bool> extract_page_files(const QList<PageFile>& files, const std::function<void(int)>& tried,
                                   const std::function<bool()>& given_up) override {
        // When the gate times out, the result still holds one entry per requested file, each
        // false, so the caller reads it as nothing written.
        return pass_gate(given_up) ? PdfiumBridge::extract_page_files(files, tried, given_up)
                                   : QList<bool>(files.size(), false);
    }
    bool split_to_files(const QString& out_dir, const QString& base_name,
                        const std::function<bool()>& given_up) override {
        return pass_gate(given_up) && PdfiumBridge::split_to_files(out_dir, base_name, given_up);
    }
    bool merge_files(const QStringList& paths, const QString& out_path) override {
        // Merging has no given_up callback, so its wait ends when the gate opens or when the time
        // limit runs out.
        return pass_gate() && PdfiumBridge::merge_files(paths, out_path);
    }

private:
    // Only the first writing waits, until the gate opens or the work is given up. Writing on the command's
    // own thread waits for nobody to open the gate: it gives up after a while.
    bool pass_gate(const std::function<bool()>& given_up = {}) {
        // exchange sets the flag and returns its old value in one atomic step, so exactly one call
        // sees false and waits, even if calls come from different threads. A later call passes
        // straight through and does not release entered again.
        if (waited_.exchange(true)) return true;
        entered.release();
        QElapsedTimer waiting;
        waiting.start();
        // Waiting in slices of 10 ms lets the loop look at given_up and the time limit between
        // attempts. One long acquire would not notice that the work had been given up.
        while (!open.tryAcquire(1, 10)) {
            // Returning true here hands over to the real PdfiumBridge method with the same
            // given_up, so the production code itself stops and reports how far it got. An empty
            // std::function tests false, which keeps the default argument from being called.
            if (given_up && given_up()) return true;
            // After ten seconds the write counts as failed. A test that holds the gate must
            // therefore open it within that time if it expects success.
            if (waiting.hasExpired(10000)) return false;
        }
        return true;
    }
    std::atomic_bool waited_{false};
};

}  // namespace

// Qt Test calls a slot named X_data before X and then runs X once per row. The column names and
// types declared there must match the QFETCH lines in X, otherwise the test aborts at run time.
// Adding a case usually means adding one row.
class TestDocumentOpsHandler : public QObject {
    Q_OBJECT

private:
    // The fixture PDFs live in this directory for the whole run and are deleted with it. Tests
    // share them, so output goes to a separate QTemporaryDir inside the test that needs one.
    QTemporaryDir dir_;
    QString three_;  // pages "Page 1" .. "Page 3"
    QString five_;
    QString two_;

private slots:
    void initTestCase() {
        // Qt Test runs initTestCase once, before the other tests, and skips them all if it fails.
        // A missing fixture thus shows up here instead of as many misleading failures later.
        QVERIFY(dir_.isValid());
        three_ = dir_.filePath("three.pdf");
        five_ = dir_.filePath("five.pdf");
        two_ = dir_.filePath("two.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(three_, 3));
        QVERIFY(pelmar::test::make_numbered_pdf(five_, 5));
        QVERIFY(pelmar::test::make_numbered_pdf(two_, 2));
    }

    void deleteReportsPagesActuallyDeleted_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("left");
        // Page indexes count from 0 while printed numbers count from 1. Deleting {0, 9} from three
        // pages removes "Page 1", ignores 9, reports 1 and leaves 2 and 3.
        QTest::newRow("index past the end is skipped")
            << QVariantMap{{"pages", QVariantList{0, 9}}} << 1 << QList<int>{2, 3};
        QTest::newRow("repeated index counts once")
            << QVariantMap{{"pages", QVariantList{1, 1}}} << 1 << QList<int>{1, 3};
        QTest::newRow("page key without list") << QVariantMap{{"page", 2}} << 1 << QList<int>{1, 2};
        QTest::newRow("current page by default") << QVariantMap{} << 1 << QList<int>{2, 3};
    }

    void deleteReportsPagesActuallyDeleted() {
        QFETCH(QVariantMap, payload);
        QFETCH(int, count);
        QFETCH(QList<int>, left);
        RegisteredTab tab(kTab, three_);
        QVERIFY(tab.opened());
        UIStateManager state;
        // The last two arguments are the page count and the current page index. The row with an
        // empty payload depends on this 0: it deletes the current page, "Page 1".
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy finished(&handler, &DocumentOpsHandler::delete_pages_finished);

        const HandlerResult r = handler.on_signal(command(cmd::DOC_DELETE_PAGES, payload));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("count").toLongLong(), qint64(count));
        // QCOMPARE leaves the test on a mismatch, so checking the size first protects the
        // finished[0] access on the next line.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].toInt(), count);
        QCOMPARE(page_numbers(tab.bridge()), left);
        QVERIFY(state.state_for_tab(kTab).modified);
        QCOMPARE(state.state_for_tab(kTab).page_count, int(left.size()));
    }

    void currentPageStaysInsideAfterDelete() {
        RegisteredTab tab(kTab, five_);
        UIStateManager state;
        // The last of five pages, index 4, is current and is itself deleted along with index 3.
        // Three pages remain, so the current page has to move back to 2, the highest index left.
        show_tab(state, kTab, 5, 4);
        DocumentOpsHandler handler(nullptr, &state);
        QVERIFY(handler.on_signal(command(cmd::DOC_DELETE_PAGES, {{"pages", QVariantList{3, 4}}})).ok);
        QCOMPARE(state.state_for_tab(kTab).page_count, 3);
        QCOMPARE(state.state_for_tab(kTab).current_page, 2);
    }

    void deleteRefusesToEmptyTheDocument_data() {
        QTest::addColumn<QVariantList>("pages");
        QTest::addColumn<QString>("error");
        // The indexes are out of order, so the refusal cannot depend on a sorted list. The second
        // row names no existing page at all and gets a different error, which keeps the two
        // reasons apart for the user.
        QTest::newRow("every page") << QVariantList{2, 0, 1} << "Cannot delete every page";
        QTest::newRow("nothing in range") << QVariantList{7, -1} << "Delete failed";
    }

    void deleteRefusesToEmptyTheDocument() {
        QFETCH(QVariantList, pages);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::delete_pages_finished);
        const HandlerResult r = handler.on_signal(command(cmd::DOC_DELETE_PAGES, {{"pages", pages}}));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        // The result carries the bare text, while the signal puts the operation's name in brackets
        // before it. Calling value(0) on an empty spy gives a default value, so a signal that was
        // not emitted fails the comparison instead of reading out of range.
        QCOMPARE(errors.value(0).value(0).toString(), "[delete] " + error);
        QCOMPARE(finished.value(0).value(0).toBool(), false);
        // A refused delete must leave both the pages and the modified flag alone, or the user
        // would be asked to save a document that did not change.
        QCOMPARE(tab.bridge().page_count(), 3);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void insertBlankAppendsALetterPage() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        // The current page is index 1, yet the blank page is expected at index 3. Without a
        // position in the payload the page goes to the end, not next to the current one.
        show_tab(state, kTab, 3, 1);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy finished(&handler, &DocumentOpsHandler::insert_finished);
        QVERIFY(handler.on_signal(command(cmd::DOC_INSERT_BLANK)).ok);
        // The values are success, the index of the new page and the number of pages added. The
        // extra parentheses are needed because the preprocessor would otherwise split the braced
        // list at its commas into several macro arguments.
        QCOMPARE(finished.value(0), (QVariantList{true, 3, 1}));
        QCOMPARE(state.state_for_tab(kTab).page_count, 4);
        QVERIFY(state.state_for_tab(kTab).modified);
        QTemporaryDir out;
        // Saving the document and reading it back as JSON checks what ends up in the file, not
        // just what the bridge reports from memory.
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 4);
        // 612 by 792 points is US Letter: 8.5 and 11 inches at 72 points to the inch.
        QCOMPARE(QpdfJson::numbers(json.page(3).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
    }

    void insertAfterUsesTheNextIndex() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy finished(&handler, &DocumentOpsHandler::insert_finished);
        QVERIFY(handler.on_signal(command(cmd::DOC_INSERT_AFTER, {{"at", 1}, {"src_path", two_}})).ok);
        // With "at" 1 the two new pages start at index 2, straight after "Page 2". The printed
        // order becomes 1, 2, then 1, 2 from the inserted file, then 3.
        QCOMPARE(finished.value(0), (QVariantList{true, 2, 2}));
        QCOMPARE(page_numbers(tab.bridge()), (QList<int>{1, 2, 1, 2, 3}));
        QCOMPARE(state.state_for_tab(kTab).page_count, 5);

        // This spy is created after the successful insert, so its first entry belongs to the
        // failing command. The older finished spy has already recorded one signal, which is why
        // the failure is read from its entry 1.
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        const HandlerResult missing = handler.on_signal(command(cmd::DOC_INSERT_AFTER, {{"at", 2}}));
        QCOMPARE(missing.error, QString("src_path missing"));
        QCOMPARE(errors.value(0).value(0).toString(), QString("[insert_after] src_path missing"));
        // Even without a source file the target index is worked out, 2 + 1 = 3, and reported with
        // zero pages added.
        QCOMPARE(finished.value(1), (QVariantList{false, 3, 0}));
    }

    void insertPdfReportsPagesAdded() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        const HandlerResult r = handler.on_signal(command(cmd::DOC_INSERT_PDF, {{"src_path", two_}}));
        QVERIFY(r.ok);
        // No "at" was given, so the pages are appended: the insert index equals the old page
        // count, 3.
        QCOMPARE(r.data.value("at").toInt(), 3);
        QCOMPARE(r.data.value("count").toInt(), 2);
        const HandlerResult bad =
            handler.on_signal(command(cmd::DOC_INSERT_PDF, {{"src_path", dir_.filePath("nope.pdf")}}));
        QCOMPARE(bad.error, QString("Insert failed"));
        // Three original pages plus the two inserted before make 5, so the failed insert added
        // nothing.
        QCOMPARE(tab.bridge().page_count(), 5);
    }

    void movesPagesOrSkips_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("up") << int(cmd::DOC_MOVE_PAGE_UP) << 2 << false << QList<int>{1, 3, 2};
        // A page that is already at the edge is not an error: the command succeeds with "skipped"
        // set. The same holds for moving down from index -1.
        QTest::newRow("up first page") << int(cmd::DOC_MOVE_PAGE_UP) << 0 << true << QList<int>{1, 2, 3};
        QTest::newRow("down") << int(cmd::DOC_MOVE_PAGE_DOWN) << 0 << false << QList<int>{2, 1, 3};
        QTest::newRow("down last page") << int(cmd::DOC_MOVE_PAGE_DOWN) << 2 << true << QList<int>{1, 2, 3};
        QTest::newRow("down negative") << int(cmd::DOC_MOVE_PAGE_DOWN) << -1 << true << QList<int>{1, 2, 3};
    }

    void movesPagesOrSkips() {
        QFETCH(int, id);
        QFETCH(int, page);
        QFETCH(bool, skipped);
        QFETCH(QList<int>, order);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id), {{"page", page}}));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("skipped").toBool(), skipped);
        QCOMPARE(page_numbers(tab.bridge()), order);
        // A skipped move must not mark the document as modified, since the page order is the same
        // as before.
        QCOMPARE(state.state_for_tab(kTab).modified, !skipped);
    }

    void moveUpPastTheEndFails() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        // Index 5 does not exist in a three-page document. Unlike a page at the edge, it makes the
        // move fail instead of being skipped.
        const HandlerResult r = handler.on_signal(command(cmd::DOC_MOVE_PAGE_UP, {{"page", 5}}, kTab));
        QCOMPARE(r.error, QString("Move up failed"));
        // The payload has "from" but no "to", and the command is refused rather than given a
        // default target.
        const HandlerResult reorder =
            handler.on_signal(command(cmd::DOC_REORDER_UNLISTED, {{"from", 1}}, kTab));
        QCOMPARE(reorder.error, QString("Invalid from/to"));
    }

    void cropCurrentFlipsTheRectangle() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 1);
        DocumentOpsHandler handler(nullptr, &state);
        const HandlerResult r =
            handler.on_signal(command(cmd::CROP_CURRENT_UNLISTED, {{"rect", QRectF(10, 10, 100, 50)}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.data.value("page").toInt(), 1);
        // The input rectangle is measured from the top of the page downwards, while PDF measures
        // from the bottom upwards. On a page 792 high, the new y is 792 - 10 - 50 = 732; x, width
        // and height stay as they are.
        QCOMPARE(r.data.value("rect").toRectF(), QRectF(10, 732, 100, 50));
        QVERIFY(state.state_for_tab(kTab).modified);
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // PDF stores a box as two corners, not as a corner and a size: 10 + 100 = 110 and 732 + 50
        // = 782.
        const QList<double> box{10, 732, 110, 782};
        // Cropping sets the CropBox and leaves the MediaBox at full size, so the content outside
        // the crop is hidden and not cut away.
        QCOMPARE(QpdfJson::numbers(json.page(1).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
        QCOMPARE(QpdfJson::numbers(json.page(1).value("/CropBox")), box);
        QCOMPARE(QpdfJson::numbers(json.page(0).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
    }

    void cropCurrentRefusesBadInput_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // The signal's wording can be longer than the result's error, so each row holds both. Page
        // 3 is the first index past a three-page document, and x = 700 lies to the right of a page
        // 612 wide.
        QTest::newRow("half a point wide") << QRectF(10, 10, 0.5, 50) << 0 << "Invalid crop rect"
                                           << "[crop_current] Invalid crop rect";
        QTest::newRow("page past the end") << QRectF(10, 10, 100, 50) << 3 << "Invalid page"
                                           << "[crop_current] Invalid page index";
        QTest::newRow("outside the page") << QRectF(700, 10, 100, 50) << 0 << "Outside bounds"
                                          << "[crop_current] Crop rect outside page bounds";
    }

    void cropCurrentRefusesBadInput() {
        QFETCH(QRectF, rect);
        QFETCH(int, page);
        QFETCH(QString, error);
        QFETCH(QString, message);
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::crop_finished);
        const HandlerResult r =
            handler.on_signal(command(cmd::CROP_CURRENT_UNLISTED, {{"rect", rect}, {"page", page}}, kTab));
        QCOMPARE(r.error, error);
        QCOMPARE(errors.value(0).value(0).toString(), message);
        // The second value is 0 in each row, including the one that asks for page 3, so it does
        // not repeat the requested page.
        QCOMPARE(finished.value(0), (QVariantList{false, 0}));
    }

    void cropPagesSkipsIndexesOutside() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        const HandlerResult r = handler.on_signal(
            command(cmd::DOC_CROP_PAGES,
                    {{"rect", QRectF(0, 0, 300, 300)}, {"pages", QVariantList{-1, 99, 0}}}, kTab));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("applied").toInt(), 1);
        // page_size follows the crop, so page 0 now measures 300 by 300 while its neighbour keeps
        // the full Letter size.
        QCOMPARE(tab.bridge().page_size(0), QSizeF(300, 300));
        QCOMPARE(tab.bridge().page_size(1), QSizeF(612, 792));
    }

    void mergeReportsTheMergedFilesPages() {
        // No document in the tab: merge needs only a bridge, and counts the file it wrote.
        RegisteredTab tab(kTab);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy finished(&handler, &DocumentOpsHandler::merge_finished);
        QTemporaryDir out;
        const QString merged = out.filePath("merged.pdf");
        const HandlerResult r = handler.on_signal(
            command(cmd::DOC_MERGE_FILES,
                    {{"out", merged}, {"in", QVariantList{two_, dir_.filePath("nope.pdf"), three_}}}, kTab));
        QVERIFY(r.ok);
        // on_signal answers before the merge is done, so the spy and the merged file may be read
        // only after this wait.
        handler.wait();
        // The input that does not exist is left out and the merge still succeeds: 2 pages from the
        // first file and 3 from the last make 5.
        QCOMPARE(finished.value(0), (QVariantList{true, merged, 5}));
        QCOMPARE(QpdfJson(merged).page_count(), 5);

        const HandlerResult missing =
            handler.on_signal(command(cmd::DOC_MERGE_FILES, {{"out", merged}}, kTab));
        QCOMPARE(missing.error, QString("Missing paths"));
    }

    void splitNamesFilesWithFourDigits() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy progress(&handler, &DocumentOpsHandler::operation_progress);
        QTemporaryDir out;
        // Neither of these two nested folders exists yet, so the split has to create the whole
        // path.
        const QString folder = out.filePath("parts/deeper");
        const HandlerResult r =
            handler.on_signal(command(cmd::DOC_SPLIT_PAGES, {{"dir", folder}, {"prefix", "chapter"}}, kTab));
        QVERIFY(r.ok);
        // The count is already in the immediate answer. It tells how many pages will be split, not
        // how many files have been written by then.
        QCOMPARE(r.data.value("count").toInt(), 3);
        handler.wait();
        QCOMPARE(progress.size(), 2);
        // entryList sorts by name by default, so the comparison does not depend on the order in
        // which the file system lists the entries.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"chapter_0001.pdf", "chapter_0002.pdf", "chapter_0003.pdf"}));
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QCOMPARE(QpdfJson(QDir(folder).filePath(name)).page_count(), 1);
        }
    }

    void splitRefusesAPrefixThatLeavesTheFolder() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QTemporaryDir out;
        const QString folder = out.filePath("inner");
        // Joined to the folder, this prefix would place the files one level up, in the parent
        // directory. That is why the parent is checked for files below.
        const HandlerResult r = handler.on_signal(
            command(cmd::DOC_SPLIT_PAGES, {{"out_dir", folder}, {"prefix", "../escape"}}, kTab));
        QCOMPARE(r.error, QString("Invalid prefix"));
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
        // The folder was not created either, which shows that the prefix is checked before
        // anything touches the disk.
        QVERIFY(!QDir(folder).exists());
    }

    void splitReportsFailureWhenAPageFails() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy finished(&handler, &DocumentOpsHandler::split_finished);
        QSignalSpy done(&handler, &DocumentOpsHandler::operation_finished);
        QTemporaryDir out;
        // A folder where the second file belongs: that page cannot be written.
        QVERIFY(QDir(out.path()).mkdir("page_0002.pdf"));
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        // The command itself succeeds, because at this point the work has merely been started. The
        // failure arrives through the signals after wait().
        QVERIFY(handler.on_signal(command(cmd::DOC_SPLIT_PAGES, {{"out_dir", out.path()}}, kTab)).ok);
        handler.wait();
        QCOMPARE(errors.value(0).value(0).toString(), QString("[split] Split failed"));
        QCOMPARE(finished.value(0), (QVariantList{false, out.path(), 0}));
        QCOMPARE(done.value(0), (QVariantList{"split", false}));
    }

    // The files are written on a worker: the command answers while the work still runs (the window's thread
    // stays free), a second file command meanwhile is refused with a reason, and the outcome arrives later.
    void filesAreWrittenWhileTheCommandHasAnswered_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        // The command ids are stored as int in the table and turned back into CommandId in the
        // test. The file names show that page index 0 is numbered 1, with three digits for extract
        // and four for split.
        QTest::newRow("extract") << int(cmd::DOC_EXTRACT_PAGES) << "x_page-001.pdf";
        QTest::newRow("split") << int(cmd::DOC_SPLIT_PAGES) << "x_0001.pdf";
        QTest::newRow("merge") << int(cmd::DOC_MERGE_FILES) << "merged.pdf";
    }

    void filesAreWrittenWhileTheCommandHasAnswered() {
        QFETCH(int, id);
        QFETCH(QString, name);
        auto gated = std::make_unique<GatedBridge>();
        // The raw pointer has to be taken before the move, which leaves gated empty. The tab owns
        // the bridge from then on, so gate may be used only while the tab exists.
        GatedBridge* gate = gated.get();
        RegisteredTab tab(kTab, three_, std::move(gated));
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy extracted(&handler, &DocumentOpsHandler::extract_finished);
        QSignalSpy split(&handler, &DocumentOpsHandler::split_finished);
        QSignalSpy merged(&handler, &DocumentOpsHandler::merge_finished);
        QTemporaryDir out;
        // One payload carries the keys for all three commands, and a command finds its own among
        // them. This lets a single test body serve every row.
        const QVariantMap payload{{"pages", QVariantList{0}},
                                  {"output_folder", out.path()},
                                  {"base_name", "x"},
                                  {"out_dir", out.path()},
                                  {"prefix", "x"},
                                  {"out", out.filePath("merged.pdf")},
                                  {"in", QVariantList{two_, three_}}};
        QVERIFY(handler.on_signal(command(pelmar::CommandId(id), payload, kTab)).ok);
        QVERIFY(gate->entered.tryAcquire(1, 60000));  // the work runs, waiting at the gate
        const int outcomes = int(extracted.size() + split.size() + merged.size());
        QCOMPARE(outcomes, 0);

        // The second command is a split in every row, even where a merge or an extract is running,
        // so the refusal applies across the kinds of file work and not just to a repeat of the
        // same one.
        const HandlerResult busy = handler.on_signal(command(cmd::DOC_SPLIT_PAGES, payload, kTab));
        QCOMPARE(busy.error, QString("busy"));
        QVERIFY(errors.value(0).value(0).toString().contains("still writing"));

        gate->open.release();
        // Two outcomes are expected because the refused split also reports its end. qWaitFor
        // processes events while it waits, so signals queued from the worker for this thread can
        // be delivered; a plain blocking wait would hold them back.
        QVERIFY(QTest::qWaitFor([&] { return extracted.size() + split.size() + merged.size() == 2; }, 60000));
        // The joined list is ordered by spy and not by time, so the successes are counted instead
        // of looked up by position: the gated command succeeds and the refused one does not.
        const QList<QVariantList> ends = extracted + split + merged;
        QCOMPARE(std::count_if(ends.cbegin(), ends.cend(),
                               [](const QVariantList& end) { return end.value(0).toBool(); }),
                 1);
        // QFileInfo reports size 0 for a missing file, so this covers both that the file exists
        // and that it has content.
        QVERIFY(QFileInfo(out.filePath(name)).size() > 0);
    }

    // A tab closing while its pages are written does not wait for the rest: the work is given up before its
    // next file, and the user is told so.
    void closingTheTabGivesTheWritingUp_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("said");
        QTest::newRow("extract") << int(cmd::DOC_EXTRACT_PAGES) << "[extract] Cancelled after 0 of 3 pages";
        QTest::newRow("split") << int(cmd::DOC_SPLIT_PAGES)
                               << "[split] Cancelled; the files written so far stay";
    }

    void closingTheTabGivesTheWritingUp() {
        QFETCH(int, id);
        QFETCH(QString, said);
        // The handler and its spy are declared outside the block so that they outlive the tab and
        // can still report the cancellation after it has closed.
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QTemporaryDir out;
        {
            auto gated = std::make_unique<GatedBridge>();
            GatedBridge* gate = gated.get();
            RegisteredTab tab(kTab, three_, std::move(gated));
            const QVariantMap payload{{"pages", QVariantList{0, 1, 2}},
                                      {"output_folder", out.path()},
                                      {"out_dir", out.path()},
                                      {"prefix", "x"}};
            QVERIFY(handler.on_signal(command(pelmar::CommandId(id), payload, kTab)).ok);
            // Closing the tab before the worker reaches the gate could cancel the work at an
            // earlier point. Waiting here fixes the moment: writing has begun, but no file is
            // finished. Nothing opens the gate in this test.
            QVERIFY(gate->entered.tryAcquire(1, 60000));
        }  // the tab lets go of its bridge
        QVERIFY(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 60000));
        QCOMPARE(errors.value(0).value(0).toString(), said);
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void duplicateCopiesEachNamedPageAfterItself_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("page key") << QVariantMap{{"page", 1}} << QList<int>{1, 2, 2, 3};
        QTest::newRow("current page by default") << QVariantMap{} << QList<int>{1, 1, 2, 3};
        // Indexes refer to the document as it was before the command. For {2, 0, 0, 9}, "Page 1"
        // and "Page 3" are copied once each, giving 1, 1, 2, 3, 3; the copy of the first page does
        // not shift what index 2 means.
        QTest::newRow("list: repeats and pages past the end skipped")
            << QVariantMap{{"pages", QVariantList{2, 0, 0, 9}}} << QList<int>{1, 1, 2, 3, 3};
    }

    void duplicateCopiesEachNamedPageAfterItself() {
        QFETCH(QVariantMap, payload);
        QFETCH(QList<int>, pages);
        RegisteredTab tab(kTab, three_);
        QVERIFY(tab.opened());
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::duplicate_finished);
        const HandlerResult r = handler.on_signal(command(cmd::DOC_DUPLICATE_PAGE, payload));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(errors.size(), 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), true);
        QCOMPARE(page_numbers(tab.bridge()), pages);
        QVERIFY(state.state_for_tab(kTab).modified);
        QCOMPARE(state.state_for_tab(kTab).page_count, int(pages.size()));
    }

    void duplicateOfAPageOutsideTheDocumentChangesNothing() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::duplicate_finished);
        // A single "page" outside the document is an error, whereas an index past the end inside a
        // "pages" list is skipped. The finished signal returns the rejected index, 7.
        const HandlerResult r = handler.on_signal(command(cmd::DOC_DUPLICATE_PAGE, {{"page", 7}}));
        QVERIFY(!r.ok);
        QCOMPARE(errors.value(0).value(0).toString(), QString("[duplicate] Invalid page index"));
        QCOMPARE(finished.value(0), (QVariantList{false, 7}));
        QCOMPARE(tab.bridge().page_count(), 3);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void noDocumentFailsEveryPageCommand_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete") << int(cmd::DOC_DELETE_PAGES) << "[delete] No document open";
        QTest::newRow("insert blank") << int(cmd::DOC_INSERT_BLANK) << "[insert_blank] No document open";
        QTest::newRow("split") << int(cmd::DOC_SPLIT_PAGES) << "[split] No document open";
        QTest::newRow("crop") << int(cmd::DOC_CROP_PAGES) << "[crop] No document open";
    }

    void noDocumentFailsEveryPageCommand() {
        QFETCH(int, id);
        QFETCH(QString, message);
        RegisteredTab tab(kTab);  // a tab whose bridge holds no document
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        // The payload is empty, yet the answer is about the missing document, so that check comes
        // before any complaint about missing folders or rectangles.
        const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id), {}, kTab));
        QCOMPARE(r.error, QString("No document"));
        QCOMPARE(errors.value(0).value(0).toString(), message);
    }

    void pdfCleanTest_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("clean");
        // The padding keeps the samples well above the size check, so those rows test the markers.
        // The eight-byte row has no padding and is rejected for its size.
        const QByteArray filler(2000, ' ');
        QTest::newRow("plain") << filler + "/SMask /SMask" << true;
        QTest::newRow("too small") << QByteArray("%PDF-1.7") << false;
        QTest::newRow("piece info") << filler + "/PieceInfo" << false;
        // One /SMask is enough for a false answer when a layout program's name is also present.
        // Without such a name two are accepted and six are not, and the program name alone does no
        // harm.
        QTest::newRow("soft mask from a layout program") << filler + "/SMask InDesign" << false;
        QTest::newRow("layout program without masks") << filler + "Illustrator" << true;
        QTest::newRow("six soft masks") << filler + QByteArray("/SMask").repeated(6) << false;
    }

    void pdfCleanTest() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, clean);
        QTemporaryDir out;
        const QString path = out.filePath("probe.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk. Without it is_pdf_clean could open a file
        // that is still empty or incomplete.
        file.close();
        QCOMPARE(DocumentOpsHandler::is_pdf_clean(path), clean);
        // A path that cannot be read gives true, so a caller must not take true as proof that the
        // file exists.
        QVERIFY(DocumentOpsHandler::is_pdf_clean(out.filePath("missing.pdf")));
    }

    void unknownIdAnswersFalseWithoutError() {
        DocumentOpsHandler handler(nullptr, nullptr);
        const HandlerResult r = handler.on_signal(command(999));
        QVERIFY(!r.ok);
        // An unknown id gives ok = false with an empty error, which sets it apart from a command
        // that was recognised but failed with a message.
        QVERIFY(r.error.isEmpty());
        QCOMPARE(handler.name(), QString("document_ops"));
    }
};

// The macro supplies main() with an application object, which the event processing in qWaitFor
// relies on. The .moc include after it is needed because a class with Q_OBJECT is defined in this
// .cpp and not in a header.
QTEST_MAIN(TestDocumentOpsHandler)
#include "test_document_ops_handler.moc"
