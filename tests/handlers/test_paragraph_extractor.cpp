#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

#include "bridge/pdfium_bridge.h"
#include "handlers/paragraph_extractor.h"
#include "support/reading_order.h"
#include "tests/handlers/char_page.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;
using pelmar::test::CharPage;
using pelmar::test::FakeBridge;

namespace {

// `count` lines of 10-point boxes with `space` points of white space between neighbours, top line at y 700.
void stack_lines(CharPage& page, int count, double space, double top = 700) {
    double y = top;
    for (int i = 0; i < count; ++i) {
        page.line(QStringLiteral("line text here"), y);
        y -= 10 + space;
    }
}

}  // namespace

class TestParagraphExtractor : public QObject {
    Q_OBJECT

private slots:
    void pagesWithoutUsableCharactersGiveEmptyLists_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("no text page") << 0;
        QTest::newRow("code 0 only") << 1;
        QTest::newRow("empty boxes only") << 2;
    }
    void pagesWithoutUsableCharactersGiveEmptyLists() {
        QFETCH(int, kind);
        FakeBridge bridge;
        bridge.pages = 1;
        if (kind == 1) CharPage(bridge).add(QChar(0), QRectF(72, 700, 6, 10));
        if (kind == 2) CharPage(bridge).add(QLatin1Char('a'), QRectF(72, 700, 0, 10));
        QVERIFY(ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, QRectF(0, 0, 612, 792)).isEmpty());
        QVERIFY(ParagraphExtractor::detect_paragraphs(&bridge, 0).isEmpty());
        QVERIFY(ParagraphExtractor::analyze_layout(&bridge, 0).isEmpty());
        QVERIFY(ParagraphExtractor::detect_block_quotes(&bridge, 0).isEmpty());
        QCOMPARE(bridge.text_pages_open.load(), 0);
    }

    // Boxes of one printed line overlap in height by at least half the lower box; the next line's do not.
    void lineJoinsWhileTheBoxesOverlapByHalf_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("lines");
        QTest::newRow("4.9 lower: overlap 5.1 of 10 joins") << 4.9 << 1;
        QTest::newRow("5.1 lower: overlap 4.9 of 10 starts a new line") << 5.1 << 2;
        QTest::newRow("4.9 higher joins") << -4.9 << 1;
    }
    void lineJoinsWhileTheBoxesOverlapByHalf() {
        QFETCH(double, offset);
        QFETCH(int, lines);
        FakeBridge bridge;
        CharPage(bridge)
            .add(QLatin1Char('a'), QRectF(72, 700, 6, 10))
            .add(QLatin1Char('b'), QRectF(78, 700 - offset, 6, 10));
        QCOMPARE(ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, QRectF(0, 0, 612, 792)).size(),
                 lines);
    }

    void boxTakesCharactersWhoseCentreIsWithinTwoPoints_data() {
        QTest::addColumn<double>("outside");
        QTest::addColumn<int>("lines");
        QTest::newRow("1.5 outside") << 1.5 << 1;
        QTest::newRow("2.5 outside") << 2.5 << 0;
    }
    void boxTakesCharactersWhoseCentreIsWithinTwoPoints() {
        QFETCH(double, outside);
        QFETCH(int, lines);
        FakeBridge bridge;
        CharPage(bridge).add(QLatin1Char('a'), QRectF(100, 700, 6, 10));  // centre (103, 705)
        const QRectF box(103 + outside, 690, 50, 30);
        QCOMPARE(ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, box).size(), lines);
    }

    // Lines 10 points high and 2 points apart give a paragraph gap of 24: a break needs more than 4 points of
    // white space.
    void paragraphBreaksWhereWhiteSpaceExceedsTheGap_data() {
        QTest::addColumn<double>("space");
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("4 points stays") << 4.0 << 1;
        QTest::newRow("4.5 points breaks") << 4.5 << 2;
    }
    void paragraphBreaksWhereWhiteSpaceExceedsTheGap() {
        QFETCH(double, space);
        QFETCH(int, paragraphs);
        FakeBridge bridge;
        CharPage page(bridge);
        stack_lines(page, 6, 2.0, 700);
        const double next_top = 700 - 5 * 12 - space;  // bottom of the sixth line minus the white space
        stack_lines(page, 6, 2.0, next_top - 10);
        QCOMPARE(ParagraphExtractor::detect_paragraphs(&bridge, 0).size(), paragraphs);
    }

    void singleLineUsesHalfTheLineHeightAsPitch() {
        FakeBridge bridge;
        CharPage(bridge).line(QStringLiteral("one"), 700, 72, 20);
        const QList<QRectF> paragraphs = ParagraphExtractor::detect_paragraphs(&bridge, 0);
        QCOMPARE(paragraphs.size(), 1);
        QCOMPARE(paragraphs.first(), QRectF(72, 700, 18, 20));
    }

    void blockQuoteClassification_data() {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("kind");
        // Body lines run from x 72 over 468 points; the middle block is one line, isolated by wide gaps.
        QTest::newRow("wider than 88 percent") << 96.0 << 420.0 << 0;
        QTest::newRow("indented on both sides") << 138.0 << 300.0 << 2;
        QTest::newRow("indented on the right only") << 72.0 << 198.0 << 0;
    }
    void blockQuoteClassification() {
        QFETCH(double, left);
        QFETCH(double, width);
        QFETCH(int, kind);
        FakeBridge bridge;
        CharPage page(bridge);
        const QString body(78, QLatin1Char('x'));  // 468 points of 6-point characters
        for (int i = 0; i < 4; ++i) page.line(body, 700 - i * 12);
        page.line(QString(int(width / 6), QLatin1Char('q')), 560, left);
        for (int i = 0; i < 4; ++i) page.line(body, 420 - i * 12);
        const QList<LayoutBlock> blocks = ParagraphExtractor::analyze_layout(&bridge, 0);
        const QPointF inside(left + width / 2, 565);
        const auto it = std::find_if(blocks.cbegin(), blocks.cend(),
                                     [&](const LayoutBlock& b) { return b.rect.contains(inside); });
        QVERIFY(it != blocks.cend());
        QCOMPARE(it->kind, kind);
        QCOMPARE(it->line_count, 1);
        QCOMPARE(ParagraphExtractor::detect_block_quotes(&bridge, 0).size(), kind == 2 ? 1 : 0);
    }

    void separateBodyBlocksWithTheSameIndentsStayApartWhenFar() {
        FakeBridge bridge;
        CharPage page(bridge);
        stack_lines(page, 3, 2.0, 700);
        stack_lines(page, 3, 2.0, 500);
        QCOMPARE(ParagraphExtractor::analyze_layout(&bridge, 0).size(), 2);
    }

    // The reading-order comparison is not transitive; the sort must stay inside the list, keep every element
    // and end. A chain of boxes each 1.5 points lower than the last, with x running backwards, defeats any
    // order a transitive sort would assume.
    void nonTransitiveReadingOrderSortKeepsEveryCharacter() {
        QList<QRectF> boxes;
        for (int i = 0; i < 500; ++i) boxes.append(QRectF(1000 - i, 700 - 1.5 * i, 5, 10));
        QList<QRectF> sorted = boxes;
        reading_order::sort_reading_order(sorted, [](const QRectF& r) { return r; });
        QCOMPARE(sorted.size(), boxes.size());
        const auto key = [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); };
        std::sort(sorted.begin(), sorted.end(), key);
        std::sort(boxes.begin(), boxes.end(), key);
        QCOMPARE(sorted, boxes);
    }

    // Real text with spaces between words: the engine's word spaces (boxes a hundredth of a point high on the
    // baseline) belong to their line, so three paragraphs of words read as three paragraphs and seven lines.
    void wordSpacesStayOnTheirLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("paragraphs.pdf");
        test::PageSpec page;
        for (double y : {700.0, 686.0, 672.0, 630.0, 616.0, 574.0, 560.0}) {
            page.text.append(test::TextRun{QStringLiteral("alpha beta gamma delta epsilon"), 72, y, 12});
        }
        QVERIFY(test::make_pdf(path, {page}));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        QCOMPARE(ParagraphExtractor::detect_paragraphs(&bridge, 0).size(), 3);
        QCOMPARE(ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, QRectF(0, 0, 612, 792)).size(), 7);
    }

    // Two columns 13 pt apart, their lines at the same heights: each printed line is a line of its own
    // column, never one line across the gutter.
    void linesKeepToTheirColumn() {
        QTemporaryDir dir;
        const QString path = dir.filePath("columns.pdf");
        test::PageSpec page;
        for (int i = 0; i < 10; ++i) {
            for (const double x : {54.0, 312.5}) {
                test::TextRun run{QStringLiteral("The survey boat crossed the harbour twice a day"), x,
                                  700 - 12.0 * i, 10, QStringLiteral("Times-Roman")};
                run.justify = 245.5;
                page.text.append(run);
            }
        }
        QVERIFY(test::make_pdf(path, {page}));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        const QList<QRectF> lines =
            ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, QRectF(0, 0, 612, 792));
        QCOMPARE(lines.size(), 20);
        for (const QRectF& line : lines)
            QVERIFY2(line.right() < 306 || line.left() > 306, qPrintable(QString::number(line.left())));
    }

    // Random character boxes (degenerate, overlapping, far apart, negative) through every operation: no
    // crash, no read outside a list (the sanitizer build checks), and results that keep their documented
    // ranges.
    void randomBoxesKeepTheExtractorsContract() {
        QRandomGenerator rng(20261213);
        for (int round = 0; round < 1500; ++round) {
            FakeBridge bridge;
            CharPage page(bridge);
            const int count = int(rng.bounded(200));
            for (int i = 0; i < count; ++i) {
                const double x = rng.bounded(700.0) - 50;
                const double y = rng.bounded(900.0) - 50;
                const double w = rng.bounded(4) == 0 ? 0.0 : rng.bounded(30.0) - 2;
                const double h = rng.bounded(4) == 0 ? 0.0 : rng.bounded(30.0) - 2;
                page.add(QChar(char16_t(rng.bounded(3) == 0 ? 0 : 'a' + rng.bounded(26))),
                         QRectF(x, y, w, h));
            }
            const QRectF box(rng.bounded(600.0), rng.bounded(800.0), rng.bounded(300.0), rng.bounded(300.0));
            for (const QRectF& r : ParagraphExtractor::extract_lines_from_bbox(&bridge, 0, box)) {
                QVERIFY(r.width() > 0 && r.height() > 0);
            }
            for (const QRectF& r : ParagraphExtractor::detect_paragraphs(&bridge, 0)) {
                QVERIFY(r.width() > 0 && r.height() > 0);
            }
            for (const LayoutBlock& b : ParagraphExtractor::analyze_layout(&bridge, 0)) {
                QVERIFY(b.line_count >= 1);
                QVERIFY(b.kind == 0 || b.kind == 2);
                QVERIFY(b.quote_score >= 0 && b.quote_score <= 1);
                QVERIFY(b.rect.width() > 0 && b.rect.height() > 0);
            }
            ParagraphExtractor::detect_block_quotes(&bridge, 0);
            QCOMPARE(bridge.text_pages_open.load(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestParagraphExtractor)
#include "test_paragraph_extractor.moc"
