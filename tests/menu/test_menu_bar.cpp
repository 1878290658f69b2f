// The menu bar as the user meets it after start-up: every entry's text, order, command, source and key, the
// recent-files list, and the keys that must each belong to one action.
#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "app/settings_file.h"
#include "bus/shortcut_registry.h"
#include "menu_rig.h"
#include "tests/support/test_env.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/shortcut_sync.h"

using namespace pelmar;
using namespace pelmar::ui::menu;

namespace {

// Neither 0, which commands carry before a tab is active, nor a likely first id, so a tab number
// that was not passed on shows up.
constexpr int kTab = 3;

// The window as start-up leaves it: menu bar, active tab 3, keys synchronised from the default registry.
struct StartedWindow {
    // The order matters: the menu bar has to be in the window before the keys are synchronised,
    // because the sync works on the window's actions, and the registry has to be loaded before it
    // is read. The property is set after the menus are built, so they cannot rely on the value at
    // construction.
    StartedWindow() : menu_bar(new MainMenu(&rec.router, nullptr, &window)) {
        window.setMenuBar(menu_bar);
        window.setProperty("active_tab_id", kTab);
        registry.load_from_contracts(all_contracts());
        sync_shortcuts_to_actions(&window, registry);
    }
    // Members are built in this order and destroyed in reverse. The menus hold a pointer to this
    // router, so it comes first and outlives the window; the window in turn must exist before the
    // menu bar that takes it as parent.
    test::RecordingRouter rec;
    QMainWindow window;
    // Owned by the window, which deletes it; this is only a handle for the tests.
    MainMenu* menu_bar;
    ShortcutRegistry registry;
};

// "Menu/Submenu/Text" for every entry, depth first, separators as "Menu/---"; the recent list is left out
// (its entries depend on the stored list).
void collect(QMenu* menu, const QString& path, QList<QPair<QString, QAction*>>& out) {
    // An entry is added before the entries of its submenu, and its full path becomes their prefix:
    // "&File/&Document Operations" is followed by "&File/&Document Operations/&Extract Pages…".
    // The order of `out` is therefore the order of kEntries, which entryAfterStartUp relies on
    // when it looks up an action by index.
    for (QAction* action : menu->actions()) {
        const QString here =
            path + QLatin1Char('/') + (action->isSeparator() ? QStringLiteral("---") : action->text());
        out.append({here, action});
        // The recent menu's own entry is already in the list at this point; only its contents are
        // skipped.
        if (action->menu() && action->menu()->objectName() != QLatin1String("RecentMenu"))
            collect(action->menu(), here, out);
    }
}

// Walks the bar from left to right. The top menus give only the first part of each path and get no
// entry themselves, and each action on the bar has to hold a menu, since collect reads its actions
// straight away.
QList<QPair<QString, QAction*>> entries(QMenuBar* bar) {
    QList<QPair<QString, QAction*>> out;
    for (QAction* top : bar->actions()) collect(top->menu(), top->text(), out);
    return out;
}

// One expected entry of the menu bar. An `id` of 0 means that no command is checked for it, as
// with separators, submenus and entries such as "Save As…"; its key is checked all the same, and
// an empty `key` means the action must have none. `path` is read as UTF-8 because of characters
// like "…", the other two texts as Latin-1. Two entries may share an id, as Rectangle and Square
// do with 440.
struct Row {
    const char* path;
    CommandId id;
    const char* source;
    const char* key;
};

// clang-format off
const Row kEntries[] = {
    {"&File/&New", 103, "FileMenu", "Ctrl+N"},
    {"&File/New &Tab", 0, "", "Ctrl+T"},
    {"&File/Close Ta&b", 0, "", "Ctrl+W"},
    {"&File/---", 0, "", ""},
    {"&File/&Open…", 0, "", "Ctrl+O"},
    {"&File/Open &Recent", 0, "", ""},
    {"&File/---", 0, "", ""},
    {"&File/&Save", 101, "FileMenu", "Ctrl+S"},
    {"&File/Save &As…", 0, "", "Ctrl+Shift+S"},
    {"&File/&Close", 102, "FileMenu", ""},
    {"&File/---", 0, "", ""},
    {"&File/&Export", 0, "", ""},
    {"&File/&Document Operations", 0, "", ""},
    {"&File/&Document Operations/&Extract Pages…", 0, "", ""},
    {"&File/&Document Operations/&Delete Pages…", 0, "", ""},
    {"&File/&Document Operations/---", 0, "", ""},
    {"&File/&Document Operations/&Merge PDF Files…", 0, "", ""},
    {"&File/&Document Operations/&Split to Files…", 0, "", ""},
    {"&File/&Print…", 106, "FileMenu", "Ctrl+P"},
    {"&File/Print Pre&view", 107, "FileMenu", "Ctrl+Shift+P"},
    {"&File/---", 0, "", ""},
    {"&File/Propert&ies…", 110, "FileMenu", "Ctrl+D"},
    {"&File/---", 0, "", ""},
    {"&File/E&xit", 124, "FileMenu", "Alt+F4"},
    {"&Edit/&Undo", 202, "EditMenu", "Ctrl+Z"},
    {"&Edit/&Redo", 203, "EditMenu", "Ctrl+Y"},
    {"&Edit/---", 0, "", ""},
    {"&Edit/Cu&t", 208, "EditMenu", "Ctrl+X"},
    {"&Edit/&Copy", 205, "EditMenu", "Ctrl+C"},
    {"&Edit/&Paste", 207, "EditMenu", "Ctrl+V"},
    {"&Edit/&Delete", 200, "EditMenu", ""},
    {"&Edit/---", 0, "", ""},
    {"&Edit/Select &All", 209, "EditMenu", "Ctrl+A"},
    {"&Edit/---", 0, "", ""},
    {"&Edit/&Find…", 310, "EditMenu", "Ctrl+F"},
    {"&Edit/Find &Next", 237, "EditMenu", "F3"},
    {"&Edit/Find Pre&vious", 238, "EditMenu", "Shift+F3"},
    {"&Edit/R&eplace…", 552, "EditMenu", ""},
    {"&Edit/Find and Rep&lace Tags", 210, "EditMenu", ""},
    {"&View/Zoom &In", 300, "ViewMenu", "Ctrl+="},
    {"&View/Zoom &Out", 301, "ViewMenu", "Ctrl+-"},
    {"&View/&Actual Size", 309, "ViewMenu", "Ctrl+0"},
    {"&View/Fit &Width", 306, "ViewMenu", "Ctrl+2"},
    {"&View/Fit Pa&ge", 354, "ViewMenu", "Ctrl+1"},
    {"&View/---", 0, "", ""},
    {"&View/Pre&vious Page", 303, "ViewMenu", ""},
    {"&View/&Next Page", 302, "ViewMenu", ""},
    {"&View/&First Page", 370, "ViewMenu", ""},
    {"&View/&Last Page", 373, "ViewMenu", ""},
    {"&View/---", 0, "", ""},
    {"&View/Rotate Lef&t", 304, "ViewMenu", "Ctrl+Shift+-"},
    {"&View/Rotate &Right", 305, "ViewMenu", "Ctrl+Shift++"},
    {"&View/---", 0, "", ""},
    {"&View/Page La&yout", 0, "", ""},
    {"&View/Page La&yout/&Single Page", 350, "ViewMenu", ""},
    {"&View/Page La&yout/Single C&ontinuous", 353, "ViewMenu", ""},
    {"&View/Page La&yout/&Two-Up Pages", 351, "ViewMenu", "Ctrl+3"},
    {"&View/Page La&yout/Two-&Up Continuous", 395, "ViewMenu", "Ctrl+4"},
    {"&View/Page La&yout/Two-Up Co&ver", 359, "ViewMenu", "Ctrl+5"},
    {"&View/Page La&yout/Two-Up Cover Co&ntinuous", 396, "ViewMenu", ""},
    {"&View/&Show/Hide", 0, "", ""},
    {"&View/&Show/Hide/&Sidebar", 325, "ViewMenu", "F4"},
    {"&View/&Show/Hide/&Toolbar", 323, "ViewMenu", ""},
    {"&View/&Show/Hide/Status &Bar", 327, "ViewMenu", ""},
    {"&View/---", 0, "", ""},
    {"&View/F&ullscreen", 312, "ViewMenu", "Ctrl+L"},
    {"&Tools/Auto-Detect T&ags", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/Detect from Body Text", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/Detect + Highlight Paragraphs", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/---", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/From Bookmarks → Body Fallback", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/Select Pages Range…", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/---", 0, "", ""},
    {"&Tools/Auto-Detect T&ags/Show Structure Overlay", 0, "", ""},
    {"&Tools/---", 0, "", ""},
    {"&Tools/&Markup", 0, "", ""},
    {"&Tools/&Markup/&Highlight", 400, "ToolsMenu", "Ctrl+H"},
    {"&Tools/&Markup/&Underline", 401, "ToolsMenu", "Ctrl+U"},
    {"&Tools/&Markup/&Strikeout", 402, "ToolsMenu", "Ctrl+Shift+X"},
    {"&Tools/&Draw", 0, "", ""},
    {"&Tools/&Draw/&Pen", 420, "ToolsMenu", ""},
    {"&Tools/&Draw/&Highlighter", 422, "ToolsMenu", ""},
    {"&Tools/&Draw/&Eraser", 425, "ToolsMenu", ""},
    {"&Tools/S&hapes", 0, "", ""},
    {"&Tools/S&hapes/&Rectangle", 440, "ToolsMenu", ""},
    {"&Tools/S&hapes/&Square", 440, "ToolsMenu", ""},
    {"&Tools/S&hapes/&Circle", 441, "ToolsMenu", ""},
    {"&Tools/S&hapes/&Ellipse", 442, "ToolsMenu", ""},
    {"&Tools/S&hapes/&Line", 446, "ToolsMenu", ""},
    {"&Tools/S&hapes/&Arrow", 447, "ToolsMenu", ""},
    {"&Tools/---", 0, "", ""},
    {"&Tools/Add &Text", 530, "ToolsMenu", ""},
    {"&Tools/Add Stam&p", 566, "ToolsMenu", ""},
    {"&Tools/---", 0, "", ""},
    {"&Tools/&OCR", 0, "", ""},
    {"&Tools/&OCR/OCR &Image…", 1000, "ToolsMenu", ""},
    {"&Tools/&OCR/OCR &Page", 1001, "ToolsMenu", ""},
    {"&Tools/&OCR/OCR &Document…", 1002, "ToolsMenu", ""},
    {"&Tools/&Compare PDF…", 460, "ToolsMenu", "Ctrl+Shift+C"},
    {"&Tools/---", 0, "", ""},
    {"&Tools/&Sign", 0, "", ""},
    {"&Tools/&Sign/&Add Signature…", 1150, "ToolsMenu", ""},
    {"&Tools/&Sign/&Verify Signature…", 1152, "ToolsMenu", ""},
    {"C&omments/Add &Sticky Note", 517, "CommentsMenu", "Ctrl+6"},
    {"C&omments/Add &Callout", 518, "CommentsMenu", ""},
    {"C&omments/---", 0, "", ""},
    {"C&omments/&Reply", 501, "CommentsMenu", "Ctrl+R"},
    {"C&omments/&Edit", 502, "CommentsMenu", ""},
    {"C&omments/&Delete", 503, "CommentsMenu", ""},
    {"C&omments/---", 0, "", ""},
    {"C&omments/Res&olve", 504, "CommentsMenu", ""},
    {"C&omments/&Unresolve", 505, "CommentsMenu", ""},
    {"C&omments/---", 0, "", ""},
    {"C&omments/&Next Comment", 508, "CommentsMenu", "Ctrl+]"},
    {"C&omments/&Previous Comment", 509, "CommentsMenu", "Ctrl+["},
    {"C&omments/---", 0, "", ""},
    {"C&omments/Sho&w Comments Panel", 507, "CommentsMenu", ""},
    {"C&omments/---", 0, "", ""},
    {"C&omments/E&xport Comments…", 510, "CommentsMenu", ""},
    {"C&omments/&Import Comments…", 511, "CommentsMenu", ""},
    {"&Window/&Minimize", 1330, "WindowMenu", "Ctrl+M"},
    {"&Window/&Zoom", 1331, "WindowMenu", ""},
    {"&Window/---", 0, "", ""},
    {"&Window/&Tile", 1333, "WindowMenu", ""},
    {"&Window/&Cascade", 1334, "WindowMenu", ""},
    {"&Window/---", 0, "", ""},
    {"&Window/&Reset Layout", 1335, "WindowMenu", "Ctrl+Shift+R"},
    {"&Window/&Save Layout…", 1336, "WindowMenu", ""},
    {"&Window/&Load Layout…", 1337, "WindowMenu", ""},
    {"&Help/&Documentation", 0, "", "F1"},
    {"&Help/&Keyboard Shortcuts…", 0, "", "Ctrl+K"},
    {"&Help/Visit &Website", 0, "", ""},
    {"&Help/Check for &Updates…", 0, "", ""},
    {"&Help/---", 0, "", ""},
    {"&Help/&Support Center", 0, "", ""},
    {"&Help/&Report a Bug…", 0, "", ""},
    {"&Help/&Email Support", 0, "", ""},
    {"&Help/---", 0, "", ""},
    {"&Help/Sign &In…", 0, "", ""},
    {"&Help/Sign &Out", 0, "", ""},
    {"&Help/---", 0, "", ""},
    {"&Help/&About Pelmar", 0, "", ""},
    {"&Help/About &Qt", 0, "", ""},
};
// clang-format on

}  // namespace

// The tests that build menus create a TempXdg first, ahead of anything that reads or writes the
// settings file, and then their own menus. No list of recent files or checked layout is carried
// from one test to the next, and a new test that builds menus should keep that order.
class TestMenuBar : public QObject {
    Q_OBJECT
private slots:
    // Set once before the tests, so that all menus built here see the same application version.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("0.8.1")); }

    // Compares the whole list at once, so a missing, added, renamed or moved entry fails here.
    // When this test fails, entryAfterStartUp may report many further rows, because one shifted
    // entry moves all indexes behind it.
    void everyEntryInOrder() {
        test::TempXdg xdg;
        StartedWindow w;
        QStringList actual;
        for (const auto& [path, action] : entries(w.menu_bar)) actual << path;
        QStringList expected;
        for (const Row& row : kEntries) expected << QString::fromUtf8(row.path);
        QCOMPARE(actual, expected);
    }

    // Makes one data row per entry of kEntries, named after its path, so a failure tells which
    // menu entry is meant.
    void entryAfterStartUp_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("key");
        for (int i = 0; i < int(std::size(kEntries)); ++i) {
            const Row& row = kEntries[i];
            // Separators have neither key nor command, and their paths repeat within a menu. The
            // loop still counts them, so `index` stays the position in the full list:
            // "&File/&Open…" keeps index 4 although the separator at 3 gets no row.
            if (QString::fromUtf8(row.path).endsWith(QLatin1String("---"))) continue;
            // The values have to match the column types exactly, hence the explicit uint and
            // QString conversions.
            QTest::newRow(row.path) << i << uint(row.id) << QString::fromLatin1(row.source)
                                    << QString::fromLatin1(row.key);
        }
    }

    // Its key once start-up has synchronised the keys, and (for a command entry) one command per trigger, for
    // the active tab, under its menu's source name.
    void entryAfterStartUp() {
        QFETCH(int, index);
        QFETCH(uint, id);
        QFETCH(QString, source);
        QFETCH(QString, key);
        test::TempXdg xdg;
        StartedWindow w;
        const QList<QPair<QString, QAction*>> all = entries(w.menu_bar);
        // Keeps at() within the list when the menus hold fewer entries than the table.
        QVERIFY(index < all.size());
        QAction* action = all.at(index).second;
        // Portable text gives the same spelling on all platforms, which lets the table hold plain
        // strings such as "Ctrl+Shift+S".
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), key);
        if (id == 0) return;
        if (id == 124) {
            // Exit closes the window, which asks about unsaved work first; no command goes out.
            QSignalSpy exit(w.menu_bar->file_menu(), &FileMenu::exit_requested);
            action->trigger();
            QCOMPARE(exit.size(), 1);
            QVERIFY(w.rec.received().isEmpty());
            return;
        }
        action->trigger();
        // Read directly after the trigger, so the command must have been delivered by then, and
        // exactly once.
        QCOMPARE(w.rec.received().size(), 1);
        const Signal s = w.rec.last();
        QCOMPARE(s.id, CommandId(id));
        QCOMPARE(s.source, source);
        QCOMPARE(s.tab, TabId(kTab));
        // The tab travels twice, as the signal's own field and as "tab_id" in the payload, and the
        // payload holds nothing else.
        QCOMPARE(s.payload, (QVariantMap{{QStringLiteral("tab_id"), kTab}}));
    }

    // The real command table admits every menu command under its menu's name (a command without a row has no
    // handler to reach yet).
    void everyMenuCommandIsAdmitted() {
        // Uses a plain router with the real table. The recording router would prove nothing here,
        // since it clears the list of admitted sources in its rows.
        CommandRouter router;
        router.load_contracts(all_contracts());
        for (const Row& row : kEntries) {
            // Rows with id 0 and ids missing from the real table both end as null and are skipped.
            // "Exit" is checked like the others: its source must be admitted for 124 although its
            // menu entry sends no command.
            const SignalContract* contract = row.id ? router.lookup(row.id) : nullptr;
            if (!contract) continue;
            QVERIFY2(router.check_source(*contract, QString::fromLatin1(row.source)), row.path);
        }
    }

    // Ctrl+1, Ctrl+2 and Ctrl+6 were also given to three page layouts; a key on two actions is ambiguous and
    // fires neither.
    void eachKeyBelongsToOneAction() {
        test::TempXdg xdg;
        StartedWindow w;
        QStringList doubled;
        // The returned map is not needed. A key held twice lands in `doubled` with both action
        // texts, so comparing it with an empty list prints the clashing entries when the test
        // fails.
        test::keys_of(&w.window, &doubled);
        QCOMPARE(doubled, QStringList());
    }

    // Takes the three keys named above and, as a fourth, Ctrl+3, which belongs to a page layout.
    // The ids agree with the rows in kEntries that hold these keys, so a changed key has to be
    // changed in both places.
    void sharedKeysFireTheirCommand_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("id");
        QTest::newRow("Ctrl+1 fit page") << int(Qt::Key_1) << 354u;
        QTest::newRow("Ctrl+2 fit width") << int(Qt::Key_2) << 306u;
        QTest::newRow("Ctrl+6 sticky note") << int(Qt::Key_6) << 517u;
        QTest::newRow("Ctrl+3 two-up pages") << int(Qt::Key_3) << 351u;
    }

    void sharedKeysFireTheirCommand() {
        QFETCH(int, key);
        QFETCH(uint, id);
        test::TempXdg xdg;
        StartedWindow w;
        w.window.show();
        w.window.activateWindow();
        // Key shortcuts fire only in an active window, so a key sent before activation would be
        // lost.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTest::keyClick(&w.window, Qt::Key(key), Qt::ControlModifier);
        // Sends a real key press instead of triggering the action, so this count also covers the
        // lookup by key: an ambiguous key would leave it at 0.
        QCOMPARE(w.rec.received().size(), 1);
        QCOMPARE(w.rec.last().id, CommandId(id));
    }

    void layoutGroupIsExclusive() {
        test::TempXdg xdg;
        StartedWindow w;
        ViewMenu* view = w.menu_bar->view_menu();
        // Indexes follow the order in kEntries: 1 is "Single Continuous", checked from the start,
        // and 4 is "Two-Up Cover".
        const QList<QAction*> layouts = view->layout_menu->actions();
        QVERIFY(layouts.at(1)->isChecked());
        layouts.at(4)->trigger();
        QVERIFY(layouts.at(4)->isChecked());
        QVERIFY(!layouts.at(1)->isChecked());
        // Triggering the layout that is already checked must not uncheck it, as a free-standing
        // checkable action would do. The command still goes out again, which is why two are
        // counted below.
        layouts.at(4)->trigger();
        QVERIFY(layouts.at(4)->isChecked());
        QCOMPARE(w.rec.received().size(), 2);
        // At the start the sidebar is off, while the entries at 1 and 2, toolbar and status bar,
        // are on.
        QVERIFY(!view->sidebar_action->isChecked());
        QVERIFY(view->panels_menu->actions().at(1)->isChecked());
        QVERIFY(view->panels_menu->actions().at(2)->isChecked());
    }

    // Does not use StartedWindow, because that sets the active tab on the window. Without the
    // property the menus fall back to tab 0 in both the signal and the payload.
    void commandsBeforeAnyTabGoToTabZero() {
        test::TempXdg xdg;
        test::RecordingRouter rec;
        QMainWindow window;
        auto* bar = new MainMenu(&rec.router, nullptr, &window);
        window.setMenuBar(bar);
        bar->edit_menu()->undo_action->trigger();
        QCOMPARE(rec.last().tab, TabId(0));
        QCOMPARE(rec.last().payload, (QVariantMap{{QStringLiteral("tab_id"), 0}}));
        // The window tells the command menus of a new active tab without the window property.
        bar->set_active_tab(5);
        bar->edit_menu()->undo_action->trigger();
        QCOMPARE(rec.last().tab, TabId(5));
    }

    void recentFilesKeepTenNewestFirst() {
        test::TempXdg xdg;
        test::RecordingRouter rec;
        FileMenu menu(&rec.router, nullptr, nullptr);
        QSignalSpy changed(&menu, &FileMenu::recent_files_changed);
        // Eleven files for a list of ten: f11 ends up on top, and f1, the oldest, drops out. Each
        // call announces the change, also the one that pushes a file out.
        for (int i = 1; i <= 11; ++i) menu.add_recent_file(QStringLiteral("/docs/f%1.pdf").arg(i));
        QCOMPARE(changed.size(), 11);
        QCOMPARE(menu.recent_files().size(), 10);
        QCOMPARE(menu.recent_files().first(), QStringLiteral("/docs/f11.pdf"));
        QVERIFY(!menu.recent_files().contains(QStringLiteral("/docs/f1.pdf")));
        // Reopening moves the file to the top without a second entry.
        menu.add_recent_file(QStringLiteral("/docs/f5.pdf"));
        QCOMPARE(menu.recent_files().first(), QStringLiteral("/docs/f5.pdf"));
        QCOMPARE(menu.recent_files().count(QStringLiteral("/docs/f5.pdf")), 1);
        QCOMPARE(menu.recent_files().size(), 10);
        // Stored the same way.
        QSettings ini(core::settings_file_path(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Recent/files")).toStringList(), menu.recent_files());
        // The submenu: "&1  f5.pdf" first, "&10  ..." last, then a separator and Clear Recent.
        const QList<QAction*> items = menu.recent_menu->actions();
        // Ten files, the separator and "Clear Recent" make twelve.
        QCOMPARE(items.size(), 12);
        QCOMPARE(items.at(0)->text(), QStringLiteral("&1  f5.pdf"));
        QVERIFY(items.at(9)->text().startsWith(QStringLiteral("&10  ")));
        QCOMPARE(items.at(0)->toolTip(), QStringLiteral("/docs/f5.pdf"));
        QSignalSpy clicked(&menu, &FileMenu::recent_file_clicked);
        items.at(0)->trigger();
        // The entry's text shows only the file name, but the signal must carry the full path, or
        // files of the same name in different folders could not be told apart.
        QCOMPARE(clicked.value(0).value(0).toString(), QStringLiteral("/docs/f5.pdf"));
        menu.add_recent_file(QString());
        // An empty path is ignored without an announcement: the count stays at eleven first adds
        // plus the reopened f5.
        QCOMPARE(changed.size(), 12);
    }

    void storedRecentListLoadsCleaned() {
        test::TempXdg xdg;
        {
            // The inner block ends the QSettings object, which writes its values out, before the
            // menu below reads them.
            QSettings ini(core::settings_file_path(), QSettings::IniFormat);
            QStringList stored{QStringLiteral("/a.pdf"), QString(), QStringLiteral("/a.pdf")};
            // Fifteen items are stored in all. Dropping the empty one and the second "/a.pdf"
            // leaves thirteen, and the cut to ten keeps "/a.pdf" and "/n0.pdf" to "/n8.pdf", in
            // the stored order.
            for (int i = 0; i < 12; ++i) stored << QStringLiteral("/n%1.pdf").arg(i);
            ini.setValue(QStringLiteral("Recent/files"), stored);
        }
        // No router is needed, since nothing in this test sends a command.
        FileMenu menu(nullptr, nullptr, nullptr);
        QCOMPARE(menu.recent_files().size(), 10);
        QCOMPARE(menu.recent_files().at(0), QStringLiteral("/a.pdf"));
        QCOMPARE(menu.recent_files().at(1), QStringLiteral("/n0.pdf"));
        // The file keeps to the list's size too: what was read is what it holds now.
        QCOMPARE(QSettings(core::settings_file_path(), QSettings::IniFormat)
                     .value(QStringLiteral("Recent/files"))
                     .toStringList(),
                 menu.recent_files());
        menu.clear_recent_files();
        // An empty list shows a single disabled placeholder, without the separator and "Clear
        // Recent", so there is nothing to click.
        QCOMPARE(menu.recent_menu->actions().size(), 1);
        QCOMPARE(menu.recent_menu->actions().at(0)->text(), QStringLiteral("(No recent files)"));
        QVERIFY(!menu.recent_menu->actions().at(0)->isEnabled());
    }
};

// The test class with its Q_OBJECT macro lives in this source file, so the moc output has to be
// included at the end for the program to link.
QTEST_MAIN(TestMenuBar)
#include "test_menu_bar.moc"
