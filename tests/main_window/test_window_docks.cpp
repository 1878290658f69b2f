/*
 * Builds a main window and checks where its side docks sit, what hides or shows them, and which
 * tab's bridge the thumbnail panel holds. Opening, closing and switching tabs moves a borrowed
 * bridge pointer between tab and panel, so the tests compare raw pointers after each step. One
 * test holds a render open while the window is destroyed, to see that teardown waits for it.
 * TempXdg is constructed before the rig in each test, so it outlives the window.
 */
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <thread>

#include "tests/support/test_env.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/main_window/tab_manager.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_loader.h"
#include "ui/panels/thumbnail_panel.h"
#include "window_rig.h"

using pelmar::TabState;
using pelmar::test::FakeBridge;
using pelmar::test::WindowRig;
using pelmar::ui::panels::ThumbnailPanel;

namespace {

// A tab bridge that notes whether a render was still running on it when it was deleted.
class WatchedBridge : public FakeBridge {
public:
    explicit WatchedBridge(std::atomic<int>* renders_at_death) : renders_at_death_(renders_at_death) {
        pages = 40;
    }
    // Runs before the FakeBridge part is destroyed, so `running` can still be read; the count goes
    // to an atomic outside the bridge because the test reads it afterwards.
    ~WatchedBridge() override { *renders_at_death_ = running.load(); }

private:
    std::atomic<int>* renders_at_death_;
};

ThumbnailPanel* thumbnails(WindowRig& rig) {
    return rig.window().sidebar()->thumbnail_panel();
}

// Null when no tab is active. The tab keeps ownership, so the pointer dangles once that tab is
// closed.
pelmar::IPdfBridge* active_bridge(WindowRig& rig) {
    const TabState* tab = rig.window().tab_manager()->active_tab();
    return tab ? tab->bridge.get() : nullptr;
}

}  // namespace

class TestWindowDocks : public QObject {
    Q_OBJECT

private slots:
    void sidebarAndBookmarksDockOnTheLeft() {
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        auto& w = rig.window();
        // The bookmark dock is made on first use.
        QVERIFY(!w.findChild<pelmar::ui::panels::BookmarkSidebar*>());
        QVERIFY(w.sidebar() && w.bookmark_sidebar());
        QCOMPARE(w.dockWidgetArea(w.sidebar()), Qt::LeftDockWidgetArea);
        QCOMPARE(w.dockWidgetArea(w.bookmark_sidebar()), Qt::LeftDockWidgetArea);
        // isHidden() reads the dock's own flag, so the check doesn't depend on the window being on
        // screen.
        QVERIFY(!w.sidebar()->isHidden());  // saved flag, shown by default
        QVERIFY(w.bookmark_sidebar()->isHidden());
        QCOMPARE(w.corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
        QCOMPARE(w.corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);
    }

    void thumbnailsFollowTheActiveTabsBridge() {
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        auto& w = rig.window();
        const int first = w.tab_manager()->active_tab_id();
        QVERIFY(active_bridge(rig));
        QCOMPARE(thumbnails(rig)->bridge(), active_bridge(rig));
        pelmar::IPdfBridge* first_bridge = active_bridge(rig);

        w.new_tab();
        const int second = w.tab_manager()->active_tab_id();
        QVERIFY(second != first);
        QCOMPARE(thumbnails(rig)->bridge(), active_bridge(rig));
        QCOMPARE(thumbnails(rig)->loader()->tab(), second);
        QVERIFY(thumbnails(rig)->bridge() != first_bridge);

        // Closing the active tab hands over the remaining tab's bridge before the closed one is deleted.
        QVERIFY(w.tab_manager()->close_tab(second));
        QCOMPARE(thumbnails(rig)->bridge(), first_bridge);
        QCOMPARE(thumbnails(rig)->loader()->tab(), first);
    }

    void closingTheLastTabLetsGoOfItsBridge() {
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        auto& w = rig.window();
        QVERIFY(thumbnails(rig)->bridge());
        w.tab_manager()->close_all();
        QCOMPARE(thumbnails(rig)->bridge(), nullptr);
    }

    void windowDestructionWaitsForARunningThumbnail() {
        pelmar::test::TempXdg xdg;
        // -1 means the destructor never ran, which the final comparison with 0 tells apart from a
        // bridge deleted with no render running.
        std::atomic<int> running_at_death{-1};
        WatchedBridge* bridge = nullptr;
        WindowRig rig;
        rig.window().tab_manager()->set_bridge_factory([&] {
            auto made = std::make_unique<WatchedBridge>(&running_at_death);
            bridge = made.get();
            return made;
        });
        // The rig's first tab already has its bridge, so only a new tab gets one from the factory.
        rig.window().new_tab();
        QVERIFY(bridge);
        QCOMPARE(thumbnails(rig)->bridge(), bridge);
        bridge->gated = true;
        thumbnails(rig)->set_page_count(bridge->pages);
        thumbnails(rig)->request_thumbnail(5);
        // Without this wait the window could go down before the render starts, and the test would
        // prove nothing.
        QTRY_COMPARE(bridge->running.load(), 1);
        // destroy_window() blocks this thread while it waits for the render, so another thread has
        // to open the gate.
        std::thread releaser([bridge] {
            QThread::msleep(50);
            bridge->gate.release(100);
        });
        rig.destroy_window();
        releaser.join();
        QCOMPARE(running_at_death.load(), 0);
    }

    void layoutResetShowsThumbnailsAndSavedFlagHidesSidebar() {
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        auto& w = rig.window();
        w.sidebar()->hide();
        w.save_layout();
        w.reset_layout();
        QVERIFY(!w.sidebar()->isHidden());
        QCOMPARE(w.sidebar()->tabs()->currentIndex(), 0);

        w.sidebar()->show_comments();
        w.sidebar()->hide();
        w.save_layout();
        // Shown again first, so that only the saved flag can explain a hidden sidebar after
        // loading.
        w.sidebar()->show();
        w.load_layout();
        QVERIFY(w.sidebar()->isHidden());
    }
};

QTEST_MAIN(TestWindowDocks)
#include "test_window_docks.moc"
