// How a menu or toolbar command leaves the window: which tab it carries, what its payload becomes, and what a
// command entry looks like.
#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include "tests/menu/menu_rig.h"
#include "tests/support/log_capture.h"
#include "ui/base/base_menu.h"
#include "ui/base/component.h"

using namespace pelmar;
using pelmar::ui::base::BaseMenu;
using pelmar::ui::base::UiComponent;

// Commands go to a recording router, so the tests can read the tab, source and payload of what was
// sent. The only case without a router is the one that checks the warning.
class TestCommandSending : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the component's own tab, the window's active_tab_id and the payload, followed
    // by the tab and payload that must arrive. Tab 0 on the component means that it has none of
    // its own.
    void tabAndPayload_data() {
        QTest::addColumn<int>("component_tab");
        QTest::addColumn<QVariant>("window_tab");
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<uint>("expected_tab");
        QTest::addColumn<QVariantMap>("expected_payload");
        const QVariantMap only3{{QStringLiteral("tab_id"), 3}};
        QTest::newRow("no tab anywhere")
            << 0 << QVariant() << QVariant() << 0u << QVariantMap{{QStringLiteral("tab_id"), 0}};
        QTest::newRow("window's active tab") << 0 << QVariant(3) << QVariant() << 3u << only3;
        QTest::newRow("component's own tab wins") << 3 << QVariant(8) << QVariant() << 3u << only3;
        // The two ids may differ: the command itself goes to the window's tab 3, while the payload
        // keeps the 9 that the caller put there.
        QTest::newRow("caller's tab_id kept")
            << 0 << QVariant(3) << QVariant(QVariantMap{{QStringLiteral("tab_id"), 9}}) << 3u
            << QVariantMap{{QStringLiteral("tab_id"), 9}};
        QTest::newRow("map keys kept")
            << 0 << QVariant(3) << QVariant(QVariantMap{{QStringLiteral("path"), QStringLiteral("/a")}}) << 3u
            << QVariantMap{{QStringLiteral("path"), QStringLiteral("/a")}, {QStringLiteral("tab_id"), 3}};
        // A payload that is not a map is not wrapped or kept; a map holding only the tab id takes
        // its place.
        QTest::newRow("string replaced") << 0 << QVariant(3) << QVariant(QStringLiteral("x")) << 3u << only3;
        QTest::newRow("list replaced") << 0 << QVariant(3) << QVariant(QVariantList{1, 2}) << 3u << only3;
    }

    // A component inside a menu of the window's menu bar finds the window's active tab past the popup menu.
    void tabAndPayload() {
        QFETCH(int, component_tab);
        QFETCH(QVariant, window_tab);
        QFETCH(QVariant, payload);
        QFETCH(uint, expected_tab);
        QFETCH(QVariantMap, expected_payload);
        test::RecordingRouter rec;
        QMainWindow window;
        // An invalid value means that the window does not have the property at all, as in the row
        // "no tab anywhere".
        if (window_tab.isValid()) window.setProperty("active_tab_id", window_tab);
        auto* menu = window.menuBar()->addMenu(QStringLiteral("&Test"));
        auto* submenu = menu->addMenu(QStringLiteral("Sub"));
        // Declared last and therefore destroyed first, while the router and the submenu it was
        // given still exist.
        UiComponent component(&rec.router, submenu);
        component.set_current_tab_id(component_tab);
        component.send(202, payload);
        QCOMPARE(rec.received().size(), 1);
        QCOMPARE(rec.last().tab, TabId(expected_tab));
        QCOMPARE(rec.last().source, QStringLiteral("UI"));
        QCOMPARE(rec.last().payload, expected_payload);
    }

    // Checks an entry with shortcut and icon against one with neither, then triggers the bare one.
    // The command id travels in the action's data.
    void commandEntry() {
        test::RecordingRouter rec;
        QMainWindow window;
        window.setProperty("active_tab_id", 2);
        auto* menu = new BaseMenu(QStringLiteral("&Things"), &rec.router, &window);
        window.menuBar()->addMenu(menu);
        QAction* with_key = menu->add_command(QStringLiteral("A"), 202,
                                              QKeySequence(QStringLiteral("Ctrl+Z")), QStringLiteral("undo"));
        QAction* bare = menu->add_command(QStringLiteral("B"), 203, {}, {});
        QCOMPARE(with_key->data().toUInt(), 202u);
        // With the application-wide context the shortcut also works while another window of the
        // program is active.
        QCOMPARE(with_key->shortcutContext(), Qt::ApplicationShortcut);
        QVERIFY(!with_key->icon().isNull());
        QVERIFY(bare->shortcut().isEmpty());
        QVERIFY(bare->icon().isNull());
        // Only this entry is triggered, so the last recorded command must be 203, with tab 2 read
        // from the window's property.
        bare->trigger();
        QCOMPARE(rec.last().id, CommandId(203));
        QCOMPARE(rec.last().tab, TabId(2));
        // A menu without its own name sends its title.
        QCOMPARE(rec.last().source, QStringLiteral("&Things"));
        // Without a title to fall back on, the source is the fixed text "Menu".
        QCOMPARE(BaseMenu(QString(), nullptr, nullptr).source_name(), QStringLiteral("Menu"));
    }

    // The capture is created first so that it covers both the construction and the send. Without a
    // router, sending has to return normally and leave only the warnings behind.
    void nullRouterDropsWithAWarning() {
        test::LogCapture log;
        UiComponent component(nullptr, nullptr);
        component.send(202, QVariant());
        QVERIFY(log.contains(QStringLiteral("[UiComponent] null router")));
        QVERIFY(log.contains(QStringLiteral("[UiComponent] send: no router — dropping")));
    }
};

QTEST_MAIN(TestCommandSending)
#include "test_command_sending.moc"
