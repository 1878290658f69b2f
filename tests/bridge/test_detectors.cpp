// Crop-mark and markup-region detectors on synthetic page images: thresholds, sizes, grouping, classification.
#include <QPainter>
#include <QTest>

#include "bridge/crop_mark_detector.h"
#include "bridge/markup_detector.h"

using namespace pelmar::core;

namespace {

// Paints solid rectangles on white in-memory images and compares what the crop-mark and markup
// detectors return with rectangles, labels and colours worked out by hand. Images are measured in
// pixels and page sizes in points, so an expected rectangle is the painted one times page size
// over image size. Most limits are tested from both sides, with one input just inside and one just
// outside. Each test builds its own image and detector, so the tests share no state and can run in
// any order.
QImage white(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Paints into the caller's image. The painter is destroyed on return, so the image is no longer
// being painted when a detector reads it.
void fill(QImage& image, const QRect& rect, const QColor& color) {
    QPainter painter(&image);
    painter.fillRect(rect, color);
}

// An L-shaped corner mark of 20 x 20 pixels, 3 pixels thick, with its corner at (x, y).
void corner_mark(QImage& image, int x, int y) {
    // The two bars overlap in a 3 x 3 square at the corner, which makes them one connected shape
    // with a 20 x 20 bounding box.
    fill(image, QRect(x, y, 20, 3), Qt::black);
    fill(image, QRect(x, y, 3, 20), Qt::black);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row.
class DetectorsTest : public QObject {
    Q_OBJECT

private slots:
    void blankPageProposesTheFullPage() {
        const QList<CropMark> marks = CropMarkDetector().detect(white(100, 140), QSizeF(50, 70), 3);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().rect, QRectF(0, 0, 50, 70));
        // The index stays 0 although 3 is passed to detect, so it is the position in the result,
        // not that argument.
        QCOMPARE(marks.first().index, 0);
        QCOMPARE(marks.first().label, QStringLiteral("Full Page"));
    }

    void nullImageOrEmptyPageGivesNothing() {
        const CropMarkDetector detector;
        QVERIFY(detector.detect(QImage(), QSizeF(50, 70), 0).isEmpty());
        // A blank image with a usable page size would give "Full Page", so a zero width has to be
        // caught before that fallback. The height of 70 does not rescue it.
        QVERIFY(detector.detect(white(10, 10), QSizeF(0, 70), 0).isEmpty());
        QVERIFY(detector.group_corners({QRectF(0, 0, 5, 5)}).isEmpty());
        QCOMPARE(detector.compute_rect({QRectF(0, 0, 5, 5)}), QRectF(0, 0, 0, 0));
    }

    void fourCornerMarksGiveOneCropInPoints() {
        QImage image = white(1000, 1400);
        corner_mark(image, 50, 50);
        corner_mark(image, 930, 50);
        corner_mark(image, 50, 1330);
        corner_mark(image, 930, 1330);
        // Both axes scale by a half: 500 / 1000 and 700 / 1400. The union's far edges are the
        // marks' outer edges, 930 + 20 and 1330 + 20.
        const QList<CropMark> marks = CropMarkDetector().detect(image, QSizeF(500, 700), 0);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().label, QStringLiteral("Crop 1"));
        QCOMPARE(marks.first().rect, QRectF(25, 25, 450, 650));  // union (50,50)-(950,1350), halved
    }

    void markSizeAndDarknessThresholds_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("mark");
        QTest::newRow("4 x 4 is too small") << QSize(4, 4) << QColor(Qt::black) << false;
        QTest::newRow("5 x 5 counts") << QSize(5, 5) << QColor(Qt::black) << true;
        // The height of 6 is within the limits here and in the next row, so only the width
        // decides.
        QTest::newRow("100 px counts") << QSize(100, 6) << QColor(Qt::black) << true;
        QTest::newRow("101 px is too large") << QSize(101, 6) << QColor(Qt::black) << false;
        // In a grey all channels are equal, so the luminance is the channel value itself, however
        // the channels are weighted.
        QTest::newRow("luminance 128 is dark") << QSize(10, 10) << QColor(128, 128, 128) << true;
        QTest::newRow("luminance 129 is not") << QSize(10, 10) << QColor(129, 129, 129) << false;
    }
    void markSizeAndDarknessThresholds() {
        QFETCH(QSize, size);
        QFETCH(QColor, color);
        QFETCH(bool, mark);
        QImage image = white(200, 200);
        fill(image, QRect(QPoint(20, 30), size), color);
        // No page size is passed here, so the rectangles come back in image pixels, unscaled.
        const QList<QRectF> marks = CropMarkDetector().find_marks(image);
        QCOMPARE(marks.size(), mark ? 1 : 0);
        if (mark) QCOMPARE(marks.first(), QRectF(QPointF(20, 30), QSizeF(size)));
    }

    void eightMarksGroupInScanOrder() {
        QImage image = white(1000, 1000);
        for (int x : {100, 300, 500, 700}) corner_mark(image, x, 100);
        for (int x : {100, 300, 500, 700}) corner_mark(image, x, 500);
        const QList<CropMark> marks = CropMarkDetector().detect(image, QSizeF(1000, 1000), 0);
        QCOMPARE(marks.size(), 2);
        QCOMPARE(marks.at(0).label, QStringLiteral("Crop 1"));
        // The first four marks in scan order form a group even though they lie in one row and
        // enclose no area. The width runs from 100 to 700 + 20, which is 620. The page is as large
        // as the image, so pixels equal points, and y still counts from the top.
        QCOMPARE(marks.at(0).rect, QRectF(100, 100, 620, 20));
        QCOMPARE(marks.at(1).label, QStringLiteral("Crop 2"));
        QCOMPARE(marks.at(1).index, 1);
        QCOMPARE(marks.at(1).rect, QRectF(100, 500, 620, 20));
    }

    void threeMarksAreNotAGroup() {
        QImage image = white(400, 400);
        corner_mark(image, 10, 10);
        corner_mark(image, 300, 10);
        corner_mark(image, 10, 300);
        // An incomplete group gives no partial crop; the result is the same fallback as for a
        // blank page.
        const QList<CropMark> marks = CropMarkDetector().detect(image, QSizeF(200, 200), 0);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().label, QStringLiteral("Full Page"));
    }

    void findsSaturatedRegions_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("label");
        QTest::newRow("orange-yellow highlight") << QColor(255, 200, 0) << QSize(20, 10) << 1 << "Highlight 1";
        // At 20 x 9 the region has 180 pixels, well over 100, so the height limit applies
        // separately from the pixel count.
        QTest::newRow("9 px high is dropped") << QColor(255, 200, 0) << QSize(20, 9) << 0 << "";
        // With the weights of Qt's qGray, (11 x 255 + 16 x 230) / 32 is 202 in whole numbers; the
        // accepted orange-yellow with green 200 gives 187.
        QTest::newRow("too bright (luminance 202)") << QColor(255, 230, 0) << QSize(20, 10) << 0 << "";
        QTest::newRow("grey is not saturated") << QColor(128, 128, 128) << QSize(20, 20) << 0 << "";
        QTest::newRow("pure red is a rectangle") << QColor(255, 0, 0) << QSize(20, 20) << 1 << "Rectangle 1";
        QTest::newRow("10 x 10 = 100 pixels") << QColor(255, 200, 0) << QSize(10, 10) << 1 << "Highlight 1";
    }
    void findsSaturatedRegions() {
        QFETCH(QColor, color);
        QFETCH(QSize, size);
        QFETCH(int, found);
        QFETCH(QString, label);
        QImage image = white(200, 100);
        fill(image, QRect(QPoint(40, 20), size), color);
        const QList<MarkupRegion> regions = MarkupDetector().detect_all_colors(image, QSizeF(100, 50));
        QCOMPARE(regions.size(), found);
        // Rows that expect nothing stop here, because first() must not be called on an empty list.
        if (!found) return;
        QCOMPARE(regions.first().label, label);
        QCOMPARE(regions.first().color, color);
        QCOMPARE(regions.first().index, 0);
        QCOMPARE(regions.first().rect, QRectF(20, 10, size.width() / 2.0, size.height() / 2.0));
        QVERIFY(regions.first().text.isEmpty() && regions.first().extras.isEmpty());
    }

    void regionOf99PixelsIsDropped() {
        QImage image = white(100, 100);
        fill(image, QRect(10, 10, 10, 10), QColor(255, 200, 0));
        // Whitening one corner pixel leaves 99 while the bounding box stays 10 x 10, so only the
        // pixel count can reject the region.
        image.setPixelColor(10, 10, Qt::white);
        QVERIFY(MarkupDetector().detect_all_colors(image, QSizeF(100, 100)).isEmpty());
        QVERIFY(MarkupDetector().detect_all_colors(QImage(), QSizeF(100, 100)).isEmpty());
    }

    void findsRegionsOfOneColourWithinTolerance_data() {
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("found");
        QTest::newRow("exact only") << 0 << 1;
        // The second square differs from the target by 20, 10 and 25. Each channel is within 30,
        // but the sum is 55 and the straight-line distance about 33.5, so either of those measures
        // would miss it.
        QTest::newRow("within 30") << 30 << 2;
    }
    void findsRegionsOfOneColourWithinTolerance() {
        QFETCH(int, tolerance);
        QFETCH(int, found);
        QImage image = white(200, 100);
        fill(image, QRect(10, 10, 30, 30), QColor(0, 0, 255));
        fill(image, QRect(100, 10, 30, 30), QColor(20, 10, 230));
        const QList<MarkupRegion> regions =
            MarkupDetector().detect_from_image(image, QSizeF(200, 100), QColor(0, 0, 255), tolerance);
        QCOMPARE(regions.size(), found);
        QCOMPARE(regions.first().color, QColor(0, 0, 255));
        QCOMPARE(regions.first().type, MarkupType::Rectangle);
        // Labels count from one, so the last label carries the number of regions found.
        QCOMPARE(regions.last().label, QStringLiteral("Rectangle %1").arg(found));
        QVERIFY(MarkupDetector().detect_from_image(image, QSizeF(0, 100), QColor(0, 0, 255), 0).isEmpty());
    }

    void buildsRegionsFromAnnotations() {
        const QList<MarkupRegion> regions = MarkupDetector().detect_from_annotations(
            {QRectF(1, 2, 3, 4), QRectF(5, 6, 7, 8), QRectF(9, 9, 9, 9)}, {Qt::red, Qt::green},
            {QStringLiteral("StrikeOut"), QStringLiteral("FreeText"), QStringLiteral("Ink")});
        // Three rectangles and three names come with only two colours, so the shortest list sets
        // the count and the "Ink" entry is dropped.
        QCOMPARE(regions.size(), 2);
        QCOMPARE(regions.at(0).type, MarkupType::StrikeOut);
        QCOMPARE(regions.at(0).label, QStringLiteral("StrikeOut 1"));
        QCOMPARE(regions.at(0).rect, QRectF(1, 2, 3, 4));
        QCOMPARE(regions.at(1).type, MarkupType::FreeText);
        QCOMPARE(regions.at(1).color, QColor(Qt::green));
        // Empty rectangles still produce regions. "Text" maps to FreeText, and "Stamp" falls back
        // to the general Markup type.
        const QList<MarkupRegion> words = MarkupDetector().detect_from_annotations(
            {QRectF(), QRectF(), QRectF()}, {Qt::red, Qt::red, Qt::red},
            {QStringLiteral("Text"), QStringLiteral("StickyNote"), QStringLiteral("Stamp")});
        QCOMPARE(words.at(0).type, MarkupType::FreeText);
        QCOMPARE(words.at(1).type, MarkupType::StickyNote);
        QCOMPARE(words.at(2).type, MarkupType::Markup);
    }

    void classifiesByColour_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<MarkupType>("type");
        // Yellow is brighter than the colour the region search drops as too bright, yet it is
        // classified, so that limit belongs to the search and not to the classifier.
        QTest::newRow("yellow") << QColor(255, 255, 0) << MarkupType::Highlight;
        QTest::newRow("pale yellow") << QColor(255, 255, 200) << MarkupType::Markup;
        QTest::newRow("green") << QColor(50, 200, 50) << MarkupType::Highlight;
        QTest::newRow("red") << QColor(220, 40, 40) << MarkupType::Rectangle;
        // Compared with the red row only blue changes, from 40 to 180, and that alone takes the
        // colour out of the Rectangle type.
        QTest::newRow("pink") << QColor(220, 40, 180) << MarkupType::Markup;
        QTest::newRow("blue") << QColor(50, 100, 220) << MarkupType::Rectangle;
        QTest::newRow("grey") << QColor(128, 128, 128) << MarkupType::Markup;
    }
    void classifiesByColour() {
        QFETCH(QColor, color);
        QFETCH(MarkupType, type);
        // The rectangle is empty in every row, so the colour alone has to decide the type.
        QCOMPARE(MarkupDetector().classify_markup(QRectF(), color), type);
    }

    void namesKinds() {
        QCOMPARE(markup_type_name(MarkupType::StrikeOut), QStringLiteral("StrikeOut"));
        QCOMPARE(markup_type_name(MarkupType::StickyNote), QStringLiteral("StickyNote"));
        QCOMPARE(markup_type_name(static_cast<MarkupType>(12)), QStringLiteral("Markup"));
    }
};


// No GUI application is needed, since filling rectangles on a QImage uses neither a window nor
// fonts.
QTEST_GUILESS_MAIN(DetectorsTest)
#include "test_detectors.moc"
