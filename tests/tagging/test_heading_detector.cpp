/*
 * Checks how a font histogram and a heading detector turn a block of text into a heading level, a
 * confidence and a reason. The fixtures at the top fix the sizes and give a neutral context, so an
 * expected confidence can be added up by hand from the size, numbering, capitals and context
 * scores that later tests pin one by one. Slots ending in _data fill a table, and Qt Test runs the
 * slot of the same name once for each row. Each test builds its own detector, so counts do not
 * carry over.
 */
#include <QTest>

#include "brain/tagging/heading_detector.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar::brain::tagging;
using pelmar::test::sized_node;

namespace {

// Body 10 pt; heading sizes 20 (level 1), 16 (level 2) and 14 (level 3).
FontHistogram book_histogram() {
    // The 10 pt node gets 1000 against 50 for each of the others, so it dominates and 10 becomes
    // the body size that the drop cap ratio is measured against.
    return FontHistogram::scan(QList<FormattedNode>{sized_node(10, 1000), sized_node(20, 50),
                                                    sized_node(16, 50), sized_node(14, 50)});
}

DetectedBlock heading(const QString& text, double size) {
    DetectedBlock b;
    b.type = BlockType::heading;
    b.text = text;
    b.font_size = size;
    return b;
}

// What the detection stage passes: no hints, position 0.5, no contents titles.
HeadingContext stage_context() {
    HeadingContext c;
    // At 0.5 the position adds nothing: eleven words in this context score 0.0, so the 0.05 found
    // in most rows below comes from the text being short.
    c.position_score = 0.5;
    return c;
}

}  // namespace

class TestHeadingDetector : public QObject {
    Q_OBJECT

private slots:
    void scoresAndDecidesEachHeading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QString>("reason");
        // The limit is inclusive: 20 is exactly 2 x 10, and the block is turned down with
        // confidence 0 before any score counts.
        QTest::newRow("drop cap at twice the body") << "A" << 20.0 << 0 << 0.0 << "drop cap rejected";
        // 0.6 for the size, 0.2 for capitals and 0.05 for short text make 0.85. 19.9 still counts
        // as the 20 pt level.
        QTest::newRow("capital just below twice the body") << "A" << 19.9 << 1 << 0.85 << "size";
        // The same 0.85 plus 0.15 for the front matter word gives 1.0, and the word moves level 1
        // down to 2.
        QTest::newRow("front matter in the largest size")
            << "INTRODUCTION" << 20.0 << 2 << 1.0 << "size, frontmatter";
        // Without a size signal the word is worth 0.15 + 0.05 = 0.2, too little for a heading.
        QTest::newRow("front matter at body size") << "Preface" << 10.0 << 0 << 0.2 << "low confidence: 0.20";
        // A back matter word adds no score of its own: 0.4 + 0.05 stays under the 0.5 needed, so
        // the level is 0.
        QTest::newRow("back matter at level 3 size")
            << "Appendix" << 14.0 << 0 << 0.45 << "low confidence: 0.45";
        QTest::newRow("back matter lifts level 1 to 2") << "Index" << 24.0 << 2 << 0.65 << "size";
        QTest::newRow("level 2 size alone") << "Results" << 16.0 << 2 << 0.55 << "size";
        QTest::newRow("level 3 size alone") << "Methods" << 14.0 << 0 << 0.45 << "low confidence: 0.45";
        // Size alone would say level 3 at 0.45; the three-part number adds 0.2 and brings it to
        // 0.65.
        QTest::newRow("numbering decides the level")
            << "1.2.3 Scope" << 14.0 << 3 << 0.65 << "size, numbering";
        QTest::newRow("numbering at body size") << "Chapter 2" << 10.0 << 0 << 0.35 << "low confidence: 0.35";
        QTest::newRow("no signal") << "Plain words" << 10.0 << 0 << 0.05 << "no heading signals";
    }
    void scoresAndDecidesEachHeading() {
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(int, level);
        QFETCH(double, confidence);
        QFETCH(QString, reason);
        const HeadingDetector detector(book_histogram());
        const DetectedBlock block = heading(text, size);
        const HeadingCandidate c = detector.detect_level(block, stage_context());
        // The candidate points at the caller's block instead of holding a copy, so the block has
        // to outlive it.
        QCOMPARE(c.block, &block);
        QCOMPARE(c.level, level);
        // The confidence is a sum of doubles such as 0.4 + 0.2 + 0.05, so it is compared within a
        // tolerance.
        QVERIFY2(qAbs(c.confidence - confidence) < 1e-9, qPrintable(QString::number(c.confidence)));
        QCOMPARE(c.reason, reason);
    }

    void emptyHistogramGivesNoSizeSignal() {
        const HeadingDetector detector;
        QVERIFY(!detector.is_dropcap(heading("A", 400)));
        QCOMPARE(detector.size_confidence(30), 0.0);
    }

    void numberingDepth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("depth");
        QTest::newRow("three levels") << "1.2.3 Scope" << 3;
        QTest::newRow("six levels") << "1.2.3.4.5.6 Deep" << 6;
        // Past six levels the depth is 0, not cut down to 6.
        QTest::newRow("seven levels") << "1.2.3.4.5.6.7 Too deep" << 0;
        QTest::newRow("trailing full stop") << "1. Intro" << 1;
        QTest::newRow("year opening a title") << "2024 Review" << 1;
        // A number needs text after it to count as numbering, even when spaces surround it.
        QTest::newRow("number alone") << "  2024  " << 0;
        QTest::newRow("chapter upper case") << "CHAPTER\tOne" << 1;
        QTest::newRow("chapter mixed case") << "cHaPtEr one" << 1;
        QTest::newRow("roman") << "IV. Results" << 1;
        QTest::newRow("letter") << "b. item" << 1;
        QTest::newRow("small roman") << "iv. item" << 1;
        QTest::newRow("words") << "Overview" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void numberingDepth() {
        QFETCH(QString, text);
        QFETCH(int, depth);
        QCOMPARE(HeadingDetector().detect_numbering(text), depth);
    }

    void scoreTables() {
        const HeadingDetector d(book_histogram());
        QCOMPARE(d.size_confidence(20), 0.6);
        QCOMPARE(d.size_confidence(16), 0.5);
        QCOMPARE(d.size_confidence(14), 0.4);
        QCOMPARE(d.size_confidence(0), 0.0);
        // The index is the depth: 0 scores nothing, and depths 5 and 6 share 0.1.
        const QList<double> by_depth{0.0, 0.3, 0.25, 0.2, 0.15, 0.1, 0.1};
        for (int n = 0; n < by_depth.size(); ++n) QCOMPARE(d.numbering_confidence(n), by_depth[n]);
        // Capitals are weighed against letters: 3 of 6 score nothing and 4 of 6 score 0.1. Digits
        // are left out, so a text without letters scores 0.
        QCOMPARE(d.caps_confidence("ABC def"), 0.0);
        QCOMPARE(d.caps_confidence("ABCD ef"), 0.1);
        QCOMPARE(d.caps_confidence(QStringLiteral("\u00C9COLE 42")), 0.2);
        QCOMPARE(d.caps_confidence("123"), 0.0);
    }

    void contextScoreIsCapped() {
        const HeadingDetector d;
        HeadingContext c;
        c.position_score = 0.1;
        c.first_in_run = true;
        c.strong_hint = true;
        QCOMPARE(d.context_confidence(heading("Short", 12), c), 0.3);
        const DetectedBlock long_text =
            heading("one two three four five six seven eight nine ten eleven", 12);
        QCOMPARE(d.context_confidence(long_text, stage_context()), 0.0);
    }

    void tableOfContentsMatching_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("match");
        QTest::newRow("same after normalising") << "Getting  Started,"
                                                << "getting started." << true;
        QTest::newRow("prefix") << "Results and discussion"
                                << "Results" << true;
        // Matching is looser than equality: the same letters in another order count as a match.
        QTest::newRow("anagram") << "stone"
                                 << "notes" << true;
        QTest::newRow("different") << "Results"
                                   << "Methods" << false;
        // This text normalises to nothing, and an empty string taken as a prefix would match any
        // title.
        QTest::newRow("punctuation only") << ".,."
                                          << "Results" << false;
    }
    void tableOfContentsMatching() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(bool, match);
        QCOMPARE(HeadingDetector().matches_toc(text, {title}), match);
    }

    void contentsTitleLiftsAndBoosts() {
        const HeadingDetector d(book_histogram());
        HeadingContext c = stage_context();
        c.toc_titles = {QStringLiteral("Plain words")};
        // The block is a temporary, so cand.block must not be followed after this statement; the
        // other fields stay valid.
        const HeadingCandidate cand = d.detect_level(heading("Plain words", 10), c);
        QCOMPARE(cand.level, 0);  // 0.05 + 0.3 stays below 0.5
        // The match is recorded even though the block is turned down as a heading.
        QVERIFY(cand.by_toc);
        QCOMPARE(cand.reason, QStringLiteral("low confidence: 0.35"));
    }

    void detectLevelsMarksTheFirstOfARun() {
        const HeadingDetector d(book_histogram());
        // Two equal blocks in a row, so the 0.05 for opening the run is the sole difference: 0.5
        // is accepted, 0.45 is not.
        const QList<DetectedBlock> blocks{heading("Methods", 14), heading("Methods", 14)};
        const QList<HeadingCandidate> out = d.detect_levels(blocks, stage_context());
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].level, 3);  // 0.4 + 0.05 + 0.05 for the first of the run
        QCOMPARE(out[1].level, 0);
        QCOMPARE(d.stats().headings_seen, 2);
        QCOMPARE(d.stats().headings_accepted, 1);
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class
// lives in this source file.
QTEST_GUILESS_MAIN(TestHeadingDetector)
#include "test_heading_detector.moc"
