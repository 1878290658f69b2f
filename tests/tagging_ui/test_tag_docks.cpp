// The two tagging docks on their own: the tag structure sidebar's items and requests, and the
// find-and-replace panel's options, results and confirmation.
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QTest>

#include <QMainWindow>

#include "ui/tagging/tag_docks.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "dock_finders.h"
#include "tests/menu/menu_rig.h"

using pelmar::ui::panels::ReplaceOptions;
using pelmar::ui::panels::TagFindReplacePanel;
using pelmar::ui::panels::TagSidebar;

using pelmar::test::button;
using pelmar::test::check;
using pelmar::test::field;

// Tests the sidebar and the find-and-replace panel without a controller behind them. The slots
// find real buttons and input fields by label or position, operate them, and read the outgoing
// requests from a QSignalSpy, so a request is judged by its arguments and not by what it leads to.
// Two slots let build_tag_docks make both docks inside a QMainWindow, which shows when each is
// created and where it docks. Docks are local to their slot, so no state passes from one case to
// the next.
class TestTagDocks : public QObject {
    Q_OBJECT
private slots:
    void sidebarItemShowsTypePageAndText() {
        TagSidebar sidebar;
        // add_tag makes the item without placing it in the tree, so the test owns it here and has
        // to free it. In the root item case below, addTopLevelItem and addChild hand that
        // ownership over instead.
        std::unique_ptr<QTreeWidgetItem> table(sidebar.add_tag(3, "Table", "Revenue"));
        QCOMPARE(table->text(0), QString("<Table>"));
        QCOMPARE(table->text(1), QString("4"));  // shown 1-based
        QCOMPARE(table->text(2), QString("Revenue"));
        QCOMPARE(table->toolTip(2), QString("Revenue"));
        // The role keeps the page as it was given, 0-based, while the column text is for reading:
        // page 3 is stored as 3 and shown as "4". Code that looks up a page must use the role.
        QCOMPARE(table->data(0, TagSidebar::kPageRole).toInt(), 3);
        QCOMPARE(table->foreground(0).color(), QColor(0, 0, 0));
        std::unique_ptr<QTreeWidgetItem> chapter(sidebar.add_tag(1, "H1", "Intro"));
        QCOMPARE(chapter->foreground(0).color(), QColor(0xD3, 0x54, 0x00));
        QCOMPARE(TagSidebar::all_tags().size(), 13);
        QCOMPARE(TagSidebar::all_tags().first(), QString("Part"));
        QCOMPARE(TagSidebar::all_tags().last(), QString("Quote"));
    }

    void addButtonTrimsAndIgnoresBlank() {
        TagSidebar sidebar;
        QSignalSpy added(&sidebar, &TagSidebar::add_tag_requested);
        // Fields are picked by position: 0 is the type to add, 1 is the new name for Replace All.
        // Reordering the inputs in the sidebar would make these tests type into the wrong one.
        QLineEdit* type = field(sidebar.widget(), 0);
        type->setText("   ");
        button(sidebar.widget(), "+ Add")->click();
        QCOMPARE(added.count(), 0);
        // A refused request leaves the input as typed, spaces included; only an accepted one
        // clears it, as the last check shows.
        QCOMPARE(type->text(), QString("   "));
        type->setText("  Caption ");
        button(sidebar.widget(), "+ Add")->click();
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toString(), QString("Caption"));
        QVERIFY(type->text().isEmpty());
    }

    // The root item names no tag: removing or renaming it asks for nothing, while a tag item asks by its
    // index and its own type (not the display type of column 0).
    void rootRemovesNothingAndTagItemsNameTheirTag() {
        TagSidebar sidebar;
        QSignalSpy removed(&sidebar, &TagSidebar::tag_remove_requested);
        QSignalSpy renamed(&sidebar, &TagSidebar::replace_all_requested);
        QTreeWidgetItem* root = sidebar.add_tag(0, "body", "Document Body");
        sidebar.tree()->addTopLevelItem(root);
        // The display type "chapter" differs from the "H1" given to mark_tag, so the rename below
        // can get "H1" only from the mark. The root gets no mark, and that is what sets it apart.
        QTreeWidgetItem* heading = sidebar.add_tag(0, "chapter", "Intro");
        TagSidebar::mark_tag(heading, 4, "H1");
        root->addChild(heading);

        sidebar.tree()->setCurrentItem(root);
        // The button has to be enabled for the zero count to mean anything: click() on a disabled
        // button does nothing, and the refusal under test belongs to the click handler.
        QVERIFY(button(sidebar.widget(), "Remove Selected")->isEnabled());
        button(sidebar.widget(), "Remove Selected")->click();
        field(sidebar.widget(), 1)->setText("H2");
        button(sidebar.widget(), "Replace All")->click();
        QCOMPARE(removed.count(), 0);
        QCOMPARE(renamed.count(), 0);

        sidebar.tree()->setCurrentItem(heading);
        button(sidebar.widget(), "Remove Selected")->click();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 4);
        // "H2" is still in the field from the refused attempt on the root, and the heading is
        // still current because the removal was only a request. The rename therefore needs no new
        // input.
        button(sidebar.widget(), "Replace All")->click();
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), QString("H1"));
        QCOMPARE(renamed.at(0).at(1).toString(), QString("H2"));
        QVERIFY(field(sidebar.widget(), 1)->text().isEmpty());
    }

    // XML and HTML export; the tagged PDF cannot be written here, so its button is disabled and says why
    // in plain words before the user picks a file.
    void exportButtonsNameTheirFormat() {
        TagSidebar sidebar;
        QSignalSpy exported(&sidebar, &TagSidebar::export_requested);
        button(sidebar.widget(), "Export XML")->click();
        button(sidebar.widget(), "Export HTML")->click();
        QPushButton* pdf = button(sidebar.widget(), "Export PDF");
        QVERIFY(!pdf->isEnabled());
        QCOMPARE(pdf->statusTip(), QString("Saving the tags into a PDF is not available in this version"));
        QVERIFY(!pdf->toolTip().contains("PoDoFo"));
        // Clicking a disabled button emits nothing, so the count stays at the two requests from
        // XML and HTML.
        pdf->click();
        QCOMPARE(exported.count(), 2);
        QCOMPARE(exported.at(0).at(0).toString(), QString("xml"));
        QCOMPARE(exported.at(1).at(0).toString(), QString("html"));
    }

    // Both docks are made on first use, then docked on the right, hidden, the find-and-replace dock tabbed
    // with the sidebar.
    void windowDocksBothOnTheRightTabbedAndHidden() {
        QMainWindow window;
        const auto docks = pelmar::ui::main_window::build_tag_docks(window, nullptr, nullptr);
        QVERIFY(docks.manager);
        // The _if_made getters only look, while sidebar() and find_replace_panel() create on the
        // first call and return the same dock afterwards. The looking has to come first, since any
        // creating call would spoil it.
        QVERIFY(!docks.sidebar_if_made());
        QVERIFY(!window.findChild<TagSidebar*>());
        TagSidebar* sidebar = docks.sidebar();
        QVERIFY(sidebar);
        QCOMPARE(docks.sidebar(), sidebar);
        QCOMPARE(docks.sidebar_if_made(), sidebar);
        QVERIFY(!docks.find_replace_panel_if_made());
        QVERIFY(!window.findChild<TagFindReplacePanel*>());
        TagFindReplacePanel* panel = docks.find_replace_panel();
        QVERIFY(panel);
        QCOMPARE(docks.find_replace_panel(), panel);
        QCOMPARE(docks.find_replace_panel_if_made(), panel);
        QCOMPARE(window.dockWidgetArea(docks.sidebar()), Qt::RightDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(panel), Qt::RightDockWidgetArea);
        // The window is never shown in this case, so isVisible() would be false for any child.
        // isHidden() tells whether the dock itself is hidden.
        QVERIFY(docks.sidebar()->isHidden() && panel->isHidden());
        docks.sidebar()->show();
        panel->show();
        QCOMPARE(window.tabifiedDockWidgets(docks.sidebar()), QList<QDockWidget*>{panel});
        QCOMPARE(docks.sidebar()->objectName(), QString("TagSidebarDock"));
        QCOMPARE(panel->objectName(), QString("TagFindReplacePanel"));
        QCOMPARE(panel->find_list()->count(), 13);
        // Closable, so its toggle action works; the sidebar's button brings it up.
        QVERIFY(panel->features() & QDockWidget::DockWidgetClosable);
        QVERIFY(panel->toggleViewAction()->isEnabled());
    }

    // The find-and-replace panel is reachable: the sidebar's "Find & Replace Tags…" button shows it.
    void findReplacePanelOpensFromTheSidebar() {
        QMainWindow window;
        const auto docks = pelmar::ui::main_window::build_tag_docks(window, nullptr, nullptr);
        // isVisible() is true only when the parents are shown too, so the window must be up before
        // the panel's visibility can be checked.
        window.show();
        docks.sidebar()->show();
        QVERIFY(!docks.find_replace_panel_if_made());
        auto* open = docks.sidebar()->widget()->findChild<QPushButton*>("openFindReplaceButton");
        QVERIFY(open && open->isEnabled());
        open->click();
        TagFindReplacePanel* panel = docks.find_replace_panel_if_made();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(window.dockWidgetArea(panel), Qt::RightDockWidgetArea);
        panel->toggleViewAction()->trigger();
        QVERIFY(panel->isHidden());
        // Opening again after the toggle action hid the panel must bring back the same object, not
        // make a second one.
        open->click();
        QCOMPARE(docks.find_replace_panel_if_made(), panel);
        QVERIFY(panel->isVisible());
    }

    void freshPanelOptions() {
        TagFindReplacePanel panel;
        panel.set_available_tags({"X", "Y"});
        // The second call must replace the first list: appending would give 15 entries and make
        // "X" the first choice instead of "Part".
        panel.set_available_tags(TagSidebar::all_tags());
        QCOMPARE(panel.find_list()->count(), 13);
        const ReplaceOptions o = panel.current_options();
        QVERIFY(o.replace_tag);
        QCOMPARE(o.find_tag, QString("Part"));
        QCOMPARE(o.new_tag, QString("Part"));
        // Each set_ flag says whether its value applies. The values are filled in even with the
        // flags off, so a reader of ReplaceOptions has to check the flag before using size, family
        // or color.
        QVERIFY(!o.set_size && !o.set_family && !o.set_color && !o.set_bold && !o.set_italic);
        QCOMPARE(o.size, 12);
        QCOMPARE(o.color, QColor(Qt::black));
        QVERIFY(!o.family.isEmpty());
    }

    void sizeFlagEnablesSpinBox() {
        TagFindReplacePanel panel;
        QSpinBox* spin = panel.findChild<QSpinBox*>();
        QVERIFY(!spin->isEnabled());
        check(&panel, "Size")->setChecked(true);
        QVERIFY(spin->isEnabled());
        // QSpinBox clamps to its maximum, so 500 becomes 200.
        spin->setValue(500);
        QCOMPARE(spin->value(), 200);
        check(&panel, "Size")->setChecked(false);
        QVERIFY(!spin->isEnabled());
        QVERIFY(!panel.current_options().set_size);
        // Unticking keeps the number and drops only the flag, so ticking again would bring back
        // 200.
        QCOMPARE(panel.current_options().size, 200);
    }

    void findAllWithBlankTextOnlyWarns() {
        TagFindReplacePanel panel;
        // A result is put in first so the final count can show that a refused search leaves the
        // earlier results in place.
        panel.show_results({{2, "Introduction"}});
        QSignalSpy find(&panel, &TagFindReplacePanel::find_all_requested);
        panel.find_list()->setEditText("  ");
        button(&panel, "Find All")->click();
        QCOMPARE(find.count(), 0);
        QCOMPARE(panel.status_label()->text(), QString("⚠️ Enter a tag to find"));
        QCOMPARE(panel.result_list()->count(), 1);
    }

    void showResultsListsPagesFromOne() {
        TagFindReplacePanel panel;
        panel.show_results({{2, "Introduction"}});
        QCOMPARE(panel.result_list()->count(), 1);
        QCOMPARE(panel.result_list()->item(0)->text(), QString("Page 3: <Introduction>"));
        // The item keeps the 0-based page 2 behind the text "Page 3", so the page need not be
        // parsed from the label.
        QCOMPARE(panel.result_list()->item(0)->data(Qt::UserRole).toInt(), 2);
        QCOMPARE(panel.status_label()->text(), QString("Found 1 matches"));
        QVERIFY(button(&panel, "Replace All")->isEnabled());
        panel.show_results({});
        QCOMPARE(panel.status_label()->text(), QString("Found 0 matches"));
        QVERIFY(!button(&panel, "Replace")->isEnabled());
        QVERIFY(!button(&panel, "Replace All")->isEnabled());
    }

    void replaceAllAsksFirst() {
        pelmar::test::FakePrompts prompts;
        TagFindReplacePanel panel;
        // Four results, because the question has to state their number. Without results, Replace
        // All would be disabled and nothing would be asked.
        panel.show_results({{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}});
        panel.replace_list()->setEditText("H2");
        // Family is ticked while Size and Color are not, so the question shows "Georgia" for one
        // and a dash for the other two. The tag line is filled because tag replacement starts
        // switched on.
        check(&panel, "Family")->setChecked(true);
        panel.findChild<QFontComboBox*>()->setEditText("Georgia");
        QSignalSpy all(&panel, &TagFindReplacePanel::replace_all_requested);
        // The answer must be queued before the click, because the question is asked and answered
        // while click() runs.
        prompts.answers.enqueue(QMessageBox::No);
        button(&panel, "Replace All")->click();
        QCOMPARE(all.count(), 0);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages.first(),
                 QString("Replace All: Replace all 4 matches with:\n\n• Tag: H2\n• Font Size: —\n"
                         "• Font Family: Georgia\n• Color: —\n\nContinue?"));
        prompts.answers.enqueue(QMessageBox::Yes);
        // The refusal kept the results and options, so a second click asks the same question and
        // this time sends the request.
        button(&panel, "Replace All")->click();
        QCOMPARE(all.count(), 1);
        QCOMPARE(all.at(0).at(0).value<ReplaceOptions>().new_tag, QString("H2"));
    }
};

// QTEST_MAIN supplies main() with the QApplication that widgets need. The class is declared in a
// .cpp, so its meta-object code has to be included below.
QTEST_MAIN(TestTagDocks)
#include "test_tag_docks.moc"
