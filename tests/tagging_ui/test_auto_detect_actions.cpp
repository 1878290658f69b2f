// The window's structure-detection actions: the document check and refusals, the page-range dialog's mapping
// to the controller's 0-based range, paragraph highlighting on the checked tab's document, the overlay switch
// and the Tools menu wiring.
#include <QDockWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "ui/tagging/auto_detect_actions.h"
#include "bus/command_router.h"
#include "controller_rig.h"
#include "handlers/markup_handler.h"
#include "tests/menu/menu_rig.h"
#include "ui/menu/tools_menu.h"

using pelmar::test::Rig;
using pelmar::ui::main_window::AutoDetectActions;
using pelmar::ui::main_window::AutoDetectTargets;
using pelmar::ui::main_window::PageRangeDialog;

namespace {

// Fills the range dialog with From and To and accepts it; records its title and first label.
class RangePrompts : public pelmar::test::FakePrompts {
public:
    int from = 1;
    int to = 1;
    bool accept = true;
    int exec(QDialog& dialog) override {
        auto* range = qobject_cast<PageRangeDialog*>(&dialog);
        dialogs << dialog.windowTitle();
        if (!range) return QDialog::Rejected;
        range->from_box()->setValue(from);
        range->to_box()->setValue(to);
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
};

struct Actions {
    explicit Actions(Rig* rig, bool with_manager = true) {
        targets.window = &window;
        targets.manager = rig && with_manager ? rig->manager.get() : nullptr;
        targets.sidebar = [this] { return &dock; };
        targets.active_viewer = [rig] { return rig ? rig->viewer.get() : nullptr; };
        targets.router = &router;
        dock.hide();
        actions = std::make_unique<AutoDetectActions>(targets);
    }
    QWidget window;
    QDockWidget dock;
    pelmar::CommandRouter router;
    AutoDetectTargets targets;
    std::unique_ptr<AutoDetectActions> actions;
};

QString detections(const Rig& rig) {
    QStringList seen;
    for (const auto& d : rig.brain.detections)
        seen << QStringLiteral("%1:%2:%3").arg(d.kind).arg(d.first).arg(d.last);
    return seen.join(',');
}

}  // namespace

class TestAutoDetectActions : public QObject {
    Q_OBJECT
private slots:
    void withoutDocumentEveryActionSaysNoPdf() {
        RangePrompts prompts;
        Rig rig(0);
        Actions a(&rig);
        a.actions->detect_body();
        a.actions->detect_with_fallback();
        a.actions->highlight_paragraphs();
        a.actions->detect_range();
        a.actions->toggle_overlay(true);
        QCOMPARE(prompts.messages, QStringList(4, "No PDF: Please open a PDF first."));
        QVERIFY(prompts.dialogs.isEmpty());
        QVERIFY(rig.manager->is_structure_overlay_enabled());

        prompts.messages.clear();
        Actions bare(&rig, false);
        bare.actions->detect_body();
        bare.actions->detect_with_fallback();
        QCOMPARE(prompts.messages, QStringList(2, "Not Ready: Tag sidebar not ready."));
    }

    void bodyDetectionShowsTheSidebar() {
        RangePrompts prompts;
        Rig rig(4);
        Actions a(&rig);
        a.actions->detect_body();
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(a.dock.isVisibleTo(&a.window) || a.dock.isVisible());
        QCOMPARE(detections(rig), QString("full:0:-1"));
        a.actions->detect_with_fallback();
        QCOMPARE(detections(rig), QString("full:0:-1,bookmarks:0:-1,full:0:-1"));
    }

    void rangeDialogMapsToZeroBasedPages_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("3 to 5") << 3 << 5 << "range:2:4"
                                << "";
        QTest::newRow("whole document") << 1 << 12 << "full:0:-1"
                                        << "";
        QTest::newRow("reversed") << 5 << 3 << ""
                                  << "Invalid Range: Start page must be ≤ End page.";
    }
    void rangeDialogMapsToZeroBasedPages() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        RangePrompts prompts;
        prompts.from = from;
        prompts.to = to;
        Rig rig(12);
        Actions a(&rig);
        a.actions->detect_range();
        QCOMPARE(prompts.dialogs, QStringList{"Auto-Detect Pages"});
        QCOMPARE(detections(rig), expected);
        QCOMPARE(prompts.messages.join('|'), message);
        QCOMPARE(!a.dock.isHidden(), message.isEmpty());
    }

    void rangeDialogWithoutControllerDetectsNothing() {
        RangePrompts prompts;
        prompts.from = 2;
        prompts.to = 3;
        Rig rig(12);
        Actions a(&rig, false);
        a.actions->detect_range();
        QCOMPARE(prompts.dialogs.size(), 1);
        QVERIFY(!a.dock.isHidden());
        QVERIFY(rig.brain.detections.isEmpty());
        prompts.accept = false;
        a.dock.hide();
        a.actions->detect_range();
        QVERIFY(a.dock.isHidden());
    }

    void highlightingWithoutMarkupHandlerIsNotReady() {
        RangePrompts prompts;
        Rig rig(2);
        Actions a(&rig);
        a.actions->highlight_paragraphs();
        QCOMPARE(prompts.messages, QStringList{"Not Ready: Markup handler not available."});
    }

    // The markup handler's own bridge belongs to another (here: closed) document; the highlighting must read
    // the document of the active tab that was checked.
    void highlightingReadsTheCheckedTabsDocument() {
        RangePrompts prompts;
        Rig rig(2);
        rig.bridge.set_line(0, "A paragraph of text on the first page.");
        rig.bridge.set_line(1, "Another paragraph on the second page.");
        pelmar::test::FakeBridge other;  // no pages: no open document
        pelmar::MarkupHandler markup(&other, nullptr);
        Actions a(&rig);
        a.router.register_handler(QStringLiteral("markup"), &markup);
        QSignalSpy started(&markup, &pelmar::MarkupHandler::paragraph_highlight_started);
        QSignalSpy finished(&markup, &pelmar::MarkupHandler::paragraph_highlight_finished);
        a.actions->highlight_paragraphs();
        QVERIFY(prompts.messages.isEmpty());
        // The pass starts in the background on the checked tab's file; the other document is never read.
        QCOMPARE(started.size(), 1);
        QVERIFY(markup.is_highlighting_paragraphs());
        QVERIFY(finished.wait(30000));
        QCOMPARE(other.text_page_requests.load(), 0);
    }

    void toolsMenuSignalsReachTheActions() {
        RangePrompts prompts;
        Rig rig(3);
        Actions a(&rig);
        QVERIFY(!AutoDetectActions(AutoDetectTargets{}).wire());
        pelmar::ui::menu::ToolsMenu tools(&a.router, &a.window);
        a.targets.tools = &tools;
        AutoDetectActions wired(a.targets);
        QVERIFY(wired.wire());
        emit tools.auto_detect_body_requested();
        QCOMPARE(detections(rig), QString("full:0:-1"));
        emit tools.toggle_overlay_requested(true);
        QVERIFY(rig.manager->is_structure_overlay_enabled());
    }
};

QTEST_MAIN(TestAutoDetectActions)
#include "test_auto_detect_actions.moc"
