/*
 * Checks the two steps that turn a block's lines into measurements and then into paragraph
 * decisions: line metrics first, then merging and splitting of blocks. The records are built by
 * hand and no interpreter or document is needed. Most tests call a single stage directly, so they
 * set the fields that an earlier stage would have filled, such as leading or median leading.
 * Coordinates grow upwards: the first line of a block has the largest y, and leading is the upper
 * baseline minus the lower one. Many rows sit exactly on a threshold or just beside it, so
 * changing a comparison from < to <= shows up as a failure.
 */
#include <QTest>

#include "brain/tagging/layer07_line_metrics.h"
#include "brain/tagging/layer08_paragraph_boundary.h"
#include "record_fixtures.h"

using namespace pelmar::brain::tagging;
using pelmar::test::line_at;
using pelmar::test::typed_block;

namespace {

// A block whose lines have the given left and right edges, one line every 12 points downwards.
BlockRecord block_with_edges(double width, const QList<double>& lefts, const QList<double>& rights) {
    // lefts and rights must have the same length, since rights is indexed by the positions of
    // lefts. The box width is given separately because the alignment rules need the block's width
    // as well as the line edges.
    BlockRecord r;
    r.bbox = QRectF(0, 0, width, 12.0 * lefts.size());
    for (int i = 0; i < lefts.size(); ++i) {
        r.lines.append(line_at(lefts[i], 500 - 12 * i, rights[i] - lefts[i], 10));
    }
    return r;
}

// A one-line paragraph block of font size 10 for merge decisions.
BlockRecord para(int id, int page, double y, double font_size = 10.0) {
    // The line flags stay at their defaults, so such a block neither ends a sentence nor starts in
    // lower case until a test sets the flag. With height 12, a block at y=680 reaches up to 692
    // and leaves a gap of 8 below one at y=700.
    BlockRecord r = typed_block(id, BlockType::paragraph, page, y, 12);
    r.signals_.font_size = font_size;
    r.lines = {line_at(72, y, 400, 12)};
    return r;
}

}  // namespace

// Each test builds its own records, so the tests do not depend on each other's order. The first
// group of slots covers the line metrics and the second the paragraph boundaries.
class TestLineLayers : public QObject {
    Q_OBJECT

private slots:
    void blockWithoutLinesOnlyWarns();
    void oneLineBlock();
    void baselineFromBox();
    void leadingWarnings_data();
    void leadingWarnings();
    void indentThresholds();
    void widowLine_data();
    void widowLine();
    void tooManyLines();
    void alignment_data();
    void alignment();
    void rerunAddsWarningsAgain();

    void mergeDecisions_data();
    void mergeDecisions();
    void splitPointsAndReason();
    void analyzeRecordsProposedSplit();
    void mergeSpacing_data();
    void mergeSpacing();
    void splitWithRepeatedPoint();
    void splitWithOutOfRangePoints();
};

// With no lines there is nothing to measure: analyze adds one warning and leaves the existing
// count of 4 and median of 3 alone instead of resetting them to zero.
void TestLineLayers::blockWithoutLinesOnlyWarns() {
    BlockRecord r;
    r.line_count = 4;
    r.line_stats.median_leading = 3;
    Layer07LineMetrics::analyze(r);
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("no_line_metrics_available")});
    QCOMPARE(r.line_count, 4);
    QCOMPARE(r.line_stats.median_leading, 3.0);
}

void TestLineLayers::oneLineBlock() {
    BlockRecord r;
    r.bbox = QRectF(72, 100, 300, 12);
    r.lines = {line_at(72, 100, 300, 12)};
    // Deliberately wrong: analyze must replace the stored count with the real number of lines, 1.
    r.line_count = 0;
    r.verified_type = BlockType::paragraph;
    Layer07LineMetrics::analyze(r);
    QCOMPARE(r.line_stats.median_line_height, 12.0);
    QCOMPARE(r.line_stats.line_height_variance, 0.0);
    // Leading needs a line above, so a single line has a median leading of 0, and its height
    // variance is 0 as well.
    QCOMPARE(r.line_stats.median_leading, 0.0);
    QCOMPARE(r.signals_.alignment, QStringLiteral("left"));
    QCOMPARE(r.line_count, 1);
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("single_line_paragraph")});

    BlockRecord heading = r;
    heading.verified_type = BlockType::heading;
    heading.signals_.alignment = QStringLiteral("center");
    // The copy was taken after the first analyze and carries its warning along. Without this
    // clear, the last check could not show that a one-line heading adds none.
    heading.validation.warnings.clear();
    Layer07LineMetrics::analyze(heading);
    QCOMPARE(heading.signals_.alignment, QStringLiteral("center"));
    QVERIFY(heading.validation.warnings.isEmpty());
}

// A missing baseline is placed at half the line's height: 100 + 12 / 2 = 106. One that is already
// set, 83, is kept. Leading is the distance down from the previous baseline, 106 - 83 = 23, and 0
// when there is no previous line.
void TestLineLayers::baselineFromBox() {
    LineMetrics line = line_at(10, 100, 50, 12);
    Layer07LineMetrics::compute_line_metrics(line, nullptr);
    QCOMPARE(line.baseline_y, 106.0);
    QCOMPARE(line.line_height, 12.0);
    QCOMPARE(line.leading, 0.0);
    LineMetrics next = line_at(10, 80, 50, 12);
    next.baseline_y = 83;
    Layer07LineMetrics::compute_line_metrics(next, &line);
    QCOMPARE(next.baseline_y, 83.0);
    QCOMPARE(next.leading, 23.0);
}

void TestLineLayers::leadingWarnings_data() {
    QTest::addColumn<double>("leading");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("0.9 em") << 9.0 << QStringList{};
    QTest::newRow("0.89 em") << 8.9 << QStringList{"leading_too_tight (0.89em)"};
    QTest::newRow("2.6 em") << 26.0 << QStringList{"leading_too_loose (2.60em)"};
}

void TestLineLayers::leadingWarnings() {
    QFETCH(double, leading);
    QFETCH(QStringList, warnings);
    BlockRecord r;
    r.bbox = QRectF(72, 100, 300, 40);
    r.signals_.font_size = 10;
    r.lines = {line_at(72, 130, 300, 10), line_at(72, 100, 300, 10)};
    // The baselines are set by hand so that the boxes play no part; otherwise each row would get
    // the same leading from the box positions.
    r.lines[0].baseline_y = 200;
    r.lines[1].baseline_y = 200 - leading;
    // The per-line step has to run before the statistics, because it fills the leading they are
    // computed from. The first line gets no predecessor and the second is measured against the
    // first.
    for (int i = 0; i < 2; ++i)
        Layer07LineMetrics::compute_line_metrics(r.lines[i], i ? &r.lines[0] : nullptr);
    Layer07LineMetrics::compute_leading_stats(r);
    QCOMPARE(r.validation.warnings, warnings);
    // Two lines give only one leading, so there is nothing it could differ from and it counts as
    // uniform.
    QVERIFY(r.line_stats.uniform_leading);
}

void TestLineLayers::indentThresholds() {
    BlockRecord r;
    r.signals_.font_size = 10;
    r.lines = {line_at(82, 524, 300, 10), line_at(72, 512, 300, 10), line_at(72, 500, 300, 10)};
    Layer07LineMetrics::detect_first_line_indent(r);
    QVERIFY(!r.line_stats.has_first_line_indent);  // exactly the font size is no indent
    r.lines[0].left_x = 82.5;
    Layer07LineMetrics::detect_first_line_indent(r);
    QVERIFY(r.line_stats.has_first_line_indent);
    QCOMPARE(r.line_stats.first_line_indent, 10.5);
    QCOMPARE(r.lines[0].indent_pt, 10.5);

    // Without a font size the limit falls back to 12 points. The indent is still 10.5, so the flag
    // that was true a moment ago has to become false.
    r.signals_.font_size = 0;
    Layer07LineMetrics::detect_first_line_indent(r);
    QVERIFY(!r.line_stats.has_first_line_indent);  // 12 points without a size
    r.lines[0].left_x = 0;
    r.lines[1].left_x = r.lines[2].left_x = 9.6;
    Layer07LineMetrics::detect_hanging_indent(r);
    QVERIFY(!r.line_stats.has_hanging_indent);  // 9.6 points is the threshold
    // The hanging distance is now 9.6 + 0.1 = 9.7, just over the limit, and it is also written to
    // the following lines.
    r.lines[0].left_x = -0.1;
    Layer07LineMetrics::detect_hanging_indent(r);
    QVERIFY(r.line_stats.has_hanging_indent);
    QCOMPARE(r.lines[1].hanging_pt, r.line_stats.hanging_amount);
}

// The last line is compared with the 200-point lines above it: 30 / 200 = 15 % is a widow, while
// 40 / 200 = 20 % lies exactly on the limit and is not.
void TestLineLayers::widowLine_data() {
    QTest::addColumn<double>("last_width");
    QTest::addColumn<bool>("widow");
    QTest::newRow("15 %") << 30.0 << true;
    QTest::newRow("20 %") << 40.0 << false;
}

void TestLineLayers::widowLine() {
    QFETCH(double, last_width);
    QFETCH(bool, widow);
    BlockRecord r;
    r.verified_type = BlockType::paragraph;
    r.lines = {line_at(72, 524, 200, 10), line_at(72, 512, 200, 10), line_at(72, 500, last_width, 10)};
    Layer07LineMetrics::detect_widow_orphan(r);
    QCOMPARE(r.validation.warnings.contains(QStringLiteral("widow_line_detected")), widow);
    QVERIFY(!r.validation.warnings.contains(QStringLiteral("orphan_line_detected")));
}

// 50 lines are still accepted and the 51st brings the warning. The check also writes line_count,
// which nothing in this test sets beforehand.
void TestLineLayers::tooManyLines() {
    BlockRecord r;
    for (int i = 0; i < 50; ++i) r.lines.append(line_at(72, 700 - 12 * i, 300, 10));
    Layer07LineMetrics::check_line_count(r);
    QVERIFY(r.validation.warnings.isEmpty());
    QCOMPARE(r.line_count, 50);
    r.lines.append(r.lines.last());
    Layer07LineMetrics::check_line_count(r);
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("block_too_many_lines (51)")});
}

void TestLineLayers::alignment_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<QList<double>>("lefts");
    QTest::addColumn<QList<double>>("rights");
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<int>("code");
    QTest::newRow("justified") << 428.0 << QList<double>{72, 72, 72} << QList<double>{500, 498, 500}
                               << "justified" << int(LineAlignment::justified);
    // All left edges agree, but the right edges run from 300 to 500, so the lines cannot count as
    // justified.
    QTest::newRow("left") << 428.0 << QList<double>{72, 72, 72} << QList<double>{500, 480, 300} << "left"
                          << int(LineAlignment::left);
    // Neither edge is steady, but the midpoints agree: (40 + 260) / 2, (100 + 200) / 2 and (160 +
    // 140) / 2 are all 150.
    QTest::newRow("center") << 300.0 << QList<double>{40, 100, 160} << QList<double>{260, 200, 140}
                            << "center" << int(LineAlignment::center);
    // These lines share a midpoint too, (100 + 400) / 2 = (120 + 380) / 2 = 250, and would also
    // pass as centred. The result is justified because that rule is tried earlier; reordering the
    // rules changes this row.
    QTest::newRow("first rule wins") << 300.0 << QList<double>{100, 120, 150} << QList<double>{400, 380, 350}
                                     << "justified" << int(LineAlignment::justified);
    QTest::newRow("right") << 300.0 << QList<double>{40, 150, 250} << QList<double>{290, 290, 290} << "right"
                           << int(LineAlignment::right);
}

void TestLineLayers::alignment() {
    QFETCH(double, width);
    QFETCH(QList<double>, lefts);
    QFETCH(QList<double>, rights);
    QFETCH(QString, alignment);
    QFETCH(int, code);
    BlockRecord r = block_with_edges(width, lefts, rights);
    Layer07LineMetrics::compute_alignment(r);
    QCOMPARE(r.signals_.alignment, alignment);
    // The block's alignment is stored twice, as a name on the block and as an enum value on each
    // line, and the two must agree.
    for (const LineMetrics& line : r.lines) QCOMPARE(int(line.alignment), code);
}

// analyze appends warnings without removing old ones, so a caller that runs it again on the same
// record gets each warning twice unless it clears the list first.
void TestLineLayers::rerunAddsWarningsAgain() {
    BlockRecord r;
    r.verified_type = BlockType::paragraph;
    r.lines = {line_at(72, 100, 300, 12)};
    Layer07LineMetrics::analyze(r);
    Layer07LineMetrics::analyze(r);
    QCOMPARE(r.validation.warnings.count(QStringLiteral("single_line_paragraph")), 2);
}

// The reason shows which rule decided, so the rows also fix the order in which the rules are
// tried, not just the yes or no.
void TestLineLayers::mergeDecisions_data() {
    QTest::addColumn<BlockRecord>("first");
    QTest::addColumn<BlockRecord>("second");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("reason");

    BlockRecord a = para(1, 0, 700);
    BlockRecord b = para(2, 1, 700, 10.4);
    b.lines[0].starts_lower = true;
    QTest::newRow("page break") << a << b << true << "page_break_continuation";
    // The row above already stored its own copy of b, so this change affects only the next row.
    // Across pages a size difference of 0.4 still merges and 0.5 does not, whereas on the same
    // page 0.5 is still accepted.
    b.signals_.font_size = 10.5;
    QTest::newRow("page break, size 0.5 apart") << a << b << false << "different_pages";

    // Equal types are not enough: two headings stay apart because a structural block is not joined
    // to the one before it.
    QTest::newRow("two headings") << typed_block(1, BlockType::heading, 0, 700)
                                  << typed_block(2, BlockType::heading, 0, 680) << false
                                  << "next_is_structural";
    QTest::newRow("heading then paragraph")
        << typed_block(1, BlockType::heading, 0, 700) << para(2, 0, 680) << false << "different_types";

    // Limit 1.6 x median leading; values chosen to be exact in binary.
    BlockRecord led = para(1, 0, 700);
    // The limit is 1.6 x 12.5 = 20. The block near starts at 668 and reaches up to 680, a gap of
    // exactly 20, which still merges; far leaves 20.25 and does not.
    led.line_stats.median_leading = 12.5;
    BlockRecord near = para(2, 0, 700 - 12 - 20);
    near.lines[0].starts_lower = true;
    QTest::newRow("gap at the limit") << led << near << true << "mid_sentence_continuation";
    BlockRecord far = para(2, 0, 700 - 12 - 20.25);
    QTest::newRow("gap above the limit") << led << far << false << "large_vertical_gap";

    BlockRecord half = para(2, 0, 680, 10.5);
    half.lines[0].starts_lower = true;
    QTest::newRow("size 0.5 apart") << para(1, 0, 700) << half << true << "mid_sentence_continuation";
    QTest::newRow("size 0.6 apart") << para(1, 0, 700) << para(2, 0, 680, 10.6) << false
                                    << "font_size_changed";

    BlockRecord hyphen = para(1, 0, 700);
    hyphen.lines[0].ends_hyphen = true;
    BlockRecord bare = para(2, 0, 680);
    // A hyphen at the end of the first block is enough to merge. The second block's first line
    // must not be read here, because there is none.
    bare.lines.clear();
    QTest::newRow("hyphen, next without lines") << hyphen << bare << true << "hyphenated_continuation";

    BlockRecord sentence = para(1, 0, 700);
    sentence.lines[0].ends_sent = true;
    QTest::newRow("sentence then capital") << sentence << para(2, 0, 680) << false << "sentence_boundary";
    // The signals conflict: a finished sentence argues against merging and a lower-case start
    // argues for it. Neither rule applies then, and the default keeps the blocks apart.
    BlockRecord lower = para(2, 0, 680);
    lower.lines[0].starts_lower = true;
    QTest::newRow("sentence then lower case") << sentence << lower << false << "default_no_merge";
}

void TestLineLayers::mergeDecisions() {
    QFETCH(BlockRecord, first);
    QFETCH(BlockRecord, second);
    QFETCH(bool, merge);
    QFETCH(QString, reason);
    // The old text has to be overwritten in every row, which shows that a reason is reported for
    // refusals as well as for merges.
    QString got = QStringLiteral("stale");
    QCOMPARE(Layer08ParagraphBoundary::should_merge(first, second, &got), merge);
    QCOMPARE(got, reason);
}

void TestLineLayers::splitPointsAndReason() {
    BlockRecord r;
    r.line_stats.median_leading = 12;
    r.lines = {line_at(72, 524, 300, 10), line_at(72, 512, 300, 10), line_at(72, 470, 300, 10)};
    r.lines[0].leading = 0;
    r.lines[1].leading = 12;
    r.lines[1].starts_bullet = true;
    r.lines[2].leading = 42;
    // The 99 must be gone afterwards: should_split replaces the list instead of adding to it.
    QList<int> points{99};
    QString reason;
    QVERIFY(Layer08ParagraphBoundary::should_split(r, &points, &reason));
    QCOMPARE(points, (QList<int>{1, 2}));
    QCOMPARE(reason, QStringLiteral("marker_mid_block"));
}

void TestLineLayers::analyzeRecordsProposedSplit() {
    BlockRecord r;
    r.lines = {line_at(72, 524, 300, 10), line_at(72, 512, 300, 10), line_at(72, 500, 300, 10)};
    r.lines[1].starts_num = true;
    r.lines[2].starts_num = true;
    Layer08ParagraphBoundary::analyze(r, Verifier::Context());
    QCOMPARE(r.paragraph_boundary.split_points, (QList<int>{1, 2}));
    QCOMPARE(r.paragraph_boundary.boundary_confidence, 0.7);
    // The 2 in the text matches the number of split points; the block itself has three lines.
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("block_should_split (2 lines)")});
}

// Exactly one space ends up between the two texts, whichever side brings it, and none is added
// when the first text is empty.
void TestLineLayers::mergeSpacing_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("joined");
    QTest::newRow("no spaces") << "one"
                               << "two"
                               << "one two";
    QTest::newRow("first ends with space") << "one "
                                           << "two"
                                           << "one two";
    QTest::newRow("second starts with space") << "one"
                                              << " two"
                                              << "one two";
    QTest::newRow("first empty") << ""
                                 << "two"
                                 << "two";
}

void TestLineLayers::mergeSpacing() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, joined);
    BlockRecord a = para(1, 0, 700);
    a.text = a.text_normalized = first;
    // merge does not work out a reason itself; it copies the one stored on the first block into
    // the audit entry, so should_merge's answer has to be saved there beforehand.
    a.paragraph_boundary.merge_reason = QStringLiteral("why");
    BlockRecord b = para(2, 0, 680);
    b.text = b.text_normalized = second;
    const BlockRecord merged = Layer08ParagraphBoundary::merge(a, b);
    QCOMPARE(merged.text, joined);
    QCOMPARE(merged.text_normalized, joined);
    QCOMPARE(merged.line_count, 2);
    // The box is the union of both: from 680 up to 700 + 12 = 712, so 32 high.
    QCOMPARE(merged.bbox, QRectF(72, 680, 400, 32));
    QCOMPARE(merged.audit.last().details, QStringLiteral("with block 2, reason=why"));
    QCOMPARE(merged.audit.last().source, QStringLiteral("Layer08Boundary"));
    QCOMPARE(merged.paragraph_boundary.boundary_confidence, 0.9);
    // merge returns a new record and leaves its inputs as they were.
    QCOMPARE(a.text, first);
}

void TestLineLayers::splitWithRepeatedPoint() {
    BlockRecord r = typed_block(8, BlockType::paragraph, 2, 400, 60);
    r.version = 5;
    for (int i = 0; i < 5; ++i) {
        r.lines.append(line_at(72, 448 - 12 * i, 300, 10, QStringLiteral("w%1").arg(i)));
    }
    const QList<BlockRecord> parts = Layer08ParagraphBoundary::split(r, {2, 2});
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].text, QStringLiteral("w0 w1"));
    QCOMPARE(parts[1].text, QStringLiteral("w2 w3 w4"));
    QCOMPARE(parts[1].line_count, 3);
    QCOMPARE(parts[1].audit.last().details, QStringLiteral("from block 8, part 2"));
    QCOMPARE(parts[0].page, 2);
    // The source's version 5 is not carried over, whereas its page is.
    QCOMPARE(parts[0].version, 2);
    // The box is computed from the part's own lines, at 448 and 436 with height 10: from 436 up to
    // 458, so 22 high.
    QCOMPARE(parts[0].bbox, QRectF(72, 436, 300, 22));
}

void TestLineLayers::splitWithOutOfRangePoints() {
    BlockRecord r = typed_block(8, BlockType::paragraph, 0, 400, 24);
    r.lines = {line_at(72, 412, 300, 10, QStringLiteral("a")), line_at(72, 400, 300, 10)};
    // A useful point lies strictly between 0 and the number of lines, here 2. All three points
    // fall outside, so a single part with both lines remains.
    const QList<BlockRecord> parts = Layer08ParagraphBoundary::split(r, {0, 2, 7});
    QCOMPARE(parts.size(), 1);
    // Even a single part is a new record with the placeholder id -1. Only an empty list of points
    // hands back the block under its own id 8, as the last check shows.
    QCOMPARE(parts[0].id, -1);
    // The line texts are joined with a space even when one is empty, which leaves the space at the
    // end.
    QCOMPARE(parts[0].text, QStringLiteral("a "));
    QCOMPARE(Layer08ParagraphBoundary::split(r, {}).at(0).id, 8);
}

QTEST_GUILESS_MAIN(TestLineLayers)
#include "test_line_layers.moc"
