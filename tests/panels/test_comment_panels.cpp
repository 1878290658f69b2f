/*
 * Checks the comments list and the sidebar around it as bare widgets, without a document or a main
 * window. Each test builds its own panel, drives it through its public calls, mouse events or
 * signals, and reads the outcome from the list, the tabs or signal spies. Items carry their
 * comment id in Qt::UserRole, and the click signals report that same id. The style sheet belongs
 * to the whole application, so the test that sets it clears it at its end.
 */
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "ui/panels/comment_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/theme/theme.h"

using pelmar::ui::panels::CommentData;
using pelmar::ui::panels::CommentPanel;
using pelmar::ui::panels::SidebarPanel;

namespace {

// Builds an entry for set_comments, the way by which these tests pass a resolved flag; add_comment
// is called without one.
CommentData record(int id, int page, const QString& author, const QString& text, bool resolved = false) {
    CommentData data;
    data.id = id;
    data.page = page;
    data.author = author;
    data.text = text;
    data.resolved = resolved;
    return data;
}

}  // namespace

class TestCommentPanels : public QObject {
    Q_OBJECT

private slots:
    // The comments list's look, as the program's style sheet gives it: a bold dark header, a white list in
    // small type, the chosen comment on light blue.
    void listTakesItsLookFromTheProgramStyleSheet() {
        pelmar::ui::theme::apply(qApp);
        {
            // The block destroys the panel before the style sheet is taken off below.
            CommentPanel panel;
            panel.resize(300, 400);
            panel.set_comments({record(1, 0, QStringLiteral("Ann"), QStringLiteral("Quick, jumpy glyphs.")),
                                record(2, 3, QStringLiteral("Bo"), QStringLiteral("pq gy: \"typed\"."))});
            panel.show();
            // The pixel checks and item rectangles below need a panel that is laid out and styled,
            // hence the wait until it is on screen.
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            auto* header = panel.findChild<QLabel*>();
            QVERIFY(header);
            QCOMPARE(header->text(), QStringLiteral("Comments"));
            QVERIFY(header->font().bold());
            // pixelSize gives -1 for a font set in points, so this also shows that the size is
            // given in pixels.
            QCOMPARE(header->font().pixelSize(), 13);
            QCOMPARE(header->palette().color(QPalette::WindowText), QColor(0x33, 0x33, 0x33));
            auto* list = panel.findChild<QListWidget*>();
            QCOMPARE(list->font().pixelSize(), 11);
            list->setCurrentRow(1);
            const QImage shown = list->viewport()->grab().toImage();
            // Three pixels above the bottom lies below the two short rows, so this samples the
            // list's own background.
            QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 3), QColor(Qt::white));
            const QRect chosen = list->visualItemRect(list->item(1));
            // Sampled near the right end of the chosen row, clear of the short text.
            QCOMPARE(shown.pixelColor(chosen.right() - 3, chosen.center().y()), QColor(0xE7, 0xF0, 0xFA));
        }
        // Left in place, the sheet would also style the widgets of the tests that follow.
        qApp->setStyleSheet(QString());
    }

    void itemTextShowsPageAuthorAndBody_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Both fallbacks at once: a missing author reads "Unknown" and a missing body "(empty)".
        QTest::newRow("empty author and text") << 4 << QString() << QString() << "Page 4 — Unknown\n(empty)";
        // The body is cut to 80 characters without an ellipsis: 81 x's show as 80, while the 80
        // y's of the next row stay whole.
        QTest::newRow("81 characters") << 0 << "Ann" << QString(81, QLatin1Char('x'))
                                       << "Page 0 — Ann\n" + QString(80, QLatin1Char('x'));
        QTest::newRow("80 characters") << 2 << "Ann" << QString(80, QLatin1Char('y'))
                                       << "Page 2 — Ann\n" + QString(80, QLatin1Char('y'));
        // The page number is shown as it comes, neither raised by one nor clamped: -1 stays -1.
        QTest::newRow("page as carried") << -1 << "Bo"
                                         << "note"
                                         << "Page -1 — Bo\nnote";
        // Filled one after the other, a placeholder in the author would take the body's place.
        QTest::newRow("placeholder in author") << 1 << "50%3 off"
                                               << "body"
                                               << "Page 1 — 50%3 off\nbody";
    }
    void itemTextShowsPageAuthorAndBody() {
        QFETCH(int, page);
        QFETCH(QString, author);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        CommentPanel panel;
        // The third argument, "Note", is in none of the expected texts; the id 7 is found only in
        // the item's data.
        panel.add_comment(7, page, QStringLiteral("Note"), author, text);
        QCOMPARE(panel.list()->count(), 1);
        QCOMPARE(panel.list()->item(0)->text(), shown);
        QCOMPARE(panel.list()->item(0)->data(Qt::UserRole).toInt(), 7);
    }

    void updateKeepsFirstLineAndReplacesBody() {
        CommentPanel panel;
        // Three lines in the body show that an update replaces everything after the first line,
        // not just the second line.
        panel.add_comment(1, 3, {}, QStringLiteral("Ann"), QStringLiteral("line one\nline two\nline three"));
        panel.update_comment(1, QStringLiteral("new"));
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("Page 3 — Ann\nnew"));
        // An update to empty text falls back to "(empty)", just as adding an empty comment does.
        panel.update_comment(1, QString());
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("Page 3 — Ann\n(empty)"));
        // An unknown id is ignored; it does not add an item.
        panel.update_comment(99, QStringLiteral("ignored"));
        QCOMPARE(panel.list()->count(), 1);
    }

    void duplicateIdsTouchOnlyTheUpperItem() {
        CommentPanel panel;
        panel.add_comment(5, 1, {}, QStringLiteral("A"), QStringLiteral("first"));
        panel.add_comment(5, 2, {}, QStringLiteral("B"), QStringLiteral("second"));
        // Both items carry id 5, and the one higher in the list is taken: row 0 changes, row 1
        // stays. The removal below follows the same rule, so "second" is what remains.
        panel.update_comment(5, QStringLiteral("changed"));
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("Page 1 — A\nchanged"));
        QCOMPARE(panel.list()->item(1)->text(), QStringLiteral("Page 2 — B\nsecond"));
        panel.remove_comment(5);
        QCOMPARE(panel.list()->count(), 1);
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("Page 2 — B\nsecond"));
        // Removing an id that is not in the list leaves the other items alone.
        panel.remove_comment(42);
        QCOMPARE(panel.list()->count(), 1);
        panel.clear();
        QCOMPARE(panel.list()->count(), 0);
    }

    void setCommentsReplacesListAndGreysResolved() {
        CommentPanel panel;
        // An item from before, which set_comments must drop: two items remain, and the first has
        // id 1, not 9.
        panel.add_comment(9, 1, {}, {}, {});
        panel.set_comments({record(1, 1, QStringLiteral("A"), QStringLiteral("open")),
                            record(2, 2, QStringLiteral("B"), QStringLiteral("done"), true)});
        QCOMPARE(panel.list()->count(), 2);
        QCOMPARE(panel.list()->item(0)->data(Qt::UserRole).toInt(), 1);
        // NoBrush means that the item sets no colour of its own, so an open comment takes the
        // list's normal text colour.
        QCOMPARE(panel.list()->item(0)->foreground().style(), Qt::NoBrush);
        QCOMPARE(panel.list()->item(1)->foreground().color(), QColor(0x88, 0x88, 0x88));
        // Added right after a resolved comment, to show that the grey does not carry over to later
        // items.
        panel.add_comment(3, 3, {}, QStringLiteral("C"), QStringLiteral("later"));
        QCOMPARE(panel.list()->item(2)->foreground().style(), Qt::NoBrush);
        panel.set_comments({});
        QCOMPARE(panel.list()->count(), 0);
    }

    void clicksReportTheCommentId() {
        CommentPanel panel;
        panel.resize(300, 400);
        panel.show();
        // The item's rectangle is used as a click target, so the list has to be laid out on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.add_comment(11, 1, {}, QStringLiteral("A"), QStringLiteral("one"));
        panel.add_comment(12, 2, {}, QStringLiteral("B"), QStringLiteral("two"));
        QSignalSpy clicked(&panel, &CommentPanel::comment_clicked);
        QSignalSpy doubled(&panel, &CommentPanel::comment_double_clicked);
        QSignalSpy menu(&panel, &CommentPanel::comment_context_menu_requested);
        QListWidget* list = panel.list();
        // Item rectangles are in viewport coordinates, which is why the clicks go to the viewport
        // and not to the list.
        const QPoint second = list->visualItemRect(list->item(1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 12);
        // A double click also contains ordinary presses and releases, so from here on only the
        // doubled spy is counted.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.at(0).at(0).toInt(), 12);

        // Emits the list's own signal in place of a right click, which runs the panel's handling
        // with an exact position.
        emit list->customContextMenuRequested(second);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.at(0).at(0).toInt(), 12);
        QCOMPARE(menu.at(0).at(1).toPoint(), list->mapToGlobal(second));
        // No item lies under this point, so there is no id to report and the count stays at 1.
        emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 5));  // empty space
        QCOMPARE(menu.count(), 1);
    }

    void sidebarHoldsThumbnailsThenComments() {
        // Both arguments may be null: the sidebar and its two panels are built without what they
        // would otherwise be given.
        SidebarPanel sidebar(nullptr, nullptr);
        QCOMPARE(sidebar.windowTitle(), QStringLiteral("Sidebar"));
        QCOMPARE(sidebar.objectName(), QStringLiteral("SidebarPanel"));
        // The floatable feature is absent, so the sidebar can be closed and moved between dock
        // areas but not detached.
        QCOMPARE(sidebar.features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
        QCOMPARE(sidebar.allowedAreas(), Qt::AllDockWidgetAreas);
        QCOMPARE(sidebar.minimumWidth(), 180);
        QCOMPARE(sidebar.maximumWidth(), 400);
        QTabWidget* tabs = sidebar.tabs();
        QCOMPARE(sidebar.widget(), tabs);
        QVERIFY(tabs->documentMode());
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->widget(0), sidebar.thumbnail_panel());
        QCOMPARE(tabs->widget(1), sidebar.comment_panel());
        QCOMPARE(tabs->tabToolTip(0), QStringLiteral("Page Thumbnails"));
        QCOMPARE(tabs->tabToolTip(1), QStringLiteral("Comments"));
        // The tabs show icons without text, which leaves the tooltips checked above as their only
        // names.
        QVERIFY(tabs->tabText(0).isEmpty() && tabs->tabText(1).isEmpty());
        QVERIFY(!tabs->tabIcon(0).isNull() && !tabs->tabIcon(1).isNull());
        QVERIFY(tabs->isTabEnabled(0) && tabs->isTabEnabled(1));
    }

    void sidebarSelectsTabsInRangeOnly() {
        SidebarPanel sidebar(nullptr, nullptr);
        sidebar.show_comments();
        QCOMPARE(sidebar.tabs()->currentIndex(), 1);
        // The valid indexes are 0 and 1. Starting from tab 1 matters: if -1 were clamped to 0, the
        // current tab would change.
        sidebar.set_visible_panel(2);
        sidebar.set_visible_panel(-1);
        QCOMPARE(sidebar.tabs()->currentIndex(), 1);
        sidebar.show_thumbnails();
        QCOMPARE(sidebar.tabs()->currentIndex(), 0);
        sidebar.set_visible_panel(1);
        QCOMPARE(sidebar.tabs()->currentIndex(), 1);
    }
};

// Makes the QApplication that the widgets and qApp above depend on, then runs the tests.
QTEST_MAIN(TestCommentPanels)
#include "test_comment_panels.moc"
