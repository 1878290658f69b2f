#include <QSignalSpy>
#include <QTest>

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include "handlers/page_command_ids.h"
#include "handlers/search_handler.h"
#include "handlers/text_layer.h"
#include "handlers/tool_command_ids.h"
#include "support/full_text_pages.h"
#include "support/ui_state/state_manager.h"
#include "tests/bridge/engine_held_elsewhere.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "ui/viewer/text_layer_manager.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_search_handler {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;

namespace {

constexpr int kTab = 21;
constexpr int kOtherTab = 22;

QVariantMap query(const QString& text, bool case_sensitive = false, bool whole = false, int tab = kTab) {
    return {{"query", text}, {"case", case_sensitive}, {"whole", whole}, {"tab_id", tab}};
}

// A full-text index that covers every tab until told of a change and names fixed pages (no answer: nullopt).
// The thread that asks it is noted.
class FixedIndex : public IFullTextPages {
public:
    std::optional<QList<int>> pages;
    QList<int> changed;
    std::atomic<QThread*> asked_on{nullptr};
    PageQuery page_query(int tab, const QString&) override {
        if (changed.contains(tab)) return {};
        return [this, answer = pages] {
            asked_on = QThread::currentThread();
            return answer;
        };
    }
    void document_changed(int tab) override { changed.append(tab); }
};

// An index slow to answer (a long document's, a busy disk): its question waits until let go (at most 5 s),
// then names page 5.
class SlowIndex : public IFullTextPages {
public:
    std::atomic<bool> answered{false};
    std::atomic<QThread*> asked_on{nullptr};
    QSemaphore go;
    PageQuery page_query(int, const QString&) override {
        return [this]() -> std::optional<QList<int>> {
            asked_on = QThread::currentThread();
            go.tryAcquire(1, 5000);
            answered = true;
            return QList<int>{5};
        };
    }
    void document_changed(int) override {}
};

// An index that names every page it holds a text for and hands out those texts: each page's text as the
// index build stores it, read beforehand through an engine of its own.
class StoredTextIndex : public IFullTextPages {
public:
    explicit StoredTextIndex(const QString& path) {
        PdfiumBridge reader;
        if (!reader.open(path)) return;
        for (int page = 0; page < reader.page_count(); ++page) texts.append(reader.searchable_page_text(page));
    }
    QList<QString> texts;
    PageQuery page_query(int, const QString&) override {
        return [n = int(texts.size())]() -> std::optional<QList<int>> {
            QList<int> all;
            for (int page = 0; page < n; ++page) all.append(page);
            return all;
        };
    }
    PageText page_text(int) override {
        return [texts = texts](int page) -> std::optional<QString> {
            if (page < 0 || page >= texts.size()) return std::nullopt;
            return texts.at(page);
        };
    }
    void document_changed(int) override {}
};

// A bridge that counts the text pages it loads, page by page.
class CountingBridge : public PdfiumBridge {
public:
    TextPageHandle load_text_page(int page) override {
        {
            const QMutexLocker lock(&mutex_);
            ++loads_[page];
        }
        return PdfiumBridge::load_text_page(page);
    }
    int loads_of(int page) {
        const QMutexLocker lock(&mutex_);
        return loads_.value(page);
    }

private:
    QMutex mutex_;
    QHash<int, int> loads_;
};

// Issues the search and waits for it to finish; false when it did not within 30 s.
bool search_to_end(SearchHandler& handler, const QVariantMap& payload) {
    QSignalSpy finished(&handler, &SearchHandler::search_finished);
    handler.on_signal(command(cmd::VIEW_SEARCH, payload));
    return !finished.isEmpty() || finished.wait(30000);
}

// Turns the event loop until the handler's scan has ended (false when it has not within 30 s).
bool wait_for_scan_end(const SearchHandler& handler) {
    QDeadlineTimer deadline(30000);
    while (handler.is_scanning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !handler.is_scanning();
}

}  // namespace

class TestSearchHandler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString words_;
    QString three_;
    QString six_;
    QString forty_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        words_ = dir_.filePath("words.pdf");
        QVERIFY(test::make_text_pdf(words_, {QStringLiteral("Test test TEST tested aaa")}));
        three_ = dir_.filePath("three.pdf");
        QVERIFY(test::make_numbered_pdf(three_, 3));
        six_ = dir_.filePath("six.pdf");
        QVERIFY(test::make_numbered_pdf(six_, 6));
        forty_ = dir_.filePath("forty.pdf");
        QVERIFY(test::make_numbered_pdf(forty_, 40));
    }

    void findsEveryOccurrenceWithCaseAndWholeWordRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("count");
        QTest::newRow("any case") << "test" << false << false << 4;
        QTest::newRow("case-sensitive") << "test" << true << false << 2;
        QTest::newRow("whole words") << "test" << false << true << 3;
        QTest::newRow("overlapping") << "aa" << false << false << 2;
    }
    void findsEveryOccurrenceWithCaseAndWholeWordRules() {
        QFETCH(QString, text);
        QFETCH(bool, case_sensitive);
        QFETCH(bool, whole);
        QFETCH(int, count);
        RegisteredTab tab(kTab, words_);
        SearchHandler handler;
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy ready(&handler, &SearchHandler::search_hits_ready);
        QVERIFY(handler.on_signal(command(cmd::VIEW_SEARCH, query(text, case_sensitive, whole))).ok);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), count);
        QCOMPARE(finished.at(0).at(1).toInt(), kTab);
        const auto hits = ready.at(0).at(0).value<QList<TextSearchHit>>();
        QCOMPARE(hits.size(), count);
        for (const TextSearchHit& h : hits) {
            QCOMPARE(h.page, 0);
            QCOMPARE(h.length, text.size());
            QVERIFY(h.context.contains(text, Qt::CaseInsensitive));
            QVERIFY(h.context.startsWith(QStringLiteral("Test")));  // the page's first character
        }
    }

    void scanReportsProgressPerSliceOfAtMostTwoPages() {
        RegisteredTab tab(kTab, three_);
        SearchHandler handler;
        QSignalSpy started(&handler, &SearchHandler::search_started);
        QSignalSpy progress(&handler, &SearchHandler::search_progress);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        const HandlerResult r = handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QCOMPARE(r.data.value("fast").toBool(), false);
        QCOMPARE(r.data.value("count").toInt(), 0);
        QCOMPARE(started.size(), 1);
        QVERIFY(finished.wait(30000));
        QVERIFY(progress.size() >= 2);  // three pages, at most two a slice
        QVERIFY(progress.at(0).at(0).toInt() <= 66);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        // The first hit is announced as soon as it is found, and again with the full list at the end.
        QCOMPARE(current.size(), 2);
        QCOMPARE(current.at(0).at(0).toInt(), 0);
        QCOMPARE(current.at(1).at(0).toInt(), 0);
        QCOMPARE(handler.current_hit(), 0);
    }

    void emptyQueryShowsTheFindBarAndKeepsTheHits() {
        RegisteredTab tab(kTab, three_);
        SearchHandler handler;
        QVERIFY(search_to_end(handler, query("Page")));
        QSignalSpy panel(&handler, &SearchHandler::find_panel_requested);
        const HandlerResult r = handler.on_signal(command(cmd::VIEW_SEARCH, query("")));
        QCOMPARE(r.data.value("count").toInt(), 0);
        QCOMPARE(panel.size(), 1);
        QCOMPARE(handler.hits().size(), 3);
    }

    void repeatedRequestReannouncesTheCurrentHit() {
        RegisteredTab tab(kTab, three_);
        SearchHandler handler;
        QVERIFY(search_to_end(handler, query("Page")));
        QSignalSpy started(&handler, &SearchHandler::search_started);
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        const HandlerResult again = handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QCOMPARE(again.data.value("count").toInt(), 3);
        QCOMPARE(started.size(), 0);
        QCOMPARE(current.size(), 1);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page", true)));  // another flag searches again
        QCOMPARE(started.size(), 1);
    }

    void nextAndPreviousWrapAround() {
        RegisteredTab tab(kTab, three_);
        SearchHandler handler;
        QVERIFY(search_to_end(handler, query("Page")));
        QCOMPARE(handler.on_signal(command(cmd::EDIT_FIND_PREV)).data.value("index").toInt(), 2);
        QCOMPARE(handler.on_signal(command(cmd::EDIT_FIND_NEXT)).data.value("index").toInt(), 0);
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        handler.jump_to_hit(3);
        handler.jump_to_hit(-1);
        QCOMPARE(current.size(), 0);
        handler.jump_to_hit(1);
        QCOMPARE(current.at(0).at(1).value<TextSearchHit>().page, 1);
    }

    // Once the first hit is on screen the user waits for the count: the rest of the document is read in
    // slices of many pages, not a trip through the event loop every two pages, and the count is the same.
    void theCountAfterTheFirstHitComesInLargerSlices() {
        RegisteredTab tab(kTab, forty_);
        SearchHandler handler;
        QSignalSpy progress(&handler, &SearchHandler::search_progress);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 40);
        QCOMPARE(current.at(0).at(1).value<TextSearchHit>().page, 0);
        QVERIFY(progress.at(0).at(0).toInt() <= 5);  // the first slice: the first hit, at most two pages
        // 38 pages after the first slice; two a slice would be 19 more.
        QVERIFY2(progress.size() <= 14, qPrintable(QString::number(progress.size())));
        QCOMPARE(progress.last().at(0).toInt(), 100);
    }

    void clearEndsTheScanWithoutFinishing() {
        RegisteredTab tab(kTab, six_);
        SearchHandler handler;
        QSignalSpy progress(&handler, &SearchHandler::search_progress);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy cleared(&handler, &SearchHandler::search_cleared);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QVERIFY(progress.wait(30000));
        QVERIFY(handler.on_signal(command(cmd::VIEW_SEARCH, {{"action", "clear"}, {"tab_id", kTab}})).ok);
        QCOMPARE(cleared.size(), 1);
        QVERIFY(wait_for_scan_end(handler));
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(progress.size(), 1);
        QVERIFY(handler.hits().isEmpty());
    }

    // The index only narrows the scan: the first slice is read while it is asked, then only the named pages,
    // in slices like any scan, in page order; a scan still running for an earlier query adds nothing to its
    // hits.
    void indexRouteScansTheNamedPagesInSlices() {
        RegisteredTab tab(kTab, six_);
        FixedIndex index;
        SearchHandler handler;
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy progress(&handler, &SearchHandler::search_progress);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));  // a scan starts, no index yet
        QVERIFY(handler.is_scanning());
        handler.set_full_text_pages(&index);
        index.pages = QList<int>{5, 3};
        const HandlerResult fast = handler.on_signal(command(cmd::VIEW_SEARCH, query("page")));
        QVERIFY(fast.ok);
        QCOMPARE(fast.data.value("fast").toBool(), true);
        QVERIFY(handler.is_scanning());
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(30000));
        QVERIFY(progress.size() >= 2);  // at most two pages a slice
        QCOMPARE(handler.pages_to_scan(), 4);
        QCOMPARE(finished.at(0).at(0).toInt(), 4);
        QList<int> pages;
        for (const TextSearchHit& h : handler.hits()) pages.append(h.page);
        QCOMPARE(pages, (QList<int>{0, 1, 3, 5}));
        // The same query again is a repeat, not a new scan.
        QSignalSpy started(&handler, &SearchHandler::search_started);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("page")));
        QCOMPARE(started.size(), 0);
    }

    void indexThatCannotSayScansEveryPage() {
        RegisteredTab tab(kTab, three_);
        FixedIndex index;
        SearchHandler handler;
        handler.set_full_text_pages(&index);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QVERIFY(handler.is_scanning());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(handler.pages_to_scan(), 3);
    }

    void indexThatRulesOutEveryPageEndsTheScanAfterTheFirstSlice() {
        RegisteredTab tab(kTab, six_);
        FixedIndex index;
        index.pages = QList<int>{};
        SearchHandler handler;
        handler.set_full_text_pages(&index);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("zorblax")));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(handler.pages_to_scan(), 2);
    }

    // Asking a long document's index takes tens of milliseconds: it is asked on a worker while the first
    // pages are read, so the first hit is shown before the index answers and the window never waits for it;
    // the rest of the scan then keeps to the pages the index names.
    void theFirstHitDoesNotWaitForTheIndex() {
        RegisteredTab tab(kTab, six_);
        SlowIndex index;
        SearchHandler handler;
        handler.set_full_text_pages(&index);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        bool answered_at_first_hit = true;
        connect(&handler, &SearchHandler::current_hit_changed, this, [&] {
            if (current.size() == 1) answered_at_first_hit = index.answered;
        });
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QVERIFY(current.wait(4000));
        QCOMPARE(current.at(0).at(1).value<TextSearchHit>().page, 0);
        QVERIFY(!answered_at_first_hit);
        // The worker may take up the question only after the first hit is out, on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(index.asked_on.load() != nullptr, 10000);
        QVERIFY(index.asked_on.load() != QThread::currentThread());
        index.go.release();
        QVERIFY(finished.wait(30000));
        QList<int> pages;
        for (const TextSearchHit& h : handler.hits()) pages.append(h.page);
        QCOMPARE(pages, (QList<int>{0, 1, 5}));
    }

    // The window may be busy for a while showing the first hit (the page moves to it and is drawn again): the
    // scan reads on meanwhile, so the count is not held up by it.
    void theCountGoesOnWhileTheWindowShowsTheFirstHit() {
        RegisteredTab tab(kTab, six_, std::make_unique<CountingBridge>());
        auto& bridge = static_cast<CountingBridge&>(tab.bridge());
        SearchHandler handler;
        bool read_on = false;
        int shown = 0;
        connect(&handler, &SearchHandler::current_hit_changed, this, [&] {
            if (++shown > 1) return;  // the first hit, not its announcement at the end
            QDeadlineTimer busy(2000);
            while (!busy.hasExpired() && bridge.loads_of(1) == 0) QThread::msleep(5);
            read_on = bridge.loads_of(1) > 0;
        });
        QVERIFY(search_to_end(handler, query("Page")));
        QVERIFY(read_on);
        QCOMPARE(handler.hits().size(), 6);
    }

    // The page of the first hit is read once: its text goes to the viewer with the hit (as the window wires
    // it), which marks the hit at once instead of reading the page again.
    void theFirstHitsPageIsReadOnce() {
        RegisteredTab tab(kTab, six_, std::make_unique<CountingBridge>());
        auto& bridge = static_cast<CountingBridge&>(tab.bridge());
        ui::viewer::TextLayerManager layers(&bridge, 8);
        SearchHandler handler;
        connect(&handler, &SearchHandler::page_text_read, &layers,
                [&](const std::shared_ptr<ui::viewer::TextLayer>& text, int) { layers.adopt(text); });
        QList<bool> marked_at_once;
        connect(&handler, &SearchHandler::current_hit_changed, &layers,
                [&](int, const TextSearchHit& hit, int) { marked_at_once.append(layers.loaded(hit.page)); });
        QVERIFY(search_to_end(handler, query("Page")));
        QTest::qWait(200);  // a read of the page that went to a worker would be in by now
        QVERIFY(!marked_at_once.isEmpty());
        QVERIFY(marked_at_once.first());
        QCOMPARE(bridge.loads_of(0), 1);
    }

    // Where the index stored the pages' texts, the count is read from them, not by the engine loading every
    // page again (on a file of large pictures each load reads its pictures): only the first hit's page is
    // loaded, for the viewer. The hits are the engine's own, position and context alike.
    void theCountIsReadFromTheStoredTexts() {
        StoredTextIndex index(forty_);
        QCOMPARE(index.texts.size(), 40);
        QList<TextSearchHit> scanned;
        {
            RegisteredTab tab(kTab, forty_);
            SearchHandler handler;
            QVERIFY(search_to_end(handler, query("page 1")));
            scanned = handler.hits();
        }
        QCOMPARE(scanned.size(), 11);  // pages 1 and 10 to 19
        RegisteredTab tab(kTab, forty_, std::make_unique<CountingBridge>());
        auto& bridge = static_cast<CountingBridge&>(tab.bridge());
        SearchHandler handler;
        handler.set_full_text_pages(&index);
        QVERIFY(search_to_end(handler, query("page 1")));
        const QList<TextSearchHit> stored = handler.hits();
        QCOMPARE(stored.size(), scanned.size());
        for (int i = 0; i < stored.size(); ++i) {
            QCOMPARE(stored.at(i).page, scanned.at(i).page);
            QCOMPARE(stored.at(i).start, scanned.at(i).start);
            QCOMPARE(stored.at(i).length, scanned.at(i).length);
            QCOMPARE(stored.at(i).context, scanned.at(i).context);
        }
        QList<int> loaded;
        for (int page = 0; page < 40; ++page)
            if (bridge.loads_of(page) > 0) loaded.append(page);
        QCOMPARE(loaded, QList<int>{0});  // the first hit's page
    }

    // A document marked modified (a page deleted, say) is passed to the index, which then stops answering.
    void modifiedDocumentStopsTheIndexAnswering() {
        RegisteredTab tab(kTab, three_);
        ui_state::UIStateManager state;
        state.create_tab_state(kTab);
        state.set_active_tab(kTab);
        FixedIndex index;
        index.pages = QList<int>{};
        SearchHandler handler(nullptr, &state);
        handler.set_full_text_pages(&index);
        ui_state::UIStatePatch modified;
        modified.modified = true;
        state.update_for_tab(kTab, modified);
        QCOMPARE(index.changed, QList<int>{kTab});
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        const HandlerResult r = handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QCOMPARE(r.data.value("fast").toBool(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
    }

    // Find Next/Previous step the hits of the tab they name (the active tab), never another tab's.
    void findNextStepsTheHitsOfItsOwnTab() {
        RegisteredTab first(kTab, three_);
        RegisteredTab second(kOtherTab, six_);
        SearchHandler handler;
        QVERIFY(search_to_end(handler, query("Page", false, false, kTab)));
        QVERIFY(search_to_end(handler, query("Page", false, false, kOtherTab)));
        QSignalSpy current(&handler, &SearchHandler::current_hit_changed);
        const auto step = [&](int id, int tab) {
            return handler.on_signal(command(id, {{"tab_id", tab}})).data.value("index").toInt();
        };
        QCOMPARE(step(cmd::EDIT_FIND_PREV, kTab), 2);  // three pages: wraps to the last
        QCOMPARE(current.last().at(2).toInt(), kTab);
        QCOMPARE(step(cmd::EDIT_FIND_PREV, kOtherTab), 5);  // six pages
        QCOMPARE(current.last().at(2).toInt(), kOtherTab);
        QCOMPARE(current.last().at(1).value<TextSearchHit>().page, 5);
        QCOMPARE(step(cmd::EDIT_FIND_NEXT, kTab), 0);
        QCOMPARE(current.last().at(2).toInt(), kTab);
        const int before = int(current.size());
        QCOMPARE(
            handler.on_signal(command(cmd::EDIT_FIND_NEXT, {{"tab_id", 23}})).data.value("count").toInt(), 0);
        QCOMPARE(current.size(), before);
    }

    void eachCommandSearchesTheDocumentOfItsTab() {
        RegisteredTab words(kTab, words_);
        RegisteredTab pages(kOtherTab, three_);
        SearchHandler handler;
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page", false, false, kOtherTab)));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(finished.at(0).at(1).toInt(), kOtherTab);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("test", false, false, kTab)));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(1).at(0).toInt(), 4);
    }

    // Closing the tab while its scan is between two batches: the scan ends quietly and nothing touches the
    // deleted bridge.
    void scanOfAClosedTabEndsQuietly() {
        auto tab = std::make_unique<RegisteredTab>(kTab, six_);
        SearchHandler handler;
        QSignalSpy progress(&handler, &SearchHandler::search_progress);
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        handler.on_signal(command(cmd::VIEW_SEARCH, query("Page")));
        QVERIFY(progress.wait(30000));
        tab.reset();
        QVERIFY(wait_for_scan_end(handler));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(progress.size(), 1);
    }

    // The pages are read away from the GUI thread: while another thread holds the engine (a page render, the
    // index builder), a search keeps the window's event loop turning. The other thread holds on until the
    // window has answered (or for 30 s, when it never does), and the search then ends with every hit.
    void searchingNeverHoldsTheWindowWhileTheEngineIsBusy() {
        RegisteredTab tab(kTab, six_);
        SearchHandler handler;
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        pelmar::test::EngineHeldElsewhere busy_engine(30000);
        QVERIFY(busy_engine.taken());
        QVERIFY(handler.on_signal(command(cmd::VIEW_SEARCH, query("Page"))).ok);
        bool answered = false;
        bool answered_while_engine_busy = false;
        // Several turns of the event loop, each after the search's batches had their chance to run.
        int turns = 0;
        QTimer tick;
        tick.setInterval(20);
        connect(&tick, &QTimer::timeout, [&] {
            if (++turns < 5) return;
            answered = true;
            answered_while_engine_busy = !busy_engine.let_go();
            tick.stop();
        });
        tick.start();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        QVERIFY2(answered_while_engine_busy, "the window waited for the engine while searching");
        busy_engine.release();
        QVERIFY(!finished.isEmpty() || finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toInt(), 6);
    }

    void searchWithoutDocumentFails() {
        RegisteredTab tab(kTab);
        SearchHandler handler;
        QSignalSpy error(&handler, &SearchHandler::search_error);
        const HandlerResult r = handler.on_signal(command(cmd::VIEW_SEARCH, query("x")));
        QCOMPARE(r.error, QStringLiteral("No document"));
        QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("No document open"));
    }
};

}  // namespace test_search_handler

QTEST_MAIN(test_search_handler::TestSearchHandler)
#include "test_search_handler.moc"
