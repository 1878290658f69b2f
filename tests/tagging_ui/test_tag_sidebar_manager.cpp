// The tag sidebar controller between the docks, a viewer over a scripted bridge and a tag list with the
// brain's edit semantics: the tree after detection, which detection a range asks for, the sidebar's removal
// and renaming, finding, adding a tag for the text selection, and exporting with its messages and suffix
// rule.
#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeWidget>
#include <QTest>

#include "ui/tagging/tag_export.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "ui/tagging/tag_tree.h"
#include "controller_rig.h"
#include "dock_finders.h"
#include "list_brain.h"
#include "tests/menu/menu_rig.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::test::button;
using pelmar::test::field;
using pelmar::test::ListBrain;
using pelmar::test::Rig;
using pelmar::test::tag_of;
using pelmar::ui::main_window::TagSidebarManager;
using pelmar::ui::panels::TagFindReplacePanel;
using pelmar::ui::panels::TagSidebar;

// Runs the tag sidebar manager in a Rig that joins it to a sidebar, a find-and-replace panel, a
// viewer and a ListBrain. A click or signal on a dock reaches the manager, which asks the brain to
// detect or edit tags; the brain records the requests and holds the list from which the tree is
// filled. Requests and list edits can be checked at once, but the tree fills through the event
// loop, so checks on its shape wait with QTRY macros. Detected tags and prompt answers have to be
// set before the action that uses them.
class TestTagSidebarManager : public QObject {
    Q_OBJECT
private slots:
    void emptyListShowsOnlyTheRoot() {
        Rig rig(3);
        // The root is there before any detection has run, and its page column is blank because the
        // body belongs to no single page.
        QCOMPARE(rig.sidebar.tree()->topLevelItemCount(), 1);
        const QTreeWidgetItem* root = rig.sidebar.tree()->topLevelItem(0);
        QCOMPARE(root->text(0), QString("<body>"));
        QCOMPARE(root->text(1), QString());
        QCOMPARE(root->text(2), QString("Document Body"));
        QCOMPARE(root->childCount(), 0);
    }

    void treeShapeAfterDetection_data() {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("shape");
        // H1 opens under the body and takes the first P; H2 nests in H1 and takes the next P; H3
        // nests in H2 and takes the list, shown as L. The last H1 closes all three levels and
        // lands beside the first.
        QTest::newRow("headings nest") << QStringList{"H1", "P", "H2", "P", "H3", "List", "H1"}
                                       << "<body>(<H1>(<P> <H2>(<P> <H3>(<L>))) <H1>)";
        QTest::newRow("paragraph before any heading") << QStringList{"P", "H1"} << "<body>(<P> <H1>)";
        // A skipped level is not filled in: H3 hangs directly under H1, the nearest open heading
        // above its rank.
        QTest::newRow("H3 without H2") << QStringList{"H1", "H3", "P"} << "<body>(<H1>(<H3>(<P>)))";
        // The second H4 closes both the H5 and the first H4, so it returns to the body.
        QTest::newRow("H5 under the H4 it follows")
            << QStringList{"H4", "H5", "P", "H4"} << "<body>(<H4>(<H5>(<P>)) <H4>)";
        // Only headings open a level. The P after the Table is therefore its sibling, not its
        // child.
        QTest::newRow("tables and figures hang under the open heading")
            << QStringList{"H2", "Table", "P", "Figure"} << "<body>(<H2>(<Table> <P> <Figure>))";
    }
    void treeShapeAfterDetection() {
        QFETCH(QStringList, types);
        QFETCH(QString, shape);
        Rig rig(3);
        // Pages cycle through 0, 1 and 2, so they go backwards within the list. The expected
        // shapes follow list order alone, which shows that the page plays no part in nesting.
        for (int i = 0; i < types.size(); ++i) rig.brain.detected << tag_of(types[i], i % 3);
        rig.manager->auto_detect_body_from_viewer();
        QCOMPARE(rig.brain.detections.size(), 1);
        // The tree fills in time slices; a slow build (the sanitizer's) may open the root a slice later.
        QTRY_COMPARE(rig.shape(), shape);
        QTRY_VERIFY(rig.sidebar.tree()->topLevelItem(0)->isExpanded());
    }

    // How a run ended shows above the tree when the run left no tags to show, so the tree never just stays
    // empty; a run that found tags, or was cancelled, shows nothing there.
    void runThatLeavesNoTagsSaysSoAboveTheTree_data() {
        QTest::addColumn<QStringList>("before");    // the types of the tags before the run
        QTest::addColumn<QStringList>("detected");  // the types the run finds (when it ends well)
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("shown");
        QTest::newRow("failed") << QStringList{} << QStringList{} << false << false << true;
        // A failure is reported even though the earlier H1 and P are still in the list.
        QTest::newRow("failed, earlier tags kept")
            << QStringList{"H1", "P"} << QStringList{} << false << false << true;
        QTest::newRow("found nothing") << QStringList{} << QStringList{} << true << false << true;
        // A run that finds nothing but an Artifact counts as having found nothing to show.
        QTest::newRow("found page furniture only")
            << QStringList{} << QStringList{"Artifact"} << true << false << true;
        QTest::newRow("found tags") << QStringList{} << QStringList{"H1", "P"} << true << false << false;
        // Here ok is false as well, as in a failure, so the cancelled flag has to be looked at
        // first for the run to stay silent.
        QTest::newRow("cancelled") << QStringList{} << QStringList{} << false << true << false;
    }
    void runThatLeavesNoTagsSaysSoAboveTheTree() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, detected);
        QFETCH(bool, ok);
        QFETCH(bool, cancelled);
        QFETCH(bool, shown);
        Rig rig(3);
        QList<pelmar::brain::tagging::TagNode> earlier;
        for (const QString& type : before) earlier << tag_of(type, 0);
        rig.brain.set(earlier);
        for (const QString& type : detected) rig.brain.detected << tag_of(type, 0);
        rig.brain.run_ok = ok;
        rig.brain.run_cancelled = cancelled;
        rig.brain.run_message = QStringLiteral("How the run ended");
        rig.manager->auto_detect_body_from_viewer();
        QCOMPARE(rig.brain.detections.size(), 1);
        // Read without waiting: the notice is already settled when the detection call returns,
        // unlike the tree.
        QCOMPARE(rig.sidebar.outcome(), shown ? QStringLiteral("How the run ended") : QString());

        // The next run that finds tags takes the notice away.
        rig.brain.detected = {tag_of(QStringLiteral("H1"), 0)};
        rig.brain.run_ok = true;
        rig.brain.run_cancelled = false;
        // In the rows that showed a notice this run has to clear it; in the other two the outcome
        // simply stays empty.
        rig.manager->auto_detect_body_from_viewer();
        QCOMPARE(rig.sidebar.outcome(), QString());
    }

    // A list shows one LI per item below its L, an item's inner list below that item; each LI names the list
    // tag, so selecting it selects the list.
    void listItemsHangBelowTheirList() {
        Rig rig(3);
        pelmar::brain::tagging::TagNode list = tag_of("List", 0);
        // Depth 0 is an item directly below the L; each deeper level belongs to the nearest
        // shallower item before it.
        const auto item = [](const char* text, int depth) {
            pelmar::brain::tagging::TagNode::ListItem i;
            i.text = QString::fromUtf8(text);
            i.depth = depth;
            return i;
        };
        list.is_list = true;
        // Bosc and Comice at depth 1 follow Pears, so they go below it, and Plums at depth 0
        // returns to the list: LI, LI(LI LI), LI.
        list.list_items = {item("Apples", 0), item("Pears", 0), item("Bosc", 1), item("Comice", 1), item("Plums", 0)};
        rig.brain.detected << tag_of("H1", 0) << list << tag_of("P", 0);
        rig.manager->auto_detect_body_from_viewer();
        QTRY_COMPARE(rig.shape(), QString("<body>(<H1>(<L>(<LI> <LI>(<LI> <LI>) <LI>) <P>))"));
        // The index is the list's own position in the detected tags (H1 is 0, the list 1, P 2),
        // not the item's place in the list. Removing through an LI therefore acts on the whole
        // list tag.
        QCOMPARE(rig.find_item("Bosc")->data(0, TagSidebar::kIndexRole).toInt(), 1);
    }

    // A book's worth of tags fills the tree between the window's events, yet ends as the tree made in one go:
    // the same items in the same places, every heading open; a detection during the fill shows only its own
    // tags.
    void bookSizedTreeFillsBetweenEvents_data() {
        QTest::addColumn<bool>("second_detection_midway");
        QTest::newRow("one detection") << false;
        QTest::newRow("a second detection during the fill") << true;
    }
    void bookSizedTreeFillsBetweenEvents() {
        QFETCH(bool, second_detection_midway);
        const QStringList kinds{"H1", "P", "H2", "P", "List", "H3", "P", "P", "Figure", "H3", "P"};
        // 2000 rounds of the 11 kinds, so headings open and close throughout the fill, and a time
        // slice may end at any depth.
        constexpr int kTags = 22000;
        Rig rig(3);
        for (int i = 0; i < kTags; ++i)
            rig.brain.detected << tag_of(kinds[i % kinds.size()], i % 3,
                                         QStringLiteral("Line %1, with descenders: gjpqy.").arg(i));
        rig.manager->auto_detect_body_from_viewer();
        // Counts every item in the tree, the root included, which is why a complete tree has kTags
        // + 1.
        auto items = [&rig] {
            int n = 0;
            for (QTreeWidgetItemIterator it(rig.sidebar.tree()); *it; ++it) ++n;
            return n;
        };
        // The request came back before the tree was complete.
        QVERIFY(items() < kTags + 1);
        if (second_detection_midway) {
            // Lets part of the first fill run, so that the second detection interrupts a tree
            // already in progress.
            QCoreApplication::processEvents();
            // Dropping two tags gives the second detection its own total, 21999 items against
            // 22001, so a first fill that carried on or left items behind would show in the count.
            rig.brain.detected.removeLast();
            rig.brain.detected.removeLast();
            rig.manager->auto_detect_body_from_viewer();
        }
        const int expected = kTags + 1 - (second_detection_midway ? 2 : 0);
        // The macro runs the event loop while it waits, and the fill needs that to advance. The
        // limit is generous because the tree is large.
        QTRY_COMPARE_WITH_TIMEOUT(items(), expected, 60000);
        QTRY_VERIFY(rig.sidebar.tree()->topLevelItem(0)->isExpanded());
        // The reference is built from the same list in one call, so any difference comes from
        // filling in slices.
        TagSidebar reference;
        pelmar::ui::panels::rebuild_tag_tree(reference, rig.brain.detected);
        QCOMPARE(rig.shape(), Rig::shape_of(reference.tree()->invisibleRootItem()));
        QTreeWidgetItemIterator mine(rig.sidebar.tree());
        QTreeWidgetItemIterator theirs(reference.tree());
        // The loop would stop at the shorter tree without complaint, but the shape comparison
        // above has already proved that both hold the same items. What remains is to compare text,
        // index and expansion, which the shape does not cover.
        for (; *mine && *theirs; ++mine, ++theirs) {
            QCOMPARE((*mine)->text(2), (*theirs)->text(2));
            QCOMPARE((*mine)->data(0, TagSidebar::kIndexRole), (*theirs)->data(0, TagSidebar::kIndexRole));
            QCOMPARE((*mine)->isExpanded(), (*mine)->childCount() > 0);
        }
    }

    // The tag and page columns are as wide as their widest entry, as wide as the view makes a column it fits
    // by measuring every row itself, even when the widest entries come after a thousand others and deep down.
    void tagAndPageColumnsFitTheirWidestEntry() {
        const QStringList kinds{"H1", "P", "H2", "P", "H3", "List", "P"};
        Rig rig(3);
        for (int i = 0; i < 1500; ++i) rig.brain.detected << tag_of(kinds[i % kinds.size()], i % 3);
        // The widest entries come last. Formula sits below body, H1, H2 and H3, so its indentation
        // adds to the width of the tag column, and page 12344 is shown as 12345, the longest
        // number in the page column.
        rig.brain.detected << tag_of("H1", 0) << tag_of("H2", 0) << tag_of("H3", 0)
                           << tag_of("Formula", 12344) << tag_of("P", 0);
        rig.manager->auto_detect_body_from_viewer();
        QTreeWidget* tree = rig.sidebar.tree();
        // Every H1 is a child of the body: 215 among the 1500 cycling tags and one more at the
        // end. More than 200 children together with an open root means that the fill is well
        // advanced, not just begun.
        QTRY_VERIFY(tree->topLevelItem(0) && tree->topLevelItem(0)->isExpanded() &&
                    tree->topLevelItem(0)->childCount() > 200);
        QCoreApplication::processEvents();
        // Both widths must be read before the resize mode changes, since ResizeToContents makes
        // the header compute its own and the manager's result would be lost.
        const int tag_width = tree->header()->sectionSize(0);
        const int page_width = tree->header()->sectionSize(1);
        tree->header()->setResizeContentsPrecision(-1);  // every row
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        QCOMPARE(tag_width, tree->header()->sectionSize(0));
        QCOMPARE(page_width, tree->header()->sectionSize(1));
    }

    void rangeMapping_data() {
        QTest::addColumn<int>("bridge_pages");
        QTest::addColumn<int>("laid_out");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("expected");  // kind:first:last, or empty for no detection
        // "full" carries 0:-1 in place of real page numbers. A range becomes a full detection when
        // it starts at page 0 and reaches the last page, here 0 to 9 of 10.
        QTest::newRow("range covering the document") << 10 << 10 << 0 << 9 << "full:0:-1";
        // A last page of 20 lies beyond page 9, so this too covers the whole document.
        QTest::newRow("range past the end") << 10 << 10 << 0 << 20 << "full:0:-1";
        // Pages are 0-based: starting at 1 leaves out the first page, so the request stays a
        // range.
        QTest::newRow("range from page 2") << 10 << 10 << 1 << 9 << "range:1:9";
        QTest::newRow("body with layout complete") << 10 << 10 << -1 << -1 << "full:0:-1";
        // With 4 of 10 pages laid out, the body request covers just those, 0 to 3, instead of
        // asking for the full document.
        QTest::newRow("body with layout incomplete") << 10 << 4 << -1 << -1 << "range:0:3";
        QTest::newRow("body without pages") << 0 << 0 << -1 << -1 << "";
    }
    void rangeMapping() {
        QFETCH(int, bridge_pages);
        QFETCH(int, laid_out);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, expected);
        Rig rig(bridge_pages, laid_out);
        // The viewer counts the pages laid out so far, not those the bridge reports; the gap
        // between the two is what the incomplete layout row relies on.
        QCOMPARE(rig.viewer->page_count(), laid_out);
        // A negative first page marks the rows that call the body request, which takes no range.
        if (first < 0)
            rig.manager->auto_detect_body_from_viewer();
        else
            rig.manager->auto_detect_body_range(first, last);
        QStringList seen;
        // All recorded detections are joined, so an unwanted second request would fail the
        // comparison too.
        for (const auto& d : rig.brain.detections)
            seen << QStringLiteral("%1:%2:%3").arg(d.kind).arg(d.first).arg(d.last);
        QCOMPARE(seen.join(','), expected);
    }

    void bookmarkFailureFallsBackToBody() {
        Rig rig(5);
        // The bookmark run is tried first and recorded although it brings nothing; the body run
        // follows within the same call. All five pages are laid out, so that second run is "full"
        // and not a range.
        rig.manager->auto_detect_with_fallback();
        QCOMPARE(rig.brain.detections.size(), 2);
        QCOMPARE(rig.brain.detections.at(0).kind, QString("bookmarks"));
        QCOMPARE(rig.brain.detections.at(1).kind, QString("full"));
    }

    // Two tags on one page: removing the selected second one removes that one, not the first tag of its page;
    // the root item removes nothing.
    void removeSelectedTagRemovesThatTag() {
        Rig rig(3);
        // Type and page are the same for both tags, so only the index stored on the item can tell
        // them apart. The texts let the test see which one is left.
        rig.brain.set({tag_of("P", 1, "first"), tag_of("P", 1, "second")});
        QTreeWidget* tree = rig.sidebar.tree();
        tree->setCurrentItem(tree->topLevelItem(0));
        button(&rig.sidebar, "Remove Selected")->click();
        QCOMPARE(rig.brain.tags.size(), 2);

        tree->setCurrentItem(rig.find_item("second"));
        button(&rig.sidebar, "Remove Selected")->click();
        QCOMPARE(rig.brain.tags.size(), 1);
        QCOMPARE(rig.brain.tags.first().text, QString("first"));
        QTRY_COMPARE(rig.shape(), QString("<body>(<P>)"));
    }

    // The rename names the tags' own type ("H1"), the one the item shows and the exports write.
    void replaceAllRenamesTheTagsOwnType() {
        Rig rig(3);
        rig.brain.set({tag_of("H1", 0, "Intro"), tag_of("P", 0, "Body"), tag_of("H1", 1, "Next")});
        rig.sidebar.tree()->setCurrentItem(rig.find_item("Intro"));
        field(&rig.sidebar, 1)->setText("H2");
        button(&rig.sidebar, "Replace All")->click();
        // One request renames both H1 tags; the manager does not send one for each tag.
        QCOMPARE(rig.brain.type_renames.size(), 1);
        QCOMPARE(rig.brain.type_renames.first().first, QString("H1"));
        QCOMPARE(rig.brain.tags.at(0).type, QString("H2"));
        QCOMPARE(rig.brain.tags.at(2).type, QString("H2"));
        // The P keeps its type and its place under the first heading, now an H2. Two H2 in a row
        // are siblings, so the second returns to the body.
        QTRY_COMPARE(rig.shape(), QString("<body>(<H2>(<P>) <H2>)"));
    }

    void findAllListsMatchingTags() {
        Rig rig(3);
        rig.brain.set({tag_of("H1", 0, "Intro"), tag_of("P", 1, ""), tag_of("H1", 2, "")});
        // Makes sure the third tag has no text, because its result must then fall back to the
        // type: "Page 3: <H1>", where the first one shows "Intro".
        rig.brain.tags[2].text.clear();
        rig.panel.find_list()->setEditText("H1");
        button(&rig.panel, "Find All")->click();
        QCOMPARE(rig.panel.result_list()->count(), 2);
        QCOMPARE(rig.panel.result_list()->item(0)->text(), QString("Page 1: <Intro>"));
        QCOMPARE(rig.panel.result_list()->item(1)->text(), QString("Page 3: <H1>"));
        // A search without matches still replaces the earlier two results and reports zero.
        rig.panel.find_list()->setEditText("Figure");
        button(&rig.panel, "Find All")->click();
        QCOMPARE(rig.panel.status_label()->text(), QString("Found 0 matches"));
    }

    void addTagTakesTheTextSelection() {
        pelmar::test::FakePrompts prompts;
        Rig rig(2);
        rig.bridge.set_line(1, "Hello world");
        field(&rig.sidebar, 0)->setText("Caption");
        button(&rig.sidebar, "+ Add")->click();
        QCOMPARE(prompts.messages, QStringList{"No Selection: Please select text in the PDF first."});
        QVERIFY(rig.brain.tags.isEmpty());

        // Selects characters 6 up to, but not including, 11 on page 1: "Hello " takes 0 to 5, so
        // the selection is "world".
        rig.viewer->tools().interaction().cursor().select_range(1, 6, 11);
        // The type is typed in again because the sidebar clears its field once it has sent a
        // request, even when the manager then turns it down.
        field(&rig.sidebar, 0)->setText("Caption");
        button(&rig.sidebar, "+ Add")->click();
        QCOMPARE(rig.brain.tags.size(), 1);
        const auto& tag = rig.brain.tags.first();
        QCOMPARE(tag.page, 1);
        QCOMPARE(tag.type, QString("Caption"));
        QCOMPARE(tag.text, QString("world"));
        // The selected text serves as the alternative text as well, and the box comes from the
        // selection, so it must have a width.
        QCOMPARE(tag.alt_text, QString("world"));
        QCOMPARE(tag.section, QString("body"));
        QVERIFY(tag.bbox.width() > 0);
    }

    void noTagsIsToldBeforeTheFileDialog() {
        pelmar::test::FakePrompts prompts;
        Rig rig(3);
        emit rig.sidebar.export_requested("xml");
        QCOMPARE(prompts.messages, QStringList{"No Tags: There are no tags to export."});
        QVERIFY(prompts.asked.isEmpty());

        // With a tag in the list the request gets past the check for an empty list and reaches the
        // check of the format, which also comes before any file dialog.
        rig.brain.set({tag_of("P", 0)});
        emit rig.sidebar.export_requested("docx");
        QCOMPARE(prompts.messages.last(), QString("Error: Unknown format"));
        QVERIFY(prompts.asked.isEmpty());
    }

    void exportSuffixRule_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // The suffix is compared without regard to case, so the name stays exactly as the user
        // typed it.
        QTest::newRow("upper-case suffix kept") << "xml"
                                                << "tags.XML"
                                                << "tags.XML";
        QTest::newRow("no suffix") << "xml"
                                   << "tags"
                                   << "tags.xml";
        // A foreign suffix is treated as part of the name: replacing it would write to a name the
        // user did not choose, so ".xml" is added after it.
        QTest::newRow("other suffix kept, ours appended") << "xml"
                                                          << "tags.html"
                                                          << "tags.html.xml";
        QTest::newRow("html upper-case") << "html"
                                         << "tags.HTML"
                                         << "tags.HTML";
        QTest::newRow("html into an xml name") << "xml"
                                               << "tags.HTML"
                                               << "tags.HTML.xml";
    }
    void exportSuffixRule() {
        QFETCH(QString, format);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        pelmar::test::FakePrompts prompts;
        // The name has to be queued before the request, since the file dialog takes it while the
        // signal is being handled.
        prompts.files.enqueue(dir.filePath(chosen));
        Rig rig(3);
        rig.brain.set({tag_of("H1", 0, "Intro"), tag_of("P", 0, "Body text")});
        emit rig.sidebar.export_requested(format);
        QCOMPARE(prompts.asked, QStringList{"Export Tags"});
        // On failure the collected messages are printed, which shows what the export reported
        // instead of a bare false.
        QVERIFY2(QFile::exists(dir.filePath(written)), qPrintable(prompts.messages.join('\n')));
        const QString kind = format == "xml" ? "XML" : "HTML";
        QCOMPARE(prompts.messages,
                 QStringList{QString("Success: Tags exported to %1 successfully!").arg(kind)});
        // Checks the same rule directly on the helper, with a bare name and no folder.
        QCOMPARE(pelmar::ui::panels::with_export_suffix(chosen, format), written);
    }

    void taggedPdfNeedsTheSourceAndReportsTheWriter() {
        QTemporaryDir dir;
        pelmar::test::FakePrompts prompts;
        // The first export uses up this name although it ends in an error: the next call finds the
        // queue empty and counts as cancelled. The source path is thus checked after the dialog.
        prompts.files.enqueue(dir.filePath("out"));
        Rig rig(3);
        rig.brain.set({tag_of("P", 0)});
        emit rig.sidebar.export_requested("pdf");
        QCOMPARE(prompts.messages, QStringList{"Error: Original PDF path not found."});

        prompts.messages.clear();
        // Called directly with a source path, because the rig's viewer has none to offer and the
        // manager would stop at the error above.
        pelmar::ui::panels::export_tags(rig.brain.tags, "pdf", "/tmp/source.pdf");
        QCOMPARE(prompts.messages, QStringList{});  // the dialog was cancelled (no answer queued)
        // With a name queued again the export reaches the writer, whose own message must appear in
        // the error shown to the user.
        prompts.files.enqueue(dir.filePath("out"));
        pelmar::ui::panels::export_tags(rig.brain.tags, "pdf", "/tmp/source.pdf");
        QCOMPARE(
            prompts.messages,
            QStringList{"Export Error: Failed to write PDF:\nWriting a tagged PDF is not available yet"});
    }

    void doubleClickShowsThePageAtTheZoomTheUserChose() {
        Rig rig(3);
        rig.viewer->show();
        rig.brain.set({tag_of("P", 2, "late"), tag_of("P", 5, "beyond")});
        // The spy starts after the viewer is shown and the tags are set, so it counts only zoom
        // changes that follow the double clicks.
        QSignalSpy zoom(rig.viewer.get(), &pelmar::ui::viewer::ViewerWidget::zoom_changed);
        // The arguments are the page and the tag's index. Page 5 does not exist in a document of
        // three pages, and this click must not keep the next one from reaching page 2.
        emit rig.sidebar.tag_double_clicked(5, 1);
        emit rig.sidebar.tag_double_clicked(2, 0);
        QTRY_COMPARE(rig.viewer->current_page(), 2);
        // The wait above ends as soon as the page is right; this pause gives a delayed zoom change
        // time to arrive before the count is taken.
        QTest::qWait(300);
        QCOMPARE(zoom.count(), 0);
    }
};

// As with the docks, the widgets need the QApplication that this macro creates before the first
// slot runs.
QTEST_MAIN(TestTagSidebarManager)
#include "test_tag_sidebar_manager.moc"
