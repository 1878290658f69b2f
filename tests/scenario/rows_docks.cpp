// Rows of the window table for the docks and the find bar the window makes on first use rather than before it
// shows: each is reached the ways a user reaches it, and works the first time.
#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/debug/debug_console.h"
#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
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

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_docks {

using pelmar::scenario::Scenario;
using pelmar::ui::panels::BookmarkSidebar;
using pelmar::ui::panels::SearchPanel;
using pelmar::ui::panels::TagFindReplacePanel;
using pelmar::ui::panels::TagSidebar;

namespace {

// "two" is on the first and on the second page.
const QStringList kLetter{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

int tree_rows(const TagSidebar* sidebar) {
    int n = 0;
    for (QTreeWidgetItemIterator it(sidebar->tree()); *it; ++it) ++n;
    return n;
}

QPushButton* button_named(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

// The tag sidebar's "Find & Replace Tags…" clicked through the X server: the find-and-replace dock, which the
// window had not made yet, comes up beside the tags (the screen there changes), and its Find All, with the type
// typed in, lists every tag of that type, one row per tag. The tags are given to the brain as a detection run
// would give them (detection itself needs the interpreter, which this harness does not start).
PELMAR_SCENARIO_ROW(tagFindReplaceWorksOnFirstUse) {
    QVERIFY(s.open(s.make_document("letter.pdf", kLetter)));
    QVERIFY(!s.window().findChild<TagFindReplacePanel*>());
    TagSidebar* sidebar = s.window().tag_docks().sidebar();
    pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
    QVERIFY(sidebar && brain);
    const char* types[] = {"H1", "P", "P", "H1", "P"};
    for (int i = 0; i < 5; ++i) {
        pelmar::brain::tagging::TagNode tag;
        tag.page = i / 2;
        tag.type = QString::fromLatin1(types[i]);
        tag.text = kLetter[i % kLetter.size()];
        tag.bbox = QRectF(72, 700 - 20 * i, 400, 14);
        brain->add_tag(tag);
    }
    sidebar->show();
    QVERIFY(Scenario::wait([&] { return sidebar->isVisible() && tree_rows(sidebar) > 5; }));

    QPushButton* open = sidebar->widget()->findChild<QPushButton*>(QStringLiteral("openFindReplaceButton"));
    QVERIFY(open && open->isVisible());
    const QImage before = pelmar::scenario::screen_shot();
    s.input().click(Scenario::global_rect(open).center());
    TagFindReplacePanel* panel = nullptr;
    QVERIFY(Scenario::wait([&] {
        panel = s.window().findChild<TagFindReplacePanel*>();
        return panel && panel->isVisible();
    }));
    QVERIFY(pelmar::scenario::wait_region_changes(before, Scenario::global_rect(panel)) > 0);

    QLineEdit* field = panel->find_list()->lineEdit();
    QVERIFY(field);
    s.input().click(Scenario::global_rect(field).center());
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
    QVERIFY(s.input().type(QStringLiteral("H1")));
    QTRY_COMPARE(panel->find_list()->currentText(), QStringLiteral("H1"));
    QPushButton* find_all = button_named(panel, QStringLiteral("Find All"));
    QVERIFY(find_all);
    s.input().click(Scenario::global_rect(find_all).center());
    QTRY_COMPARE(panel->result_list()->count(), 2);
}

// A dock of type Dock, brought up by `open_it`, is open again after a restart, on the right, without being
// asked for; one closed again is not made at the next start.
template <class Dock>
void comes_back_after_a_restart(Scenario& s, const std::function<void()>& open_it) {
    open_it();
    QVERIFY(Scenario::wait([&] {
        auto* dock = s.window().findChild<Dock*>();
        return dock && dock->isVisible();
    }));
    QVERIFY(s.restart());
    Dock* dock = nullptr;
    QVERIFY(Scenario::wait([&] {
        dock = s.window().findChild<Dock*>();
        return dock && dock->isVisible();
    }));
    QCOMPARE(s.window().dockWidgetArea(dock), Qt::RightDockWidgetArea);
    dock->toggleViewAction()->trigger();
    QVERIFY(dock->isHidden());
    QVERIFY(s.restart());
    QVERIFY(!s.window().findChild<Dock*>());
}

PELMAR_SCENARIO_ROW(tagFindReplaceLeftOpenComesBackAfterARestart) {
    comes_back_after_a_restart<TagFindReplacePanel>(s, [&s] {
        TagSidebar* sidebar = s.window().tag_docks().sidebar();
        sidebar->show();
        QPushButton* open =
            sidebar->widget()->findChild<QPushButton*>(QStringLiteral("openFindReplaceButton"));
        if (!Scenario::wait([&] { return open->isVisible(); })) return;
        s.input().click(Scenario::global_rect(open).center());
    });
}

PELMAR_SCENARIO_ROW(tagSidebarLeftOpenComesBackAfterARestart) {
    comes_back_after_a_restart<TagSidebar>(s, [&s] { s.window().tag_docks().sidebar()->show(); });
}

// F12 typed through the X server makes the debug console, which the window had not made yet, and shows it
// (the screen there changes); F12 again puts it away.
PELMAR_SCENARIO_ROW(debugConsoleOpensOnFirstF12) {
    QVERIFY(s.open(s.make_document("letter.pdf", kLetter)));
    QVERIFY(!s.window().findChild<pelmar::ui::debug::DebugPanel*>());
    const QImage before = pelmar::scenario::screen_shot();
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F12)));
    pelmar::ui::debug::DebugPanel* console = nullptr;
    QVERIFY(Scenario::wait([&] {
        console = s.window().findChild<pelmar::ui::debug::DebugPanel*>();
        return console && console->isVisible();
    }));
    QVERIFY(pelmar::scenario::wait_region_changes(before, Scenario::global_rect(console)) > 0);
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F12)));
    QTRY_VERIFY(console->isHidden());
}

namespace {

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
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 3, 30000);  // read after the first page, on a pool
    QTreeWidgetItem* three = tree->topLevelItem(2);
    QCOMPARE(three->text(0).left(13), QStringLiteral("Chapter Three"));
    s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(three).center()));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 3"));
    QVERIFY(s.choose(entry));
    QTRY_VERIFY(dock->isHidden());
}

}  // namespace rows_docks
