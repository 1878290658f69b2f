#include <QSignalSpy>
#include <QtTest>

#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/wire_manager.h"
#include "ui/statusbar/status_bar.h"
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
    for (pelmar::CommandId id : ids)
        if (const pelmar::SignalContract* row = router.lookup(id); row && !row->to.isEmpty())
            router.register_handler(row->to.first(), recorder);
}

}  // namespace

class TestWireManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("three.pdf"), 3));
    }

    void viewerRequestsBecomeCommands_data() {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariantMap>("payload");
        QTest::newRow("goto page") << 0 << 374 << "Viewer" << QVariantMap{{"page", -1}};
        QTest::newRow("zoom") << 1 << 307 << "Viewer" << QVariantMap{{"factor", 1.5}};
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
        WindowRig rig([&](CommandRouter& router) { route_to(router, &recorder, {374, 307, 302, 303, 211}); });
        ViewerWidget* viewer = rig.window().viewer();
        switch (request) {
            case 0:
                emit viewer->goto_page_requested(-1);
                break;
            case 1:
                emit viewer->zoom_requested(1.5);
                break;
            case 2:
                emit viewer->page_navigation_requested(1);
                break;
            case 3:
                emit viewer->page_navigation_requested(0);
                break;
            default:
                emit viewer->copy_text_requested("abc");
                break;
        }
        QCOMPARE(recorder.received.size(), 1);
        const Signal& s = recorder.received.first();
        QCOMPARE(int(s.id), id);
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
        pelmar::test::LogCapture log;
        wiring->wire_tab(1, rig.window().viewer());
        QVERIFY(log.contains("already wired — skip"));
        wiring->wire(&rig.window());
        QVERIFY(log.contains("[UiWireManager] wire() called twice — skipping"));
        emit rig.window().viewer()->goto_page_requested(2);
        QCOMPARE(recorder.received.size(), 1);
        rig.status_handler().status_message("Saved", 0, "info");
        QCOMPARE(rig.window().status_bar()->currentMessage(), QString("Saved"));
        rig.status_handler().status_cleared();
        QVERIFY(rig.window().status_bar()->currentMessage().isEmpty());
    }

    void nullPartsWireNothing() {
        pelmar::ui::UiWireManager no_router(nullptr, nullptr);
        no_router.wire(nullptr);
        no_router.wire_tab(1, nullptr);
        QVERIFY(!no_router.is_tab_wired(1));
    }

    void activeViewerZoomReachesStateAndStatusBar() {
        WindowRig rig;
        emit rig.window().viewer()->zoom_changed(1.234);
        QCOMPARE(rig.state().state().zoom_label, QString("123%"));
        QCOMPARE(rig.state().state().zoom_factor, 1.234);
        QCOMPARE(rig.window().status_bar()->zoom_text(), QString("123%"));
    }

    void backgroundViewerChangesNoState() {
        WindowRig rig;
        ViewerWidget* first = rig.window().viewer();
        rig.window().new_tab();
        QCOMPARE(rig.state().active_tab(), 2);
        emit first->zoom_changed(2.0);
        emit first->current_page_derived(4);
        QCOMPARE(rig.state().state_for_tab(1).zoom_factor, 1.0);
        QCOMPARE(rig.state().state_for_tab(2).zoom_factor, 1.0);
        QCOMPARE(rig.state().state_for_tab(2).current_page, 0);
    }

    void documentGoneResetsTheStatusBar() {
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_COMPARE(rig.window().status_bar()->page_text(), QString("Page 1 / 3"));
        emit rig.window().viewer()->document_state_changed(false);
        QCOMPARE(rig.window().status_bar()->page_text(), QString("Page 0 / 0"));
        QCOMPARE(rig.window().status_bar()->zoom_text(), QString("100%"));
        QCOMPARE(rig.window().status_bar()->file_name_text(), QString("No document"));
    }

    void selectionCountIsShownBriefly() {
        WindowRig rig;
        emit rig.window().viewer()->text_selection_changed(0, QString());
        QVERIFY(rig.window().status_bar()->currentMessage().isEmpty());
        emit rig.window().viewer()->text_selection_changed(5, "hello");
        QCOMPARE(rig.window().status_bar()->currentMessage(), QString("Selected 5 chars"));
    }

    void stateDrivesStatusBarVisibilityAndLabels() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        pelmar::ui_state::UIStatePatch hide;
        hide.statusbar_visible = false;
        rig.state().update(hide);
        QVERIFY(!w.status_bar()->isVisible());
        pelmar::ui_state::UIStatePatch show;
        show.statusbar_visible = true;
        show.file_name = "named.pdf";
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
        QTRY_VERIFY(first->has_document());
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});
        QCOMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestWireManager)
#include "test_wire_manager.moc"
