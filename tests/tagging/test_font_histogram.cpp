/*
 * Checks how the sizes in a document's text are turned into heading levels. A scan adds up
 * characters per whole-point size, takes the size with the most characters as the body, and ranks
 * the sizes that are enough larger and frequent enough from the largest down. level_for then
 * places a size among them: 1 for the largest, 0 for text that is no heading. The tests share no
 * histogram; each scans nodes of its own.
 */
#include <QTest>

#include "brain/tagging/font_histogram.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar::brain::tagging;
using pelmar::test::sized_node;
using pelmar::test::text_node;

namespace {

// Body 10 pt (1000 characters) and heading sizes 18, 14 and 12 (50 characters each).
FontHistogram body10_headings_18_14_12() {
    return FontHistogram::scan(QList<FormattedNode>{sized_node(10, 1000), sized_node(18, 50),
                                                    sized_node(14, 50), sized_node(12, 50)});
}

}  // namespace

class TestFontHistogram : public QObject {
    Q_OBJECT

private slots:
    void sizesFallIntoRoundedBins_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("bin");
        // Halves go up, not to the even neighbour, which for 12.5 would be 12.
        QTest::newRow("12.5 rounds up") << 12.5 << 13;
        QTest::newRow("12.49 rounds down") << 12.49 << 12;
        QTest::newRow("9.5 rounds up") << 9.5 << 10;
    }
    void sizesFallIntoRoundedBins() {
        QFETCH(double, size);
        QFETCH(int, bin);
        const FontHistogram h = FontHistogram::scan(QList<FormattedNode>{sized_node(size, 7)});
        QCOMPARE(h.size_counts().value(bin), 7);
        QCOMPARE(h.size_counts().size(), 1);
    }

    // Nodes straight from the provider carry no character records: each weighs its text's length, so the
    // one 24 pt line of a three-page report ("Chapter 1 Overview", 18 characters) makes a heading level.
    void nodesWithoutCharacterRecordsWeighTheirText() {
        QList<FormattedNode> nodes{text_node(QStringLiteral("Chapter 1 Overview"), QRectF(72, 700, 300, 24), 24)};
        for (int i = 0; i < 12; ++i) {
            nodes.append(text_node(QStringLiteral("Body text of the report, with commas, full stops and descenders."),
                                   QRectF(72, 600 - 14 * i, 400, 12), 12));
        }
        // Twelve body lines of 64 characters weigh 768 against the title's 18, so 12 pt is the
        // body size and 24 pt, at twice that, stands out as a heading.
        const FontHistogram h = FontHistogram::scan(nodes);
        QCOMPARE(h.size_counts().value(24), 18);
        QCOMPARE(h.body_size(), 12.0);
        QCOMPARE(h.level_for(24), 1);
    }

    void equalCountsGiveTheSmallerBodySize() {
        // The larger size comes first in the list, so the order of the nodes cannot be what
        // settles the tie.
        const FontHistogram h =
            FontHistogram::scan(QList<FormattedNode>{sized_node(12, 100), sized_node(10, 100)});
        QCOMPARE(h.body_size(), 10.0);
        QCOMPARE(h.total_chars(), 200);
    }

    void headingBinsNeedRatioAndCharacters_data() {
        QTest::addColumn<double>("body");
        QTest::addColumn<double>("candidate");
        QTest::addColumn<int>("chars");
        QTest::addColumn<bool>("heading");
        // The ratio to the body size decides: 11 / 10 = 1.1 is enough, 13 / 12 is about 1.08 and
        // falls short, and 14 / 12 is about 1.17. The last two rows keep a ratio of 1.6 and vary
        // the character count instead.
        QTest::newRow("bin 11 over body 10") << 10.0 << 11.0 << 50 << true;
        QTest::newRow("bin 13 over body 12") << 12.0 << 13.0 << 50 << false;
        QTest::newRow("bin 14 over body 12") << 12.0 << 14.0 << 50 << true;
        QTest::newRow("4 characters") << 10.0 << 16.0 << 4 << false;
        QTest::newRow("5 characters") << 10.0 << 16.0 << 5 << true;
    }
    void headingBinsNeedRatioAndCharacters() {
        QFETCH(double, body);
        QFETCH(double, candidate);
        QFETCH(int, chars);
        QFETCH(bool, heading);
        const FontHistogram h =
            FontHistogram::scan(QList<FormattedNode>{sized_node(body, 500), sized_node(candidate, chars)});
        QCOMPARE(h.level_sizes().contains(candidate), heading);
    }

    void keepsTheSixLargestHeadingSizes() {
        QList<FormattedNode> nodes{sized_node(10, 1000)};
        // Eight sizes are large and frequent enough, so the two smallest, 13 and 12, are dropped.
        for (int s = 12; s <= 19; ++s) nodes.append(sized_node(s, 20));
        const FontHistogram h = FontHistogram::scan(nodes);
        QCOMPARE(h.level_sizes(), (QList<double>{19, 18, 17, 16, 15, 14}));
        QCOMPARE(h.level_for(19), 1);
    }

    void levelForFollowsTheNearestHeadingSize_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("level");
        QTest::newRow("10.5 barely above body") << 10.5 << 0;
        QTest::newRow("10.6 below every heading size") << 10.6 << 3;
        QTest::newRow("20 above every heading size") << 20.0 << 1;
        // A tie goes to the larger size: 16 is 2 pt from both 18 and 14 and takes level 1. In the
        // next row 13.4 is 0.6 from 14 but 1.4 from 12, hence level 2.
        QTest::newRow("16 halfway between 18 and 14") << 16.0 << 1;
        QTest::newRow("13.4 nearest 14") << 13.4 << 2;
        QTest::newRow("12.4 within half a bin of 12") << 12.4 << 3;
        QTest::newRow("18 exactly") << 18.0 << 1;
        QTest::newRow("body size") << 10.0 << 0;
        QTest::newRow("zero") << 0.0 << 0;
    }
    void levelForFollowsTheNearestHeadingSize() {
        QFETCH(double, size);
        QFETCH(int, level);
        const FontHistogram h = body10_headings_18_14_12();
        QCOMPARE(h.level_sizes(), (QList<double>{18, 14, 12}));
        QCOMPARE(h.level_for(size), level);
    }

    // Blank text still counts its characters; a node without text counts nothing.
    void blankTextCountsAndNodesWithoutCharactersWeighTheirText() {
        const FontHistogram h = FontHistogram::scan(QList<FormattedNode>{
            text_node(QStringLiteral("   "), QRectF(0, 0, 10, 10), 10), text_node({}, {}, 10)});
        QCOMPARE(h.total_chars(), 3);
    }

    void unsizedDocumentHasNoLevels() {
        const FontHistogram h =
            FontHistogram::scan(QList<FormattedNode>{sized_node(0, 50), sized_node(0, 9)});
        QCOMPARE(h.body_size(), 0.0);
        QVERIFY(h.level_sizes().isEmpty());
        // Without a body size there is nothing to compare with, so even 24 pt is no heading.
        QCOMPARE(h.level_for(24), 0);
    }

    void rebuildStartsAfresh() {
        FontHistogram h = body10_headings_18_14_12();
        // The 1,150 characters counted before are dropped, not added to, and the bin width of 0,
        // which could not divide sizes into bins, gives way to 1.
        h.rebuild(QList<FormattedNode>{sized_node(9, 30)}, FontHistogram::Options{0.0, 1.1, 5, 6});
        QCOMPARE(h.total_chars(), 30);
        QCOMPARE(h.options().bin_width, 1.0);
        QVERIFY(h.level_sizes().isEmpty());
    }

    void debugStringListsLevelsAndSizes() {
        const QString text = body10_headings_18_14_12().debug_string();
        QVERIFY(
            text.startsWith(QStringLiteral("FontHistogram:\n  total chars: 1150\n  body size:   10 pt\n")));
        QVERIFY(text.contains(QStringLiteral("    H1 = 18 pt (50 chars)\n")));
        // 1000 of 1150 characters make 87.0%, and 50 of 1150 make 4.3%.
        QVERIFY(text.contains(QStringLiteral("    10.0 pt: 1000 chars (87.0%) \u2192 body\n")));
        QVERIFY(text.contains(QStringLiteral("    14.0 pt: 50 chars (4.3%) \u2192 H2\n")));
    }
};

QTEST_GUILESS_MAIN(TestFontHistogram)
#include "test_font_histogram.moc"
