// Rows of the window table for what the panels show of the document: thumbnails of the document File › Open
// put into the tab, an outline entry that goes to its heading, the tag tree's page numbers counted from 1, a
// double-clicked tag brought on screen, and Tools › Show Structure Overlay showing and hiding the boxes.
#include <QTest>

#include <QHeaderView>
#include <QTreeWidget>

#include "brain/tagging/tag_node.h"
#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/tag_docks.h"
#include "ui/tagging/tag_sidebar.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_documents {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// `count` Letter pages, each with one line of text and a heading low on the page (baseline y = 150).
QList<test::PageSpec> headed_pages(int count) {
    QList<test::PageSpec> pages;
    for (int i = 0; i < count; ++i) {
        test::PageSpec page;
        page.text << test::TextRun{QStringLiteral("Body text of page %1").arg(i + 1), 72, 700, 12};
        page.text << test::TextRun{QStringLiteral("Heading %1").arg(i + 1), 72, 150, 18};
        pages << page;
    }
    return pages;
}

QString make_headed_document(const Scenario& s, const QString& name, int count) {
    const QString pdf = s.path(name);
    return test::make_pdf(pdf, headed_pages(count)) ? pdf : QString();
}

// Tags as a detection run leaves them: one heading per page, its box around the heading line at y = 150.
void add_heading_tags(pelmar::brain::tagging::TaggingBrain* brain, int count) {
    for (int i = 0; i < count; ++i) {
        pelmar::brain::tagging::TagNode tag;
        tag.page = i;
        tag.type = QStringLiteral("H1");
        tag.text = QStringLiteral("Heading %1").arg(i + 1);
        tag.alt_text = tag.text;
        tag.bbox = QRectF(70, 145, 120, 22);
        brain->add_tag(tag);
    }
}

// The tag tree's item whose text column reads `text`, or null.
QTreeWidgetItem* tag_item(pelmar::ui::panels::TagSidebar* sidebar, const QString& text) {
    QTreeWidget* tree = sidebar->tree();
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) pending << tree->topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeFirst();
        if (item->text(2) == text) return item;
        for (int i = 0; i < item->childCount(); ++i) pending << item->child(i);
    }
    return nullptr;
}

// Whether the screen point of a PDF point of the current page lies inside the page area.
bool on_screen(const Scenario& s, QPointF pdf_point) {
    return s.page_area().contains(s.on_page(pdf_point));
}

}  // namespace

// File › Open into a tab that shows a document replaces the thumbnails: the panel's pixels change to the new
// document's pages although the page count is the same.
PELMAR_SCENARIO_ROW(thumbnailsFollowTheDocumentOpenPutInTheTab) {
    QVERIFY(s.open(s.make_document(QStringLiteral("words.pdf"), {QStringLiteral("a few words"),
                                                                 QStringLiteral("more words")})));
    pelmar::ui::panels::ThumbnailPanel* thumbnails = s.window().sidebar()->thumbnail_panel();
    QVERIFY(thumbnails->isVisible());
    const QRect panel = Scenario::global_rect(thumbnails);
    scenario::XInput::settle(1500);  // the thumbnails of the first document are drawn
    test::PageSpec black;
    black.rects << test::FilledRect{QRectF(36, 36, 540, 720), Qt::black};
    const QString dark = s.path(QStringLiteral("dark.pdf"));
    QVERIFY(test::make_pdf(dark, {black, black}));
    const QImage before = scenario::screen_shot();
    QVERIFY(s.open(dark));
    QVERIFY2(scenario::wait_region_changes(before, panel, 400, 30000) >= 400,
             "the thumbnails still show the document that was replaced");
}

// An outline entry goes to its heading, low on its page, not only to the page's top: after the click the
// heading is inside the page area.
PELMAR_SCENARIO_ROW(outlineEntryGoesToItsHeading) {
    QByteArray ps = test::postscript_for(headed_pages(3));
    ps += "[/Title (Heading 2) /Page 2 /View [/XYZ null 175 null] /OUT pdfmark\n";
    const QString pdf = s.path(QStringLiteral("outlined.pdf"));
    QVERIFY(test::ps_to_pdf(ps, pdf));
    QVERIFY(s.open(pdf));
    pelmar::ui::panels::BookmarkSidebar* outline = s.window().bookmark_sidebar();
    outline->show();
    QTRY_VERIFY_WITH_TIMEOUT(outline->isVisible() && outline->tree()->topLevelItemCount() == 1, 30000);
    QTreeWidgetItem* entry = outline->tree()->topLevelItem(0);
    s.input().click(outline->tree()->viewport()->mapToGlobal(outline->tree()->visualItemRect(entry).center()));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 3"));
    scenario::XInput::settle(300);
    QVERIFY2(on_screen(s, QPointF(80, 160)), "the heading is not on screen");
    // The view starts at the destination's top, not at the page's: the page's top edge has left the page area
    // and the heading's line sits in its upper quarter, where the screen reads it.
    QVERIFY2(!on_screen(s, QPointF(300, 780)), "the view shows the top of the page, not the heading's place");
    const QRect area = s.page_area();
    const QPoint heading = s.on_page(QPointF(80, 160));
    QVERIFY2(heading.y() - area.top() < area.height() / 4,
             qPrintable(QStringLiteral("the heading is %1 px below the top").arg(heading.y() - area.top())));
    const QRect line = QRect(s.on_page(QPointF(66, 172)), s.on_page(QPointF(200, 144))).normalized();
    const QString read = scenario::wait_screen_text(line, QStringLiteral("Heading 2"));
    QVERIFY2(read.contains(QStringLiteral("Heading 2")), qPrintable(read));
}

// The tag tree counts pages from 1 like the rest of the window, and a double-clicked tag opens its page at the
// zoom the user had, with the tag's box inside the page area, where the screen reads the tag's heading.
PELMAR_SCENARIO_ROW(tagTreeCountsFromOneAndShowsADoubleClickedTag) {
    QVERIFY(s.open(make_headed_document(s, QStringLiteral("headed.pdf"), 3)));
    pelmar::ui::panels::TagSidebar* sidebar = s.window().tag_docks().sidebar();
    QVERIFY(sidebar);
    add_heading_tags(s.window().tagging_brain(), 3);
    sidebar->show();
    QTreeWidgetItem* third = nullptr;
    QTRY_VERIFY(sidebar->isVisible() && (third = tag_item(sidebar, QStringLiteral("Heading 3"))));
    QCOMPARE(third->text(1), QStringLiteral("3"));
    QTreeWidget* tree = sidebar->tree();
    tree->scrollToItem(third);
    const double zoom = s.viewer()->zoom();
    s.input().click(tree->viewport()->mapToGlobal(tree->visualItemRect(third).center()), Qt::LeftButton, 2);
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 3"));
    QCOMPARE(s.viewer()->zoom(), zoom);
    // The tag's box, low on its page, is inside the page area, and the screen there reads its heading.
    scenario::XInput::settle(500);
    const QRect box = QRect(s.on_page(QPointF(66, 171)), s.on_page(QPointF(194, 141))).normalized();
    QVERIFY2(s.page_area().contains(box), "the tag's box is not on screen");
    const QString read = scenario::wait_screen_text(box, QStringLiteral("Heading 3"));
    QVERIFY2(read.contains(QStringLiteral("Heading 3")), qPrintable(read));
}

// Tools › Auto-Detect Tags › Show Structure Overlay shows the detected boxes over the page and hides them
// again: the pixels around a heading change when it is checked and come back when it is unchecked.
PELMAR_SCENARIO_ROW(structureOverlayShowsAndHidesTheBoxes) {
    QVERIFY(s.open(make_headed_document(s, QStringLiteral("headed.pdf"), 1)));
    pelmar::brain::tagging::TaggingBrain* brain = s.window().tagging_brain();
    add_heading_tags(brain, 1);
    brain->auto_highlight();
    s.viewer()->scroll_to_position(0, 200);
    scenario::XInput::settle(500);
    const QRect box = QRect(s.on_page(QPointF(60, 175)), s.on_page(QPointF(200, 135))).normalized();
    QVERIFY(s.page_area().contains(box));
    const QImage hidden = scenario::screen_shot();
    const QStringList entry{QStringLiteral("Tools"), QStringLiteral("Auto-Detect Tags"),
                            QStringLiteral("Show Structure Overlay")};
    QVERIFY(s.choose(entry));
    QVERIFY2(scenario::wait_region_changes(hidden, box, 30) >= 30, "checking the entry showed no boxes");
    QVERIFY(s.choose(entry));
    QTRY_VERIFY_WITH_TIMEOUT(scenario::changed_pixels(hidden, scenario::screen_shot(), box) == 0, 30000);
}

}  // namespace rows_documents
