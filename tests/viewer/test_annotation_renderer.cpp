/*
 * Paints annotation layers into an in-memory image and checks single pixels or small areas of the
 * result. The fixture joins a location model, a coordinate map and the renderer for one page, so a
 * view given in PDF coordinates lands on known widget pixels. Most tests go through the fixture,
 * and two also call the rectangle painter directly with widget coordinates. Sample points are
 * chosen away from neighbouring edges and handles, so moving a rectangle means working out its
 * samples again.
 */
#include <QTest>

#include <QPainter>

#include "handlers/location_brain.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/annotation_renderer.h"
#include "ui/viewer/coordinate_map.h"

using pelmar::LocationBrain;
using pelmar::ui::viewer::AnnotationLayer;
using pelmar::ui::viewer::AnnotationRenderer;
using pelmar::ui::viewer::AnnotationView;
using pelmar::ui::viewer::CoordinateMap;

namespace {

// The location model and the map must be given the same tab id, or the map would not find the page
// sizes stored under it.
constexpr int kTab = 11;

// Larger than the 612 x 792 page, so frames and handles that reach past an edge stay on the image.
// The fill is needed because a new QImage holds undefined pixels.
QImage white_canvas() {
    QImage image(700, 850, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Compares channel by channel, since blending and antialiasing may round a value by a few steps.
// Alpha is left out.
bool near(QColor a, QColor b, int slack = 3) {
    return qAbs(a.red() - b.red()) <= slack && qAbs(a.green() - b.green()) <= slack &&
           qAbs(a.blue() - b.blue()) <= slack;
}

// Counts pixels with a gray value below 100. Pure red (87) and pure blue (39) count as dark too,
// not just black. QRect::bottom() and right() are the last row and column inside, hence the <= in
// the loops.
int dark_pixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) ++n;
        }
    }
    return n;
}

// Whether some pixel of the area shows the selection colour (blue well above red), antialiased or not.
bool shows_selection(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.blue() - c.red() > 60) return true;
        }
    }
    return false;
}

// One Letter page at zoom 1 with its top-left corner at the widget origin: PDF (x, y) is widget (x, 792 - y).
class PageFixture {
public:
    // Page sizes and viewport are stored under the tab before the map is bound to it, so the map
    // can place page 0 from its first use.
    PageFixture() : map(&brain) {
        brain.set_all_page_sizes(kTab, {QSizeF(612, 792)});
        brain.set_viewport(kTab, QSize(700, 850));
        map.set_tab_id(kTab);
    }
    QImage paint(const AnnotationLayer& layer) {
        QImage image = white_canvas();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        renderer.paint_page(painter, layer, 0, map);
        return image;
    }
    // The view goes into a layer of its own and is not selected, so no frame or handle disturbs
    // the samples.
    QImage paint_one(const AnnotationView& view) {
        AnnotationLayer layer;
        layer.add(view);
        return paint(layer);
    }

    // Declared before the map, which receives its address in the constructor. Members are built in
    // declaration order and destroyed in reverse, so the model outlives the map.
    LocationBrain brain;
    CoordinateMap map;
    AnnotationRenderer renderer;
};

AnnotationView make(const QString& type, QRectF rect, QColor color = QColor(255, 0, 0), int opacity = 255) {
    // The layer drops a view whose id it already holds, so several views made for one layer need
    // different ids.
    static int next_id = 1;
    AnnotationView v;
    v.id = next_id++;
    v.page = 0;
    v.type = type;
    v.rect = rect;
    v.color = color;
    v.opacity = opacity;
    return v;
}

}  // namespace

class TestAnnotationRenderer : public QObject {
    Q_OBJECT

private slots:
    // Worked through for yellow (255, 215, 0): green becomes 255 - 40 * 40 / 255, about 249, and
    // blue 255 - 40 = 215. The row with opacity 10 expects the same colour because a highlight
    // ignores the view's opacity. An invalid colour is painted as black, which gives 215 in each
    // channel.
    void highlightFillsAtAlpha40WhateverItsOpacity_data() {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("expected");
        // 40/255 of the colour over white.
        QTest::newRow("yellow opaque") << 255 << QColor(255, 215, 0) << QColor(255, 249, 215);
        QTest::newRow("yellow faint") << 10 << QColor(255, 215, 0) << QColor(255, 249, 215);
        QTest::newRow("invalid colour") << 255 << QColor() << QColor(215, 215, 215);
    }
    void highlightFillsAtAlpha40WhateverItsOpacity() {
        QFETCH(int, opacity);
        QFETCH(QColor, color);
        QFETCH(QColor, expected);
        PageFixture f;
        const QImage image = f.paint_one(make("HIGHLIGHT", QRectF(100, 592, 100, 20), color, opacity));
        // PDF y 592 to 612 is widget y 180 to 200, so (150, 190) is the middle of the highlight
        // and (150, 230) lies below it.
        QVERIFY2(near(image.pixelColor(150, 190), expected), qPrintable(image.pixelColor(150, 190).name()));
        QCOMPARE(image.pixelColor(150, 230), QColor(Qt::white));
    }

    // Zero and negative opacities are drawn opaque, and values above 255 are cut to 255. At 128
    // red covers about half of the white, which leaves 255 - 128 = 127 in green and blue.
    void shapeOutlineAlphaIsClampedAndZeroMeansOpaque_data() {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("opacity 0") << 0 << QColor(255, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("opacity 300") << 300 << QColor(255, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("opacity -5") << -5 << QColor(255, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("half") << 128 << QColor(255, 0, 0) << QColor(255, 127, 127);
        QTest::newRow("invalid colour is black") << 255 << QColor() << QColor(0, 0, 0);
    }
    void shapeOutlineAlphaIsClampedAndZeroMeansOpaque() {
        QFETCH(int, opacity);
        QFETCH(QColor, color);
        QFETCH(QColor, expected);
        PageFixture f;
        // Widget rectangle (100, 100) - (300, 200); its top edge runs along y = 100.
        const QImage image = f.paint_one(make("Square", QRectF(100, 592, 200, 100), color, opacity));
        QVERIFY2(near(image.pixelColor(200, 100), expected, 4),
                 qPrintable(image.pixelColor(200, 100).name()));
        // Without an interior colour the shape is an outline only and the page shows through.
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::white));
    }

    void noteShowsRedDotOnlyWithText_data() {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<bool>("dot");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("text") << QStringLiteral("remember") << true;
    }
    void noteShowsRedDotOnlyWithText() {
        QFETCH(QString, contents);
        QFETCH(bool, dot);
        PageFixture f;
        // The note covers widget (100, 150) to (150, 200). The second sample, (110, 190), is left
        // of the dot and shows the note's own colour in both rows.
        AnnotationView note = make("Sticky", QRectF(100, 592, 50, 50), QColor(255, 215, 0));
        note.contents = contents;
        const QImage image = f.paint_one(note);
        // The dot's bounding square is 20 x 20 in the bottom-right corner: centre (140, 190).
        QCOMPARE(near(image.pixelColor(140, 190), QColor(231, 76, 60)), dot);
        QVERIFY(near(image.pixelColor(110, 190), QColor(255, 215, 0)));
    }

    void textBoxDrawsTextUpTo9999Characters_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("text_drawn");
        QTest::newRow("9999") << 9999 << true;
        QTest::newRow("10000") << 10000 << false;
    }
    void textBoxDrawsTextUpTo9999Characters() {
        QFETCH(int, length);
        QFETCH(bool, text_drawn);
        PageFixture f;
        AnnotationView box = make("FreeText", QRectF(100, 392, 300, 200), QColor(0, 0, 255));
        QString text;
        while (text.size() < length) text += QStringLiteral("Wide ");
        text.truncate(length);
        box.contents = text;
        const QImage image = f.paint_one(box);
        // The area lies 10 pixels inside the box, which spans widget (100, 200) to (400, 400). Its
        // edge is kept out because blue counts as dark and would pass for text.
        QCOMPARE(dark_pixels(image, QRect(110, 210, 280, 180)) > 100, text_drawn);
    }

    // A baked view is in the page image already: nothing of it is painted again, and once selected only its
    // selection frame is.
    void bakedViewGetsOnlyItsSelectionFrame() {
        PageFixture f;
        AnnotationLayer layer;
        AnnotationView view = make("Square", QRectF(100, 592, 200, 100), QColor(0, 0, 0));
        layer.add(view);
        // Baking is marked by id on the stored view, so it has to follow add().
        layer.mark_baked(view.id);
        QImage image = f.paint(layer);
        // The square is black, so painting its border would show up here as dark pixels.
        QCOMPARE(dark_pixels(image, image.rect()), 0);
        QCOMPARE(image.pixelColor(98, 98), QColor(Qt::white));

        layer.set_selected(view.id);
        image = f.paint(layer);
        // The square's own border (black, from y 99 to 101 along its top edge) stays unpainted (away from
        // the edge's middle, where the frame has a handle) ...
        QCOMPARE(dark_pixels(image, image.rect()), 0);
        QCOMPARE(image.pixelColor(150, 101), QColor(Qt::white));
        // ... while the selection frame's corner handle is there.
        int handle = 0;
        for (int y = 93; y <= 103; ++y)
            for (int x = 93; x <= 103; ++x)
                if (image.pixelColor(x, y).blue() > image.pixelColor(x, y).red() + 40) ++handle;
        QVERIFY2(handle > 4, qPrintable(QString::number(handle)));
    }

    // A shape's interior colour fills it under its border at the shape's opacity; a polygon, drawn by its box
    // only, is never filled.
    void shapeInteriorFillsInsideItsBorder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("opacity");
        QTest::addColumn<QColor>("inside");
        QTest::newRow("square") << "Square" << 255 << QColor(255, 255, 0);
        QTest::newRow("ellipse") << "Ellipse" << 255 << QColor(255, 255, 0);
        QTest::newRow("circle") << "Circle" << 255 << QColor(255, 255, 0);
        // Yellow at 128 over white keeps red and green at 255 and leaves blue at 255 - 128 = 127.
        QTest::newRow("half-transparent square") << "Square" << 128 << QColor(255, 255, 127);
        QTest::newRow("polygon") << "Polygon" << 255 << QColor(Qt::white);
    }
    void shapeInteriorFillsInsideItsBorder() {
        QFETCH(QString, type);
        QFETCH(int, opacity);
        QFETCH(QColor, inside);
        PageFixture f;
        AnnotationView shape = make(type, QRectF(100, 592, 200, 100), QColor(255, 0, 0), opacity);
        shape.interior = QColor(255, 255, 0);
        const QImage image = f.paint_one(shape);
        QVERIFY2(near(image.pixelColor(200, 150), inside, 4), qPrintable(image.pixelColor(200, 150).name()));
        QVERIFY(!near(image.pixelColor(200, 100), QColor(255, 255, 0), 40));  // the border is not the fill
    }

    // Ink of several strokes is drawn stroke by stroke: nothing joins one stroke's end to the next one's start.
    void inkStrokesAreNotJoined() {
        PageFixture f;
        AnnotationView ink = make("Ink", QRectF());
        // Widget (100, 100) - (300, 100), then (100, 200) - (300, 200).
        ink.points = {QPointF(100, 692), QPointF(300, 692), QPointF(100, 592), QPointF(300, 592)};
        // The points form one flat list, and each length says how many of them belong to the next
        // stroke: here the first two, then the last two.
        ink.stroke_lengths = {2, 2};
        ink.stroke_width = 3;
        const QImage image = f.paint_one(ink);
        QVERIFY(near(image.pixelColor(200, 100), QColor(255, 0, 0), 40));
        QVERIFY(near(image.pixelColor(200, 200), QColor(255, 0, 0), 40));
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::white));  // on the line from (300, 100) to (100, 200)
    }

    void selectedInkFrameEnclosesPointsGrownByFour() {
        PageFixture f;
        AnnotationLayer layer;
        AnnotationView ink = make("Pen", QRectF());
        ink.points = {QPointF(200, 692), QPointF(300, 642)};  // widget (200, 100) to (300, 150)
        ink.stroke_width = 3;
        layer.add(ink);
        layer.set_selected(ink.id);
        const QImage image = f.paint(layer);
        QVERIFY(near(image.pixelColor(250, 125), QColor(255, 0, 0), 40));
        // Frame: bounds grown by 4, then 2 more: its handles sit on the corner (194, 94).
        QVERIFY(shows_selection(image, QRect(190, 90, 3, 3)));
        QVERIFY(!shows_selection(image, QRect(180, 80, 8, 8)));
        // This point is inside the frame but off the ink, so white shows that the frame is not
        // filled.
        QCOMPARE(image.pixelColor(200, 125), QColor(Qt::white));
    }

    void onePointPathPaintsNothingButShowsItsFrame() {
        PageFixture f;
        AnnotationLayer layer;
        AnnotationView dot = make("Pen", QRectF());
        dot.points = {QPointF(200, 692)};  // widget (200, 100)
        layer.add(dot);
        // A path needs two points to draw a line. A stray red dot would be caught, as red has a
        // gray value of 87.
        QCOMPARE(dark_pixels(f.paint(layer), QRect(0, 0, 700, 850)), 0);
        layer.set_selected(dot.id);
        const QImage image = f.paint(layer);
        QCOMPARE(image.pixelColor(200, 100), QColor(Qt::white));
        // With one point the bounds have no size, so the frame grows from the point itself: 200 -
        // 4 - 2 = 194 across and 100 - 4 - 2 = 94 down, where the corner handle sits.
        QVERIFY(shows_selection(image, QRect(190, 90, 3, 3)));
    }

    void threeLineMarkupGetsOneFrame() {
        PageFixture f;
        AnnotationLayer layer;
        AnnotationView markup = make("Underline", QRectF());
        // Separate frames for each line would put their bottom-right handles near (202, 102),
        // (252, 122) and (182, 142), so a handle at (252, 142) can only come from the union. The
        // first line covers widget y 90 to 100, which puts its underline at 90 + 9.2, in pixel row
        // 99.
        markup.rects = {QRectF(100, 692, 100, 10), QRectF(100, 672, 150, 10), QRectF(100, 652, 80, 10)};
        layer.add(markup);
        layer.set_selected(markup.id);
        const QImage image = f.paint(layer);
        // Union: widget (100, 90) - (250, 140); frame's bottom-right handle centred on (252, 142).
        QVERIFY(shows_selection(image, QRect(254, 141, 2, 2)));
        QVERIFY(!shows_selection(image, QRect(262, 150, 5, 5)));
        // Underlines at 92 % of each line.
        QVERIFY(near(image.pixelColor(150, 99), QColor(255, 0, 0), 60));
    }

    void layersPaintInFamilyOrder() {
        PageFixture f;
        AnnotationLayer layer;
        AnnotationView shape = make("Square", QRectF(100, 592, 200, 100), QColor(0, 0, 255));
        // The note covers widget (90, 70) to (130, 110), so (110, 100) lies both on it and on the
        // square's top edge. Blue there shows that the kind of annotation sets the painting order,
        // not the order of adding.
        AnnotationView note = make("Sticky", QRectF(90, 682, 40, 40), QColor(0, 200, 0));
        layer.add(shape);  // added first, but shapes lie over notes
        layer.add(note);
        const QImage image = f.paint(layer);
        QVERIFY(near(image.pixelColor(110, 100), QColor(0, 0, 255), 40));
    }

    void unknownPageAndDegenerateRectanglePaintNothing() {
        PageFixture f;
        AnnotationView view = make("Square", QRectF(100, 592, 200, 100));
        view.page = 7;  // the location model knows only page 0
        AnnotationLayer layer;
        layer.add(view);
        QImage image = white_canvas();
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            f.renderer.paint_page(painter, layer, 7, f.map);
            // A negative width is not normalized: if it were, black would appear between x 250 and
            // 300.
            f.renderer.paint_rect_annotation(painter, QRectF(300, 300, -50, 40), QColor(0, 0, 0), 255,
                                             pelmar::detail::AnnotationKind::Square, QString());
        }
        QCOMPARE(dark_pixels(image, image.rect()), 0);
        QCOMPARE(image.pixelColor(200, 100), QColor(Qt::white));
    }

    void arrowHeadKeepsFourteenPixels() {
        PageFixture f;
        QImage image = white_canvas();
        {
            QPainter painter(&image);
            // The rectangle is in widget pixels. Its tiny height keeps it valid while the shaft is
            // practically level, with the tip at (300, 100). Ten pixels back from the tip a head
            // line is 10 * tan 30°, about 5.8, above the shaft, which is row 94. Twenty pixels
            // back is beyond the head's 12.1, so (280, 90) stays light.
            f.renderer.paint_rect_annotation(painter, QRectF(100, 100, 200, 0.0001), QColor(0, 0, 0), 255,
                                             pelmar::detail::AnnotationKind::Arrow, QString());
        }
        // Head lines run back from (300, 100) at ±30°: 14 * cos 30° ≈ 12.1 pixels to the left, 7 up and down.
        QVERIFY(qGray(image.pixel(290, 94)) < 160);
        QVERIFY(qGray(image.pixel(280, 90)) > 200);
    }
};

QTEST_MAIN(TestAnnotationRenderer)
#include "test_annotation_renderer.moc"
