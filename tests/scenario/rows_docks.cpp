// Rows of the window table for the docks the window makes on first use rather than before it shows: each is
// reached the way a user reaches it, and works the first time.
#include <QTest>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include "app/debug/debug_console.h"
#include "brain/tagging/tagging_brain.h"
#include "brain/tagging/ui/tag_find_replace_panel.h"
#include "brain/tagging/ui/tag_sidebar.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"

using pelmar::scenario::Scenario;
using pelmar::ui::panels::TagFindReplacePanel;
using pelmar::ui::panels::TagSidebar;

namespace {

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
