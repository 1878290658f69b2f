/*
 * Checks two dock panels, a bookmark tree and an annotation list, by feeding them data through
 * their public calls and reading back the Qt widgets they fill. Bookmarks go in as a flat list
 * whose parent links are indices into that same list, and the resulting tree is flattened to a
 * string so that one comparison covers nesting and order. Annotations go in one at a time, and the
 * list rows, the count label and the emitted signals are compared with exact text and values. Each
 * test function builds its own panel, so no state passes from one to the next.
 */
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTest>

#include "ui/panels/annotation_panel.h"
#include "ui/panels/bookmark_sidebar.h"

using pelmar::Bookmark;
using pelmar::ui::panels::AnnotationPanel;
using pelmar::ui::panels::BookmarkSidebar;

namespace {

// The parent is an index into the list the bookmark will be placed in, and -1 means top level.
// Pages count from zero, and -1 means no target page.
Bookmark mark(const QString& title, int page, int parent) {
    Bookmark b;
    b.title = title;
    b.page = page;
    b.parent = parent;
    return b;
}

// The tree as text: one "title" per item, children in brackets, e.g. "A[B[C]],D".
QString shape(const QTreeWidgetItem* item) {
    // Works depth first: a leaf returns its bare title, and an item with children wraps their
    // joined shapes in brackets. Titles must hold no commas or brackets, or two different trees
    // could give the same text.
    QString out = item->text(0);
    if (item->childCount() == 0) return out;
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i) children << shape(item->child(i));
    return out + QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString shape(const QTreeWidget* tree) {
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) top << shape(tree->topLevelItem(i));
    return top.join(QLatin1Char(','));
}

// A leaf counts as expanded, since Qt's expanded flag says nothing useful about an item without
// children. One collapsed parent at any depth makes the whole result false.
bool all_expanded(const QTreeWidgetItem* item) {
    if (item->childCount() > 0 && !item->isExpanded()) return false;
    for (int i = 0; i < item->childCount(); ++i)
        if (!all_expanded(item->child(i))) return false;
    return true;
}

}  // namespace

class TestOutlinePanels : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and then calls the function of the same name without the suffix once
    // for each row. The column names must match the names given to QFETCH there.
    void treeFollowsParentIndices_data() {
        QTest::addColumn<QList<Bookmark>>("marks");
        QTest::addColumn<QString>("tree");
        QTest::newRow("pre-order") << QList<Bookmark>{mark("A", 0, -1), mark("B", 1, 0), mark("C", 2, 1),
                                                      mark("D", 3, -1)}
                                   << "A[B[C]],D";
        QTest::newRow("siblings in order")
            << QList<Bookmark>{mark("A", 0, -1), mark("B", 1, 0), mark("C", 2, 0)} << "A[B,C]";
        // Index 7 does not exist in a list of three, so B moves to the top level. C still finds A
        // at index 0, which gives A[C],B: a bad link affects its own entry and not those after it.
        QTest::newRow("parent past the end")
            << QList<Bookmark>{mark("A", 0, -1), mark("B", 1, 7), mark("C", 2, 0)} << "A[C],B";
        QTest::newRow("parent below -1") << QList<Bookmark>{mark("A", 0, -5)} << "A";
        QTest::newRow("own parent") << QList<Bookmark>{mark("A", 0, 0), mark("B", 1, 0)} << "A[B]";
        // A names index 1, which comes after it in the list, so a parent must be found even when
        // its entry has not been reached yet.
        QTest::newRow("later parent") << QList<Bookmark>{mark("A", 0, 1), mark("B", 1, -1)} << "B[A]";
        // A points at B and B points back at A. A's link is kept and B's link, which would close
        // the loop, is dropped, so B becomes the root and both entries stay in the tree.
        QTest::newRow("two-entry cycle") << QList<Bookmark>{mark("A", 0, 1), mark("B", 1, 0)} << "B[A]";
        // A hangs under C (index 2) and B under A (index 0). C's link to B would close the loop,
        // so C is the root: C[A[B]].
        QTest::newRow("three-entry cycle")
            << QList<Bookmark>{mark("A", 0, 2), mark("B", 1, 0), mark("C", 2, 1)} << "C[A[B]]";
    }
    void treeFollowsParentIndices() {
        QFETCH(QList<Bookmark>, marks);
        QFETCH(QString, tree);
        BookmarkSidebar sidebar;
        sidebar.load_bookmarks(marks);
        QCOMPARE(shape(sidebar.tree()), tree);
        for (int i = 0; i < sidebar.tree()->topLevelItemCount(); ++i)
            QVERIFY(all_expanded(sidebar.tree()->topLevelItem(i)));
    }

    void columnsShowTitleAndOneBasedPage() {
        BookmarkSidebar sidebar;
        // The page column shows the stored page plus one, so 0 reads "1" and the missing page -1
        // reads "0". The user role keeps the zero-based number.
        sidebar.load_bookmarks({mark("Intro", 0, -1), mark("None", -1, -1)});
        QTreeWidgetItem* intro = sidebar.tree()->topLevelItem(0);
        QCOMPARE(intro->text(1), QStringLiteral("1"));
        QCOMPARE(intro->data(0, Qt::UserRole).toInt(), 0);
        QCOMPARE(sidebar.tree()->topLevelItem(1)->text(1), QStringLiteral("0"));
        QCOMPARE(sidebar.tree()->headerItem()->text(0), QStringLiteral("Title"));
        QCOMPARE(sidebar.tree()->headerItem()->text(1), QStringLiteral("Page"));
    }

    void clickOnEitherColumnSelectsThePage() {
        BookmarkSidebar sidebar;
        sidebar.resize(300, 400);
        sidebar.show();
        // The click below is aimed at an item's on-screen rectangle, so the window has to be
        // exposed and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        sidebar.load_bookmarks({mark("Intro", 0, -1), mark("Body", 4, 0), mark("Nowhere", -1, -1)});
        QSignalSpy spy(&sidebar, &BookmarkSidebar::bookmark_selected);
        QTreeWidget* tree = sidebar.tree();
        QTreeWidgetItem* body = tree->topLevelItem(0)->child(0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(body).center());
        // Emitting the tree's own signal stands in for a click on a chosen column, here the page
        // column, without working out pixel positions.
        emit tree->itemClicked(body, 1);
        emit tree->itemClicked(tree->topLevelItem(0), 0);
        emit tree->itemClicked(tree->topLevelItem(1), 0);  // no target page: nothing
        // Four clicks give three signals: Body twice with page 4 and Intro once with page 0. Page
        // 0 is a real target, so a check that treated zero as "no page" would fail here.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(0).at(0).toInt(), 4);
        QCOMPARE(spy.at(1).at(0).toInt(), 4);
        QCOMPARE(spy.at(2).at(0).toInt(), 0);
    }

    void loadingReplacesAndEmptyListEmpties() {
        BookmarkSidebar sidebar;
        sidebar.load_bookmarks({mark("A", 0, -1), mark("B", 1, 0)});
        sidebar.load_bookmarks({mark("X", 5, -1)});
        QCOMPARE(shape(sidebar.tree()), QStringLiteral("X"));
        sidebar.load_bookmarks({});
        QCOMPARE(sidebar.tree()->topLevelItemCount(), 0);
        // Fills the tree again so that clear() has something to remove; the empty load above
        // already left it without items.
        sidebar.load_bookmarks({mark("Y", 1, -1)});
        sidebar.clear();
        QCOMPARE(sidebar.tree()->topLevelItemCount(), 0);
    }

    void bookmarkDockIsNotClosable() {
        BookmarkSidebar sidebar;
        QCOMPARE(sidebar.windowTitle(), QStringLiteral("Bookmarks"));
        QCOMPARE(sidebar.objectName(), QStringLiteral("BookmarkSidebar"));
        QCOMPARE(sidebar.allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(sidebar.features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    }

    void annotationItemShowsGlyphTypePageAndAuthor() {
        AnnotationPanel panel(nullptr);
        // Page 2 is shown as "Page 3", and the empty author becomes "Unknown". The last argument
        // ends up as the tooltip.
        panel.on_annotation_added(1, 2, QStringLiteral("Highlight"), QStringLiteral("#FFD700"), QString(),
                                  QStringLiteral("snippet"));
        QListWidgetItem* item = panel.list()->item(0);
        QCOMPARE(item->text(), QStringLiteral("▬  Highlight · Page 3 · Unknown"));
        QCOMPARE(item->foreground().color(), QColor(0xFF, 0xD7, 0x00));
        QCOMPARE(item->toolTip(), QStringLiteral("snippet"));
        QCOMPARE(item->data(Qt::UserRole).toInt(), 1);
        QCOMPARE(panel.count_label()->text(), QStringLiteral("1 items"));

        // The type holds a literal %3, which must reach the row unchanged; text built with chained
        // arg() calls would put a later value in its place. The type has no glyph of its own and
        // gets the bullet, and the unreadable colour falls back to black.
        panel.on_annotation_added(2, 0, QStringLiteral("Circle%3"), QStringLiteral("not a colour"),
                                  QStringLiteral("Ann"), {});
        QCOMPARE(panel.list()->item(1)->text(), QStringLiteral("•  Circle%3 · Page 1 · Ann"));
        QCOMPARE(panel.list()->item(1)->foreground().color(), QColor(Qt::black));
    }

    void filterShowsOnlyItsType() {
        AnnotationPanel panel(nullptr);
        panel.on_annotation_added(1, 0, QStringLiteral("Highlight"), {}, {}, {});
        panel.on_annotation_added(2, 0, QStringLiteral("Square"), {}, {}, {});
        // The entry is looked up by its stored data and not by its visible label or position, so
        // the test does not depend on how the filter's choices are worded or ordered.
        panel.filter()->setCurrentIndex(panel.filter()->findData(QStringLiteral("Highlight")));
        QVERIFY(!panel.list()->item(0)->isHidden());
        QVERIFY(panel.list()->item(1)->isHidden());

        panel.filter()->setCurrentIndex(panel.filter()->findData(QStringLiteral("Pen")));
        // The filter also applies to items that arrive later: this Highlight comes in while Pen is
        // chosen and has to start hidden.
        panel.on_annotation_added(3, 0, QStringLiteral("Highlight"), {}, {}, {});
        QVERIFY(panel.list()->item(2)->isHidden());
        // Index 0 is the choice that shows all types.
        panel.filter()->setCurrentIndex(0);
        for (int row = 0; row < panel.list()->count(); ++row) QVERIFY(!panel.list()->item(row)->isHidden());
    }

    void clearingAPageRebuildsPlainVisibleItems() {
        AnnotationPanel panel(nullptr);
        // With Pen chosen, none of the three items added below matches the filter. That makes the
        // visibility check after the rebuild meaningful.
        panel.filter()->setCurrentIndex(panel.filter()->findData(QStringLiteral("Pen")));
        panel.on_annotation_added(1, 0, QStringLiteral("Highlight"), {}, {}, {});
        panel.on_annotation_added(2, 1, QStringLiteral("Underline"), {}, {}, {});
        panel.on_annotation_added(3, 1, QStringLiteral("Squiggly"), {}, {}, {});
        // Removes the one entry on page 0 and rebuilds the rows for the two on page 1. Rebuilt
        // rows carry just type and page, without glyph or author, and are shown although the Pen
        // filter is still chosen.
        panel.on_annotations_cleared(0);
        QCOMPARE(panel.entries().size(), 2);
        QCOMPARE(panel.list()->count(), 2);
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("Underline · Page 2"));
        QCOMPARE(panel.list()->item(1)->text(), QStringLiteral("Squiggly · Page 2"));
        QVERIFY(!panel.list()->item(0)->isHidden() && !panel.list()->item(1)->isHidden());
        QCOMPARE(panel.count_label()->text(), QStringLiteral("2 items"));
        panel.on_clear_all();
        QCOMPARE(panel.list()->count(), 0);
        QCOMPARE(panel.count_label()->text(), QStringLiteral("0 items"));
    }

    void clicksReportIdAndPageUnlessPageIsNegative() {
        AnnotationPanel panel(nullptr);
        // Page -1 gives "Page 0" in the row, and a click on it emits nothing. That is why two
        // clicks below yield one signal, carrying id 2 and page 4.
        panel.on_annotation_added(1, -1, QStringLiteral("Pen"), {}, {}, {});
        panel.on_annotation_added(2, 4, QStringLiteral("Pen"), {}, {}, {});
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("✎  Pen · Page 0 · Unknown"));
        QSignalSpy clicked(&panel, &AnnotationPanel::annotation_clicked);
        QSignalSpy doubled(&panel, &AnnotationPanel::annotation_double_clicked);
        emit panel.list()->itemClicked(panel.list()->item(0));
        emit panel.list()->itemClicked(panel.list()->item(1));
        emit panel.list()->itemDoubleClicked(panel.list()->item(1));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0), (QList<QVariant>{2, 4}));
        QCOMPARE(doubled.count(), 1);
        // Takes an annotation id, not a row: id 2 sits in row 1.
        panel.on_external_selection(2);
        QCOMPARE(panel.list()->currentRow(), 1);
    }

    void duplicateIdsRemoveFirstOnly() {
        AnnotationPanel panel(nullptr);
        // Both entries share id 5 and differ in page and type, so the checks can tell which one
        // was removed.
        panel.on_annotation_added(5, 0, QStringLiteral("Pen"), {}, {}, {});
        panel.on_annotation_added(5, 1, QStringLiteral("Highlighter"), {}, {}, {});
        panel.on_annotation_removed(5);
        QCOMPARE(panel.entries().size(), 1);
        QCOMPARE(panel.entries().at(0).page, 1);
        QCOMPARE(panel.list()->count(), 1);
        QCOMPARE(panel.list()->item(0)->text(), QStringLiteral("✏  Highlighter · Page 2 · Unknown"));
        // The surviving entry moved up from row 1 to row 0 and is still found by the shared id. An
        // id that is not in the list gives -1.
        QCOMPARE(panel.find_row(5), 0);
        QCOMPARE(panel.find_row(6), -1);
        QCOMPARE(panel.count_label()->text(), QStringLiteral("1 items"));
    }
};

// Supplies main() with the application object that widgets need before they can be created. The
// moc file is included below because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestOutlinePanels)
#include "test_outline_panels.moc"
