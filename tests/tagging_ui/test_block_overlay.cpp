// The block overlay: the hit test's priority table, the layer's boxes, the renderer's colours and highlights,
// the overlay widget's mouse handling over a viewer, and the comment editor writing into the store.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTest>

#include "ui/tagging/block_box_renderer.h"
#include "ui/tagging/block_hit_test.h"
#include "ui/tagging/block_overlay_layer.h"
#include "ui/tagging/block_overlay_widget.h"
#include "ui/tagging/comment_editor.h"
#include "overlay_fixtures.h"
#include "ui/viewer/coordinate_map.h"

using pelmar::brain::tagging::BlockBox;
using pelmar::brain::tagging::BlockBoxRenderer;
using pelmar::brain::tagging::BlockHitTest;
using pelmar::brain::tagging::BlockOverlayLayer;
using pelmar::brain::tagging::CommentEditor;
using pelmar::brain::tagging::StructureStore;
using pelmar::test::block;
using pelmar::test::BlockRecord;
using pelmar::test::BlockType;
using pelmar::test::Verdict;
using pelmar::ui::viewer::BlockOverlayWidget;

// Exercises the block overlay from its scoring rule up to mouse and keyboard input. Data tables
// pin the hit test's scores and tolerance edges, then a layer turns stored blocks into boxes, and
// those boxes' drawing is checked by counting pixels on a small white image. The later tests drive
// the comment editor and the overlay widget with synthetic events and read the result back from
// the store. The test class has no data members: each test builds its own layer, store or widgets,
// and declares the store and the parent widget before the objects that use them, so they are
// destroyed last.
Q_DECLARE_METATYPE(QList<BlockRecord>)

namespace {

// Paints a single box on white, so a pixel that is not white was drawn by the renderer. The gold
// passed last is the hover colour. The default selection colour is the same blue as the selection
// handles, so a test that must tell the two apart passes another one.
QImage paint_box(const BlockBox& box, const QColor& selected = QColor(30, 136, 229)) {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    BlockBoxRenderer::paint(p, box, 1.5, 8, selected, QColor(255, 215, 0));
    return image;
}

// Sets only what every box needs. Selection, hover, comment flag, label and colours keep the
// defaults of BlockBox, so a test switches on just the feature it checks.
BlockBox box_of(int id, BlockType type, const QRectF& rect) {
    BlockBox box;
    box.id = id;
    box.type = type;
    box.rect = rect;
    return box;
}

// Counts exact matches only. The mask drops the alpha byte, leaving red, green and blue to
// compare. Antialiased edges mix with the background and are missed here; blends_of counts those.
int pixels_of(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) ++n;
    return n;
}

// Pixels that are `colour` laid over white at some opacity of at least 30% (antialiased thin lines).
int blends_of(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p(image.pixel(x, y));
            // Solves for the opacity from the red channel alone, then checks green and blue
            // against it. For the colour (30, 136, 229), a pixel (142, 195, 242) gives 113 / 225 =
            // 0.50, which predicts green 195 and blue 242, so it counts. The colour's red must be
            // below 255: otherwise the divisor is zero and nothing is ever counted.
            const double a = (255.0 - p.red()) / (255.0 - colour.red());
            // White gives 0 and is skipped here. The upper limit lies slightly above 1 to leave
            // room for rounding, while pixels darker in red than the colour itself are dropped.
            if (a < 0.3 || a > 1.01) continue;
            const auto expected = [a](int c) { return 255.0 - a * (255.0 - c); };
            if (std::abs(expected(colour.green()) - p.green()) < 10 &&
                std::abs(expected(colour.blue()) - p.blue()) < 10)
                ++n;
        }
    }
    return n;
}

// Works on a copy, so the records shared between the rows of a table stay unedited.
BlockRecord edited(BlockRecord r) {
    r.user_edited = true;
    return r;
}

}  // namespace

// QtTest runs each private slot as a test, except that a slot named like another plus "_data"
// fills the table for it. The test then runs once per row and reads its columns with QFETCH by
// name and type, so both must match the addColumn calls.
class TestBlockOverlay : public QObject {
    Q_OBJECT
private slots:
    void priorityScores_data() {
        QTest::addColumn<BlockRecord>("record");
        QTest::addColumn<int>("score");
        QTest::newRow("heading 300x20 at 0.9")
            << block(1, BlockType::heading, QRectF(0, 0, 300, 20), Verdict::High, 0.9) << 4790;
        QTest::newRow("paragraph 400x200 at 0.8")
            << block(2, BlockType::paragraph, QRectF(0, 0, 400, 200), Verdict::High, 0.8) << 100;
        // Differs from the row before only in the edited flag, which is worth 1000 points: 100
        // becomes 1100. That is still far below the 4790 of a heading line, so editing a paragraph
        // does not let it cover the heading inside it.
        QTest::newRow("edited paragraph")
            << edited(block(2, BlockType::paragraph, QRectF(0, 0, 400, 200), Verdict::High, 0.8)) << 1100;
        QTest::newRow("caption 200x12 at 0.7")
            << block(3, BlockType::caption, QRectF(0, 0, 200, 12), Verdict::High, 0.7) << 4910;
        QTest::newRow("figure 300x200 at 0.95")
            << block(4, BlockType::figure, QRectF(0, 0, 300, 200), Verdict::High, 0.95) << 345;
        QTest::newRow("code kind has no bonus")
            << block(5, BlockType::code, QRectF(0, 0, 500, 100), Verdict::High, 0.5) << 50;
    }
    void priorityScores() {
        QFETCH(BlockRecord, record);
        QFETCH(int, score);
        QCOMPARE(BlockHitTest::priority_score(record), score);
    }

    void hitTestPriority_data() {
        QTest::addColumn<QList<BlockRecord>>("blocks");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("hit");
        const BlockRecord heading = block(1, BlockType::heading, QRectF(50, 50, 300, 20), Verdict::High, 0.9);
        const BlockRecord paragraph =
            block(2, BlockType::paragraph, QRectF(0, 0, 400, 200), Verdict::High, 0.8);
        const BlockRecord caption =
            block(3, BlockType::caption, QRectF(50, 150, 200, 12), Verdict::High, 0.7);
        const BlockRecord figure = block(4, BlockType::figure, QRectF(0, 0, 300, 200), Verdict::High, 0.95);
        // The point lies in both blocks: the heading covers 50 to 350 by 50 to 70, the paragraph 0
        // to 400 by 0 to 200. With the sizes and confidences of the score table, 4790 beats 100.
        QTest::newRow("heading over paragraph") << QList{paragraph, heading} << QPointF(60, 60) << 2.0 << 1;
        QTest::newRow("edited paragraph still loses")
            << QList{edited(paragraph), heading} << QPointF(60, 60) << 2.0 << 1;
        QTest::newRow("caption inside figure") << QList{figure, caption} << QPointF(60, 155) << 2.0 << 3;
        // Even grown by the tolerance of 2, the heading starts at 48, so only the paragraph
        // contains (10, 10).
        QTest::newRow("outside the heading: paragraph")
            << QList{paragraph, heading} << QPointF(10, 10) << 2.0 << 2;
        // The point lies on the block's line and the tolerance is large, so only the rule that an
        // empty rectangle is never grown can make this a miss.
        QTest::newRow("zero width never hit")
            << QList{block(5, BlockType::heading, QRectF(10, 10, 0, 20))} << QPointF(10, 15) << 50.0 << -1;
        // Shrinking by 5 on both sides turns the height of 8 into -2, so nothing is left to hit,
        // although the point is inside the original rectangle.
        QTest::newRow("negative tolerance shrinks to nothing")
            << QList{block(6, BlockType::heading, QRectF(10, 10, 100, 8))} << QPointF(50, 14) << -5.0 << -1;
        // Grown by 2, the table's corner moves from (10, 10) to exactly (8, 8), and the border
        // counts as inside. The next row misses by a tenth of a point.
        QTest::newRow("edge of grown rectangle")
            << QList{block(7, BlockType::table, QRectF(10, 10, 100, 50))} << QPointF(8, 8) << 2.0 << 7;
        QTest::newRow("just beyond the edge")
            << QList{block(7, BlockType::table, QRectF(10, 10, 100, 50))} << QPointF(7.9, 8) << 2.0 << -1;
        // The point is well inside the block, so it is the verdict alone that rules out a hit. Low
        // and Blocked are left out, while Review below still takes part.
        QTest::newRow("rejected low is never hit")
            << QList{block(8, BlockType::heading, QRectF(0, 0, 100, 100), Verdict::Low)} << QPointF(5, 5)
            << 2.0 << -1;
        QTest::newRow("rejected blocked is never hit")
            << QList{block(9, BlockType::heading, QRectF(0, 0, 100, 100), Verdict::Blocked)} << QPointF(5, 5)
            << 2.0 << -1;
        QTest::newRow("review is hit")
            << QList{block(10, BlockType::heading, QRectF(0, 0, 100, 100), Verdict::Review)} << QPointF(5, 5)
            << 2.0 << 10;
        QTest::newRow("kind 13 can be hit")
            << QList{block(11, BlockType::quote, QRectF(0, 0, 100, 100))} << QPointF(5, 5) << 2.0 << 11;
        QTest::newRow("empty list") << QList<BlockRecord>{} << QPointF(5, 5) << 2.0 << -1;
    }
    void hitTestPriority() {
        QFETCH(QList<BlockRecord>, blocks);
        QFETCH(QPointF, point);
        QFETCH(double, tolerance);
        QFETCH(int, hit);
        QCOMPARE(BlockHitTest::hit_test(blocks, point, tolerance), hit);
    }

    void expandedRectOfEmptyBlockIsNull() {
        // An empty block yields a null rectangle instead of a strip 6 wide, which would make an
        // invisible block clickable. The normal case moves each side out by 3: 5 - 3 = 2 and 10 +
        // 2 * 3 = 16.
        QCOMPARE(BlockHitTest::expanded_rect(block(1, BlockType::heading, QRectF(5, 5, 0, 10)), 3), QRectF());
        QCOMPARE(BlockHitTest::expanded_rect(block(1, BlockType::heading, QRectF(5, 5, 10, 10)), 3),
                 QRectF(2, 2, 16, 16));
    }

    void layerClampsAndSignalsOnlyChanges() {
        BlockOverlayLayer layer;
        // Values out of range are pulled to the nearest limit, not refused: the border width stays
        // within 0.5 to 5 and the label font size within 6 to 16.
        layer.set_border_width(0.1);
        QCOMPARE(layer.border_width(), 0.5);
        layer.set_border_width(7);
        QCOMPARE(layer.border_width(), 5.0);
        layer.set_label_font_size(3);
        QCOMPARE(layer.label_font_size(), 6.0);
        layer.set_label_font_size(20);
        QCOMPARE(layer.label_font_size(), 16.0);
        QSignalSpy selected(&layer, &BlockOverlayLayer::selected_changed);
        layer.set_selected_block(4);
        // Selecting the block that is already selected must stay silent, so the spy counts one
        // signal for two calls.
        layer.set_selected_block(4);
        QCOMPARE(selected.count(), 1);
        // A new layer hides paragraphs, so tests that need them call set_all_visible first.
        QVERIFY(!layer.visible_types().contains(BlockType::paragraph));
        layer.set_all_visible();
        QCOMPARE(layer.visible_types().size(), 10);
    }

    void layerBuildsVisibleBoxesParagraphsFirst() {
        pelmar::test::ShownViewer shown;
        StructureStore store;
        BlockRecord heading = block(1, BlockType::heading, QRectF(72, 600, 300, 20));
        // Level 0 still has to produce a usable label: the box is expected to read H1.
        heading.heading_level = 0;
        // One character more than the excerpt holds, so the cut to 60 shows. The comment of 40
        // characters must come through whole.
        heading.text = QString(61, QLatin1Char('x'));
        heading.comment = QString(40, QLatin1Char('c'));
        BlockRecord table = block(2, BlockType::table, QRectF(72, 300, 300, 100));
        table.heading_level = 3;
        const BlockRecord paragraph = block(3, BlockType::paragraph, QRectF(72, 450, 300, 100));
        const BlockRecord rejected = block(4, BlockType::heading, QRectF(72, 200, 300, 20), Verdict::Low);
        const BlockRecord flat = block(5, BlockType::figure, QRectF(72, 100, 300, 0));
        QVERIFY(pelmar::test::fill_store(store, {table, heading, paragraph, rejected, flat}));
        BlockOverlayLayer layer;
        layer.set_store(&store);
        layer.set_all_visible();
        const auto& map = shown.viewer->coordinate_map();
        const QList<BlockBox> boxes = layer.build_boxes_for_page(0, map);
        // Five blocks are stored and three come out: the one with the Low verdict and the one of
        // zero height get no box.
        QCOMPARE(boxes.size(), 3);
        // The paragraph was stored third but comes first, so drawing the list in order puts the
        // other boxes on top of it.
        QCOMPARE(boxes.first().type, BlockType::paragraph);
        const auto heading_box =
            std::find_if(boxes.begin(), boxes.end(), [](const BlockBox& b) { return b.id == 1; });
        QCOMPARE(heading_box->label, QString("H1"));
        QCOMPARE(heading_box->text_excerpt.size(), 60);
        QCOMPARE(heading_box->comment_excerpt.size(), 40);
        QVERIFY(heading_box->has_comment);
        // The stored rectangle is in PDF coordinates, while the box carries it converted to widget
        // coordinates by the same map the viewer uses.
        QCOMPARE(heading_box->rect, map.page_pdf_to_widget(0, heading.bbox));
        QVERIFY(!layer.build_boxes_for_page(1, map).size());

        const QPointF inside = heading.bbox.center();
        QCOMPARE(layer.hit_test(0, inside.x(), inside.y(), map, 0), 1);
        layer.set_visible_none();
        // Hiding the types affects both drawing and clicking; a block that is not shown must not
        // catch the mouse.
        QCOMPARE(layer.hit_test(0, inside.x(), inside.y(), map, 0), -1);
        QVERIFY(layer.build_boxes_for_page(0, map).isEmpty());
    }

    void rendererColoursAndHighlights() {
        // Headings are drawn in the level-free heading colour, whatever the box's stored colour.
        BlockBox heading = box_of(1, BlockType::heading, QRectF(40, 60, 100, 40));
        heading.border_color = QColor(229, 57, 53);
        const QImage drawn = paint_box(heading);
        // x = 41 is one pixel inside the left edge at 40, and y = 80 is halfway down the box, so
        // this samples the solid bar clear of the corners.
        QCOMPARE(QColor(drawn.pixel(41, 80)).rgb() & 0xFFFFFF, QColor(249, 168, 37).rgb() & 0xFFFFFF);
        QCOMPARE(pixels_of(drawn, QColor(229, 57, 53)), 0);

        // A box with id -1 is not drawn at all: all 40,000 pixels stay white.
        QCOMPARE(pixels_of(paint_box(box_of(-1, BlockType::table, QRectF(40, 60, 100, 40))), Qt::white),
                 200 * 200);
        BlockBox flat = box_of(1, BlockType::table, QRectF(40, 60, 0, 40));
        // The comment flag is set to show that a box without width draws nothing, not even its
        // comment marker.
        flat.has_comment = true;
        QCOMPARE(pixels_of(paint_box(flat), Qt::white), 200 * 200);

        // A selected and hovered box shows the selection in its colour and handles in blue, no hover outline.
        BlockBox chosen = box_of(2, BlockType(12), QRectF(40, 60, 100, 40));
        chosen.is_selected = true;
        chosen.is_hovered = true;
        // With green as the selection colour, blue pixels can only come from the handles. These
        // have soft edges, hence blends_of below.
        const QImage selected = paint_box(chosen, QColor(0, 200, 0));
        QVERIFY(pixels_of(selected, QColor(0, 200, 0)) > 0);
        QVERIFY(blends_of(selected, QColor(30, 136, 229)) > 0);
        QCOMPARE(pixels_of(selected, QColor(255, 215, 0)), 0);

        BlockBox commented = box_of(3, BlockType(12), QRectF(40, 60, 100, 40));
        commented.has_comment = true;
        // The sampled pixel is (134, 61): 6 left of the right edge at 140 and 1 below the top
        // edge, where the comment marker sits.
        QCOMPARE(QColor(paint_box(commented).pixel(40 + 100 - 6, 60 + 1)), QColor(231, 76, 60));
        QCOMPARE(BlockBoxRenderer::default_border_color(BlockType::paragraph, 0), QColor(144, 164, 174, 120));
        QCOMPARE(BlockBoxRenderer::default_border_color(BlockType::heading, 2), QColor(251, 140, 0));
        QCOMPARE(BlockBoxRenderer::default_fill_color(BlockType::list), QColor(0, 0, 0, 0));
    }

    void labelSitsAboveOrInsideTheBox() {
        BlockBox top = box_of(1, BlockType::blockquote, QRectF(40, 2, 100, 60));
        top.label = "BQ";
        QImage image = paint_box(top);
        // The box starts at y = 2, which leaves no room for a label above it. The two rows over
        // the box must therefore be free of the label's colour.
        QVERIFY(pixels_of(image.copy(40, 0, 30, 2), QColor(106, 27, 154)) == 0);
        BlockBox low = box_of(1, BlockType::blockquote, QRectF(40, 100, 100, 60));
        low.label = "BQ";
        image = paint_box(low);
        // Here there is room above. The sampled strip covers rows 80 to 97 and stops short of the
        // box's top at 100, so the border cannot be mistaken for the label.
        QVERIFY(pixels_of(image.copy(50, 80, 20, 18), QColor(106, 27, 154)) > 0);
    }

    void commentEditorCommitPersistsInTheStore() {
        QWidget parent;
        parent.resize(800, 600);
        StructureStore store;
        BlockRecord heading = block(7, BlockType::heading, QRectF(72, 600, 300, 20));
        heading.heading_level = 2;
        heading.comment = "old";
        QVERIFY(pelmar::test::fill_store(store, {heading}));
        CommentEditor editor(&store, &parent);
        QSignalSpy started(&editor, &CommentEditor::edit_started);
        QSignalSpy committed(&editor, &CommentEditor::comment_committed);
        QSignalSpy finished(&editor, &CommentEditor::edit_finished);
        // Each spy counts one signal but cannot tell which of two came first, so both signals also
        // write into this shared list.
        QList<QString> order;
        connect(&editor, &CommentEditor::comment_committed, this, [&] { order << "committed"; });
        connect(&editor, &CommentEditor::edit_finished, this, [&] { order << "finished"; });

        editor.begin_edit(7, QPointF(700, 0), QRectF());
        QCOMPARE(started.count(), 1);
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.findChild<QLabel*>()->text(), QString("Comment for H2"));
        QCOMPARE(editor.text(), QString("old"));
        editor.insert_text("Check the figure number");  // replaces the selected old comment
        QTextEdit* box = editor.findChild<QTextEdit*>();
        QTest::keyClick(box, Qt::Key_Return);  // a plain Return is a line break in the comment
        QCOMPARE(committed.count(), 0);
        // Removes the line break just typed, so that the committed text equals the inserted
        // sentence exactly.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.at(0).at(0).toInt(), 7);
        QCOMPARE(committed.at(0).at(1).toString(), QString("Check the figure number"));
        QCOMPARE(order, (QList<QString>{"committed", "finished"}));
        QVERIFY(!editor.isVisible());
        QCOMPARE(store.find(7)->comment, QString("Check the figure number"));

        // A second store shares no memory with the first, so finding the comment here shows that
        // the commit was saved and not only changed in the open store.
        StructureStore reread;
        QVERIFY(reread.load(pelmar::test::test_hash(), pelmar::test::test_key()));
        QCOMPARE(reread.find(7)->comment, QString("Check the figure number"));
    }

    // The editor is 320 by 200 in an 800 by 600 parent, sits 20 below the anchor and keeps 10 from
    // the edges. At the right, 800 - 320 - 10 = 470; at the bottom, 500 + 20 is too low, so 600 -
    // 200 - 10 = 390. Fractions round to the nearest pixel: 99.4 + 20 gives 119.
    void commentEditorPlacement_data() {
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("near the right edge") << QPointF(700, 0) << QPoint(470, 20);
        QTest::newRow("near the left edge") << QPointF(2, 100) << QPoint(10, 120);
        QTest::newRow("near the bottom") << QPointF(100, 500) << QPoint(100, 390);
        QTest::newRow("rounded") << QPointF(100.6, 99.4) << QPoint(101, 119);
    }
    void commentEditorPlacement() {
        QFETCH(QPointF, anchor);
        QFETCH(QPoint, placed);
        QWidget parent;
        parent.resize(800, 600);
        // Placement needs neither a store nor an edit in progress, only the parent's size.
        CommentEditor editor(nullptr, &parent);
        editor.position_editor(anchor, QRectF());
        QCOMPARE(editor.size(), QSize(320, 200));
        QCOMPARE(editor.pos(), placed);
    }

    void commentEditorCancelAndRefusals() {
        QWidget parent;
        parent.resize(800, 600);
        StructureStore store;
        QVERIFY(pelmar::test::fill_store(store, {block(3, BlockType(12), QRectF(72, 600, 300, 20))}));
        CommentEditor editor(&store, &parent);
        QSignalSpy started(&editor, &CommentEditor::edit_started);
        QSignalSpy cancelled(&editor, &CommentEditor::comment_cancelled);
        // Neither -1 nor an id missing from the store may start an edit. Escape then has nothing
        // to cancel and must not emit comment_cancelled.
        editor.begin_edit(-1, QPointF(), QRectF());
        editor.begin_edit(99, QPointF(), QRectF());
        QCOMPARE(started.count(), 0);
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 0);
        CommentEditor storeless(nullptr, &parent);
        storeless.begin_edit(3, QPointF(), QRectF());
        QVERIFY(!storeless.isVisible());

        editor.begin_edit(3, QPointF(2, 0), QRectF());
        // A kind without a short name of its own is shown as a question mark in the title.
        QCOMPARE(editor.findChild<QLabel*>()->text(), QString("Comment for ?"));
        editor.insert_text("dropped");
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(store.find(3)->comment.isEmpty());
    }

    void widgetHoversSelectsAndOpensTheEditor() {
        pelmar::test::ShownViewer shown;
        StructureStore store;
        const BlockRecord heading =
            block(1, BlockType::heading, QRectF(72, 600, 300, 20), Verdict::High, 0.9, 1);
        QVERIFY(pelmar::test::fill_store(store, {heading}));
        // The overlay is a child of the viewport but lives on the stack. Being declared after the
        // viewer, it is destroyed first and detaches itself; in the opposite order the viewport
        // would delete a stack object.
        BlockOverlayWidget overlay(shown.viewer->viewport());
        overlay.resize(shown.viewer->viewport()->size());
        overlay.set_store(&store);
        // The widget needs both the store and the map before it can turn a mouse position into a
        // block.
        overlay.set_coords(&shown.viewer->coordinate_map());
        overlay.show();
        // Page 0 is painted, yet the block of page 1 under the mouse is hit.
        const QPoint on_block =
            shown.viewer->coordinate_map().page_pdf_to_widget(1, heading.bbox).center().toPoint();
        QCOMPARE(overlay.hit_test_at(on_block), 1);
        QCOMPARE(overlay.hit_test_at(QPoint(1, 1)), -1);

        QSignalSpy selected(&overlay, &BlockOverlayWidget::block_selected);
        QTest::mouseClick(&overlay, Qt::RightButton, {}, on_block);
        QCOMPARE(overlay.selected_block(), -1);
        QTest::mouseClick(&overlay, Qt::LeftButton, {}, on_block);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(overlay.selected_block(), 1);
        QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(overlay.selected_block(), -1);
        // Clicking empty space clears the selection without emitting block_selected, so the count
        // stays at 1.
        QCOMPARE(selected.count(), 1);

        // A move with no button held, delivered directly through sendEvent. The call returns after
        // the widget has handled it, so hover state and cursor can be checked at once.
        QMouseEvent move(QEvent::MouseMove, QPointF(on_block), overlay.mapToGlobal(QPointF(on_block)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&overlay, &move);
        QCOMPARE(overlay.hovered_block(), 1);
        QCOMPARE(overlay.cursor().shape(), Qt::PointingHandCursor);

        QSignalSpy double_clicked(&overlay, &BlockOverlayWidget::block_double_clicked);
        QSignalSpy committed(&overlay, &BlockOverlayWidget::comment_committed);
        QTest::mouseDClick(&overlay, Qt::LeftButton, {}, on_block);
        QCOMPARE(double_clicked.count(), 1);
        QVERIFY(overlay.editor()->is_editing());
        overlay.editor()->insert_text("seen");
        // Committing in the editor must both reach the overlay's own comment_committed signal,
        // with the text as second argument, and change the record in the store.
        overlay.editor()->commit();
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.at(0).at(1).toString(), QString("seen"));
        QCOMPARE(store.find(1)->comment, QString("seen"));
    }
};

// Supplies main with the application object that widgets need. The class uses Q_OBJECT inside a
// .cpp file, so its moc output has to be included after it, or the meta-object would be undefined
// at link time.
QTEST_MAIN(TestBlockOverlay)
#include "test_block_overlay.moc"
