// The dashing, flattening, snapping and shading behind dashed strokes of annotations without appearance. The
// window rows (tests/scenario/rows_annotation_look.cpp) compare the result with poppler's pixels; these cases
// pin the rules those pixels come from.
#include <QTest>

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

#include "bridge/detail/dashed_strokes.h"

using pelmar::detail::DashedStroke;

namespace {

QPolygonF line(QList<QPointF> points) {
    return QPolygonF(points);
}

}  // namespace

class TestDashedStrokes : public QObject {
    Q_OBJECT

private slots:
    // Dash pieces of a path: where each dash starts and ends, corners included.
    void dashesFollowThePattern_data() {
        QTest::addColumn<QList<QPolygonF>>("subpaths");
        QTest::addColumn<QList<double>>("pattern");
        QTest::addColumn<QList<QPolygonF>>("expected");
        const QPolygonF straight = line({{0, 0}, {20, 0}});
        QTest::newRow("dash and gap") << QList<QPolygonF>{straight} << QList<double>{6, 4}
                                      << QList<QPolygonF>{line({{0, 0}, {6, 0}}), line({{10, 0}, {16, 0}})};
        QTest::newRow("one length is dash and gap alike")
            << QList<QPolygonF>{straight} << QList<double>{5}
            << QList<QPolygonF>{line({{0, 0}, {5, 0}}), line({{10, 0}, {15, 0}})};
        QTest::newRow("an odd list goes on alternating")
            << QList<QPolygonF>{line({{0, 0}, {30, 0}})} << QList<double>{4, 2, 3}
            << QList<QPolygonF>{line({{0, 0}, {4, 0}}), line({{6, 0}, {9, 0}}), line({{13, 0}, {15, 0}}),
                                line({{18, 0}, {22, 0}}), line({{24, 0}, {27, 0}})};
        QTest::newRow("a dash turns a corner")
            << QList<QPolygonF>{line({{0, 0}, {4, 0}, {4, 10}})} << QList<double>{6, 3}
            << QList<QPolygonF>{line({{0, 0}, {4, 0}, {4, 2}}), line({{4, 5}, {4, 10}})};
        QTest::newRow("each subpath starts the pattern afresh")
            << QList<QPolygonF>{line({{0, 0}, {8, 0}}), line({{0, 5}, {8, 5}})} << QList<double>{6, 4}
            << QList<QPolygonF>{line({{0, 0}, {6, 0}}), line({{0, 5}, {6, 5}})};
        QTest::newRow("a pattern of no length draws nothing")
            << QList<QPolygonF>{straight} << QList<double>{0, 0} << QList<QPolygonF>{};
    }
    void dashesFollowThePattern() {
        QFETCH(QList<QPolygonF>, subpaths);
        QFETCH(QList<double>, pattern);
        QFETCH(QList<QPolygonF>, expected);
        const QList<QPolygonF> pieces = pelmar::detail::dash_pieces(subpaths, pattern);
        QCOMPARE(pieces.size(), expected.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces[i].size(), expected[i].size());
            for (qsizetype k = 0; k < pieces[i].size(); ++k) {
                QVERIFY2(std::abs(pieces[i][k].x() - expected[i][k].x()) < 1e-9 &&
                             std::abs(pieces[i][k].y() - expected[i][k].y()) < 1e-9,
                         qPrintable(QStringLiteral("dash %1, point %2").arg(i).arg(k)));
            }
        }
    }

    // A circle is flattened into lines that stay within a pixel of it, starting and ending at its first
    // point.
    void curvesAreFlattenedWithinAPixel() {
        QPainterPath circle;
        circle.addEllipse(QPointF(100, 100), 60, 60);
        const QList<QPolygonF> subpaths = pelmar::detail::flattened_subpaths(circle);
        QCOMPARE(subpaths.size(), 1);
        const QPolygonF& p = subpaths[0];
        QVERIFY(p.size() > 16);
        QCOMPARE(p.first(), p.last());
        for (qsizetype i = 0; i + 1 < p.size(); ++i) {
            const QPointF middle = (p[i] + p[i + 1]) / 2;
            const double off = 60 - std::hypot(middle.x() - 100, middle.y() - 100);
            QVERIFY2(off >= -0.01 && off <= 1.0, qPrintable(QString::number(off)));
        }
    }

    // The shade of a pixel counts the samples an edge touches as inside and goes by the power 1.5 of their
    // share; a stroke that runs along the axes has its edges snapped to whole pixels first (at least one
    // pixel wide, the far edge short of the next pixel), one with any slanted part is not snapped at all.
    void coverageShadesAsPopplerDoes_data() {
        QTest::addColumn<double>("y");  // the horizontal dash's middle line
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("slanted");       // a slanted dash beside it, far off to the right
        QTest::addColumn<QList<int>>("column");  // alpha of pixel rows 0..3 in column 1
        QTest::newRow("on whole pixels") << 1.5 << 1.0 << false << QList<int>{0, 255, 0, 0};
        QTest::newRow("across two rows, snapped to one") << 2.1 << 1.0 << false << QList<int>{0, 0, 255, 0};
        QTest::newRow("half a pixel wide, snapped to one") << 1.5 << 0.5 << false << QList<int>{0, 255, 0, 0};
        QTest::newRow("on whole pixels, beside a slant: an edge lying on a sample row counts")
            << 1.5 << 1.0 << true << QList<int>{0, 255, 32, 0};
        QTest::newRow("across two rows, beside a slant") << 2.0 << 1.0 << true << QList<int>{0, 90, 166, 0};
        QTest::newRow("half a pixel wide, beside a slant: three sample rows of four")
            << 1.5 << 0.5 << true << QList<int>{0, 166, 0, 0};
    }
    void coverageShadesAsPopplerDoes() {
        QFETCH(double, y);
        QFETCH(double, width);
        QFETCH(bool, slanted);
        QFETCH(QList<int>, column);
        QPainterPath path(QPointF(0, y));
        path.lineTo(QPointF(4, y));
        if (slanted) {
            path.moveTo(QPointF(40, 0));
            path.lineTo(QPointF(44, 3));
        }
        const DashedStroke stroke{path, width, {100}, {}};
        const QImage shares = pelmar::detail::dashed_stroke_coverage(stroke, QRect(0, 0, 6, 4));
        QCOMPARE(shares.size(), QSize(6, 4));
        QList<int> got;
        for (int row = 0; row < 4; ++row) got.append(qAlpha(shares.pixel(1, row)));
        QCOMPARE(got, column);
    }

    // A dash's ends are snapped too, so a dash along an axis covers whole pixels from end to end.
    void dashEndsSnapToWholePixels() {
        QPainterPath path(QPointF(0.3, 1.5));
        path.lineTo(QPointF(20, 1.5));
        const DashedStroke stroke{path, 1.0, {5.4, 4}, {}};
        const QImage shares = pelmar::detail::dashed_stroke_coverage(stroke, QRect(0, 0, 22, 3));
        QList<int> row;
        for (int x = 0; x < 22; ++x) row.append(qAlpha(shares.pixel(x, 1)));
        // Dashes from 0.3 to 5.7, 9.7 to 15.1 and 19.1 to 20: rounded to pixels 0..5, 10..14 and 19. A dash
        // whose start moved forward keeps two samples of where it began: the outline closes back to its
        // first corner as built, along the snapped side.
        QList<int> expected(22, 0);
        for (int x : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 19}) expected[x] = 255;
        expected[9] = 11;
        QCOMPARE(row, expected);
    }

    // A frame half a pixel wide on the edges of its box, snapped outwards to whole pixels, is cut to the box
    // as poppler cuts an appearance to its box: of its right side only the column of samples on the box's
    // right edge shows, and its lower side, a row below the box, not at all.
    void strokeIsCutToItsBox() {
        QPainterPath frame(QPointF(2.25, 3.75));
        frame.lineTo(5.75, 3.75);
        frame.lineTo(5.75, 1.25);
        frame.lineTo(2.25, 1.25);
        frame.closeSubpath();
        const DashedStroke loose{frame, 0.5, {100}, {}};
        const DashedStroke boxed{frame, 0.5, {100}, QRectF(2, 1, 4, 3)};
        const QImage free = pelmar::detail::dashed_stroke_coverage(loose, QRect(0, 0, 8, 6));
        const QImage cut = pelmar::detail::dashed_stroke_coverage(boxed, QRect(0, 0, 8, 6));
        auto column = [](const QImage& image, int x) {
            QList<int> out;
            for (int y = 0; y < image.height(); ++y) out.append(qAlpha(image.pixel(x, y)));
            return out;
        };
        auto row = [](const QImage& image, int y) {
            QList<int> out;
            for (int x = 0; x < image.width(); ++x) out.append(qAlpha(image.pixel(x, y)));
            return out;
        };
        QCOMPARE(column(free, 6), (QList<int>{0, 255, 255, 255, 255, 0}));
        QCOMPARE(column(cut, 6), (QList<int>{0, 32, 32, 32, 0, 0}));
        QCOMPARE(row(free, 4), (QList<int>{0, 0, 255, 255, 255, 255, 255, 0}));
        QCOMPARE(row(cut, 4), QList<int>(8, 0));
        QCOMPARE(row(cut, 1), (QList<int>{0, 0, 255, 255, 255, 255, 32, 0}));
    }

    // Which strokes are drawn here: dashed ones with a pattern of some length that the path holds no more
    // than a picture's worth of times.
    void dashedStrokesAreDrawnHere_data() {
        QTest::addColumn<QPainterPath>("path");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("dashes");
        QTest::addColumn<bool>("here");
        QPainterPath slope(QPointF(0, 0));
        slope.lineTo(100, 60);
        QPainterPath frame;
        frame.addRect(QRectF(10, 10, 100, 50));
        QPainterPath round;
        round.addEllipse(QRectF(10, 10, 100, 50));
        QTest::newRow("slope") << slope << 1.0 << QList<double>{6, 4} << true;
        QTest::newRow("circle") << round << 1.5 << QList<double>{3} << true;
        QTest::newRow("wide frame") << frame << 6.0 << QList<double>{6, 4} << true;
        QTest::newRow("solid") << slope << 1.0 << QList<double>{} << false;
        QTest::newRow("no width") << slope << 0.0 << QList<double>{6, 4} << false;
        QTest::newRow("a pattern of no length") << slope << 1.0 << QList<double>{0, 0} << false;
        QTest::newRow("dashes far shorter than the path") << slope << 1.0 << QList<double>{0.001} << false;
    }
    void dashedStrokesAreDrawnHere() {
        QFETCH(QPainterPath, path);
        QFETCH(double, width);
        QFETCH(QList<double>, dashes);
        QFETCH(bool, here);
        QCOMPARE(pelmar::detail::drawn_as_sampled(DashedStroke{path, width, dashes, {}}), here);
    }
};

QTEST_GUILESS_MAIN(TestDashedStrokes)
#include "test_dashed_strokes.moc"
