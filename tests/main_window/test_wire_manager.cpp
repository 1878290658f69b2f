/*
 * Checks that what a viewer emits turns into commands and state changes, and that handler and
 * state changes come back to the viewers and the status bar. The tests that need a window build
 * their own WindowRig, then emit a viewer signal, call a handler, patch the state or issue a
 * command by hand, and read the result from the recorder, the UI state, the viewer or the status
 * bar. Opening a file finishes through the event loop, so those tests wait with a QTRY macro
 * first. Tests with two tabs keep a pointer to the first viewer, because window().viewer() follows
 * the active tab.
 */
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "handlers/page_handler.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/wire_manager.h"
#include "ui/statusbar/status_bar.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

using pelmar::CommandRouter;
using pelmar::Signal;
using pelmar::test::WindowRig;
using pelmar::ui::viewer::ViewerWidget;

namespace {

// Stands in for the handlers behind the viewer's requests and records what reaches them.
class Recorder : public QObject, public pelmar::IHandler {
public:
    QString name() const override { return QStringLiteral("Recorder"); }
    // Keeps a copy of the signal and answers ok, so the router sees a handled command whatever its
    // id is.
    pelmar::HandlerResult on_signal(const Signal& s) override {
        received.append(s);
        pelmar::HandlerResult r;
        r.ok = true;
        return r;
    }
    QList<Signal> received;
};

// Registers the recorder under the first handler key of each row of `ids`, so each command reaches it once.
void route_to(CommandRouter& router, Recorder* recorder, const QList<pelmar::CommandId>& ids) {
    // An id without a row, or whose row names no receiver, is passed over silently; a test relying
    // on it then fails on its count of received signals.
    for (pelmar::CommandId id : ids)
        if (const pelmar::SignalContract* row = router.lookup(id); row && !row->to.isEmpty())
            router.register_handler(row->to.first(), recorder);
}

}  // namespace

class TestWireManager : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots and skips them if it fails. The page counts
    // matter later: "Page 1 / 3" and "Page 7 / 9" come from them, and page index 8 must exist in
    // the twelve-page file.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("three.pdf"), 3));
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("twelve.pdf"), 12));
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("nine.pdf"), 9));
    }

    // `request` only selects a branch of the switch in the test below; "copy" (4) takes the
    // default one. Page -1 must come through unchanged, so the wiring may not clamp it.
    void viewerRequestsBecomeCommands_data() {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariantMap>("payload");
        QTest::newRow("goto page") << 0 << 374 << "Viewer" << QVariantMap{{"page", -1}};
        QTest::newRow("wheel forward") << 2 << 302 << "Mouse" << QVariantMap{};
        QTest::newRow("wheel back") << 3 << 303 << "Mouse" << QVariantMap{};
        QTest::newRow("copy") << 4 << 211 << "Viewer" << QVariantMap{{"text", "abc"}};
    }
    void viewerRequestsBecomeCommands() {
        QFETCH(int, request);
        QFETCH(int, id);
        QFETCH(QString, source);
        QFETCH(QVariantMap, payload);
        Recorder recorder;
        // The callback runs after the rig has registered its own handlers and before the window
        // exists, so the recorder takes over those keys in time. It is declared before the rig,
        // and therefore outlives the window and the router that points to it.
        WindowRig rig([&](CommandRouter& router) { route_to(router, &recorder, {374, 302, 303, 211}); });
        ViewerWidget* viewer = rig.window().viewer();
        switch (request) {
            case 0:
                emit viewer->goto_page_requested(-1);
                break;
            case 2:
                // The direction alone picks the command: 1 gives 302 and 0 gives 303, both with an
                // empty payload.
                emit viewer->page_navigation_requested(1);
                break;
            case 3:
                emit viewer->page_navigation_requested(0);
                break;
            default:
                emit viewer->copy_text_requested("abc");
                break;
        }
        // No event loop turn lies between the emit and this check, so the command has to arrive
        // within the emit itself.
        QCOMPARE(recorder.received.size(), 1);
        const Signal& s = recorder.received.first();
        QCOMPARE(int(s.id), id);
        // The command carries tab 0, not the id of the window's first tab, which is 1.
        QCOMPARE(int(s.tab), 0);
        QCOMPARE(s.source, source);
        QCOMPARE(s.payload, payload);
    }

    void tabIsWiredOnlyOnce() {
        Recorder recorder;
        WindowRig rig([&](CommandRouter& router) { route_to(router, &recorder, {374}); });
        auto* wiring = rig.window().findChild<pelmar::ui::UiWireManager*>();
        QVERIFY(wiring);
        QVERIFY(wiring->is_tab_wired(1));
        // Made after the window has done its own wiring, so the lines looked for below belong to
        // the repeated calls.
        pelmar::test::LogCapture log;
        wiring->wire_tab(1, rig.window().viewer());
        QVERIFY(log.contains("already wired — skip"));
        wiring->wire(&rig.window());
        QVERIFY(log.contains("[UiWireManager] wire() called twice — skipping"));
        emit rig.window().viewer()->goto_page_requested(2);
        // A second connection would show here as two commands for one emit.
        QCOMPARE(recorder.received.size(), 1);
        rig.status_handler().status_message("Saved", 0, "info");
        QCOMPARE(rig.window().status_bar()->currentMessage(), QString("Saved"));
        rig.status_handler().status_cleared();
        QVERIFY(rig.window().status_bar()->currentMessage().isEmpty());
    }

    // With no router, window or viewer to connect, both calls must return quietly, and the tab
    // must not be marked as wired.
    void nullPartsWireNothing() {
        pelmar::ui::UiWireManager no_router(nullptr, nullptr);
        no_router.wire(nullptr);
        no_router.wire_tab(1, nullptr);
        QVERIFY(!no_router.is_tab_wired(1));
    }

    void activeViewerZoomReachesStateAndStatusBar() {
        WindowRig rig;
        emit rig.window().viewer()->zoom_changed(1.234);
        // The label is rounded to whole percent, 1.234 giving "123%", while the stored factor
        // keeps its full value.
        QCOMPARE(rig.state().state().zoom_label, QString("123%"));
        QCOMPARE(rig.state().state().zoom_factor, 1.234);
        QCOMPARE(rig.window().status_bar()->zoom_text(), QString("123%"));
    }

    // The first tab's viewer goes on emitting after tab 2 becomes active. Its signals must be
    // dropped, not stored for later: zoom 2.0 leaves even tab 1's own state at 1.0.
    void backgroundViewerChangesNoState() {
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("twelve.pdf"));
        QTRY_VERIFY(loaded(rig.window().viewer()));
        ViewerWidget* first = rig.window().viewer();
        rig.window().new_tab();
        QCOMPARE(rig.state().active_tab(), 2);
        statusbar_shows_empty_tab(rig);
        // A message of the first tab's own (its indexing finished) may still stand; only what follows counts.
        rig.window().status_bar()->clearMessage();
        first->scroll_to_page(4);
        emit first->zoom_changed(2.0);
        emit first->document_state_changed(true);
        emit first->text_selection_changed(3, "abc");
        QCOMPARE(rig.state().state_for_tab(1).zoom_factor, 1.0);
        QCOMPARE(rig.state().state_for_tab(2).zoom_factor, 1.0);
        QCOMPARE(rig.state().state_for_tab(2).current_page, 0);
        // The status bar belongs to the active tab: nothing of the background tab shows there.
        statusbar_shows_empty_tab(rig);
        QVERIFY(rig.window().status_bar()->currentMessage().isEmpty());
    }

    // Going to a page in the active tab moves only that tab, and the status bar counts its pages.
    void navigationReachesOnlyItsTab() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("twelve.pdf"));
        QTRY_VERIFY(loaded(w.viewer()));
        ViewerWidget* first = w.viewer();
        first->scroll_to_page(8);
        rig.open_from_cli(dir_.filePath("nine.pdf"));
        // The first half of the condition is needed: until the new tab is active, w.viewer() is
        // still the first viewer, which is loaded already, and the wait would end at once.
        QTRY_VERIFY(w.viewer() != first && loaded(w.viewer()));
        ViewerWidget* second = w.viewer();
        pelmar::ui_state::UIStatePatch single;
        single.layout_mode = 0;
        // The patch goes to the active tab's state, and the next check shows that it reaches that
        // tab's viewer without an event loop turn.
        rig.state().update(single);
        QCOMPARE(second->current_layout_mode(), 0);
        const QPointF first_scroll = first->scroll();
        // Pages count from 0 in the payload and from 1 in the status bar, so page 6 of nine reads
        // "Page 7 / 9".
        rig.router().issue_async(374, 0, "Viewer", {{"page", 6}});
        QCOMPARE(second->current_page(), 6);
        QCOMPARE(first->current_page(), 8);
        // Comparing the exact offset also catches a shift too small to change the current page.
        QCOMPARE(first->scroll(), first_scroll);
        QCOMPARE(w.status_bar()->page_text(), QString("Page 7 / 9"));
        rig.router().issue_async(307, 0, "Viewer", {{"factor", 1.5}});
        QCOMPARE(second->zoom(), 1.5);
        QCOMPARE(first->zoom(), 1.0);
    }

    // Turning a page in the document reaches the active viewer: the page's slot and hit tests turn.
    void pageRotationReachesTheViewer() {
        WindowRig rig;
        // The first file's tab is wired before any handler stands under "page"; only the tab
        // opened after the registration is used for the checks.
        pelmar::PageHandler pages(&WindowRig::default_bridge(), &rig.state());
        rig.router().register_handler("page", &pages);
        rig.open_from_cli(dir_.filePath("twelve.pdf"));
        QTRY_VERIFY(loaded(rig.window().viewer()));
        // A tab made now is wired with the page handler.
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_COMPARE(rig.window().tab_manager()->active_tab_id(), 2);
        QTRY_VERIFY(loaded(rig.window().viewer()));
        ViewerWidget* viewer = rig.window().viewer();
        QCOMPARE(viewer->page_layout().page_info(1).size, QSizeF(612, 792));
        rig.router().issue_async(1208, 0, "Menu", {{"page", 1}});
        QCOMPARE(viewer->display_rotation(1), 90);
        // A quarter turn swaps the sides of the page's slot, from 612 x 792 to 792 x 612.
        QCOMPARE(viewer->page_layout().page_info(1).size, QSizeF(792, 612));
        // The turn belongs to the document, so the viewer's own rotation for the page stays 0
        // although the page is displayed at 90.
        QCOMPARE(viewer->rotation().rotation(1), 0);
    }

    // Switching tabs re-announces the tab's state; the tab switched to keeps its view exactly.
    void tabSwitchKeepsEachTabsView() {
        WindowRig rig;
        auto& w = rig.window();
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(dir_.filePath("twelve.pdf"));
        QTRY_VERIFY(loaded(w.viewer()));
        ViewerWidget* first = w.viewer();
        // Zoom comes before the scroll: the sideways offset of 90 needs a page wider than the
        // view.
        first->on_zoom_changed(2.0);
        first->set_scroll(QPointF(90, 7100));
        rig.open_from_cli(dir_.filePath("nine.pdf"));
        QTRY_VERIFY(w.viewer() != first && loaded(w.viewer()));
        ViewerWidget* second = w.viewer();
        second->set_scroll(QPointF(0, 2500));
        QTRY_VERIFY(second->render_cache().size() > 0);
        const QPointF second_scroll = second->scroll();
        w.tab_manager()->set_active(1);
        QTRY_VERIFY(first->render_cache().size() > 0);
        const QPointF first_scroll = first->scroll();
        QCOMPARE(first_scroll, QPointF(90, 7100));
        // Lets outstanding rendering and layout settle, so that the cache size and bar value taken
        // next are a steady baseline.
        QTest::qWait(100);
        const int first_cached = first->render_cache().size();
        const int first_bar = first->verticalScrollBar()->value();
        // Several rounds against the same saved values, so a small drift that adds up per switch
        // would show.
        for (int i = 0; i < 3; ++i) {
            w.tab_manager()->set_active(2);
            QCOMPARE(second->scroll(), second_scroll);
            QCOMPARE(second->zoom(), 1.0);
            w.tab_manager()->set_active(1);
            QCOMPARE(first->scroll(), first_scroll);
            QCOMPARE(first->zoom(), 2.0);
            QCOMPARE(first->verticalScrollBar()->value(), first_bar);
            QCOMPARE(first->horizontalScrollBar()->value(), 90);
            // The cache may grow while the tab is shown again, but a switch must not throw away
            // pages already rendered.
            QVERIFY(first->render_cache().size() >= first_cached);
        }
        QCOMPARE(w.status_bar()->zoom_text(), QString("200%"));
    }

    void documentGoneResetsTheStatusBar() {
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_COMPARE(rig.window().status_bar()->page_text(), QString("Page 1 / 3"));
        // Only the signal is sent and the file itself is not closed, so the reset has to follow
        // from the signal alone.
        emit rig.window().viewer()->document_state_changed(false);
        QCOMPARE(rig.window().status_bar()->page_text(), QString("Page 0 / 0"));
        QCOMPARE(rig.window().status_bar()->zoom_text(), QString("100%"));
        QCOMPARE(rig.window().status_bar()->file_name_text(), QString("No document"));
    }

    void selectionCountIsShownBriefly() {
        WindowRig rig;
        // An empty selection must not put up "Selected 0 chars".
        emit rig.window().viewer()->text_selection_changed(0, QString());
        QVERIFY(rig.window().status_bar()->currentMessage().isEmpty());
        emit rig.window().viewer()->text_selection_changed(5, "hello");
        QCOMPARE(rig.window().status_bar()->currentMessage(), QString("Selected 5 chars"));
    }

    void stateDrivesStatusBarVisibilityAndLabels() {
        WindowRig rig;
        auto& w = rig.window();
        // A child of a hidden window reports itself as not visible, so without this the first
        // visibility check would pass whatever the patch did.
        w.show();
        pelmar::ui_state::UIStatePatch hide;
        hide.statusbar_visible = false;
        rig.state().update(hide);
        QVERIFY(!w.status_bar()->isVisible());
        pelmar::ui_state::UIStatePatch show;
        show.statusbar_visible = true;
        show.file_name = "named.pdf";
        // Only the label is patched, not the zoom factor, so the bar must show the text as given.
        show.zoom_label = "250%";
        rig.state().update(show);
        QVERIFY(w.status_bar()->isVisible());
        QCOMPARE(w.status_bar()->file_name_text(), QString("named.pdf"));
        QCOMPARE(w.status_bar()->zoom_text(), QString("250%"));
    }

    void openInOneTabLeavesOtherViewersAlone() {
        WindowRig rig;
        auto& w = rig.window();
        ViewerWidget* first = w.viewer();
        w.new_tab();
        w.close_current_tab();  // tab 2 is gone; its document connection must never act again
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_VERIFY(loaded(first));
        // The file went into the empty tab 1 instead of opening a new one.
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
    }

private:
    // Shown and done reading its sizes and annotations.
    static bool loaded(const ViewerWidget* viewer) { return viewer->has_document() && !viewer->is_loading(); }

    // A QCOMPARE that fails in here leaves only this helper: the test is recorded as failed, but
    // the caller runs on.
    static void statusbar_shows_empty_tab(WindowRig& rig) {
        QCOMPARE(rig.window().status_bar()->page_text(), QString("Page 0 / 0"));
        QCOMPARE(rig.window().status_bar()->zoom_text(), QString("100%"));
        QCOMPARE(rig.window().status_bar()->file_name_text(), QString("No document"));
    }

    // Removes the fixture files when the test object is destroyed, after the last slot has run.
    QTemporaryDir dir_;
};

QTEST_MAIN(TestWireManager)
#include "test_wire_manager.moc"
