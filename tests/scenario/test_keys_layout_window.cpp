// The window's keys, focus, layout and texts as a user meets them: the real window under a window manager,
// keys and clicks sent through the X server, results read from outside (the screen's pixels and text, the
// clipboard through xclip, saved files through qpdf). One table per theme; the table of listed keys shares
// one window, row after row, as a user's session would.
#include <QTest>

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "app/debug/debug_console.h"
#include "brain/tagging/tagging_brain.h"
#include "bus/shortcut_registry.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/base/prompts.h"
#include "ui/dialogs/shortcut_capture_edit.h"
#include "ui/dialogs/shortcut_editor_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/comment_popup.h"
#include "ui/panels/search_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/tagging/tag_docks.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
using pelmar::ui::dialogs::ShortcutCaptureEdit;
using pelmar::ui::dialogs::ShortcutEditorDialog;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

using Body = void (*)(Scenario& s);

// The tests lean on this wording. "report" and "quarterly report" stand on the first page alone,
// and "two" stands once on page one and once on page two but not on page three, so a search for it
// steps from page 1 to page 2 and back.
const QStringList kPages{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

// The label is compared as a whole string, for example "Page 2 / 3", so a change in the status
// bar's wording reaches the key table and the tag test too.
QString page_text(const Scenario& s) {
    return s.window().status_bar()->page_text();
}

// Checks no effect of the key itself. A caller that builds on one has to wait for it, with
// key_acts, a QTRY macro or a settle.
bool key(Scenario& s, const char* keys) {
    return s.input().key(QKeySequence(QString::fromLatin1(keys)));
}

// Types `keys` and waits for `acted`; false after `wait_ms` when nothing happened.
bool key_acts(Scenario& s, const QKeySequence& keys, const std::function<bool()>& acted, int wait_ms = 5000) {
    // The keys go out before the first look at `acted`, so the caller must have read its "before"
    // state by then. When the keys cannot be sent, the wait is skipped and the result is false.
    return s.input().key(keys) && Scenario::wait(acted, wait_ms);
}

// The shortcut editor's rows as the user reads them: command name → the key in its "Shortcut" column.
QHash<QString, QKeySequence> editor_keys(Scenario& s) {
    // The editor is built but not shown, and its rows are read straight after construction. It is
    // a local, so it is gone again when the function returns.
    ShortcutEditorDialog editor(s.window().shortcut_registry(), &s.window());
    QHash<QString, QKeySequence> keys;
    // Without a tree the loop does not run and the result is empty; everyListedKeyHasARow then
    // reports the table's keys as not listed.
    auto* tree = editor.findChild<QTreeWidget*>(QStringLiteral("commands"));
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        // The column holds display text, so it has to be parsed back in the same native format to
        // compare equal with sequences built from portable text such as "Ctrl+3".
        const QKeySequence seq = QKeySequence::fromString(row->text(1), QKeySequence::NativeText);
        // Commands without a key are left out. The hash goes by command name, so of two rows with
        // the same name the later one would stay.
        if (!seq.isEmpty()) keys.insert(row->text(0), seq);
    }
    return keys;
}

// Every key an entry of the menus or toolbars shows, with where it shows it.
QHash<QKeySequence, QString> shown_keys(Scenario& s) {
    // Keyed by the key sequence: when two entries show the same key, the place inserted last is
    // the one a failure message names.
    QHash<QKeySequence, QString> shown;
    // A queue of menus still to visit, each with its path so far. Submenus go to the end, so the
    // walk is breadth first and needs no recursion.
    QList<QPair<QMenu*, QString>> menus;
    for (QAction* top : s.window().menuBar()->actions())
        if (top->menu()) menus.append({top->menu(), top->text().remove(QLatin1Char('&'))});
    // A View menu with a Show/Hide submenu gives paths such as "View › Show/Hide › Toolbar". The
    // ampersands that mark mnemonics are stripped, so the path reads as on screen.
    while (!menus.isEmpty()) {
        const auto [menu, path] = menus.takeFirst();
        for (QAction* action : menu->actions()) {
            const QString here = path + QStringLiteral(" › ") + action->text().remove(QLatin1Char('&'));
            if (action->menu()) menus.append({action->menu(), here});
            // The key the entry shows (a second key of the same entry is only another way to type it).
            if (!action->shortcut().isEmpty() && action->isVisible()) shown.insert(action->shortcut(), here);
        }
    }
    // Toolbars come after the menus, so for a key shown in both places the toolbar's title
    // replaces the menu path. Visibility is not asked here, unlike for the menu entries.
    for (QToolBar* bar : s.window().findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (!action->shortcut().isEmpty()) shown.insert(action->shortcut(), bar->windowTitle());
    return shown;
}

// Runs `act` on the first modal dialog that opens next (through the prompts seam they are recorded).
qsizetype dialogs_seen(Scenario& s) {
    // The length of the recorded list serves as a counter. It means something only against an
    // earlier reading, which is how dialog_shown uses it.
    return s.prompts().dialogs.size();
}

// ---- item: keys and focus ----

void find_bar_closes_and_pgdn_pages(Scenario& s, bool with_button) {
    // Shared by the two ways of closing the bar. The proof that the keyboard went back to the page
    // is PgDn: with the focus still in the find field, the page label would not move.
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    QVERIFY(key(s, "Ctrl+F"));
    pelmar::ui::panels::SearchPanel* panel = s.window().search_panel();
    QVERIFY(panel);
    // The typed word goes to whatever has the focus, so the test waits until that is a widget
    // inside the find panel.
    QTRY_VERIFY(QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget()));
    // The newline presses Enter and starts the search. The word is on the first page, which leaves
    // pages after it for PgDn to reach.
    QVERIFY(s.input().type(QStringLiteral("report\n")));
    scenario::XInput::settle(300);
    if (with_button) {
        auto* close = panel->findChild<QToolButton*>(QStringLiteral("CloseBtn"));
        QVERIFY2(close, "the find bar has no close button");
        s.input().click(Scenario::centre_of(close));
    } else {
        QVERIFY(s.input().key(QKeySequence(Qt::Key_Escape)));
    }
    // The bar must be gone before the state below is read, otherwise PgDn could be sent while the
    // find field still holds the keyboard.
    QTRY_VERIFY(!s.window().search_toolbar()->isVisible());
    // Read after the search has settled, because a hit may itself turn the page and would then
    // pass for the work of PgDn.
    const QString before = page_text(s);
    const QImage shot = scenario::screen_shot();
    QVERIFY2(key_acts(s, QKeySequence(Qt::Key_PageDown), [&] { return page_text(s) != before; }),
             qPrintable(QStringLiteral("PgDn after closing the find bar left \"%1\"").arg(before)));
    // The label could change while the page stays as it was, so at least 200 pixels of the page
    // area must also differ from the shot taken before the key.
    QVERIFY(scenario::wait_region_changes(shot, s.page_area(), 200) >= 200);
}

// A Body is a plain function pointer that takes nothing but the Scenario, so each way of closing
// needs a small function that fixes the flag.
void escape_closes_find_bar_and_pgdn_pages(Scenario& s) {
    find_bar_closes_and_pgdn_pages(s, false);
}

void close_button_closes_find_bar_and_pgdn_pages(Scenario& s) {
    find_bar_closes_and_pgdn_pages(s, true);
}

// Select the page's text, Ctrl+H, Ctrl+S: the saved file holds a highlight (qpdf reads it), and the find
// and replace dock did not come up.
void ctrl_h_highlights_the_selection(Scenario& s) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kPages);
    QVERIFY(s.open(pdf));
    QVERIFY(key(s, "Ctrl+A"));
    // The selection has to be painted before the shot below; drawn later, its own pixels would
    // count as the highlight's.
    scenario::XInput::settle(200);
    const QImage before = scenario::screen_shot();
    QVERIFY(key(s, "Ctrl+H"));
    QVERIFY2(scenario::wait_region_changes(before, s.page_area(), 50) >= 50, "Ctrl+H drew nothing");
    // The save must be through before qpdf opens the file, since the check reads the annotations
    // from disk and not from the running window.
    QVERIFY(s.save_with_keys(pdf));
    // Index 0 is the first page, the one whose text was selected. One highlight is enough: how
    // many annotations the selection turns into is not prescribed here.
    int highlights = 0;
    for (const QJsonObject& annotation : test::QpdfJson(pdf).annotations(0))
        if (annotation.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/Highlight"))
            ++highlights;
    QVERIFY2(highlights > 0, "the saved file has no highlight");
    // The pointer may be null when the dock was not made yet, and that passes as well as a hidden
    // dock does.
    const QDockWidget* dock = s.window().tag_docks().find_replace_panel_if_made();
    QVERIFY2(!dock || dock->isHidden(), "Ctrl+H showed the find and replace dock");
}

// Every key an entry of the menus or toolbars shows is listed in the shortcut editor (the page layouts'
// Ctrl+3/4/5, Keyboard Shortcuts' Ctrl+K, Highlight's Ctrl+H, …).
void editor_lists_every_key_the_menus_show(Scenario& s) {
    const QHash<QString, QKeySequence> listed = editor_keys(s);
    // The names no longer matter from here on: a shown key counts as listed whichever command
    // holds it.
    QSet<QKeySequence> listed_keys;
    for (const QKeySequence& seq : listed) listed_keys.insert(seq);
    const QHash<QKeySequence, QString> shown = shown_keys(s);
    // All the gaps are collected before the check, so one failure names each missing key with its
    // place, for example "Ctrl+K (Help › Keyboard Shortcuts...)".
    QStringList missing;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (!listed_keys.contains(it.key()))
            missing << it.key().toString(QKeySequence::NativeText) + QStringLiteral(" (") + it.value() + ')';
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the editor: ") + missing.join(", ")));
    // Names some keys outright, because the loop above finds nothing missing when shown_keys comes
    // back empty.
    for (const char* keys : {"Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+K", "Ctrl+H"})
        QVERIFY2(listed_keys.contains(QKeySequence(QString::fromLatin1(keys))), keys);
}

// In the shortcut editor, Ctrl+3 typed for Fit Width shows the warning that Two-Up Pages has it, on screen,
// before OK takes it.
void editor_warns_before_taking_a_key(Scenario& s) {
    // Filled inside the hook and judged at the end. A step that fails in the hook just returns and
    // leaves it empty, which the last check then reports.
    QString warning;
    auto& hook = pelmar::ui::base::dialog_hooks().edit_shortcuts;
    // Kept so that the program's own editor can be put back after the test.
    const auto program_editor = hook;
    // The replacement builds the real editor and drives it with real clicks and keys. It captures
    // this function's locals by reference, so it must not stay in the hook once the function has
    // returned. A QVERIFY in here would leave the lambda alone, hence the plain returns.
    hook = [&](QWidget* parent, pelmar::ShortcutRegistry* registry) {
        ShortcutEditorDialog editor(registry, parent);
        // Shown and not executed: show() returns at once, so the steps below can run here while
        // their waits keep the event loop turning.
        editor.show();
        if (!QTest::qWaitForWindowExposed(&editor)) return;
        auto* tree = editor.findChild<QTreeWidget*>(QStringLiteral("commands"));
        auto* capture = editor.findChild<ShortcutCaptureEdit*>(QStringLiteral("capture"));
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QStringLiteral("Fit Width")) row = tree->topLevelItem(i);
        if (!row || !capture) return;
        // The click below goes to a real point on the screen, so the row has to be scrolled into
        // the visible part of the tree first.
        tree->scrollToItem(row);
        // visualItemRect is given in the viewport's coordinates, so the mapping to the screen goes
        // through the viewport and not through the tree, whose frame and header would shift it.
        s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(row).center()));
        // The capture field takes a key once it is enabled, which here follows from the click on a
        // row; clicking into it earlier would have no effect.
        if (!Scenario::wait([&] { return capture->isEnabled(); })) return;
        s.input().click(Scenario::centre_of(capture));
        if (!Scenario::wait([&] { return capture->hasFocus(); })) return;
        s.input().key(QKeySequence(QStringLiteral("Ctrl+3")));
        // The warning is found by its text first. Only then does the wait check that it is visible
        // and the screen reader look for the other command's name in its pixels.
        QLabel* banner = nullptr;
        for (QLabel* label : editor.findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Conflict"))) banner = label;
        if (banner && Scenario::wait([banner] { return banner->isVisible(); }))
            warning = scenario::wait_screen_text([banner] { return Scenario::global_rect(banner); },
                                                 QStringLiteral("Two-Up"));
        // Closes the editor without OK, so the key typed above is not confirmed for Fit Width.
        editor.reject();
    };
    const bool chosen = s.choose({QStringLiteral("Help"), QStringLiteral("Keyboard Shortcuts...")});
    // Restored before the checks, since a failing QVERIFY returns at once and would leave a hook
    // that refers to locals that no longer exist.
    hook = program_editor;
    QVERIFY(chosen);
    QVERIFY2(warning.contains(QStringLiteral("Two-Up")),
             qPrintable(QStringLiteral("warning read: ") + warning));
}

// ---- item: layout ----

// The window's frame and its status bar lie inside the screen's free area.
void frame_on_screen(Scenario& s) {
    // The available geometry leaves out the space that panels and docks of the desktop reserve, so
    // it can be smaller than the screen.
    const QRect room = s.window().screen()->availableGeometry();
    // A window manager moves and sizes the frame in its own time, so the check is repeated until
    // it holds or times out. frameGeometry includes the title bar and borders, which geometry()
    // would miss.
    QTRY_VERIFY2(room.contains(s.window().frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a %5x%6 screen")
                                .arg(s.window().frameGeometry().x())
                                .arg(s.window().frameGeometry().y())
                                .arg(s.window().frameGeometry().width())
                                .arg(s.window().frameGeometry().height())
                                .arg(room.width())
                                .arg(room.height())));
    QVERIFY(room.contains(Scenario::global_rect(s.window().status_bar())));
}

// Window › Reset Layout (Ctrl+Shift+R) at 1280x800 puts the whole window on the screen, status bar included.
void reset_layout_places_the_window_on_screen(Scenario& s) {
    // Moved away first, so that a reset that does nothing is noticed: from 200,160 on a 1280x800
    // screen, a frame wider than 1080 or taller than 640 pixels sticks out.
    s.window().move(200, 160);
    scenario::XInput::settle(300);
    QVERIFY(key(s, "Ctrl+Shift+R"));
    scenario::XInput::settle(500);
    frame_on_screen(s);
    const QRect bar = Scenario::global_rect(s.window().status_bar());
    const QImage shot = scenario::screen_shot();
    // The screen shot covers what the X server really shows, so this holds the status bar against
    // the picture as well as against the geometry Qt reports.
    QVERIFY(shot.rect().contains(bar));
}

// A toolbar row as it lies on screen: each toolbar's top and left, and whether any hides tools behind an
// overflow mark.
struct ToolbarLook {
    // By object name and relative to the window, so that moving the whole window between two looks
    // changes nothing.
    QMap<QString, QPoint> places;
    QStringList overflowing;
};

ToolbarLook toolbar_look(Scenario& s) {
    ToolbarLook look;
    for (QToolBar* bar : s.window().findChildren<QToolBar*>()) {
        // A hidden toolbar gets no entry in `places`, so a comparison with an earlier look finds
        // it missing.
        if (!bar->isVisible()) continue;
        look.places.insert(bar->objectName(), bar->mapTo(&s.window(), QPoint(0, 0)));
        // This is the object name Qt gives the button it puts at the end of a toolbar that has too
        // little room. Qt keeps the button hidden while all tools fit, hence the visibility check.
        for (QToolButton* button : bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            if (button->isVisible()) look.overflowing << bar->objectName();
    }
    return look;
}

// Reset Layout brings every toolbar back to its place at the first start, in the first order, with nothing
// behind an overflow mark at 1280 pixels, also when the layout is reset twice.
void reset_layout_restores_the_toolbar_rows(Scenario& s) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    scenario::XInput::settle(300);
    // The look at the first start is the measure for both rounds. Comparing round two with round
    // one instead would let the rows drift a little with each reset.
    const ToolbarLook first = toolbar_look(s);
    QVERIFY2(first.overflowing.isEmpty(), qPrintable(first.overflowing.join(", ")));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(s.choose({QStringLiteral("Window"), QStringLiteral("Reset Layout")}));
        scenario::XInput::settle(500);
        const ToolbarLook now = toolbar_look(s);
        QVERIFY2(now.overflowing.isEmpty(),
                 qPrintable(QStringLiteral("behind overflow marks: ") + now.overflowing.join(", ")));
        // Runs over the bars of the first look, so one that has vanished since yields the default
        // -1,-1 and fails instead of being passed over.
        for (auto it = first.places.cbegin(); it != first.places.cend(); ++it)
            QVERIFY2(now.places.value(it.key(), QPoint(-1, -1)) == it.value(),
                     qPrintable(QStringLiteral("%1 moved from %2,%3 to %4,%5")
                                    .arg(it.key())
                                    .arg(it.value().x())
                                    .arg(it.value().y())
                                    .arg(now.places.value(it.key()).x())
                                    .arg(now.places.value(it.key()).y())));
    }
}

// Window › Save Layout… says in the status bar that the layout was saved.
void save_layout_says_it_was_saved(Scenario& s) {
    QVERIFY(s.choose({QStringLiteral("Window"), QStringLiteral("Save Layout...")}));
    // Read from the pixels, not from the widget, so a message that is set but covered or cut off
    // does not pass. The region comes from a callable, which can be asked again while waiting.
    const QString read = scenario::wait_screen_text(
        [&s] { return Scenario::global_rect(s.window().status_bar()); }, QStringLiteral("saved"));
    QVERIFY2(read.contains(QStringLiteral("saved")), qPrintable(read));
}

// View › Show/Hide lists the Tag Structure and Find and Replace Tags docks; choosing each shows it.
void show_hide_lists_the_tag_docks(Scenario& s) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    for (const QString& entry : {QStringLiteral("Tag Structure"), QStringLiteral("Find and Replace Tags")}) {
        // Taken anew for each entry, so that the change measured below belongs to this dock and
        // not to the one shown before it.
        const QImage before = scenario::screen_shot();
        QVERIFY2(s.choose({QStringLiteral("View"), QStringLiteral("Show/Hide"), entry}), qPrintable(entry));
        // Asked after the menu choice, as the pointer may be null before it. The cast gives both
        // branches the common type QDockWidget*, which the conditional operator needs.
        QDockWidget* dock = entry == QStringLiteral("Tag Structure")
                                ? static_cast<QDockWidget*>(s.window().tag_docks().sidebar_if_made())
                                : s.window().tag_docks().find_replace_panel_if_made();
        QVERIFY2(dock, qPrintable(entry));
        QTRY_VERIFY2(dock->isVisible(), qPrintable(entry));
        // The dock's rectangle is taken once it is visible; the same area in the earlier shot
        // shows what was there before.
        QVERIFY(scenario::wait_region_changes(before, Scenario::global_rect(dock), 200) >= 200);
        // The entry must still be found in the menu once its dock is up.
        QVERIFY(s.menu_action({QStringLiteral("View"), QStringLiteral("Show/Hide"), entry}));
    }
}

// View › Show/Hide › Toolbar hides every toolbar row (the page moves up to the menu bar) and shows them all
// again.
void toolbar_entry_hides_every_row(Scenario& s) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    const QStringList entry{QStringLiteral("View"), QStringLiteral("Show/Hide"), QStringLiteral("Toolbar")};
    // Qt's bottom() is the last row inside the rectangle. A menu bar 24 pixels high at the top of
    // the screen has bottom 23, so a tab widget right under it at 24 gives a gap of 1.
    const int menu_bottom = Scenario::global_rect(s.window().menuBar()).bottom();
    const int page_top = Scenario::global_rect(s.window().tab_widget()).top();
    // There must be toolbar space to lose, or the check for less than 10 pixels after hiding would
    // prove nothing.
    QVERIFY(page_top - menu_bottom > 60);
    QVERIFY(s.choose(entry));
    QTRY_VERIFY2(Scenario::global_rect(s.window().tab_widget()).top() - menu_bottom < 10,
                 qPrintable(QStringLiteral("%1 px of toolbars left")
                                .arg(Scenario::global_rect(s.window().tab_widget()).top() - menu_bottom)));
    QVERIFY(s.choose(entry));
    // The second choice must bring back the exact height, so a row that stays away or wraps
    // differently is noticed.
    QTRY_COMPARE(Scenario::global_rect(s.window().tab_widget()).top(), page_top);
}

// Two documents: the one edited carries the title's modified mark on its tab; quitting asks about it with its
// tab in front.
void tabs_show_the_modified_mark_and_the_prompt_shows_its_tab(Scenario& s) {
    const QString first = s.make_document(QStringLiteral("first.pdf"), kPages);
    const QString second = s.make_document(QStringLiteral("second.pdf"), kPages);
    QVERIFY(s.open(first));
    QVERIFY(key(s, "Ctrl+Shift++"));  // turns the page: an edit
    QTRY_VERIFY(s.window().isWindowModified());
    QVERIFY(key(s, "Ctrl+T"));  // the second document in a tab of its own
    // The new tab must exist before the second file is opened, otherwise the file could land in
    // the first document's tab.
    QTRY_COMPARE(s.window().tab_widget()->count(), 2);
    QVERIFY(s.open(second));
    QTabBar* bar = s.window().tab_widget()->tabBar();
    QTRY_VERIFY(bar->isVisible() && bar->count() == 2);
    // The first check asks the widget for the text, the one after it reads the mark from the
    // screen, where it could still be cut short.
    QCOMPARE(bar->tabText(0), QStringLiteral("first.pdf*"));
    QCOMPARE(bar->tabText(1), QStringLiteral("second.pdf"));
    const QString tab_read = scenario::wait_screen_text([bar] { return Scenario::global_rect(bar); },
                                                        QStringLiteral("first.pdf*"));
    QVERIFY2(tab_read.contains(QStringLiteral("first.pdf*")), qPrintable(tab_read));
    // The second tab has to be in front before closing; with the first already there, the later
    // check for index 0 would hold without any switch.
    QCOMPARE(s.window().tab_widget()->currentIndex(), 1);
    // Cancel at the question: the window stays, with the tab asked about in front.
    s.prompts().answers.enqueue(QMessageBox::Cancel);
    s.window().close();
    QTRY_VERIFY(!s.prompts().messages.isEmpty());
    QVERIFY(s.window().isVisible());
    QCOMPARE(s.window().tab_widget()->currentIndex(), 0);
    // The tab index alone does not show which document is on view, so the viewer must also hold
    // the first file.
    QTRY_VERIFY(s.viewer() && s.viewer()->document_path() == first);
}

// ---- item: texts and results ----

// A note placed with the Sticky Note tool opens its pop-up, whose date and time read whole, in the user's
// locale.
void note_popup_shows_its_whole_timestamp(Scenario& s) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    QVERIFY(key(s, "Ctrl+6"));
    scenario::XInput::settle(300);
    // Taken before the click, so that the note's time cannot lie earlier than the range built
    // below.
    const QDateTime before = QDateTime::currentDateTime();
    s.input().click(s.on_page(QPointF(400, 600)));
    pelmar::ui::panels::CommentPopup* popup = nullptr;
    // The assignment sits inside the condition, so each retry looks for the pop-up again until it
    // exists and is visible.
    QTRY_VERIFY((popup = s.viewer()->findChild<pelmar::ui::panels::CommentPopup*>()) && popup->isVisible());
    // Every instant between the click and now, as the locale writes it: some locales' short form carries the
    // seconds, others only the minutes.
    const QDateTime now = QDateTime::currentDateTime();
    // The range is one second wider at both ends and runs in steps of one second. With a click at
    // 10:15:59 and `now` at 10:16:00 it covers 10:15:58 to 10:16:01, which gives two texts in a
    // locale that writes minutes only.
    QStringList expected;
    for (QDateTime at = before.addSecs(-1); at <= now.addSecs(1); at = at.addSecs(1)) {
        const QString text = QLocale().toString(at, QLocale::ShortFormat);
        if (!expected.contains(text)) expected << text;
    }
    QLabel* date = nullptr;
    // An exact match with one of the expected texts is required, so a label with a shortened or
    // differently formatted date is not taken.
    for (QLabel* label : popup->findChildren<QLabel*>())
        if (expected.contains(label->text())) date = label;
    QVERIFY2(date, qPrintable(QStringLiteral("no label reads the date as the locale does: ") +
                              expected.join(" / ")));
    QTRY_VERIFY(date->isVisible());
    // horizontalAdvance is the width the text needs in the label's font. A narrower label would
    // hold the right text and still show it clipped.
    QVERIFY2(date->width() >= date->fontMetrics().horizontalAdvance(date->text()),
             qPrintable(QStringLiteral("%1 shown in %2 px").arg(date->text()).arg(date->width())));
    // The label's geometry is relative to its parent. Adding the parent's position turns it into
    // the pop-up's coordinates, provided that parent sits directly in the pop-up.
    QVERIFY(QRect(QPoint(0, 0), popup->size())
                .contains(date->geometry().translated(date->parentWidget()->pos())));
}

// The results window of Tools › Compare PDF… for `other`: its difference lines and the status bar's summary.
// The comparison's lines, its window's title and the status bar's message while that window is up (the
// message lasts five seconds, which a slow machine can spend closing the window).
QStringList compare_with(Scenario& s, const QString& other, QString* title, QString* status = nullptr) {
    // The file is queued before the key is sent, so the answer is ready when the chooser asks for
    // it.
    s.prompts().files.enqueue(other);
    // An empty list stands for failure here and when no results window comes up. The title is then
    // left as it was, and the callers' comparison of the lines fails.
    if (!key(s, "Ctrl+Shift+C")) return {};
    QListWidget* list = nullptr;
    Scenario::wait(
        [&] {
            // The window is recognised by the list inside it. A failed findChild sets `list` back
            // to null, so after a timeout the pointer is null and not stale.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() &&
                    (list = top->findChild<QListWidget*>(QStringLiteral("compare_differences"))))
                    return true;
            return false;
        },
        30000);
    if (!list) return {};
    QStringList lines;
    // The texts are copied out before the window is closed, because the list may not outlive it.
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    *title = list->window()->windowTitle();
    if (status) *status = s.window().status_bar()->currentMessage();
    list->window()->close();
    return lines;
}

void compare_shows_a_deleted_page_as_deleted(Scenario& s) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kPages);
    // A copy of the three pages; index 1 is page two. The other file then holds the old pages one
    // and three.
    QStringList without_second = kPages;
    without_second.removeAt(1);
    const QString other = s.make_document(QStringLiteral("shorter.pdf"), without_second);
    QVERIFY(s.open(pdf));
    QString title;
    QString status;
    const QStringList lines = compare_with(s, other, &title, &status);
    // One line is all there should be: the old page three has moved to place two in the other file
    // and must be matched there, not reported as a change.
    QCOMPARE(lines, QStringList{QStringLiteral("Page 2 ↔ page –: Only in this document")});
    QCOMPARE(title, QStringLiteral("Comparison: 1 page differs"));
    QCOMPARE(status, QStringLiteral("1 page differs"));
}

void compare_shows_a_turned_page_as_turned(Scenario& s) {
    // Written out as page specifications because the rotation has to be set for a single page,
    // which a plain list of texts cannot say.
    QList<test::PageSpec> pages;
    for (const QString& text : kPages) {
        test::PageSpec page;
        page.text = {test::TextRun{text}};
        pages << page;
    }
    const QString pdf = s.path(QStringLiteral("letter.pdf"));
    QVERIFY(test::make_pdf(pdf, pages));
    // The same list is changed after the first file is written, so the two files differ in the
    // rotation of page two and in nothing else.
    pages[1].rotate = 90;
    const QString other = s.path(QStringLiteral("turned.pdf"));
    QVERIFY(test::make_pdf(other, pages));
    QVERIFY(s.open(pdf));
    QString title;
    const QStringList lines = compare_with(s, other, &title);
    // The text is the same on both sides, so the page must be paired with itself and called
    // turned, neither changed nor missing.
    QCOMPARE(lines, QStringList{QStringLiteral("Page 2 ↔ page 2: Same page, turned")});
}

// A double-clicked tag comes into view at the zoom the user had, and its node stays folded or unfolded as it
// was.
void tag_double_click_keeps_zoom_and_node(Scenario& s) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
    // One tag for each page, with pages counted from 0. The text and the alternative text are the
    // same string, so the search through the tree below finds the tag by either.
    for (int i = 0; i < 3; ++i) {
        pelmar::brain::tagging::TagNode tag;
        tag.page = i;
        tag.type = QStringLiteral("P");
        tag.text = kPages[i];
        tag.alt_text = tag.text;
        tag.bbox = QRectF(70, 88, 460, 20);
        brain->add_tag(tag);
    }
    pelmar::ui::panels::TagSidebar* sidebar = s.window().tag_docks().sidebar();
    sidebar->show();
    QTreeWidget* tree = sidebar->tree();
    QTreeWidgetItem* third = nullptr;
    QTRY_VERIFY(sidebar->isVisible() && tree->topLevelItemCount() > 0);
    // The depth at which the tree hangs its tags is left open: the walk goes level by level until
    // it meets the item whose third column holds page three's text.
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) pending << tree->topLevelItem(i);
    while (!pending.isEmpty() && !third) {
        QTreeWidgetItem* item = pending.takeFirst();
        if (item->text(2) == kPages[2]) third = item;
        for (int i = 0; i < item->childCount(); ++i) pending << item->child(i);
    }
    QVERIFY(third);
    // A parent is clicked when there is one, since it can be folded and a double click would by
    // default fold or unfold it. A tag at the top level is clicked itself.
    QTreeWidgetItem* node = third->parent() ? third->parent() : third;
    tree->scrollToItem(third);
    scenario::XInput::settle(300);
    // Read after scrollToItem, which unfolds the folded parents of the item it shows; read before
    // it, the state could differ without any double click.
    const bool expanded = node->isExpanded();
    const double zoom = s.viewer()->zoom();
    const QString zoom_text = s.window().status_bar()->zoom_text();
    const QPoint at = tree->viewport()->mapToGlobal(tree->visualItemRect(node).center());
    s.input().click(at, Qt::LeftButton, 2);
    // The page is checked only when the third tag itself was clicked, as a parent need not belong
    // to page three.
    if (node == third) QTRY_COMPARE(page_text(s), QStringLiteral("Page 3 / 3"));
    // The checks below want nothing to change, so a late change of zoom or folding needs time to
    // appear; without the pause they could pass too early.
    scenario::XInput::settle(800);
    QCOMPARE(s.window().status_bar()->zoom_text(), zoom_text);
    QCOMPARE(s.viewer()->zoom(), zoom);
    QCOMPARE(node->isExpanded(), expanded);
}

// ---- item: every key the shortcut editor lists acts ----

using Acted = std::function<bool()>;
// Readies the window for the key (what a user does first) and reads the state before it; the returned check
// says whether the key did its work.
using Arm = Acted (*)(Scenario& s);

// One line of the key table. `what` goes into the row's name and the failure message, `keys` is
// portable key text, and `arm` is a plain function pointer, so the lambdas in the table cannot
// capture anything.
struct KeyRow {
    const char* what;
    const char* keys;
    Arm arm;
};

// Turns "125%" into 125. Text that is not a number after the percent sign is removed gives 0.
int zoom_percent(const Scenario& s) {
    QString text = s.window().status_bar()->zoom_text();
    return text.remove(QLatin1Char('%')).toInt();
}

// `direction` is 1 for larger, -1 for smaller and 0 for any change. From 100 to 90 with -1 the
// product is -10 times -1, so 10, and the check holds.
Acted zoom_changes(Scenario& s, int direction) {
    const int before = zoom_percent(s);
    return [&s, before, direction] {
        const int now = zoom_percent(s);
        return direction == 0 ? now != before : (now - before) * direction > 0;
    };
}

Acted layout_changes(Scenario& s) {
    const int before = s.viewer()->current_layout_mode();
    // The viewer is asked for again at each check and not kept, since the current one can change
    // with the tab.
    return [&s, before] { return s.viewer()->current_layout_mode() != before; };
}

Acted turn_changes(Scenario& s) {
    const int before = s.viewer()->display_rotation(s.viewer()->current_page());
    // Compares the turn of the page that is current at the check. A key that also moved to a page
    // with another turn would pass, so the rows using it are meant for keys that stay on the page.
    return [&s, before] { return s.viewer()->display_rotation(s.viewer()->current_page()) != before; };
}

Acted page_becomes(Scenario& s, const QString& label) {
    // Keeps no earlier state and holds at once when the label is already there. The rows therefore
    // depend on their order: page 2, back to 1, on to 3, back to 1.
    return [&s, label] { return page_text(s) == label; };
}

Acted flips(QWidget* widget) {
    const bool before = widget->isVisible();
    // Holds the bare pointer, so the widget must live until the check is done.
    return [widget, before] { return widget->isVisible() != before; };
}

Acted page_pixels_change(Scenario& s) {
    // The shot is taken while arming, so whatever the arming itself painted has to be settled by
    // then. A change of 30 pixels counts, which leaves out very small differences.
    const QImage before = scenario::screen_shot();
    return [&s, before] {
        return scenario::changed_pixels(before, scenario::screen_shot(), s.page_area()) >= 30;
    };
}

Acted chooser_asked(Scenario& s) {
    const qsizetype before = s.prompts().asked.size();
    return [&s, before] { return s.prompts().asked.size() > before; };
}

Acted dialog_shown(Scenario& s) {
    const qsizetype before = dialogs_seen(s);
    return [&s, before] { return dialogs_seen(s) > before; };
}

Acted status_says(Scenario& s, const QString& words) {
    // Looks at the message as it stands, so an old one with the same words would pass at once. The
    // rows that use it clear the status bar first.
    return [&s, words] { return s.window().status_bar()->currentMessage().contains(words); };
}

Acted tab_count_changes(Scenario& s, int delta) {
    const int before = s.window().tab_widget()->count();
    // The count must differ by exactly `delta`, so a key that opens two tabs fails as well as one
    // that opens none.
    return [&s, before, delta] { return s.window().tab_widget()->count() == before + delta; };
}

Acted current_tab_changes(Scenario& s) {
    const int before = s.window().tab_widget()->currentIndex();
    return [&s, before] { return s.window().tab_widget()->currentIndex() != before; };
}

QLineEdit* find_field(Scenario& s) {
    pelmar::ui::panels::SearchPanel* panel = s.window().search_panel();
    // Null when there is no panel or no field in it; the rows in the table check for that before
    // they use it.
    return panel ? panel->findChild<QLineEdit*>() : nullptr;
}

// Select the first page's text first (the markup keys act on the selection).
Acted markup_after_select_all(Scenario& s) {
    key(s, "Home");
    key(s, "Ctrl+A");
    // Waits for the selection to be painted, so that the shot in page_pixels_change includes it
    // and only the markup can make the difference.
    scenario::XInput::settle(300);
    return page_pixels_change(s);
}

QString letter_path(Scenario& s) {
    return s.path(QStringLiteral("letter.pdf"));
}

// clang-format off
const KeyRow kKeyRows[] = {
    {"Two-Up Pages", "Ctrl+3", [](Scenario& s) { return layout_changes(s); }},
    {"Two-Up Continuous", "Ctrl+4", [](Scenario& s) { return layout_changes(s); }},
    {"Two-Up Cover", "Ctrl+5", [](Scenario& s) { return layout_changes(s); }},
    {"Zoom In", "Ctrl+=", [](Scenario& s) {
         // The row before left a two-up layout behind. The zoom and page rows that follow start
         // from a single column.
         s.choose({QStringLiteral("View"), QStringLiteral("Page Layout"), QStringLiteral("Single Continuous")});
         return zoom_changes(s, 1); }},
    {"Zoom Out", "Ctrl+-", [](Scenario& s) { return zoom_changes(s, -1); }},
    {"Actual Size", "Ctrl+0", [](Scenario& s) { return Acted([&s] { return zoom_percent(s) == 100; }); }},
    {"Fit Page", "Ctrl+1", [](Scenario& s) { return zoom_changes(s, 0); }},
    {"Fit Width", "Ctrl+2", [](Scenario& s) { return zoom_changes(s, 0); }},
    {"Rotate Right", "Ctrl+Shift++", [](Scenario& s) { return turn_changes(s); }},
    {"Rotate Left", "Ctrl+Shift+-", [](Scenario& s) { return turn_changes(s); }},
    {"Undo", "Ctrl+Z", [](Scenario& s) { return turn_changes(s); }},
    {"Redo", "Ctrl+Y", [](Scenario& s) { return turn_changes(s); }},
    {"Next Page", "PgDown", [](Scenario& s) { return page_becomes(s, QStringLiteral("Page 2 / 3")); }},
    {"Previous Page", "PgUp", [](Scenario& s) { return page_becomes(s, QStringLiteral("Page 1 / 3")); }},
    {"Last Page", "End", [](Scenario& s) { return page_becomes(s, QStringLiteral("Page 3 / 3")); }},
    {"First Page", "Home", [](Scenario& s) { return page_becomes(s, QStringLiteral("Page 1 / 3")); }},
    {"Sidebar", "F4", [](Scenario& s) { return flips(s.window().sidebar()); }},
    {"Debug Panel", "F12", [](Scenario& s) { return flips(s.window().debug_panel()); }},
    {"Debug Panel again", "F12", [](Scenario& s) { return flips(s.window().debug_panel()); }},
    {"Fullscreen", "Ctrl+L", [](Scenario& s) {
         // The state is read afresh in this row and in the next, so the same key is checked once
         // for entering and once for leaving full screen.
         const bool before = s.window().isFullScreen();
         return Acted([&s, before] { return s.window().isFullScreen() != before; }); }},
    {"Fullscreen again", "Ctrl+L", [](Scenario& s) {
         const bool before = s.window().isFullScreen();
         return Acted([&s, before] { return s.window().isFullScreen() != before; }); }},
    {"New Tab", "Ctrl+T", [](Scenario& s) { return tab_count_changes(s, 1); }},
    {"Previous Tab", "Ctrl+Shift+Tab", [](Scenario& s) { return current_tab_changes(s); }},
    {"Next Tab", "Ctrl+Tab", [](Scenario& s) { return current_tab_changes(s); }},
    {"Close Tab", "Ctrl+W", [](Scenario& s) {
         // The document is in the first tab and the later rows need it, so the tab to close must
         // be another one. After the tab rows the empty tab is normally in front already.
         if (s.window().tab_widget()->currentIndex() == 0) key(s, "Ctrl+Tab");
         return tab_count_changes(s, -1); }},
    {"Select All", "Ctrl+A", [](Scenario& s) { return page_pixels_change(s); }},
    {"Copy", "Ctrl+C", [](Scenario& s) {
         // Overwrites the clipboard first, so text left there earlier cannot pass for the copy.
         // What is copied is the selection made by the Select All row.
         scenario::set_clipboard_text(QStringLiteral("nothing copied"));
         return Acted([] {
             const std::optional<QString> text = scenario::clipboard_text();
             return text && text->contains(QStringLiteral("quarterly report"));
         }); }},
    {"Highlight", "Ctrl+H", [](Scenario& s) { return markup_after_select_all(s); }},
    {"Underline", "Ctrl+U", [](Scenario& s) { return markup_after_select_all(s); }},
    {"Strikeout", "Ctrl+Shift+X", [](Scenario& s) { return markup_after_select_all(s); }},
    {"Save", "Ctrl+S", [](Scenario& s) {
         // Time and size are both kept: a second write within the resolution of the file system's
         // clock may leave the time unchanged, but not a different size.
         const QDateTime before = QFileInfo(letter_path(s)).lastModified();
         const qint64 size = QFileInfo(letter_path(s)).size();
         return Acted([&s, before, size] {
             const QFileInfo now(letter_path(s));
             return now.lastModified() != before || now.size() != size;
         }); }},
    {"Sticky Note", "Ctrl+6", [](Scenario& s) {
         return Acted([&s] { return s.viewer()->tool_mode() == pelmar::ui::viewer::ToolMode::Comment; }); }},
    {"Next Comment", "Ctrl+]", [](Scenario& s) {
         // The Sticky Note row left its tool on, so this click places the note that the comment
         // rows, Reply and Delete work with.
         s.input().click(s.on_page(QPointF(450, 650)));
         scenario::XInput::settle(500);
         key(s, "Esc");
         // Both comment rows look for the same words, so the line is emptied before the key.
         s.window().status_bar()->clearMessage();
         return status_says(s, QStringLiteral("Comment ")); }},
    {"Previous Comment", "Ctrl+[", [](Scenario& s) {
         s.window().status_bar()->clearMessage();
         return status_says(s, QStringLiteral("Comment ")); }},
    {"Reply", "Ctrl+R", [](Scenario& s) { return chooser_asked(s); }},
    {"Delete", "Del", [](Scenario& s) {
         // The note's pop-up closed and the page holding the keyboard, as after a click on it.
         key(s, "Esc");
         s.viewer()->setFocus(Qt::MouseFocusReason);
         // Goes to the note again, so that Del has a comment to act on; the pause after it keeps
         // this step's own drawing out of the shot.
         key(s, "Ctrl+]");
         scenario::XInput::settle(300);
         return page_pixels_change(s); }},
    {"Find", "Ctrl+F", [](Scenario& s) {
         return Acted([&s] { return s.window().search_toolbar()->isVisible(); }); }},
    {"Find Next", "F3", [](Scenario& s) {
         QLineEdit* field = find_field(s);
         if (field) {
             // The Find row left the bar open with the keyboard in it. The first hit for "two" is
             // on page 1, so F3 has to reach the one on page 2.
             s.input().type(QStringLiteral("two\n"));
             // This holds at once if page 1 is already on view, so the pause after it is what
             // gives the search its time.
             Scenario::wait([&s] { return page_text(s) == QStringLiteral("Page 1 / 3"); }, 5000);
             scenario::XInput::settle(500);
         }
         return page_becomes(s, QStringLiteral("Page 2 / 3")); }},
    {"Find Previous", "Shift+F3", [](Scenario& s) { return page_becomes(s, QStringLiteral("Page 1 / 3")); }},
    {"Cut", "Ctrl+X", [](Scenario& s) {
         key(s, "Ctrl+F");
         QLineEdit* field = find_field(s);
         // Ctrl+F on an open bar is expected to select the word typed before. Cut needs that
         // selection, so the key must not go out earlier.
         Scenario::wait([field] { return field && field->hasFocus() && field->selectedText() == "two"; }, 5000);
         return Acted([field] { return field && field->text().isEmpty(); }); }},
    {"Paste", "Ctrl+V", [](Scenario& s) {
         // Builds on the Cut row, which left the field empty and the word "two" on the clipboard.
         QLineEdit* field = find_field(s);
         return Acted([field] { return field && field->text() == QStringLiteral("two"); }); }},
    {"Open", "Ctrl+O", [](Scenario& s) {
         // Closes the find bar, and saves the note's removal, so Open asks for no decision first.
         key(s, "Esc");
         key(s, "Ctrl+S");
         scenario::XInput::settle(1000);
         return chooser_asked(s); }},
    {"Save As", "Ctrl+Shift+S", [](Scenario& s) { return chooser_asked(s); }},
    {"Compare PDF", "Ctrl+Shift+C", [](Scenario& s) { return chooser_asked(s); }},
    {"Print", "Ctrl+P", [](Scenario& s) { return dialog_shown(s); }},
    {"Print Preview", "Ctrl+Shift+P", [](Scenario& s) { return dialog_shown(s); }},
    {"Properties", "Ctrl+D", [](Scenario& s) { return dialog_shown(s); }},
    {"Keyboard Shortcuts", "Ctrl+K", [](Scenario&) {
         // The editor runs its own event loop under the key press: it is seen, then closed, from the event loop.
         auto seen = std::make_shared<bool>(false);
         Scenario::when([] { return qobject_cast<ShortcutEditorDialog*>(QApplication::activeModalWidget()); },
                        [seen] {
                            *seen = true;
                            QApplication::activeModalWidget()->close();
                        });
         return Acted([seen] { return *seen; }); }},
    {"Help", "F1", [](Scenario& s) {
         const qsizetype before = s.prompts().urls.size();
         return Acted([&s, before] { return s.prompts().urls.size() > before; }); }},
    {"Minimize", "Ctrl+M", [](Scenario& s) { return Acted([&s] { return s.window().isMinimized(); }); }},
    {"Reset Layout", "Ctrl+Shift+R", [](Scenario& s) {
         // The Minimize row left the window minimised. It has to be up and active again, or the
         // keys sent next would not reach it.
         if (s.window().isMinimized()) {
             s.window().showNormal();
             s.window().activateWindow();
             QTest::qWaitForWindowActive(&s.window());
         }
         // The sidebar is hidden first, so that its return is an effect of the reset that can be
         // seen.
         if (!s.window().sidebar()->isHidden()) key(s, "F4");
         Scenario::wait([&s] { return s.window().sidebar()->isHidden(); }, 3000);
         return Acted([&s] { return s.window().sidebar()->isVisible(); }); }},
    {"New", "Ctrl+N", [](Scenario& s) {
         // Answers the question about unsaved changes, should New ask it, so the row does not hang
         // on a decision.
         s.prompts().answers.enqueue(QMessageBox::Discard);
         return Acted([&s] { return !s.viewer()->has_document(); }); }},
    {"Exit", "Alt+F4", [](Scenario& s) { return Acted([&s] { return !s.window().isVisible(); }); }},
};
// clang-format on

// One window for the whole table, as a user's session: the rows run in order, each on what the rows before
// left.
std::unique_ptr<Scenario> g_session;

// The first row to ask starts the window and opens the letter; later rows get the same object.
// Since the rows build on each other, one run alone may lack what it needs.
Scenario* session() {
    if (g_session) return g_session.get();
    g_session = std::make_unique<Scenario>();
    if (!g_session->start() ||
        !g_session->open(g_session->make_document(QStringLiteral("letter.pdf"), kPages)))
        return nullptr;
    return g_session.get();
}
}  // namespace

// Lets the function pointer travel as a column of the test tables. It has to stand at global scope
// and before the first use in addColumn.
Q_DECLARE_METATYPE(Body)

class TestKeysLayoutWindow : public QObject {
    Q_OBJECT

private slots:
    void keysAndFocus_data() {
        QTest::addColumn<Body>("body");
        QTest::newRow("Escape closes the find bar and PgDn pages again")
            << &escape_closes_find_bar_and_pgdn_pages;
        QTest::newRow("the find bar's close button gives PgDn back to the page")
            << &close_button_closes_find_bar_and_pgdn_pages;
        QTest::newRow("Ctrl+H highlights the selection") << &ctrl_h_highlights_the_selection;
        QTest::newRow("the shortcut editor lists every key the menus show")
            << &editor_lists_every_key_the_menus_show;
        QTest::newRow("the shortcut editor warns before taking Two-Up Pages' key")
            << &editor_warns_before_taking_a_key;
    }
    void keysAndFocus() { run_row(); }

    // The table below has a row for every key the shortcut editor lists, and no other.
    void everyListedKeyHasARow() {
        // A window of its own, so the shared session is neither started nor changed by reading the
        // list.
        Scenario s;
        QVERIFY(s.start());
        QSet<QKeySequence> listed;
        for (const QKeySequence& seq : editor_keys(s)) listed.insert(seq);
        QSet<QKeySequence> tried;
        // F12 and Ctrl+L have two rows each and count once here, so it is the keys that are
        // compared and not the number of rows.
        for (const KeyRow& row : kKeyRows) tried.insert(QKeySequence(QString::fromLatin1(row.keys)));
        // Both directions are checked: a listed key without a row is one nobody tries, and a row
        // without a listed key is a leftover.
        QStringList untried, unlisted;
        for (const QKeySequence& seq : listed)
            if (!tried.contains(seq)) untried << seq.toString();
        for (const QKeySequence& seq : tried)
            if (!listed.contains(seq)) unlisted << seq.toString();
        QVERIFY2(untried.isEmpty(), qPrintable(QStringLiteral("listed, no row: ") + untried.join(", ")));
        QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("not listed: ") + unlisted.join(", ")));
    }

    // Each key the shortcut editor lists, typed through the X server, does its work where the user sees it.
    void everyListedKeyActs_data() {
        // The column holds the index into the table. The row's name joins key and command, as in
        // "F12 Debug Panel again", which keeps the two rows of one key apart.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kKeyRows)); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kKeyRows[i].keys),
                                                                 QLatin1String(kKeyRows[i].what))))
                << i;
    }
    void everyListedKeyActs() {
        QFETCH(int, row);
        const KeyRow& key_row = kKeyRows[row];
        Scenario* s = session();
        QVERIFY2(s, "the window did not start with its document");
        if (QLatin1String(key_row.keys) == QLatin1String("F1")) {
            pelmar::ui::menu::HelpMenu* help = s->window().main_menu()->help_menu();
            // Skipped before arming, so that a build without the documentation sends no key and
            // fails no check.
            if (!help->documentation_action->isEnabled())
                QSKIP("Help › Documentation is not available in this build: F1 has nothing to open");
        }
        // Arming comes first: it prepares the window and reads the state that the key is then
        // measured against.
        const Acted acted = key_row.arm(*s);
        QVERIFY2(key_acts(*s, QKeySequence(QString::fromLatin1(key_row.keys)), acted, 8000),
                 qPrintable(QStringLiteral("%1 did nothing as %2")
                                .arg(QLatin1String(key_row.keys), QLatin1String(key_row.what))));
        // Lets the effects of this key finish, because the next row reads its own starting state
        // from the same window.
        scenario::XInput::settle(200);
    }

    // QtTest calls this after the last test function. The window is destroyed here while the
    // application object still exists; as a global it would otherwise live until after main.
    void cleanupTestCase() { g_session.reset(); }

    void layout_data() {
        QTest::addColumn<Body>("body");
        QTest::newRow("Reset Layout puts the window on the screen")
            << &reset_layout_places_the_window_on_screen;
        QTest::newRow("Reset Layout restores the toolbar rows") << &reset_layout_restores_the_toolbar_rows;
        QTest::newRow("Save Layout says it was saved") << &save_layout_says_it_was_saved;
        QTest::newRow("Show/Hide lists the tag docks") << &show_hide_lists_the_tag_docks;
        QTest::newRow("the Toolbar entry hides every row") << &toolbar_entry_hides_every_row;
        QTest::newRow("tabs carry the modified mark, the quit prompt shows its tab")
            << &tabs_show_the_modified_mark_and_the_prompt_shows_its_tab;
    }
    void layout() { run_row(); }

    void textsAndResults_data() {
        QTest::addColumn<Body>("body");
        QTest::newRow("the note pop-up shows its whole timestamp") << &note_popup_shows_its_whole_timestamp;
        QTest::newRow("Compare shows a deleted page as deleted, in the singular")
            << &compare_shows_a_deleted_page_as_deleted;
        QTest::newRow("Compare shows a turned page as turned") << &compare_shows_a_turned_page_as_turned;
        QTest::newRow("a double-clicked tag keeps the zoom and its node")
            << &tag_double_click_keeps_zoom_and_node;
    }
    void textsAndResults() { run_row(); }

private:
    // A plain private function and not a slot, so QtTest does not run it as a test. QFETCH reads
    // the row of whichever test function called it.
    void run_row() {
        QFETCH(Body, body);
        // A fresh window for each row, destroyed at the end of it, so these tests do not depend on
        // their order, unlike the rows of the key table.
        Scenario s;
        QVERIFY(s.start());
        // A failed check inside the body returns from the body alone, but QtTest records it
        // against the current row.
        body(s);
    }
};

PELMAR_SCENARIO_MAIN(TestKeysLayoutWindow)
#include "test_keys_layout_window.moc"
