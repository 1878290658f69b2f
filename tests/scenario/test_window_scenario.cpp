// The window as a user drives it: one table of behaviours, each row run on the program's own composition in a
// private X server, with keys, clicks and drags sent through the server and results read from outside (the
// clipboard, the screen's pixels, saved files). Rows live here and in rows_*.cpp beside this file.
#include <QTest>

#include <QRegularExpression>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>

#include "app/composition.h"
#include "bridge/detail/file_objects.h"
#include "support/loadable/loadable_module.h"
#include "bus/command_router.h"
#include "bus/shortcut_registry.h"
#include "handlers/command_ids.h"
#include "handlers/zoom_handler.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/base/prompts.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// Real sentences with capitals, punctuation and descenders, one per page.
const QStringList kLetter{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

// The left part of the status bar, where a temporary message is written.
QRect message_area(const Scenario& s) {
    const QRect bar = Scenario::global_rect(s.window().status_bar());
    return QRect(bar.left(), bar.top(), bar.width() * 2 / 5, bar.height());
}

// Draws a pen stroke across the middle of the current page: Tools › Draw › Pen, then a drag.
bool draw_stroke(Scenario& s) {
    if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")})) return false;
    s.input().drag(s.on_page(QPointF(150, 420)), s.on_page(QPointF(420, 470)), 16);
    return true;
}

// The annotations of one subtype ("/Ink") on a page of the saved file, as qpdf reads it; -1 when qpdf fails.
int saved_annotations(const QString& pdf, const QString& subtype, int page = 0) {
    const test::QpdfJson json(pdf);
    if (!json.ok()) return -1;
    int count = 0;
    for (const QJsonObject& annotation : json.annotations(page))
        if (annotation.value(QStringLiteral("/Subtype")).toString() == subtype) ++count;
    return count;
}

// The page's /Rotate as qpdf reads the saved file (0 when absent).
int saved_rotation(const QString& pdf, int page = 0) {
    const test::QpdfJson json(pdf);
    return json.ok() ? json.page(page).value(QStringLiteral("/Rotate")).toInt() : -1;
}

// Saves with Ctrl+S and waits until the file on disk changed.
bool save_with_keys(Scenario& s, const QString& pdf) {
    return s.save_with_keys(pdf);
}

// Selects the first line of the current page with the Select tool (a drag from its first letter outwards).
bool select_first_line(Scenario& s) {
    if (!s.click_toolbar(s.window().mode_toolbar()->select_action)) return false;
    s.input().drag(s.on_page(QPointF(73, 703)), s.on_page(QPointF(590, 703)), 20);
    return Scenario::wait([&] { return s.viewer()->tools().interaction().cursor().has_selection(); });
}

// Two tabs, each showing a document; the second is active.
bool open_two_tabs(Scenario& s) {
    if (!s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter))) return false;
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+T")))) return false;
    if (!Scenario::wait([&] { return s.window().tab_widget()->count() == 2; })) return false;
    return s.open(s.make_document(QStringLiteral("other.pdf"), {QStringLiteral("A second, quite different page.")}));
}

QString unsaved_question(Scenario& s) {
    for (const QString& message : s.prompts().messages)
        if (message.startsWith(QStringLiteral("Unsaved Changes"))) return message;
    return {};
}

}  // namespace

// File › New, File › Open into the tab and File › Close ask before a drawn stroke goes; Cancel keeps it, and
// the stroke is still there to save.
PELMAR_SCENARIO_ROW(newOpenAndCloseAskBeforeDroppingUnsavedWork) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    const QString other =
        s.make_document(QStringLiteral("other.pdf"), {QStringLiteral("Another letter, quickly typed.")});
    QVERIFY(s.open(pdf));
    QVERIFY(draw_stroke(s));
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"Ctrl+N", [&] { s.input().key(QKeySequence(QStringLiteral("Ctrl+N"))); }},
        {"Ctrl+O",
         [&] {
             s.prompts().files.enqueue(other);
             s.input().key(QKeySequence(QStringLiteral("Ctrl+O")));
         }},
        {"File > Close",
         [&] {
             s.choose({QStringLiteral("File"), QStringLiteral("Close")});
         }},
    };
    for (const auto& [what, act] : steps) {
        s.prompts().messages.clear();
        s.prompts().answers.enqueue(QMessageBox::Cancel);
        act();
        scenario::XInput::settle(300);
        QVERIFY2(!unsaved_question(s).isEmpty(), what);
        QVERIFY2(s.viewer() && s.viewer()->has_document() && s.viewer()->document_path() == pdf, what);
    }
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Ink")), 1);
}

// Ctrl+C and Edit › Copy put the text selected on the page on the clipboard another program reads, as plain
// text and as HTML styled in the page's font.
PELMAR_SCENARIO_ROW(copyKeyAndEditMenuPutTheSelectionOnTheClipboard) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    const QString line = scenario::pdf_text(pdf, 1).value_or(QString()).simplified();
    QVERIFY(line.startsWith(QStringLiteral("Dear Jenny")));
    QVERIFY(select_first_line(s));
    for (const bool by_menu : {false, true}) {
        QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
        if (by_menu)
            QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Copy")}));
        else
            QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+C"))));
        QString copied;
        QVERIFY(Scenario::wait([&] {
            copied = scenario::clipboard_text().value_or(QString()).simplified();
            return copied != QStringLiteral("SENTINEL");
        }));
        QVERIFY2(copied.size() > 20 && line.contains(copied), qPrintable(copied));
        // The styled copy holds the same words, each span naming the font the page sets its text in.
        const QString html = scenario::clipboard_html().value_or(QString());
        QVERIFY2(html.contains(QStringLiteral("<span style=\"font-family:'Helvetica';")), qPrintable(html));
        QTextDocument styled;
        styled.setHtml(html);
        QCOMPARE(styled.toPlainText().simplified(), copied);
    }
}

// Edit › Cut is enabled only where it cuts: with text selected on the page it is disabled and says why; with
// text selected in the find box it takes the text out of the box and puts it on the clipboard.
PELMAR_SCENARIO_ROW(cutIsEnabledOnlyWhereItCuts) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QVERIFY(select_first_line(s));
    QAction* cut = s.menu_action({QStringLiteral("Edit"), QStringLiteral("Cut")});
    QVERIFY(cut);
    QVERIFY(!cut->isEnabled());
    QVERIFY2(cut->statusTip().contains(QStringLiteral("cannot")) ||
                 cut->statusTip().contains(QStringLiteral("can be cut")),
             qPrintable(cut->statusTip()));
    QVERIFY(!s.choose({QStringLiteral("Edit"), QStringLiteral("Cut")}));

    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+F"))));
    QVERIFY(s.input().type(QStringLiteral("quarterly")));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(field);
    QTRY_COMPARE(field->text(), QStringLiteral("quarterly"));
    QVERIFY(!cut->isEnabled());  // nothing selected in the field yet
    field->selectAll();
    QTRY_VERIFY(cut->isEnabled());
    QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Cut")}));
    QTRY_COMPARE(field->text(), QString());
    QString copied;
    QVERIFY(Scenario::wait([&] {
        copied = scenario::clipboard_text().value_or(QString());
        return copied != QStringLiteral("SENTINEL");
    }));
    QCOMPARE(copied, QStringLiteral("quarterly"));
    QTRY_VERIFY(!cut->isEnabled());  // the field's text went: nothing left to cut
}

// Ctrl+A selects the page's text: copied, it is the page's whole text as poppler reads it.
PELMAR_SCENARIO_ROW(selectAllTakesThePagesText) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+C"))));
    QTRY_COMPARE(scenario::clipboard_text().value_or(QString()).simplified(),
                 scenario::pdf_text(pdf, 1).value_or(QStringLiteral("?")).simplified());
}

// Ctrl+Z takes a pen stroke out of the saved file and the toolbar's Redo puts it back.
PELMAR_SCENARIO_ROW(undoAndRedoOfAPenStrokeReachTheSavedFile) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QVERIFY(draw_stroke(s));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Ink")), 1);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Ink")), 0);
    QVERIFY(s.click_toolbar(s.window().main_menu()->edit_menu()->redo_action));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Ink")), 1);
}

// A rectangle undone and redone is on the page and in the saved file again (the redo writes it back).
PELMAR_SCENARIO_ROW(redoneRectangleIsSaved) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    s.input().drag(s.on_page(QPointF(150, 300)), s.on_page(QPointF(350, 420)), 16);
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Square")), 1);
    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Undo")}));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Square")), 0);
    scenario::XInput::settle(300);
    const QImage undone = scenario::screen_shot();
    const QRect drawn = QRect(s.on_page(QPointF(140, 430)), s.on_page(QPointF(360, 290))).normalized();
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Y"))));
    QVERIFY2(scenario::wait_region_changes(undone, drawn, 200) >= 200, "the redone rectangle is not painted");
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_annotations(pdf, QStringLiteral("/Square")), 1);
}

// Each tab has its own history: Ctrl+Z in one tab leaves the other tab's stroke alone.
PELMAR_SCENARIO_ROW(undoActsOnTheActiveTabOnly) {
    QVERIFY(open_two_tabs(s));
    const QString first = s.path(QStringLiteral("letter.pdf"));
    const QString second = s.path(QStringLiteral("other.pdf"));
    QVERIFY(draw_stroke(s));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Tab"))));
    QTRY_COMPARE(s.viewer()->document_path(), first);
    QVERIFY(draw_stroke(s));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Tab"))));
    QTRY_COMPARE(s.viewer()->document_path(), second);
    QVERIFY(save_with_keys(s, second));
    QCOMPARE(saved_annotations(second, QStringLiteral("/Ink")), 1);
}

// Tools › Draw › Highlighter draws a stroke and Tools › Shapes › Square a shape; both are saved.
PELMAR_SCENARIO_ROW(highlighterAndSquareEntriesDraw) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Highlighter")}));
    s.input().drag(s.on_page(QPointF(72, 704)), s.on_page(QPointF(300, 704)), 16);
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Square")}));
    s.input().drag(s.on_page(QPointF(150, 300)), s.on_page(QPointF(300, 450)), 16);
    QVERIFY(save_with_keys(s, pdf));
    // How the highlighter's stroke is written is the drawing handler's; here: both entries drew something.
    const test::QpdfJson saved(pdf);
    QVERIFY(saved.ok());
    QCOMPARE(saved.annotations(0).size(), 2);
}

// At 1280×800 the tools a user needs are in sight, with their whole labels: the Select tool, the zoom box,
// the page operations and Find.
PELMAR_SCENARIO_ROW(everydayToolsAreInSightAt1280x800) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QCOMPARE(s.window().size(), QSize(1280, 800));
    const auto shown = [&](QAction* action) -> QWidget* {
        for (QToolBar* bar : s.window().findChildren<QToolBar*>())
            if (QWidget* button = bar->isVisible() ? bar->widgetForAction(action) : nullptr;
                button && button->isVisible())
                return button;
        return nullptr;
    };
    auto* ops = s.window().toolbar_manager()->doc_ops_toolbar();
    const QList<QAction*> needed{s.window().mode_toolbar()->select_action, ops->insert_before_action,
                                 ops->delete_action, ops->extract_action,
                                 s.window().main_menu()->edit_menu()->find_action};
    for (QAction* action : needed) {
        QWidget* button = shown(action);
        QVERIFY2(button, qPrintable(action->text()));
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(action->text()));
        QVERIFY2(s.window().rect().contains(QRect(button->mapTo(&s.window(), QPoint(0, 0)), button->size())),
                 qPrintable(action->text()));
    }
    QWidget* box = s.window().zoom_toolbar()->combo;
    QVERIFY(box->isVisible() &&
            s.window().rect().contains(QRect(box->mapTo(&s.window(), QPoint(0, 0)), box->size())));
}

// Right after a document opens, Page Down turns the page: the viewer has the keyboard, after start-up and
// also when a list in the sidebar had it before the open.
PELMAR_SCENARIO_ROW(pageDownWorksRightAfterOpening) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    const QImage before = scenario::screen_shot();
    QVERIFY(s.input().key(QKeySequence(Qt::Key_PageDown)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 3"));
    QVERIFY(scenario::wait_region_changes(before, s.page_area(), 500) >= 500);
    QListWidget* thumbnails = s.window().sidebar()->thumbnail_panel()->list();
    QVERIFY(thumbnails && thumbnails->isVisible());
    s.input().click(Scenario::centre_of(thumbnails));
    QTRY_VERIFY(thumbnails->hasFocus());
    QVERIFY(s.open(s.make_document(QStringLiteral("reply.pdf"), {kLetter[2], kLetter[0]})));
    const QImage opened = scenario::screen_shot();
    QVERIFY(s.input().key(QKeySequence(Qt::Key_PageDown)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 2"));
    QVERIFY(scenario::wait_region_changes(opened, s.page_area(), 500) >= 500);
}

// Ctrl+Tab switches document tabs even while a list in the sidebar has the keyboard (the sidebar's own tab
// widget took the key before).
PELMAR_SCENARIO_ROW(ctrlTabSwitchesDocumentTabsFromTheSidebar) {
    QVERIFY(open_two_tabs(s));
    QListWidget* thumbnails = s.window().sidebar()->thumbnail_panel()->list();
    QVERIFY(thumbnails && thumbnails->isVisible());
    s.input().click(Scenario::centre_of(thumbnails));
    QTRY_VERIFY(thumbnails->hasFocus());
    QTabWidget* sidebar_pages = s.window().sidebar()->findChild<QTabWidget*>();
    const int sidebar_page = sidebar_pages ? sidebar_pages->currentIndex() : -1;
    const QImage before = scenario::screen_shot();
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Tab"))));
    QTRY_COMPARE(s.window().tab_widget()->currentIndex(), 0);
    if (sidebar_pages) QCOMPARE(sidebar_pages->currentIndex(), sidebar_page);
    QVERIFY(scenario::wait_region_changes(before, s.page_area(), 200) >= 200);
}

// View › Rotate Right turns the page in the saved file; Ctrl+Z turns it back.
PELMAR_SCENARIO_ROW(rotateRightTurnsThePageInTheSavedFile) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Rotate Right")}));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_rotation(pdf), 90);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(save_with_keys(s, pdf));
    QCOMPARE(saved_rotation(pdf), 0);
}

// File › Exit goes through the unsaved-changes question; Cancel keeps the window.
PELMAR_SCENARIO_ROW(exitAsksBeforeDroppingUnsavedWork) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QVERIFY(draw_stroke(s));
    s.prompts().answers.enqueue(QMessageBox::Cancel);
    QVERIFY(s.choose({QStringLiteral("File"), QStringLiteral("Exit")}));
    QTRY_VERIFY(!unsaved_question(s).isEmpty());
    QVERIFY(s.window().isVisible());
}

// File › Properties shows the open document's name and page count.
PELMAR_SCENARIO_ROW(propertiesShowTheOpenDocument) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QVERIFY(s.choose({QStringLiteral("File"), QStringLiteral("Properties...")}));
    QTRY_COMPARE(s.prompts().dialogs.size(), 1);
    const QString shown = s.prompts().dialogs.first();
    QVERIFY2(shown.startsWith(QStringLiteral("Document Properties")) &&
                 shown.contains(QStringLiteral("letter.pdf")) && shown.contains(QStringLiteral("<td>3</td>")),
             qPrintable(shown));
}

// Every disabled entry of the menu bar, with a document open, says why in its status tip; the entries known
// to be unavailable are among them (so the walk did reach the menus).
PELMAR_SCENARIO_ROW(entriesThatCannotWorkAreDisabledWithAReason) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QStringList disabled, silent;
    std::function<void(QMenu*, const QStringList&)> walk = [&](QMenu* menu, const QStringList& path) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            const QStringList here = path + QStringList{action->text().remove(QLatin1Char('&')).split(QLatin1Char('\t')).first()};
            if (action->menu()) {
                walk(action->menu(), here);
                continue;
            }
            if (action->isEnabled()) continue;
            disabled << here.join(QStringLiteral(" > "));
            if (action->statusTip().isEmpty()) silent << disabled.last();
        }
    };
    for (QAction* top : s.window().menuBar()->actions())
        if (top->menu()) walk(top->menu(), {top->text().remove(QLatin1Char('&'))});
    QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("disabled without a reason: ") + silent.join(", ")));
    for (const QString& known :
         {QStringLiteral("Window > Tile"), QStringLiteral("Window > Cascade"), QStringLiteral("Edit > Cut")})
        QVERIFY2(disabled.contains(known),
                 qPrintable(known + " is not disabled; disabled: " + disabled.join(", ")));
}

// Show/Hide › Sidebar (F4) flips the sidebar on every press, across a tab switch.
PELMAR_SCENARIO_ROW(sidebarFlipsOnEveryPressAcrossTabs) {
    QVERIFY(open_two_tabs(s));
    QWidget* sidebar = s.window().sidebar();
    const bool shown = sidebar->isVisible();
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_COMPARE(sidebar->isVisible(), !shown);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Tab"))));
    QTRY_COMPARE(s.window().tab_widget()->currentIndex(), 0);
    const QImage before = scenario::screen_shot();
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_COMPARE(sidebar->isVisible(), shown);
    QVERIFY(scenario::wait_region_changes(before, Scenario::global_rect(s.window().tab_widget()), 100) >=
            100);
}

// A sidebar hidden before quitting stays hidden after a restart, and the first F4 shows it.
PELMAR_SCENARIO_ROW(sidebarChoiceSurvivesARestart) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    QWidget* sidebar = s.window().sidebar();
    if (!sidebar->isVisible()) QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_VERIFY(sidebar->isVisible());
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_VERIFY(!sidebar->isVisible());
    QVERIFY(s.restart());
    QVERIFY(s.open(pdf));
    QVERIFY(!s.window().sidebar()->isVisible());
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_VERIFY(s.window().sidebar()->isVisible());
}

// Ctrl+L enters and leaves full screen, View › Fullscreen too, and Esc leaves it.
PELMAR_SCENARIO_ROW(fullScreenTogglesAndEscLeaves) {
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+L"))));
    QTRY_VERIFY(s.window().isFullScreen());
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+L"))));
    QTRY_VERIFY(!s.window().isFullScreen());
    QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Fullscreen")}));
    QTRY_VERIFY(s.window().isFullScreen());
    QVERIFY(s.input().key(QKeySequence(Qt::Key_Escape)));
    QTRY_VERIFY(!s.window().isFullScreen());
}

// After a page is inserted the outline points at the pages its entries named: a click shows the right page.
PELMAR_SCENARIO_ROW(bookmarksFollowAnInsertedPage) {
    const QString pdf = s.path(QStringLiteral("outline.pdf"));
    QVERIFY(test::make_outline_pdf(pdf, 3,
                                   {{QStringLiteral("Introduction"), 1},
                                    {QStringLiteral("Chapter Two"), 2},
                                    {QStringLiteral("Chapter Three"), 3}}));
    QVERIFY(s.open(pdf));
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->insert_before_action));
    QTRY_COMPARE(s.viewer()->page_count(), 4);
    QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Show/Hide"), QStringLiteral("Bookmarks")}));
    QTreeWidget* tree = s.window().bookmark_sidebar()->tree();
    QTRY_COMPARE(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* two = tree->topLevelItem(1);
    QCOMPARE(two->text(0).left(11), QStringLiteral("Chapter Two"));
    tree->scrollToItem(two);
    s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(two).center()));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 4"));
}

// Save As proposes the file's own name in its folder and adds ".pdf" to a name typed without one; the title
// names the document and marks unsaved changes.
PELMAR_SCENARIO_ROW(saveAsProposesTheFilesNameAndAddsPdf) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
    QVERIFY(s.open(pdf));
    const auto title = [&] { return scenario::window_title(s.window().winId()).value_or(QString()); };
    QTRY_VERIFY2(title().startsWith(QStringLiteral("letter.pdf — ")), qPrintable(title()));
    QVERIFY(draw_stroke(s));
    QTRY_VERIFY2(title().startsWith(QStringLiteral("letter.pdf* — ")), qPrintable(title()));
    s.prompts().files.enqueue(s.path(QStringLiteral("letter copy")));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
    QTRY_VERIFY(QFileInfo::exists(s.path(QStringLiteral("letter copy.pdf"))));
    QCOMPARE(s.prompts().proposals, QStringList{pdf});
    QVERIFY(!QFileInfo::exists(s.path(QStringLiteral("letter copy"))));
    QCOMPARE(saved_annotations(s.path(QStringLiteral("letter copy.pdf")), QStringLiteral("/Ink")), 1);
}

// A preset typed into the zoom box and Return zoom once, and so does a percentage that is not a preset.
PELMAR_SCENARIO_ROW(zoomBoxReturnZoomsOnce) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    int zooms = 0;
    auto* zoom = dynamic_cast<pelmar::ZoomHandler*>(s.program().handler(QStringLiteral("zoom")));
    QVERIFY(zoom);
    QObject::connect(zoom, &pelmar::ZoomHandler::zoom_changed, &s.window(), [&zooms] { ++zooms; });
    QLineEdit* box = s.window().zoom_toolbar()->combo->lineEdit();
    QVERIFY(box->isVisible());
    s.input().click(Scenario::centre_of(box), Qt::LeftButton, 3);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
    const QImage before = scenario::screen_shot();
    QVERIFY(s.input().type(QStringLiteral("200%\n")));
    QTRY_COMPARE(s.window().status_bar()->zoom_text(), QStringLiteral("200%"));
    QVERIFY(scenario::wait_region_changes(before, s.page_area(), 500) >= 500);
    scenario::XInput::settle(300);
    QCOMPARE(zooms, 1);
    s.input().click(Scenario::centre_of(box), Qt::LeftButton, 3);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
    QVERIFY(s.input().type(QStringLiteral("137%\n")));
    QTRY_COMPARE(s.window().status_bar()->zoom_text(), QStringLiteral("137%"));
    scenario::XInput::settle(300);
    QCOMPARE(zooms, 2);
}

// Runs `edit` on the registry as the shortcut editor would leave it, through Help › Keyboard Shortcuts (the
// dialog itself has its own tests).
bool edit_shortcuts(Scenario& s, const std::function<void(pelmar::ShortcutRegistry&)>& edit) {
    auto& hook = pelmar::ui::base::dialog_hooks().edit_shortcuts;
    const auto program_editor = hook;
    hook = [&edit](QWidget*, pelmar::ShortcutRegistry* registry) { edit(*registry); };
    const bool chosen = s.choose({QStringLiteral("Help"), QStringLiteral("Keyboard Shortcuts...")});
    hook = program_editor;
    return chosen;
}

// A key changed in Help › Keyboard Shortcuts works at once, and Reset gives a default key back to its command
// alone (the command that had taken it is left without).
PELMAR_SCENARIO_ROW(shortcutChangesApplyAtOnce) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    const QString start = s.window().status_bar()->zoom_text();
    QVERIFY(edit_shortcuts(s, [](pelmar::ShortcutRegistry& keys) {
        keys.assign(pelmar::cmd::VIEW_ZOOM_IN, QKeySequence(QStringLiteral("Ctrl+J")), true);
    }));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+J"))));
    QTRY_VERIFY(s.window().status_bar()->zoom_text() != start);
    QVERIFY(edit_shortcuts(s, [](pelmar::ShortcutRegistry& keys) {
        const QKeySequence zoom_in_default = keys.default_sequence(pelmar::cmd::VIEW_ZOOM_IN);
        keys.assign(pelmar::cmd::VIEW_ZOOM_OUT, zoom_in_default, true);
        keys.reset(pelmar::cmd::VIEW_ZOOM_IN);
    }));
    const QString before = s.window().status_bar()->zoom_text();
    const QImage shot = scenario::screen_shot();
    QVERIFY(s.input().key(s.window().shortcut_registry()->default_sequence(pelmar::cmd::VIEW_ZOOM_IN)));
    QTRY_VERIFY(s.window().status_bar()->zoom_text().remove(QLatin1Char('%')).toInt() >
                before.chopped(1).toInt());
    QVERIFY(scenario::wait_region_changes(shot, s.page_area(), 500) >= 500);
}

// A failed open says why in the status bar, in pixels a user can see.
PELMAR_SCENARIO_ROW(statusMessageOfAFailedOpenIsPainted) {
    const QImage before = scenario::screen_shot();
    s.prompts().files.enqueue(s.path(QStringLiteral("no such file.pdf")));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+O"))));
    QTRY_VERIFY(!s.window().status_bar()->currentMessage().isEmpty());
    QVERIFY2(scenario::wait_region_changes(before, message_area(s), 20) >= 20,
             qPrintable(QStringLiteral("message '%1' changed no pixel of the status bar")
                            .arg(s.window().status_bar()->currentMessage())));
}

// Inserting a page shows the new total at once, and the result message is painted.
PELMAR_SCENARIO_ROW(pageLabelFollowsAnInsertedPage) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    QCOMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 3"));
    const QRect label =
        Scenario::global_rect(s.window().status_bar()->findChild<QLabel*>(QStringLiteral("PageLabel")));
    QVERIFY(!label.isEmpty());
    const QImage before = scenario::screen_shot();
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->insert_after_action));
    QTRY_COMPARE(s.viewer()->page_count(), 4);
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 4"));
    QVERIFY(scenario::wait_region_changes(before, label, 10) >= 10);
    QVERIFY(scenario::wait_region_changes(before, message_area(s), 20) >= 20);
}

// Inserting one blank page says so in the singular, in the status bar's pixels as a user reads them.
PELMAR_SCENARIO_ROW(insertingOnePageSaysOnePage) {
    QStringList messages;
    QObject::connect(s.window().status_bar(), &QStatusBar::messageChanged, &s.window(),
                     [&messages](const QString& message) { messages << message; });
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
    // The document cache indexes a newly opened document and says so in the same place: the insert's message
    // is read once that is over.
    const auto said = [&messages](const QString& start) {
        for (const QString& message : std::as_const(messages))
            if (message.startsWith(start)) return true;
        return false;
    };
    if (Scenario::wait([&] { return said(QStringLiteral("Indexing")); }, 2000))
        QVERIFY(Scenario::wait([&] { return said(QStringLiteral("Indexing c")); }, 20000));
    scenario::XInput::settle(300);
    const QImage before = scenario::screen_shot();
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->insert_after_action));
    QTRY_COMPARE(s.viewer()->page_count(), 4);
    QTRY_VERIFY(said(QStringLiteral("Inserted")));
    QVERIFY(scenario::wait_region_changes(before, message_area(s), 20) >= 20);
    QString read;
    while (s.window().status_bar()->currentMessage().startsWith(QStringLiteral("Inserted")) &&
           !read.contains(QStringLiteral("Inserted")))
        read = scenario::screen_text(message_area(s)).value_or(QString());
    QVERIFY2(read.contains(QRegularExpression(QStringLiteral("Inserted \\S+ page at"))),
             qPrintable(read + QStringLiteral(" / shown: ") + messages.join(QStringLiteral(" | "))));
    QVERIFY2(!read.contains(QStringLiteral("pages")), qPrintable(read));
}

class TestWindowScenario : public QObject {
    Q_OBJECT
private slots:
    // The file's objects are read through a module that passes every read on to the program's own and holds
    // up the opening of a file whose name holds "slow-read", as a very large file's first read is held up.
    void initTestCase() {
        pelmar::detail::object_reader_module().use_module_file(QStringLiteral(PELMAR_SLOW_OBJECT_READER_PATH));
    }
    void behaviour_data() {
        QTest::addColumn<quintptr>("body");
        for (const scenario::Row& row : scenario::rows()) QTest::newRow(row.name) << quintptr(row.body);
    }
    void behaviour() {
        QFETCH(quintptr, body);
        Scenario s;
        QVERIFY(s.start());
        reinterpret_cast<scenario::RowBody>(body)(s);
    }
};

PELMAR_SCENARIO_MAIN(TestWindowScenario)

#include "test_window_scenario.moc"
