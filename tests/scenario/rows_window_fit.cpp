// Rows of the window table for a 1280x800 desktop: the window as first shown (no saved size) fits the screen
// with its status bar on it, and the Sidebar entry and button show the sidebar's real state from the start.
#include <QTest>

#include <QAbstractButton>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "app/settings.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/toolbar_manager.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_window_fit {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;

namespace {

// The visible toolbar button that shows `action`, or null (hidden behind the overflow mark, or on no toolbar).
QWidget* shown_button(Scenario& s, QAction* action) {
    for (QToolBar* bar : s.window().findChildren<QToolBar*>()) {
        if (!bar->isVisible() || !bar->actions().contains(action)) continue;
        QWidget* button = bar->widgetForAction(action);
        if (button && button->isVisible() && !button->geometry().isEmpty()) return button;
    }
    return nullptr;
}

}  // namespace

// The window as a new user first sees it (no saved geometry) fits a 1280x800 screen with its title bar: the
// status bar's bottom edge lies above row 800 of the screen.
PELMAR_SCENARIO_ROW(firstWindowFits1280x800) {
    pelmar::core::Settings::apply_window(&s.window(), pelmar::core::AppState{});
    s.window().move(0, 0);
    QTRY_VERIFY(s.window().frameGeometry().top() == 0);
    scenario::XInput::settle(300);
    const QRect status = Scenario::global_rect(s.window().status_bar());
    QVERIFY(s.window().status_bar()->isVisible());
    QVERIFY2(status.bottom() < 800, qPrintable(QStringLiteral("status bar ends at row %1").arg(status.bottom())));
    QVERIFY(s.window().frameGeometry().bottom() < 800);
}

// At start the sidebar is shown, and View › Show/Hide › Sidebar and its toolbar button are checked.
PELMAR_SCENARIO_ROW(sidebarEntryShowsTheRealStateAtStart) {
    QVERIFY(s.window().sidebar()->isVisible());
    QAction* entry = s.menu_action({QStringLiteral("View"), QStringLiteral("Show/Hide"), QStringLiteral("Sidebar")});
    QVERIFY(entry);
    QVERIFY(entry->isChecked());
    auto* button = qobject_cast<QToolButton*>(shown_button(s, entry));
    QVERIFY(button);
    QVERIFY(button->isChecked());
}

// At 1280x800 the Draw, Shape and Comment tools have buttons in sight, none behind a toolbar's overflow mark,
// and a click on each (through the X server) chooses that tool.
PELMAR_SCENARIO_ROW(drawShapeAndCommentToolsAreInReachAt1280x800) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), {QStringLiteral("A short letter.")})));
    QCOMPARE(s.window().size(), QSize(1280, 800));
    pelmar::ui::toolbar::ModeToolbar* modes = s.window().mode_toolbar();
    QVERIFY(modes);
    for (QToolBar* bar : s.window().findChildren<QToolBar*>()) {
        if (!bar->isVisible()) continue;
        auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY2(!overflow || !overflow->isVisible(),
                 qPrintable(QStringLiteral("%1 hides buttons behind its overflow mark").arg(bar->windowTitle())));
    }
    for (QAction* tool : {modes->draw_action, modes->shape_action, modes->comment_action}) {
        QWidget* button = shown_button(s, tool);
        QVERIFY2(button, qPrintable(tool->text()));
        const QRect on_screen = Scenario::global_rect(button);
        QVERIFY2(Scenario::global_rect(&s.window()).contains(on_screen), qPrintable(tool->text()));
        QVERIFY2(Scenario::global_rect(button->parentWidget()).contains(on_screen), qPrintable(tool->text()));
        QVERIFY(Scenario::wait_in_place(button));
        s.input().click(on_screen.center());
        QTRY_VERIFY2(tool->isChecked(), qPrintable(tool->text()));
    }
}

}  // namespace rows_window_fit
