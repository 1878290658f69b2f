/*
 * Lays out single characters on a fake page and checks how extract_marked_paragraphs turns those
 * inside a rectangle into text nodes. The tests follow the stages of that work: choosing
 * characters by their centre, grouping them into lines, splitting lines into paragraphs by their
 * gaps, joining the text and summing up the style. CharPage puts the characters into the
 * FakeBridge, which the extraction then reads, so a page has to be filled before the call. The
 * bridge also counts requested and open text pages.
 */
#include <QTest>

#include "handlers/marked_text.h"
#include "tests/handlers/char_page.h"

using namespace pelmar;
using pelmar::brain::tagging::CharStyle;
using pelmar::brain::tagging::FormattedNode;
using pelmar::test::CharPage;
using pelmar::test::FakeBridge;

namespace {

// Large enough to take in the characters placed by these tests. Rectangles here are in page points
// with y growing upward, so y() is the lower edge of a box.
const QRectF kWholePage(0, 0, 612, 792);

// Lines of 10-point boxes: the first with its lower edge at 700, each next one `gaps[i]` - 10 points lower,
// so that the gap from one line's top to the next line's bottom is gaps[i].
void lines_with_gaps(CharPage& page, const QList<double>& gaps) {
    // For gaps 22, 22, 40 the lower edges are 700, 688, 676 and 646: the first top is 710, and 710
    // - 688 = 22.
    double y = 700;
    page.line(QStringLiteral("line0"), y);
    for (int i = 0; i < gaps.size(); ++i) {
        y -= gaps.at(i) - 10;
        page.line(QStringLiteral("line%1").arg(i + 1), y);
    }
}

}  // namespace

class TestMarkedText : public QObject {
    Q_OBJECT

private slots:
    void emptyRectangleReturnsNothingWithoutLoadingThePage() {
        FakeBridge bridge;
        // The temporary CharPage is gone after this statement; the characters stay in the bridge.
        CharPage(bridge).line(QStringLiteral("text"), 700);
        QVERIFY(extract_marked_paragraphs(&bridge, 0, QRectF(72, 700, 0, 20)).isEmpty());
        QCOMPARE(bridge.text_page_requests.load(), 0);
    }

    void paragraphsSplitAtOneAndAHalfTimesTheUpperMedianGap_data() {
        QTest::addColumn<QList<double>>("gaps");
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("22 22 40: threshold 33") << QList<double>{22, 22, 40} << 2;
        QTest::newRow("22 33 22: exactly 33 stays") << QList<double>{22, 33, 22} << 1;
        // With an even number of gaps the larger of the two middle ones counts, so 40 is measured
        // against 40 x 1.5 = 60 and does not split.
        QTest::newRow("22 40: upper middle 40, threshold 60") << QList<double>{22, 40} << 1;
        QTest::newRow("single line") << QList<double>{} << 1;
        // Were 50 and 60 counted, the threshold would be 60 x 1.5 = 90 and nothing would split.
        // Gaps from 50 up are left out, and with none remaining the threshold is 7.5, so both gaps
        // split.
        QTest::newRow("every gap 50 or more: 7.5") << QList<double>{50, 60} << 3;
    }
    void paragraphsSplitAtOneAndAHalfTimesTheUpperMedianGap() {
        QFETCH(QList<double>, gaps);
        QFETCH(int, paragraphs);
        FakeBridge bridge;
        CharPage page(bridge);
        lines_with_gaps(page, gaps);
        QCOMPARE(extract_marked_paragraphs(&bridge, 0, kWholePage).size(), paragraphs);
        // The extraction has to close each text page it opens.
        QCOMPARE(bridge.text_pages_open.load(), 0);
    }

    // One printed line reads left to right however far its glyphs rise or drop (descenders, commas,
    // superscripts); another line reads after the one above it.
    void charactersOfOneLineReadLeftToRight_data() {
        QTest::addColumn<double>("rise");
        QTest::addColumn<QString>("text");
        // The boxes are 10 high, so a shift of 3 or 4 leaves them overlapping, while 12 puts them
        // fully apart. The space in "b a" and "a b" is the one that joins two lines.
        QTest::newRow("3 higher: one line") << 3.0 << QStringLiteral("ba");
        QTest::newRow("4 lower: one line") << -4.0 << QStringLiteral("ba");
        QTest::newRow("12 higher: the line above") << 12.0 << QStringLiteral("b a");
        QTest::newRow("12 lower: the line below") << -12.0 << QStringLiteral("a b");
    }
    void charactersOfOneLineReadLeftToRight() {
        QFETCH(double, rise);
        QFETCH(QString, text);
        FakeBridge bridge;
        // The right-hand character is added first, so the order of insertion cannot produce "ba"
        // by luck.
        CharPage(bridge)
            .add(QLatin1Char('a'), QRectF(90, 700, 6, 10))
            .add(QLatin1Char('b'), QRectF(72, 700 + rise, 6, 10));
        const QList<FormattedNode> nodes = extract_marked_paragraphs(&bridge, 0, kWholePage);
        // Two lines have a single gap, here 22, which is its own median: 22 is below 33, so they
        // stay one paragraph.
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.first().text, text);
    }

    void centreWithinTwoPointsOfTheRectangleCounts_data() {
        QTest::addColumn<double>("outside");
        QTest::addColumn<bool>("taken");
        QTest::newRow("2.0 outside") << 2.0 << true;
        QTest::newRow("2.1 outside") << 2.1 << false;
    }
    void centreWithinTwoPointsOfTheRectangleCounts() {
        QFETCH(double, outside);
        QFETCH(bool, taken);
        FakeBridge bridge;
        CharPage(bridge).add(QLatin1Char('a'), QRectF(100, 700, 6, 10));  // centre (103, 705)
        // At 2.1 the rectangle starts at x = 105.1 and still overlaps the box, which reaches 106,
        // yet the character is left out: the centre decides, not the overlap.
        QCOMPARE(!extract_marked_paragraphs(&bridge, 0, QRectF(103 + outside, 600, 100, 200)).isEmpty(),
                 taken);
    }

    void softHyphensAndBlankParagraphsAreLeftOut() {
        FakeBridge bridge;
        CharPage page(bridge);
        page.add(QLatin1Char('c'), QRectF(72, 700, 6, 10))
            .add(QChar(0x00AD), QRectF(78, 700, 6, 10))
            .add(QLatin1Char('o'), QRectF(84, 700, 6, 10))
            .add(QChar(0), QRectF(90, 700, 6, 10));
        // The gap is 710 - 600 = 110, beyond the 50 limit, so the threshold is 7.5 and the spaces
        // form a paragraph of their own, which is then dropped.
        page.line(QStringLiteral("   "), 600);  // a paragraph of spaces only
        const QList<FormattedNode> nodes = extract_marked_paragraphs(&bridge, 0, kWholePage);
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.first().text, QStringLiteral("co"));
        QCOMPARE(nodes.first().chars.size(), 2);
    }

    void linesJoinWithOneSpaceUnlessTheyStartWithOne() {
        FakeBridge bridge;
        CharPage(bridge)
            .line(QStringLiteral("end "), 700)
            .line(QStringLiteral("next"), 688)
            .line(QStringLiteral(" more"), 676);
        const QList<FormattedNode> nodes = extract_marked_paragraphs(&bridge, 0, kWholePage);
        QCOMPARE(nodes.size(), 1);
        // The joining space depends on how the next line starts, not on how the previous one ends:
        // "end " still gets one, giving two spaces, while " more" gets none.
        QCOMPARE(nodes.first().text, QStringLiteral("end  next more"));
    }

    void nodeCarriesStyleIndicesAndAggregates() {
        FakeBridge bridge;
        CharPage(bridge)
            .add(QLatin1Char('A'), QRectF(72, 700, 6, 10), 10, 1)
            .add(QLatin1Char('B'), QRectF(78, 700, 6, 10), 12, 3);
        const QList<FormattedNode> nodes = extract_marked_paragraphs(&bridge, 0, kWholePage);
        QCOMPARE(nodes.size(), 1);
        const FormattedNode& n = nodes.first();
        QCOMPARE(n.page, 0);
        // The union of both boxes: x from 72 to 84, y from 700 to 710.
        QCOMPARE(n.bbox, QRectF(72, 700, 12, 10));
        QCOMPARE(n.chars.at(1).index, 1);
        QVERIFY(n.chars.at(1).is_italic);
        QCOMPARE(n.dominant_font_size, 12.0);  // upper middle of 10 and 12
        QCOMPARE(n.dominant_font_family, QStringLiteral("Helvetica"));
        QVERIFY(n.all_bold);
        QVERIFY(n.any_italic && !n.all_italic);
        QCOMPARE(n.dominant_color, QColor(0, 0, 0));
    }

    void aggregatesOfANodeWithoutCharactersKeepTheRectangle() {
        FormattedNode n;
        n.bbox = QRectF(1, 2, 3, 4);
        n.recompute_aggregates();
        QCOMPARE(n.bbox, QRectF(1, 2, 3, 4));
        QCOMPARE(n.dominant_font_size, 0.0);
        // With no characters the "all" flags hold trivially and the "any" flags do not, so
        // all_bold alone does not show that a node has bold text.
        QVERIFY(n.all_bold && n.all_italic && !n.any_bold && !n.any_italic);
        QVERIFY(!n.dominant_color.isValid());
    }
};

QTEST_GUILESS_MAIN(TestMarkedText)
#include "test_marked_text.moc"
