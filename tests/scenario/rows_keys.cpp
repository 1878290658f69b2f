// Rows of the window table for the keys: the key the shortcut editor lists for a command is the key that acts,
// typed through the X server and judged by what it did (zoom, page, turn, tabs, panels, the chooser); the
// context menu and the File menu show those same keys; a binding changed in the editor acts at once and after
// a restart while its old key stops; keys keep working after the Open dialog under the window manager.
#include <QTest>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "app/composition.h"
#include "bus/shortcut_registry.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/base/prompts.h"
#include "ui/dialogs/shortcut_capture_edit.h"
#include "ui/dialogs/shortcut_editor_dialog.h"
#include "app/debug/debug_console.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/tagging/tag_docks.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_keys {

using pelmar::CommandId;
using pelmar::scenario::Scenario;
using pelmar::ui::dialogs::ShortcutCaptureEdit;
using pelmar::ui::dialogs::ShortcutEditorDialog;
namespace scenario = pelmar::scenario;

namespace {

const QStringList kPages{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

constexpr CommandId kNewTab = 1440;
constexpr CommandId kCloseTab = 1441;
constexpr CommandId kDebugPanel = 1410;

// The editor's row of `id` in its tree of commands, or null.
QTreeWidgetItem* editor_row(ShortcutEditorDialog& editor, CommandId id) {
    auto* tree = editor.findChild<QTreeWidget*>(QStringLiteral("commands"));
    if (!tree) return nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == id) return tree->topLevelItem(i);
    return nullptr;
}

// The key the shortcut editor lists for `id`, read from its "Shortcut" column as the user reads it.
QKeySequence key_in_editor(Scenario& s, CommandId id) {
    ShortcutEditorDialog editor(s.window().shortcut_registry(), &s.window());
    QTreeWidgetItem* row = editor_row(editor, id);
    return row ? QKeySequence::fromString(row->text(1), QKeySequence::NativeText) : QKeySequence();
}

int zoom_percent(const Scenario& s) {
    QString text = s.window().status_bar()->zoom_text();
    return text.remove(QLatin1Char('%')).toInt();
}

int tab_count(const Scenario& s) {
    return s.window().tab_widget()->count();
}

// One command of the key table: what it reads before the key and whether the key did the command's work.
struct KeyProbe {
    CommandId id;
    const char* name;
    // Reads the state before the key; the returned check says whether the command acted.
    std::function<std::function<bool()>(Scenario&)> arm;
    bool paints = true;  // the work shows on screen
};

std::function<bool()> zoom_moves(Scenario& s, int direction) {
    const int before = zoom_percent(s);
    return [&s, before, direction] {
        const int now = zoom_percent(s);
        return direction == 0 ? now != before : (now - before) * direction > 0;
    };
}

std::function<bool()> zoom_is(Scenario& s, int percent) {
    return [&s, percent] { return zoom_percent(s) == percent; };
}

std::function<bool()> turn_by(Scenario& s, int degrees) {
    pelmar::ui::viewer::ViewerWidget* v = s.viewer();
    const int page = v->current_page();
    const int before = v->display_rotation(page);
    const int zoom = zoom_percent(s);
    return [&s, page, before, degrees, zoom] {
        return s.viewer()->display_rotation(page) == (before + degrees + 360) % 360 && zoom_percent(s) == zoom;
    };
}

std::function<bool()> page_label_becomes(Scenario& s, const QString& label) {
    return [&s, label] { return s.window().status_bar()->page_text() == label; };
}

std::function<bool()> visibility_flips(QWidget* widget) {
    const bool before = widget->isVisible();
    return [widget, before] { return widget->isVisible() != before; };
}

std::function<bool()> tabs_change_by(Scenario& s, int delta) {
    const int before = tab_count(s);
    return [&s, before, delta] { return tab_count(s) == before + delta; };
}

std::function<bool()> chooser_asked(Scenario& s) {
    const qsizetype before = s.prompts().asked.size();
    return [&s, before] { return s.prompts().asked.size() == before + 1; };
}

// Gives `key` to `id` in the real shortcut editor (Help › Keyboard Shortcuts…): the row is selected, the key
// typed into the capture field through the X server, and OK clicked.
bool rebind_in_editor(Scenario& s, const QList<QPair<CommandId, QKeySequence>>& changes) {
    auto& hook = pelmar::ui::base::dialog_hooks().edit_shortcuts;
    const auto program_editor = hook;
    bool done = false;
    hook = [&](QWidget* parent, pelmar::ShortcutRegistry* registry) {
        ShortcutEditorDialog editor(registry, parent);
        editor.show();
        if (!QTest::qWaitForWindowExposed(&editor)) return;
        auto* tree = editor.findChild<QTreeWidget*>(QStringLiteral("commands"));
        auto* capture = editor.findChild<ShortcutCaptureEdit*>(QStringLiteral("capture"));
        for (const auto& [id, key] : changes) {
            QTreeWidgetItem* row = editor_row(editor, id);
            if (!row || !capture) return;
            tree->scrollToItem(row);
            s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(row).center()));
            if (!Scenario::wait([&] { return capture->isEnabled(); })) return;
            s.input().click(Scenario::centre_of(capture));
            if (!Scenario::wait([&] { return capture->hasFocus(); })) return;
            s.input().key(key);
            if (!Scenario::wait([&] { return row->text(1) == key.toString(QKeySequence::NativeText); })) return;
        }
        auto* box = editor.findChild<QDialogButtonBox*>();
        if (!box) return;
        s.input().click(Scenario::centre_of(box->button(QDialogButtonBox::Ok)));
        done = Scenario::wait([&] { return !editor.isVisible(); });
    };
    const bool chosen = s.choose({QStringLiteral("Help"), QStringLiteral("Keyboard Shortcuts...")});
    hook = program_editor;
    return chosen && done;
}

// Types `key` and waits for `acted`; false after a short wait when nothing happened.
bool key_acts(Scenario& s, const QKeySequence& key, const std::function<bool()>& acted, int wait_ms = 3000) {
    if (!s.input().key(key)) return false;
    return Scenario::wait(acted, wait_ms);
}

}  // namespace

// The shortcut editor's own key table, checked against the window: for each command, the key the editor lists
// is typed through the X server and the command's work is looked for (the zoom, the page, the page's turn, the
// tabs, the panels, the chooser), and the screen changes with it. Rotate Right's Ctrl+Shift++ turns the page
// and does not zoom.
PELMAR_SCENARIO_ROW(keysTheShortcutEditorListsAreTheKeysThatAct) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    using namespace pelmar::cmd;
    const QList<KeyProbe> probes{
        {LAYOUT_FIT_PAGE, "Fit Page", [](Scenario& sc) { return zoom_moves(sc, 0); }},
        {VIEW_ACTUAL_SIZE, "Actual Size", [](Scenario& sc) { return zoom_is(sc, 100); }},
        {VIEW_ZOOM_IN, "Zoom In", [](Scenario& sc) { return zoom_moves(sc, 1); }},
        {VIEW_ZOOM_OUT, "Zoom Out", [](Scenario& sc) { return zoom_moves(sc, -1); }},
        {VIEW_FIT_WIDTH, "Fit Width", [](Scenario& sc) { return zoom_moves(sc, 0); }},
        {VIEW_ROTATE_R, "Rotate Right", [](Scenario& sc) { return turn_by(sc, 90); }},
        {VIEW_ROTATE_L, "Rotate Left", [](Scenario& sc) { return turn_by(sc, -90); }},
        {VIEW_NEXT_PAGE, "Next Page", [](Scenario& sc) { return page_label_becomes(sc, QStringLiteral("Page 2 / 3")); }},
        {VIEW_PREV_PAGE, "Previous Page",
         [](Scenario& sc) { return page_label_becomes(sc, QStringLiteral("Page 1 / 3")); }},
        {VIEW_SHOW_SIDEBAR, "Sidebar", [](Scenario& sc) { return visibility_flips(sc.window().sidebar()); }},
        {VIEW_SHOW_SIDEBAR, "Sidebar again", [](Scenario& sc) { return visibility_flips(sc.window().sidebar()); }},
        {kDebugPanel, "Debug Panel", [](Scenario& sc) { return visibility_flips(sc.window().debug_panel()); }},
        {kDebugPanel, "Debug Panel again",
         [](Scenario& sc) { return visibility_flips(sc.window().debug_panel()); }},
        {kNewTab, "New Tab", [](Scenario& sc) { return tabs_change_by(sc, 1); }},
        {kCloseTab, "Close Tab", [](Scenario& sc) { return tabs_change_by(sc, -1); }},
        {DOC_OPEN, "Open", [](Scenario& sc) { return chooser_asked(sc); }, false},
    };
    for (const KeyProbe& probe : probes) {
        const QKeySequence key = key_in_editor(s, probe.id);
        QVERIFY2(!key.isEmpty(), probe.name);
        const QImage before = scenario::screen_shot();
        const std::function<bool()> acted = probe.arm(s);
        QVERIFY2(key_acts(s, key, acted),
                 qPrintable(QStringLiteral("%1 (%2) did not act as %3")
                                .arg(key.toString(), QString::number(probe.id), QLatin1String(probe.name))));
        if (probe.paints)
            QVERIFY2(scenario::wait_region_changes(before, Scenario::global_rect(&s.window()), 20) >= 20,
                     probe.name);
        scenario::XInput::settle(150);
    }
}

// A binding changed in the shortcut editor acts at once and after a restart, and the old key stops: Fit Width
// on Ctrl+3 (which a page layout had held), Open on Ctrl+Shift+J (Open had a fixed key of its own).
PELMAR_SCENARIO_ROW(changedBindingsActAtOnceAndAfterRestart) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    const QKeySequence fit_width(QStringLiteral("Ctrl+3"));
    const QKeySequence open(QStringLiteral("Ctrl+Shift+J"));
    QVERIFY(rebind_in_editor(s, {{pelmar::cmd::VIEW_FIT_WIDTH, fit_width}, {pelmar::cmd::DOC_OPEN, open}}));
    const QKeySequence actual_size(QStringLiteral("Ctrl+0"));
    for (int round = 0; round < 2; ++round) {
        const char* when = round == 0 ? "at once" : "after a restart";
        QVERIFY2(key_acts(s, actual_size, zoom_is(s, 100)), when);
        QVERIFY2(!key_acts(s, QKeySequence(QStringLiteral("Ctrl+2")), zoom_moves(s, 0), 1000), when);
        QVERIFY2(key_acts(s, fit_width, zoom_moves(s, 0)), when);
        QVERIFY2(!key_acts(s, QKeySequence(QStringLiteral("Ctrl+O")), chooser_asked(s), 1000), when);
        QVERIFY2(key_acts(s, open, chooser_asked(s)), when);
        QCOMPARE(s.menu_action({QStringLiteral("View"), QStringLiteral("Fit Width")})->shortcut(), fit_width);
        QCOMPARE(s.menu_action({QStringLiteral("File"), QStringLiteral("Open...")})->shortcut(), open);
        if (round == 0) {
            QVERIFY(s.restart());
            s.prompts().files.enqueue(s.path(QStringLiteral("letter.pdf")));
            QVERIFY(key_acts(s, open, [&] { return s.viewer() && s.viewer()->has_document(); }, 15000));
            QTRY_VERIFY(!s.viewer()->is_loading());
        }
    }
}

// The page's context menu shows the keys the menu bar shows for the same commands (Zoom In, Redo, Copy, …).
PELMAR_SCENARIO_ROW(contextMenuShowsTheMenuBarsKeys) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    QList<QPair<QString, QKeySequence>> shown;
    Scenario::when([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                   [&] {
                       auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                       for (QAction* action : menu->actions())
                           if (!action->isSeparator()) shown << qMakePair(action->text(), action->shortcut());
                       menu->close();
                   });
    s.input().click(s.on_page(QPointF(300, 400)), Qt::RightButton);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(shown.size() > 5);
    const QList<QPair<QStringList, QString>> twins{
        {{QStringLiteral("View"), QStringLiteral("Zoom In")}, QStringLiteral("Zoom In")},
        {{QStringLiteral("View"), QStringLiteral("Zoom Out")}, QStringLiteral("Zoom Out")},
        {{QStringLiteral("View"), QStringLiteral("Actual Size")}, QStringLiteral("Actual Size")},
        {{QStringLiteral("View"), QStringLiteral("Fit Width")}, QStringLiteral("Fit Width")},
        {{QStringLiteral("View"), QStringLiteral("Rotate Right")}, QStringLiteral("Rotate Right")},
        {{QStringLiteral("Edit"), QStringLiteral("Undo")}, QStringLiteral("Undo")},
        {{QStringLiteral("Edit"), QStringLiteral("Redo")}, QStringLiteral("Redo")},
        {{QStringLiteral("Edit"), QStringLiteral("Copy")}, QStringLiteral("Copy")},
        {{QStringLiteral("Edit"), QStringLiteral("Select All")}, QStringLiteral("Select All")},
    };
    for (const auto& [path, text] : twins) {
        QAction* entry = s.menu_action(path);
        QVERIFY2(entry, qPrintable(path.join(QLatin1Char('/'))));
        bool found = false;
        for (const auto& [popup_text, key] : shown) {
            if (popup_text != text) continue;
            found = true;
            QVERIFY2(key == entry->shortcut(),
                     qPrintable(QStringLiteral("%1: the context menu shows '%2', the menu bar '%3'")
                                    .arg(text, key.toString(), entry->shortcut().toString())));
        }
        QVERIFY2(found, qPrintable(text));
    }
}

// Close Tab has one key: the one the editor lists, which File › Close Tab shows and which closes one tab; the
// menu's former Ctrl+Alt+W does nothing.
PELMAR_SCENARIO_ROW(closeTabShowsOneKeyEverywhere) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    const QKeySequence key = key_in_editor(s, kCloseTab);
    QCOMPARE(key, QKeySequence(QStringLiteral("Ctrl+W")));
    QCOMPARE(s.menu_action({QStringLiteral("File"), QStringLiteral("Close Tab")})->shortcut(), key);
    QVERIFY(key_acts(s, key_in_editor(s, kNewTab), tabs_change_by(s, 1)));
    QVERIFY(key_acts(s, key_in_editor(s, kNewTab), tabs_change_by(s, 1)));
    QVERIFY(!key_acts(s, QKeySequence(QStringLiteral("Ctrl+Alt+W")), tabs_change_by(s, -1), 1000));
    QVERIFY(key_acts(s, key, tabs_change_by(s, -1)));
    scenario::XInput::settle(300);
    QCOMPARE(tab_count(s), 2);
}

// Keys act on the page right after a document is chosen in the real Open dialog, without a click on the page
// first: under a window manager the keyboard comes back to the window when the dialog closes.
PELMAR_SCENARIO_ROW(keysActRightAfterTheOpenDialog) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kPages);
    QVERIFY(!pdf.isEmpty());
    pelmar::ui::base::QtPrompts real;
    pelmar::ui::base::Prompts* fake = pelmar::ui::base::set_prompts(&real);
    bool typed = false;
    Scenario::when(
        [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            return name && name->hasFocus();
        },
        [&] { typed = s.input().type(pdf + QLatin1Char('\n')); });
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+O"))));
    QTRY_VERIFY_WITH_TIMEOUT(typed, 15000);
    pelmar::ui::base::set_prompts(fake);
    QTRY_VERIFY_WITH_TIMEOUT(s.viewer() && s.viewer()->document_path() == pdf && !s.viewer()->is_loading(), 15000);
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 3"));
    const QImage before = scenario::screen_shot();
    QVERIFY(key_acts(s, QKeySequence(Qt::Key_PageDown),
                     page_label_becomes(s, QStringLiteral("Page 2 / 3"))));
    QVERIFY(scenario::wait_region_changes(before, s.page_area(), 200) >= 200);
}


// New Tab given another key in the shortcut editor: Ctrl+T stops making tabs at once (the window's own key
// handling gave way too), and the new key makes one.
PELMAR_SCENARIO_ROW(reboundNewTabKeyActsAndCtrlTStops) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    const QKeySequence moved(QStringLiteral("Ctrl+Shift+Y"));
    QVERIFY(rebind_in_editor(s, {{kNewTab, moved}}));
    QCOMPARE(key_in_editor(s, kNewTab), moved);
    QVERIFY(Scenario::wait_in_place(s.viewer()));
    QVERIFY2(!key_acts(s, QKeySequence(QStringLiteral("Ctrl+T")), tabs_change_by(s, 1), 1500),
             "Ctrl+T still made a tab");
    QCOMPARE(tab_count(s), 1);
    QVERIFY(key_acts(s, moved, tabs_change_by(s, 1)));
}

}  // namespace rows_keys
