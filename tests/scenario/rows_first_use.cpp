// Rows of the window table for the parts the window makes on first use rather than before its first view (they
// are hidden at start): each is reached the ways a user reaches it, and works the first time.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>

#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/search_panel.h"
#include "ui/toolbar/search_toolbar.h"

using pelmar::scenario::Scenario;
using pelmar::ui::panels::SearchPanel;

namespace {

// "two" is on the first and on the second page.
const QStringList kLetter{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

// The find bar, not made before `open_it` asks for it the user's way, comes up on screen with the keyboard in
// its field; a word typed there with Return is found on both pages: the bar says so and the page shows the
// first hit marked.
void find_works_on_first_use(Scenario& s, const std::function<bool()>& open_it) {
    QVERIFY(s.open(s.make_document("letter.pdf", kLetter)));
    QVERIFY(!s.window().findChild<SearchPanel*>());
    pelmar::ui::toolbar::SearchToolbar* bar = s.window().search_toolbar();
    QVERIFY(bar && bar->isHidden());
    const QImage closed = pelmar::scenario::screen_shot();
    QVERIFY(open_it());
    SearchPanel* panel = nullptr;
    QVERIFY(Scenario::wait([&] {
        panel = s.window().findChild<SearchPanel*>();
        return panel && panel->isVisible() && bar->isVisible();
    }));
    QVERIFY(pelmar::scenario::wait_region_changes(closed, Scenario::global_rect(bar)) > 0);
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("SearchInput"));
    QVERIFY(field);
    QTRY_VERIFY(field->hasFocus());

    const QImage unmarked = pelmar::scenario::screen_shot();
    QVERIFY(s.input().type(QStringLiteral("two\n")));
    auto* count = panel->findChild<QLabel*>(QStringLiteral("NavLabel"));
    QVERIFY(count);
    QTRY_COMPARE(count->text(), QStringLiteral("1/2"));
    QVERIFY(pelmar::scenario::wait_region_changes(unmarked, s.page_area()) > 0);
}

}  // namespace

PELMAR_SCENARIO_ROW(findBarOpensOnFirstCtrlF) {
    find_works_on_first_use(s, [&s] { return s.input().key(QKeySequence(QStringLiteral("Ctrl+F"))); });
}

PELMAR_SCENARIO_ROW(findBarOpensOnFirstEditFind) {
    find_works_on_first_use(s, [&s] { return s.choose({QStringLiteral("Edit"), QStringLiteral("Find...")}); });
}

PELMAR_SCENARIO_ROW(findBarOpensOnFirstToolbarFind) {
    find_works_on_first_use(s, [&s] {
        pelmar::ui::menu::EditMenu* edit = s.window().main_menu()->edit_menu();
        return edit && s.click_toolbar(edit->find_action);
    });
}
