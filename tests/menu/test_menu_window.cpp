// The menus and toolbars inside the real main window: keys after construction, the recent list's tab switch
// and the buttons that follow the document.
#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include "bus/command_table.h"
#include "bus/shortcut_registry.h"
#include "menu_rig.h"
#include "tests/main_window/window_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/main_window/tab_manager.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;

class TestMenuWindow : public QObject {
    Q_OBJECT
private slots:
    // Keys the menus give while building (Ctrl+T on Add Text, Home on First Page, Del on both Delete entries)
    // would take keys the window, the viewer and text fields need; the window hands out the registry's keys
    // (Ctrl+T to File › New Tab).
    void keysComeFromTheRegistry() {
        test::TempXdg xdg;
        test::WindowRig rig;
        ui::menu::MainMenu* bar = rig.window().main_menu();
        QVERIFY(bar);
        QCOMPARE(rig.window().shortcut_registry(), bar->help_menu()->shortcut_registry());
        QStringList doubled;
        const QHash<QString, QString> owner = test::keys_of(&rig.window(), &doubled);
        QCOMPARE(doubled, QStringList());
        QVERIFY(!owner.contains(QStringLiteral("Ctrl+Alt+T")));  // Add Text is not available: no key
        QCOMPARE(owner.value(QStringLiteral("Ctrl+T")), QStringLiteral("New &Tab"));  // the registry's New Tab
        QVERIFY(!owner.contains(QStringLiteral("Home")));
        QVERIFY(!owner.contains(QStringLiteral("Del")));
        QCOMPARE(owner.value(QStringLiteral("Ctrl+H")), QStringLiteral("&Highlight"));
        QCOMPARE(owner.value(QStringLiteral("Ctrl+3")), QStringLiteral("&Two-Up Pages"));
        QCOMPARE(owner.value(QStringLiteral("Ctrl+K")), QStringLiteral("&Keyboard Shortcuts…"));
    }

    // Every command an enabled entry of the window's menus or toolbars sends, and every command the shortcut
    // editor lists, is a row of the command table (a command without a row is refused by the router, so its
    // entry would do nothing); only the tab keys, which the window handles itself, have none.
    void everyCommandTheWindowSendsHasARow() {
        test::TempXdg xdg;
        test::WindowRig rig;
        QSet<CommandId> rows;
        for (const SignalContract& c : all_contracts()) rows.insert(c.id);
        const QSet<CommandId> window_tab_keys{1440, 1441, 1443, 1444};
        QStringList missing;
        int checked = 0;
        for (QAction* action : rig.window().findChildren<QAction*>()) {
            if (action->isSeparator() || !action->data().isValid()) continue;
            bool is_id = false;
            const CommandId id = action->data().toUInt(&is_id);
            if (!is_id || id == 0) continue;
            ++checked;
            // An entry disabled with its reason (a feature not available yet) sends nothing.
            if (!action->isEnabled() && !action->statusTip().isEmpty()) continue;
            if (!rows.contains(id) && !window_tab_keys.contains(id))
                missing << QStringLiteral("%1 (%2)").arg(action->text()).arg(id);
        }
        for (const ShortcutInfo& info : rig.window().shortcut_registry()->all_info()) {
            ++checked;
            if (!rows.contains(info.id) && !window_tab_keys.contains(info.id))
                missing << QStringLiteral("%1 (%2)").arg(info.name).arg(info.id);
        }
        QVERIFY(checked > 100);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void buttonsFollowTheDocument() {
        test::TempXdg xdg;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("two.pdf"));
        QVERIFY(test::make_numbered_pdf(pdf, 2));
        test::WindowRig rig;
        ui::MainWindow& w = rig.window();
        QAction* save = w.main_menu()->file_menu()->save_action;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(!save->isEnabled());
        QVERIFY(w.main_menu()->file_menu()->open_action->isEnabled());
        rig.open_from_cli(pdf);
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(w.main_menu()->edit_menu()->find_action->isEnabled());
        QCOMPARE(w.toolbar_manager()->doc_ops_toolbar()->viewer(), w.viewer());
    }

    void recentFileOfAnOpenTabSwitchesToIt() {
        test::TempXdg xdg;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("one.pdf"));
        QVERIFY(test::make_numbered_pdf(pdf, 1));
        test::WindowRig rig;
        ui::MainWindow& w = rig.window();
        rig.open_from_cli(pdf);
        QTRY_VERIFY(w.viewer() && w.viewer()->has_document());
        const int first = w.tab_manager()->active_tab_id();
        w.new_tab();
        QVERIFY(w.tab_manager()->active_tab_id() != first);
        ui::menu::FileMenu* file = w.main_menu()->file_menu();
        file->add_recent_file(pdf);
        file->recent_menu->actions().at(0)->trigger();
        QCOMPARE(w.tab_manager()->active_tab_id(), first);
        QCOMPARE(w.tab_manager()->tab_count(), 2);
    }
};

QTEST_MAIN(TestMenuWindow)
#include "test_menu_window.moc"
