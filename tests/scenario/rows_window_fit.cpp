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
