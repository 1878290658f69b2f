/*
 * Draws small page images with filled rectangles and checks which coloured regions are found and
 * what kind of box each becomes. A full run shrinks the image to a working copy, groups coloured
 * pixels into regions, drops small ones and classifies the rest by shape and border. Pixels count
 * y downwards while the resulting boxes are in page points with y upwards. Some tests run the
 * whole path and others call a single step to reach its limits, mostly at one pixel per point so
 * that numbers carry over directly.
 */
#include <QPainter>
#include <QTest>

#include "brain/tagging/color_box_detector.h"

using namespace pelmar::brain::tagging;

// Lets the enum be used as a test data column. The macro has to stand outside any namespace, so
// the name is written in full.
Q_DECLARE_METATYPE(pelmar::brain::tagging::ColorBoxKind)

namespace {

const QColor kPaleBlue(200, 225, 255);

// A white page image with filled pixel rectangles (x, y down).
QImage page_image(int w, int h, const QList<std::pair<QRect, QColor>>& fills) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Later rectangles paint over earlier ones. The border tests rely on this to leave a frame
    // around a smaller block.
    for (const auto& [r, c] : fills) p.fillRect(r, c);
    return img;
}

ColorBoxDetector::Component region(const QRect& bounds, int pixel_count) {
    return ColorBoxDetector::Component{bounds, pixel_count, {}};
}

}  // namespace

class TestColorBoxDetector : public QObject {
    Q_OBJECT

private slots:
    void smallRegionsAreDropped_data() {
        QTest::addColumn<QSize>("block");
        QTest::addColumn<int>("boxes");
        QTest::newRow("399 pixels") << QSize(19, 21) << 0;
        QTest::newRow("400 pixels") << QSize(20, 20) << 1;
    }
    void smallRegionsAreDropped() {
        QFETCH(QSize, block);
        QFETCH(int, boxes);
        ColorBoxDetector d{ColorBoxOptions{}};
        const ColorBoxResult r =
            d.detect(page_image(150, 200, {{QRect(QPoint(30, 30), block), kPaleBlue}}), QSizeF(150, 200), 0);
        QVERIFY(r.ok);
        // Regions are counted before the size limit applies, so the 399-pixel block is still one
        // component although it gives no box.
        QCOMPARE(r.components, 1);
        QCOMPARE(r.boxes.size(), boxes);
    }

    void paleBlueBoxIsMeasuredInPoints() {
        ColorBoxDetector d{ColorBoxOptions{}};
        // 300 x 400 image of a 150 x 200 pt page: the working copy is 150 x 200, one pixel per point.
        const ColorBoxResult r =
            d.detect(page_image(300, 400, {{QRect(40, 60, 200, 100), kPaleBlue}}), QSizeF(150, 200), 7);
        QCOMPARE(r.boxes.size(), 1);
        const ColorBox& b = r.boxes[0];
        QCOMPARE(b.page, 7);
        QCOMPARE(b.kind, ColorBoxKind::Callout);
        QCOMPARE(b.confidence, 0.65);
        // In the working copy the region is at (20, 30) and measures 100 x 50. Its lower edge is
        // 80 down from the top, which is y = 200 - 80 = 120 counted from the bottom of the page.
        QCOMPARE(b.rect, QRectF(20, 200 - 80, 100, 50));
        QCOMPARE(b.fill_color, kPaleBlue);
        QCOMPARE(b.reserved_int_b, 12);
        QCOMPARE(d.stats().pages, 1);
    }

    void greyTextMakesNoRegion() {
        ColorBoxDetector d{ColorBoxOptions{}};
        const ColorBoxResult r = d.detect(
            page_image(150, 200, {{QRect(10, 10, 100, 100), QColor(60, 60, 62)}}), QSizeF(150, 200), 0);
        // The channels differ by only 2, so this dark fill counts as text and not as colour. A
        // light grey such as 200 does form a region, as the border tests show.
        QCOMPARE(r.components, 0);
        QVERIFY(r.boxes.isEmpty());
    }

    void regionsMergeWithinTheGap_data() {
        QTest::addColumn<int>("second_left");
        QTest::addColumn<int>("regions");
        QTest::newRow("4 pixels apart") << 33 << 1;  // first right edge at 29
        QTest::newRow("5 pixels apart") << 34 << 2;
    }
    void regionsMergeWithinTheGap() {
        QFETCH(int, second_left);
        QFETCH(int, regions);
        const ColorBoxDetector d{ColorBoxOptions{}};
        const QList<ColorBoxDetector::Component> in{
            region(QRect(QPoint(10, 10), QPoint(29, 29)), 400),
            region(QRect(QPoint(second_left, 10), QPoint(60, 29)), 400)};
        QCOMPARE(d.merge_nearby(in, 150, 200).size(), regions);
    }

    void chainMergesOverSuccessivePasses() {
        const ColorBoxDetector d{ColorBoxOptions{}};
        // Six regions each 4 pixels from the next, listed out of order so that the first pass leaves three
        // groups and the second joins them.
        QList<ColorBoxDetector::Component> in;
        // Region i covers columns 13i to 13i + 9, so the next one starts 4 after its right edge,
        // just within the merge gap.
        for (int i : {0, 2, 4, 1, 3, 5}) in.append(region(QRect(i * 13, 0, 10, 10), 90));
        const auto out = d.merge_nearby(in, 150, 200);
        QCOMPARE(out.size(), 1);
        // Pixel counts are added up, 6 x 90 = 540, and not recomputed from the joined bounds,
        // which cover 75 x 10 = 750 pixels.
        QCOMPARE(out[0].pixel_count, 540);
        QCOMPARE(out[0].bounds, QRect(QPoint(0, 0), QPoint(74, 9)));
    }

    // Page 100 x 100 pt and a 100 x 100 working image: one pixel per point.
    void kindByShape_data() {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<double>("fill");
        QTest::addColumn<ColorBoxKind>("kind");
        QTest::addColumn<double>("confidence");
        // 98 x 98 covers 0.9604 of the page, above the limit. In the next row 95 x 100 is exactly
        // 0.95 and is no longer a page.
        QTest::newRow("page") << QRect(0, 0, 98, 98) << 1.0 << ColorBoxKind::Page << 0.95;
        QTest::newRow("exactly 0.95 of the page")
            << QRect(0, 0, 95, 100) << 1.0 << ColorBoxKind::Callout << 0.65;
        // A strip must be lower than 0.05 of the page: 4 of 100 passes, 5 in the next row does
        // not.
        QTest::newRow("strip") << QRect(0, 10, 80, 4) << 1.0 << ColorBoxKind::Strip << 0.85;
        QTest::newRow("height fraction 0.05") << QRect(0, 10, 80, 5) << 1.0 << ColorBoxKind::Callout << 0.65;
        // A sidebar needs a width below 0.35 and a height above 0.3 of the page. 34 x 31 is just
        // inside both limits, and the two rows after it each miss one.
        QTest::newRow("sidebar") << QRect(2, 2, 34, 31) << 1.0 << ColorBoxKind::Sidebar << 0.75;
        QTest::newRow("width fraction 0.35") << QRect(2, 2, 35, 60) << 1.0 << ColorBoxKind::Callout << 0.65;
        QTest::newRow("height fraction 0.3") << QRect(2, 2, 34, 30) << 1.0 << ColorBoxKind::Callout << 0.65;
        // 750 of 2500 pixels are filled. A region this sparse gets no kind, whatever its shape.
        QTest::newRow("fill ratio 0.3") << QRect(2, 2, 50, 50) << 0.3 << ColorBoxKind::None << 0.3;
    }
    void kindByShape() {
        QFETCH(QRect, bounds);
        QFETCH(double, fill);
        QFETCH(ColorBoxKind, kind);
        QFETCH(double, confidence);
        const ColorBoxDetector d{ColorBoxOptions{}};
        // Rounding keeps a product such as 0.3 x 2500 from being cut to one pixel less by
        // floating-point error.
        const int pixels = int(qRound(fill * bounds.width() * bounds.height()));
        // The blank white image offers no darker frame, so the confidences here are the ones
        // without a border.
        const ColorBox b =
            d.classify(region(bounds, pixels), 100, 100, QSizeF(100, 100), 0, page_image(100, 100, {}));
        QCOMPARE(b.kind, kind);
        QCOMPARE(b.confidence, confidence);
    }

    void borderNeedsMoreThanTwentyLumaLevels_data() {
        QTest::addColumn<int>("ring");
        QTest::addColumn<bool>("border");
        QTest::newRow("20 darker") << 180 << false;
        QTest::newRow("21 darker") << 179 << true;
    }
    void borderNeedsMoreThanTwentyLumaLevels() {
        QFETCH(int, ring);
        QFETCH(bool, border);
        ColorBoxDetector d{ColorBoxOptions{}};
        // The 42 x 42 square is painted first and the 40 x 40 one over it, leaving a frame one
        // pixel wide. A grey's luma is its level, so 200 - 180 = 20 is not enough and 200 - 179 =
        // 21 is.
        const QImage img = page_image(150, 200,
                                      {{QRect(19, 19, 42, 42), QColor(ring, ring, ring)},
                                       {QRect(20, 20, 40, 40), QColor(200, 200, 200)}});
        const ColorBoxResult r = d.detect(img, QSizeF(150, 200), 0);
        QCOMPARE(r.boxes.size(), 1);
        QCOMPARE(r.boxes[0].has_border, border);
        QCOMPARE(r.boxes[0].border_width, border ? 1.0 : 0.0);
        // A border adds 0.15 to the callout's 0.65.
        QCOMPARE(r.boxes[0].confidence, border ? 0.8 : 0.65);
    }

    void regionAtTheImageEdgeHasNoBorder() {
        ColorBoxDetector d{ColorBoxOptions{}};
        const QImage img = page_image(
            150, 200,
            {{QRect(0, 0, 60, 60), QColor(100, 100, 100)}, {QRect(0, 0, 40, 40), QColor(200, 200, 200)}});
        const ColorBoxResult r = d.detect(img, QSizeF(150, 200), 0);
        QCOMPARE(r.boxes.size(), 1);
        // The right and lower sides are darker by 100, but above and to the left there are no
        // pixels to compare, so no border is reported.
        QVERIFY(!r.boxes[0].has_border);
    }

    void kindByTextPrefix_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ColorBoxKind>("kind");
        // Leading spaces and letter case are ignored, and a dash may follow the word in place of a
        // colon.
        QTest::newRow("note dash any case")
            << QStringLiteral("   nOTE \u2014 mind the gap") << ColorBoxKind::Note;
        QTest::newRow("hint") << "Hint: try again" << ColorBoxKind::Tip;
        QTest::newRow("notes") << "Notes: two" << ColorBoxKind::Note;
        QTest::newRow("danger") << "Danger: high voltage" << ColorBoxKind::Warning;
        QTest::newRow("example") << "for example: this" << ColorBoxKind::Example;
        QTest::newRow("plain") << "Nothing special" << ColorBoxKind::None;
        QTest::newRow("empty") << "" << ColorBoxKind::None;
    }
    void kindByTextPrefix() {
        QFETCH(QString, text);
        QFETCH(ColorBoxKind, kind);
        QCOMPARE(ColorBoxDetector{ColorBoxOptions{}}.classify_by_text(text), kind);
    }

    void workingCopyFitsTheBounds() {
        const ColorBoxDetector d{ColorBoxOptions{}};
        // An image that already fits is not enlarged, though its pixel format is still converted.
        const QImage small = d.downsample(page_image(100, 80, {}));
        QCOMPARE(small.size(), QSize(100, 80));
        QCOMPARE(small.format(), QImage::Format_ARGB32);
        // The width limit of 150 sets the scale: 1584 x 150 / 1224 = 194.1, which gives 194 rows.
        QCOMPARE(d.downsample(page_image(1224, 1584, {})).size(), QSize(150, 194));
        QVERIFY(d.downsample(QImage()).isNull());
    }

    void failuresAreNamed() {
        ColorBoxDetector d{ColorBoxOptions{}};
        QCOMPARE(d.detect(QImage(), QSizeF(100, 100), 0).error, QStringLiteral("null image"));
        QCOMPARE(d.detect(page_image(10, 10, {}), QSizeF(0, 100), 0).error,
                 QStringLiteral("invalid page size"));
    }

    void invalidOptionsFallBackToDefaults() {
        ColorBoxOptions bad;
        bad.max_width = 600;
        ColorBoxOptions negative;
        negative.white_threshold = -1;
        QVERIFY(!bad.is_valid());
        QVERIFY(!negative.is_valid());
        ColorBoxDetector d(bad);
        // Had the width of 600 been accepted, the image would have kept its size. Coming out at
        // 150 shows that the constructor replaced the invalid options with the defaults.
        QCOMPARE(d.downsample(page_image(600, 600, {})).size(), QSize(150, 150));
    }

    void hasColorSamplesTheWorkingCopy() {
        const ColorBoxDetector d{ColorBoxOptions{}};
        QVERIFY(!d.has_color(page_image(150, 200, {})));
        // 400 coloured pixels of 30000, about 1.3 percent, are enough to count as colour.
        QVERIFY(d.has_color(page_image(150, 200, {{QRect(0, 0, 20, 20), kPaleBlue}})));
    }
};

QTEST_GUILESS_MAIN(TestColorBoxDetector)
#include "test_color_box_detector.moc"
