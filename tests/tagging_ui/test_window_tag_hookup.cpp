// The main window's tagging parts: the tag sidebar on the right, hidden, and the Tools menu's detection
// entries reaching the window's detection actions.
#include <QTest>

#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "tests/main_window/window_rig.h"
#include "tests/menu/menu_rig.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"

class TestWindowTagHookup : public QObject {
    Q_OBJECT
private slots:
    void windowBuildsTheTagDocksAndDetectionActions() {
        pelmar::test::FakePrompts prompts;
        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        const auto& docks = w.tag_docks();
        // The sidebar waits for its first use too.
        QVERIFY(!docks.sidebar_if_made());
        QVERIFY(docks.sidebar() && docks.manager);
        QCOMPARE(w.dockWidgetArea(docks.sidebar()), Qt::RightDockWidgetArea);
        QVERIFY(docks.sidebar()->isHidden());
        // The find-and-replace dock waits for its first use.
        QVERIFY(!docks.find_replace_panel_if_made());
        QCOMPARE(docks.manager->viewer(), w.viewer());

        // The empty first tab has no document: detection is refused before anything is shown.
        emit w.main_menu()->tools_menu()->auto_detect_body_requested();
        QCOMPARE(prompts.messages, QStringList{"No PDF: Please open a PDF first."});
        QVERIFY(docks.sidebar()->isHidden());
        emit w.main_menu()->tools_menu()->toggle_overlay_requested(true);
        QVERIFY(docks.manager->is_structure_overlay_enabled());
    }
};

QTEST_MAIN(TestWindowTagHookup)
#include "test_window_tag_hookup.moc"
