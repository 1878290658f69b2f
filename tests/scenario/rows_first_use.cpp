// Rows of the window table for the parts the window makes on first use rather than before its first view
// (they are hidden at start): each is reached the ways a user reaches it, and works the first time.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "brain/tagging/tagging_brain.h"
#include "brain/tagging/ui/tag_sidebar.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/search_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/search_toolbar.h"

using pelmar::scenario::Scenario;
using pelmar::ui::panels::BookmarkSidebar;
using pelmar::ui::panels::SearchPanel;
using pelmar::ui::panels::TagSidebar;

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
    find_works_on_first_use(s, [&s] {
        return s.choose({QStringLiteral("Edit"), QStringLiteral("Find...")});
    });
}

PELMAR_SCENARIO_ROW(findBarOpensOnFirstToolbarFind) {
    find_works_on_first_use(s, [&s] {
        pelmar::ui::menu::EditMenu* edit = s.window().main_menu()->edit_menu();
        return edit && s.click_toolbar(edit->find_action);
    });
}

namespace {

// Right-clicks the free end of the second toolbar row, where the window offers its menu of docks and
// toolbars, and clicks the entry `text` there. False when the menu or the entry did not come up.
bool choose_from_dock_menu(Scenario& s, const QString& text) {
    QToolBar* row = s.window().findChild<QToolBar*>(QStringLiteral("CommentToolbar"));
    if (!row) return false;
    const QRect bar = Scenario::global_rect(row);
    s.input().click(QPoint(bar.right() - 20, bar.center().y()), Qt::RightButton);
    QMenu* menu = nullptr;
    QAction* entry = nullptr;
    const bool shown = Scenario::wait([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        for (QAction* action : menu->actions())
            if (action->text() == text) entry = action;
        return entry != nullptr && menu->isVisible();
    });
    if (!shown) return false;
    s.input().click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
    return true;
}

int tree_rows(const TagSidebar* sidebar) {
    int n = 0;
    for (QTreeWidgetItemIterator it(sidebar->tree()); *it; ++it) ++n;
    return n;
}

}  // namespace

// The tag sidebar, which the window had not made yet, comes up from the window's own menu of docks (a right
// click on the toolbars) on screen, holding the tags the brain had found before it was made. The tags are
// given to the brain as a detection run would give them (detection needs the interpreter, which this harness
// does not start).
PELMAR_SCENARIO_ROW(tagSidebarOpensFromTheDockMenuWithItsTags) {
    QVERIFY(s.open(s.make_document("letter.pdf", kLetter)));
    QVERIFY(!s.window().findChild<TagSidebar*>());
    pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
    QVERIFY(brain);
    for (int i = 0; i < kLetter.size(); ++i) {
        pelmar::brain::tagging::TagNode tag;
        tag.page = i;
        tag.type = i == 0 ? QStringLiteral("H1") : QStringLiteral("P");
        tag.text = kLetter[i];
        tag.bbox = QRectF(72, 700, 400, 14);
        brain->add_tag(tag);
    }
    QVERIFY(!s.window().findChild<TagSidebar*>());
    const QImage before = pelmar::scenario::screen_shot();
    QVERIFY(choose_from_dock_menu(s, QStringLiteral("Tag Structure")));
    TagSidebar* sidebar = nullptr;
    QVERIFY(Scenario::wait([&] {
        sidebar = s.window().findChild<TagSidebar*>();
        return sidebar && sidebar->isVisible();
    }));
    QCOMPARE(s.window().dockWidgetArea(sidebar), Qt::RightDockWidgetArea);
    QVERIFY(pelmar::scenario::wait_region_changes(before, Scenario::global_rect(sidebar)) > 0);
    // The document's body and one row per tag.
    QTRY_COMPARE(tree_rows(sidebar), 1 + int(kLetter.size()));
}

// The bookmark dock, which the window had not made yet, comes up from View › Show/Hide › Bookmarks holding
// the outline read when the document opened; a click on an entry shows its page, and the same menu entry, now
// the dock's own, puts it away again.
PELMAR_SCENARIO_ROW(bookmarksOpenOnFirstUseWithTheOutline) {
    const QString pdf = s.path(QStringLiteral("outline.pdf"));
    QVERIFY(pelmar::test::make_outline_pdf(pdf, 3,
                                           {{QStringLiteral("Introduction"), 1},
                                            {QStringLiteral("Chapter Two"), 2},
                                            {QStringLiteral("Chapter Three"), 3}}));
    QVERIFY(s.open(pdf));
    QVERIFY(!s.window().findChild<BookmarkSidebar*>());
    const QImage before = pelmar::scenario::screen_shot();
    const QStringList entry{QStringLiteral("View"), QStringLiteral("Show/Hide"), QStringLiteral("Bookmarks")};
    QVERIFY(s.choose(entry));
    BookmarkSidebar* dock = nullptr;
    QVERIFY(Scenario::wait([&] {
        dock = s.window().findChild<BookmarkSidebar*>();
        return dock && dock->isVisible();
    }));
    QVERIFY(pelmar::scenario::wait_region_changes(before, Scenario::global_rect(dock)) > 0);
    QTreeWidget* tree = dock->tree();
    QTRY_COMPARE(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* three = tree->topLevelItem(2);
    QCOMPARE(three->text(0).left(13), QStringLiteral("Chapter Three"));
    s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(three).center()));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 3"));
    QVERIFY(s.choose(entry));
    QTRY_VERIFY(dock->isHidden());
}
