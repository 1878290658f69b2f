/*
 * Checks the scores, chosen kinds and warnings that five verifier layers give for small hand-built
 * block records. A typical test fills a BlockRecord, points a Verifier::Context at the neighbour
 * table, book statistics or warning list it needs, then calls one check on its own or the layer's
 * evaluate or analyze, which write their results into the record. Warnings are read from the
 * context's list for the neighbour and contradiction layers, and from record.validation.warnings
 * for the history and blockquote layers. The context holds plain pointers, so what it points to
 * lives in the test function that uses it. The test class has no fields, so no test depends on
 * another having run.
 */
#include <QTest>

#include "brain/tagging/layer02_cross_validate.h"
#include "brain/tagging/layer03_neighbor.h"
#include "brain/tagging/layer04_history.h"
#include "brain/tagging/layer05_contradiction.h"
#include "brain/tagging/layer09_blockquote_indent.h"
#include "brain/tagging/neighbor_index.h"
#include "record_fixtures.h"

#include <QRandomGenerator>
#include <cmath>

using namespace pelmar::brain::tagging;
using pelmar::test::line_at;
using pelmar::test::typed_block;

namespace {

double round3(double v) {
    return std::round(v * 1000.0) / 1000.0;
}

// A context over a neighbour table that holds `blocks` (keyed by id) and collects warnings in `sink`.
Verifier::Context neighbour_context(const QHash<int, BlockRecord>& table, QStringList* sink) {
    // Only addresses are stored, so `table` and `sink` must outlive the returned context. `sink`
    // may be null for tests that look at scores alone.
    Verifier::Context ctx;
    ctx.neighbors = &table;
    ctx.warnings = sink;
    return ctx;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the rows for the slot of the same name without the suffix, which then runs once per row
// and reads its values with QFETCH.
class TestVerifierLayers : public QObject {
    Q_OBJECT

private slots:
    void crossValidationScoresDefaultRecord();
    void crossValidationPicksBoldCentredHeading();
    void crossValidationTieGoesToEarlierKind();
    void colourFactorBrightnessBoundary_data();
    void colourFactorBrightnessBoundary();
    void captionPrefixNeedsTrailingSpace_data();
    void captionPrefixNeedsTrailingSpace();
    void calloutBonusIsCaseSensitive();

    void neighbourScoreOfOneWordHeading();
    void neighbourWithoutTableIsHalf();
    void blockAloneOnPageScoresOne();
    void levelJump_data();
    void levelJump();
    void uniformBody_data();
    void uniformBody();
    void paragraphNextToTable_data();
    void paragraphNextToTable();
    void sameHeightBlocksAreNotNeighbours();
    void pageIndexFindsSameNeighboursAsFullScan_data();
    void pageIndexFindsSameNeighboursAsFullScan();

    void historyScores_data();
    void historyScores();
    void historyMarksRepeatedPageTop();

    void contradictions_data();
    void contradictions();

    void blockquoteClassification();
    void blockquoteStartingWithBulletStaysQuote();
    void flushLeftItalicIsNotQuote();
    void hangingIndentWeakensQuote();
    void unmeasuredRightMarginIsNotRightAligned();
    void smallRightMarginIsRightAligned();
    void verticalBarNeedsLightOrNoBackground_data();
    void verticalBarNeedsLightOrNoBackground();
};

// Pins down what an untouched record scores for every kind, so a changed base weight shows up here
// first. Paragraph wins with 0.370 just ahead of list with 0.350, and evaluate must copy the
// winning score into verifier_confidence.
void TestVerifierLayers::crossValidationScoresDefaultRecord() {
    BlockRecord r;
    const Verifier::Context ctx;
    QCOMPARE(round3(Layer02CrossValidate::score_heading(r, ctx)), 0.225);
    QCOMPARE(round3(Layer02CrossValidate::score_paragraph(r, ctx)), 0.370);
    QCOMPARE(round3(Layer02CrossValidate::score_list(r, ctx)), 0.350);
    QCOMPARE(round3(Layer02CrossValidate::score_caption(r, ctx)), 0.100);
    QCOMPARE(round3(Layer02CrossValidate::score_footnote(r, ctx)), 0.200);
    QCOMPARE(round3(Layer02CrossValidate::score_callout(r, ctx)), 0.0);
    QCOMPARE(round3(Layer02CrossValidate::score_sidebar(r, ctx)), 0.0);
    QCOMPARE(round3(Layer02CrossValidate::score_blockquote(r, ctx)), 0.0);
    Layer02CrossValidate::evaluate(r, ctx);
    QCOMPARE(r.verified_type, BlockType::paragraph);
    QCOMPARE(round3(r.verifier_confidence), 0.37);
    QCOMPARE(r.validation.color_check, 0.0);
}

void TestVerifierLayers::crossValidationPicksBoldCentredHeading() {
    BlockRecord r;
    r.word_count = 3;
    // A reference into the record, so the settings below change `r` itself.
    BlockSignals& s = r.signals_;
    s.is_bold = s.is_isolated = s.is_page_top = s.starts_with_caps = true;
    s.alignment = QStringLiteral("center");
    s.font_size_ratio = 1.6;
    const Verifier::Context ctx;
    // Heading leads by a wide margin, 0.80 against 0.325 for paragraph, so small weight changes
    // would fail the score lines without changing the kind chosen at the end.
    QCOMPARE(round3(Layer02CrossValidate::score_heading(r, ctx)), 0.80);
    QCOMPARE(round3(Layer02CrossValidate::score_paragraph(r, ctx)), 0.325);
    QCOMPARE(round3(Layer02CrossValidate::score_footnote(r, ctx)), 0.20);
    QCOMPARE(round3(Layer02CrossValidate::score_list(r, ctx)), 0.15);
    QCOMPARE(round3(Layer02CrossValidate::score_caption(r, ctx)), 0.10);
    QCOMPARE(round3(Layer02CrossValidate::layout_factor(r)), 1.0);
    Layer02CrossValidate::evaluate(r, ctx);
    QCOMPARE(r.verified_type, BlockType::heading);
}

void TestVerifierLayers::crossValidationTieGoesToEarlierKind() {
    // List and caption both reach the cap of 1.0; the list comes first in the candidate order.
    BlockRecord r;
    // The space after "Figure" matters: captionPrefixNeedsTrailingSpace shows that "Figure1" earns
    // nothing for its prefix, and this caption would then lose part of its score.
    r.text_normalized = QStringLiteral("Figure 1 shows");
    r.word_count = 3;
    BlockSignals& s = r.signals_;
    s.starts_with_bullet = s.starts_with_number = true;
    s.is_near_image = s.is_near_table = s.is_italic = true;
    s.font_size_ratio = 0.9;
    r.line_stats.has_hanging_indent = true;
    const Verifier::Context ctx;
    // Compared without round3 because a capped score is exactly 1.0 and not a sum that comes close
    // to it.
    QCOMPARE(Layer02CrossValidate::score_list(r, ctx), 1.0);
    QCOMPARE(Layer02CrossValidate::score_caption(r, ctx), 1.0);
    Layer02CrossValidate::evaluate(r, ctx);
    QCOMPARE(r.verified_type, BlockType::list);
    QCOMPARE(r.verifier_confidence, 1.0);
    // Without the list marks the caption is the only one at the top.
    s.starts_with_bullet = s.starts_with_number = false;
    // `s` still refers to `r`, so the cleared flags are seen here. The same record is judged a
    // second time, which also shows that evaluate replaces the earlier verified_type. The hanging
    // indent stays set and is not enough to keep the list level with the caption.
    Layer02CrossValidate::evaluate(r, ctx);
    QCOMPARE(r.verified_type, BlockType::caption);
}

// Brightness here is 299 * red + 587 * green + 114 * blue. For (95, 248, 237) that is 28405 +
// 145576 + 27018 = 200999, and for (201, 201, 201) it is 201000. The two rows sit one unit apart
// on either side of the step from 0.7 to 0.8, so a changed limit or a rounded brightness is
// noticed.
void TestVerifierLayers::colourFactorBrightnessBoundary_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("factor");
    // A default QColor is invalid. It must score like a darker box and not be read as a light
    // background.
    QTest::newRow("invalid") << QColor() << 0.7;
    QTest::newRow("brightness 200999") << QColor(95, 248, 237) << 0.7;
    QTest::newRow("brightness 201000") << QColor(201, 201, 201) << 0.8;
}

void TestVerifierLayers::colourFactorBrightnessBoundary() {
    QFETCH(QColor, background);
    QFETCH(double, factor);
    BlockRecord r;
    r.signals_.in_color_box = true;
    r.signals_.background_color = background;
    QCOMPARE(round3(Layer02CrossValidate::color_factor(r)), factor);
}

void TestVerifierLayers::captionPrefixNeedsTrailingSpace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("score");
    // word_count 0 adds 0.1 in every row
    QTest::newRow("Figure1") << "Figure1 shows" << 0.1;
    // The prefix is worth 0.35 on top of the 0.1 that every row gets: 0.1 + 0.35 = 0.45.
    QTest::newRow("Figure 1") << "Figure 1 shows" << 0.45;
    // Upper case and the abbreviated form with a full stop count as much as "Figure 1".
    QTest::newRow("FIG. 2") << "FIG. 2" << 0.45;
    QTest::newRow("table") << "Table 3" << 0.45;
    // This word is recognised too but adds 0.3 instead of 0.35, giving 0.4.
    QTest::newRow("chart") << "chart 3" << 0.4;
}

void TestVerifierLayers::captionPrefixNeedsTrailingSpace() {
    QFETCH(QString, text);
    QFETCH(double, score);
    BlockRecord r;
    r.text_normalized = text;
    QCOMPARE(round3(Layer02CrossValidate::score_caption(r, Verifier::Context())), score);
}

// Only the box detector's own kind "callout" makes a boxed block more callout-like: a kind spelt otherwise
// ("Callout") or another kind scores as a box of no kind, and a block outside a box is no callout at all.
void TestVerifierLayers::calloutBonusIsCaseSensitive() {
    BlockRecord r;
    r.signals_.in_color_box = true;
    // Works on the one shared record, so each call leaves its box_kind behind and a later change
    // to in_color_box applies to the calls that follow.
    const auto score = [&r](const char* kind) {
        r.signals_.box_kind = QString::fromLatin1(kind);
        return Layer02CrossValidate::score_callout(r, Verifier::Context());
    };
    const double plain_box = score("");
    QVERIFY(score("callout") > plain_box);
    QCOMPARE(score("Callout"), plain_box);
    QCOMPARE(score("sidebar"), plain_box);
    r.signals_.in_color_box = false;
    // The kind is the one that earned the bonus above, so the zero comes from leaving the box
    // alone.
    QCOMPARE(score("callout"), 0.0);
}

// Three headings stacked on page 0, where a larger y is higher on the page: level 1 at 700, the
// judged level 3 at 600, level 4 at 500. A heading follows it directly instead of body text, its
// level is two deeper than the one above, and it has a single word, so three checks lower the
// score at once.
void TestVerifierLayers::neighbourScoreOfOneWordHeading() {
    QHash<int, BlockRecord> table;
    BlockRecord above = typed_block(1, BlockType::heading, 0, 700);
    above.heading_level = 1;
    BlockRecord below = typed_block(3, BlockType::heading, 0, 500);
    below.heading_level = 4;
    BlockRecord r = typed_block(2, BlockType::heading, 0, 600);
    r.heading_level = 3;
    r.word_count = 1;
    table.insert(1, above);
    // The judged block is in the table under its own id, so the neighbour search has to pass over
    // it.
    table.insert(2, r);
    table.insert(3, below);
    QStringList sink;
    const Verifier::Context ctx = neighbour_context(table, &sink);
    QCOMPARE(Layer03Neighbor::check_orphan_heading(r, ctx), 0.55);
    QCOMPARE(round3(Layer03Neighbor::check_level_skip(r, ctx)), 0.6);
    QCOMPARE(Layer03Neighbor::check_single_word_heading(r, ctx), 0.6);
    // The direct calls above share this list with evaluate and may have added to it. Without the
    // clear, the final comparison could see a warning twice.
    sink.clear();
    Layer03Neighbor::evaluate(r, ctx);
    // 0.7675 has four decimals, so round3 would change it. It is the combined result of the
    // checks, higher than the 0.55 and 0.6 of the three called above.
    QVERIFY(qFuzzyCompare(r.validation.neighbor_check, 0.7675));
    QCOMPARE(r.consistency_score, r.validation.neighbor_check);
    QCOMPARE(sink, QStringList{QStringLiteral("single_word_heading_isolated")});
}

// Without a neighbour table the layer can't judge, so it gives a neutral 0.5 and must leave an
// existing consistency_score alone. In the test above, where a table is present, evaluate
// overwrites that field.
void TestVerifierLayers::neighbourWithoutTableIsHalf() {
    BlockRecord r = typed_block(1, BlockType::paragraph, 0, 100);
    r.consistency_score = 0.33;
    Layer03Neighbor::evaluate(r, Verifier::Context());
    QCOMPARE(r.validation.neighbor_check, 0.5);
    QCOMPARE(r.consistency_score, 0.33);
}

// The table's only block is on page 1 while the judged one is on page 0, so neighbours are not
// sought across pages. Having a table but finding nobody on the page scores the full 1.0, unlike
// the 0.5 given when there is no table.
void TestVerifierLayers::blockAloneOnPageScoresOne() {
    QHash<int, BlockRecord> table;
    table.insert(5, typed_block(5, BlockType::heading, 1, 100));
    BlockRecord r = typed_block(1, BlockType::heading, 0, 100);
    QStringList sink;
    Layer03Neighbor::evaluate(r, neighbour_context(table, &sink));
    QCOMPARE(r.validation.neighbor_check, 1.0);
}

// The factor depends on own level minus the level above: 2 - 4 = -2 gives 0.9, 1 is the normal
// step and costs nothing, 2 gives 0.6 and 4 gives 0.4. Skipping levels downwards thus costs more
// than climbing back up.
void TestVerifierLayers::levelJump_data() {
    QTest::addColumn<int>("above");
    QTest::addColumn<int>("own");
    QTest::addColumn<double>("factor");
    QTest::newRow("H2 below H4") << 4 << 2 << 0.9;
    QTest::newRow("four deeper") << 1 << 5 << 0.4;
    QTest::newRow("one deeper") << 1 << 2 << 1.0;
    QTest::newRow("two deeper") << 1 << 3 << 0.6;
}

void TestVerifierLayers::levelJump() {
    QFETCH(int, above);
    QFETCH(int, own);
    QFETCH(double, factor);
    QHash<int, BlockRecord> table;
    BlockRecord prev = typed_block(1, BlockType::heading, 0, 700);
    prev.heading_level = above;
    table.insert(1, prev);
    BlockRecord r = typed_block(2, BlockType::heading, 0, 600);
    r.heading_level = own;
    QCOMPARE(round3(Layer03Neighbor::check_level_skip(r, neighbour_context(table, nullptr))), factor);
}

void TestVerifierLayers::uniformBody_data() {
    QTest::addColumn<int>("run");
    QTest::addColumn<double>("factor");
    // Five paragraphs is the longest run tested that costs nothing, and the sixth brings the first
    // reduction.
    QTest::newRow("run of 5") << 5 << 1.0;
    QTest::newRow("run of 6") << 6 << 0.85;
    QTest::newRow("run of 10") << 10 << 0.7;
}

// Builds `run` paragraphs going down from y 700 in steps of 30, with a heading at 760 on top so
// that the run has a clear end. The block judged is the second paragraph, with one of the run
// above it and the rest below.
void TestVerifierLayers::uniformBody() {
    QFETCH(int, run);
    QFETCH(double, factor);
    QHash<int, BlockRecord> table;
    for (int i = 0; i < run; ++i)
        table.insert(i + 1, typed_block(i + 1, BlockType::paragraph, 0, 700 - 30 * i));
    // Id 99 stays clear of the paragraph ids, which go up to 10. A clash would replace a paragraph
    // and shorten the run.
    table.insert(99, typed_block(99, BlockType::heading, 0, 760));
    // QHash::value returns a default record for a missing key, so `run` must be at least 2.
    const BlockRecord r = table.value(2);
    QCOMPARE(Layer03Neighbor::check_uniform_body(r, neighbour_context(table, nullptr)), factor);
}

// The limit lies between 29 and 30 words. A paragraph of 30 keeps 1.0 although a table stands
// right above it. A shorter one drops to 0.75 beside one table and 0.5 between two, and the second
// case reports its own warning in place of the first.
void TestVerifierLayers::paragraphNextToTable_data() {
    QTest::addColumn<int>("words");
    QTest::addColumn<bool>("table_below");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("30 words") << 30 << false << 1.0 << QStringList{};
    QTest::newRow("29 words") << 29 << false << 0.75 << QStringList{"adjacent_to_table"};
    QTest::newRow("between tables") << 29 << true << 0.5 << QStringList{"between_tables_likely_caption"};
}

void TestVerifierLayers::paragraphNextToTable() {
    QFETCH(int, words);
    QFETCH(bool, table_below);
    QFETCH(double, factor);
    QFETCH(QStringList, warnings);
    QHash<int, BlockRecord> table;
    table.insert(1, typed_block(1, BlockType::table, 0, 700));
    if (table_below) table.insert(3, typed_block(3, BlockType::table, 0, 500));
    BlockRecord r = typed_block(2, BlockType::paragraph, 0, 600);
    r.word_count = words;
    QStringList sink;
    QCOMPARE(Layer03Neighbor::check_between_tables(r, neighbour_context(table, &sink)), factor);
    QCOMPARE(sink, warnings);
}

// Above and below are strict comparisons of height. If equal heights counted, the same block could
// be both the previous and the next neighbour.
void TestVerifierLayers::sameHeightBlocksAreNotNeighbours() {
    QHash<int, BlockRecord> table;
    table.insert(1, typed_block(1, BlockType::heading, 0, 600));
    const BlockRecord r = typed_block(2, BlockType::heading, 0, 600);
    const Verifier::Context ctx = neighbour_context(table, nullptr);
    QVERIFY(Layer03Neighbor::find_prev(r, ctx) == nullptr);
    QVERIFY(Layer03Neighbor::find_next(r, ctx) == nullptr);
}

// Fixed seeds give the same blocks on every run, so a failing row can be repeated.
void TestVerifierLayers::pageIndexFindsSameNeighboursAsFullScan_data() {
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 7") << 7u;
    QTest::newRow("seed 42") << 42u;
    QTest::newRow("seed 2024") << 2024u;
    QTest::newRow("seed 90001") << 90001u;
}

// Compares two ways of finding neighbours, a scan of the whole table and a lookup through
// NeighborIndex, over about 300 random blocks. Both must agree on the neighbour itself and on the
// score that follows from it.
void TestVerifierLayers::pageIndexFindsSameNeighboursAsFullScan() {
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QList<BlockType> kinds{BlockType::heading, BlockType::paragraph, BlockType::table,
                                 BlockType::caption};
    // Few pages and few heights, so equal distances and blocks at one height are common; some boxes have no
    // area and some blocks have no page.
    QHash<int, BlockRecord> table;
    QList<BlockRecord> probes;
    for (int i = 0; i < 300; ++i) {
        // The upper bound of bounded is exclusive, so ids run from 1 to 99999. Two blocks can draw
        // the same id, in which case the later insert replaces the earlier one and the table ends
        // up a little smaller.
        const int id = int(random.bounded(1, 100000));
        // Pages run from -1 to 5, where -1 stands for no page.
        const int page = int(random.bounded(-1, 6));
        // There are 25 possible heights, 0 to 480 in steps of 20, shared by 300 blocks on few
        // pages, which is what makes ties frequent.
        const double y = 20.0 * random.bounded(0, 25);
        const double height = random.bounded(10) == 0 ? 0.0 : 10.0 * random.bounded(1, 4);
        BlockRecord r = typed_block(id, kinds.at(int(random.bounded(kinds.size()))), page, y, height);
        r.heading_level = int(random.bounded(0, 7));
        // Word counts run from 0 to 39 and so fall on both sides of the 30-word limit for
        // paragraphs beside tables.
        r.word_count = int(random.bounded(0, 40));
        // Every tenth block, 30 in all, is kept out of the table and only judged against it.
        if (i % 10 == 0) {
            probes.append(r);  // judged like a block not yet stored
        } else {
            table.insert(id, r);
        }
    }
    // Stored blocks are judged as well, as copies, so both searches must also keep a block from
    // becoming its own neighbour.
    for (const BlockRecord& r : std::as_const(table)) probes.append(r);

    const Verifier::Context scan = neighbour_context(table, nullptr);
    // Made once the table is complete, so that both searches work on the same blocks.
    const NeighborIndex index(table);
    // The copy shares the table and the null warning list with `scan`. The index is the only
    // difference, so any mismatch below comes from it.
    Verifier::Context indexed = scan;
    indexed.neighbor_index = &index;
    int found = 0;
    for (const BlockRecord& r : std::as_const(probes)) {
        const BlockRecord* prev = Layer03Neighbor::find_prev(r, scan);
        const BlockRecord* next = Layer03Neighbor::find_next(r, scan);
        // These are addresses of records, so the index must return the very same block as the
        // scan. Where two blocks are equally near, it has to settle the tie the same way.
        QCOMPARE(Layer03Neighbor::find_prev(r, indexed), prev);
        QCOMPARE(Layer03Neighbor::find_next(r, indexed), next);
        found += (prev != nullptr) + (next != nullptr);
        // evaluate writes into the record it judges. Separate copies keep the first result from
        // influencing the second.
        BlockRecord by_scan = r;
        BlockRecord by_index = r;
        Layer03Neighbor::evaluate(by_scan, scan);
        Layer03Neighbor::evaluate(by_index, indexed);
        QCOMPARE(by_index.validation.neighbor_check, by_scan.validation.neighbor_check);
    }
    // Two searches that both return null agree as well. Asking for more than one neighbour per
    // probe on average, out of at most two, makes sure the comparisons above had something to
    // compare.
    QVERIFY(found > int(probes.size()));
}

// The kind travels as an int and is cast back to BlockType in the test. `occurrences` is the
// number of copies of the judged text that go into the book before it is judged.
void TestVerifierLayers::historyScores_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("occurrences");
    QTest::addColumn<double>("font_size");
    QTest::addColumn<double>("score");
    QTest::addColumn<QStringList>("warnings");
    // 10.2 is close enough to the book's other paragraph, set in 10.0, to cost nothing.
    QTest::newRow("unique paragraph") << int(BlockType::paragraph) << 1 << 10.2 << 1.0 << QStringList{};
    QTest::newRow("paragraph 25x") << int(BlockType::paragraph) << 25 << 10.0 << 0.62
                                   << QStringList{"paragraph_repeated_25x", "boilerplate_25x"};
    // Three copies lower the score slightly but don't yet raise a warning. The size 14.0 is not
    // unusual, since the copies themselves are headings of that size.
    QTest::newRow("heading 3x") << int(BlockType::heading) << 3 << 14.0 << 0.955 << QStringList{};
    // Judged against the others without being one of them: text unseen, not among the heading texts.
    QTest::newRow("heading odd size")
        << int(BlockType::heading) << 0 << 13.7 << 0.92 << QStringList{"heading_font_unusual (13.7pt)"};
}

// Builds a small book from the repeated text plus one body paragraph at 10 pt and one heading at
// 16 pt, then judges a fresh record with the same text against its statistics. In the row with no
// copies, the 16 pt heading is the only one to compare 13.7 with.
void TestVerifierLayers::historyScores() {
    QFETCH(int, kind);
    QFETCH(int, occurrences);
    QFETCH(double, font_size);
    QFETCH(double, score);
    QFETCH(QStringList, warnings);
    QList<BlockRecord> blocks;
    for (int i = 0; i < occurrences; ++i) {
        // Each copy goes on its own page, so the text repeats across pages and not within one.
        BlockRecord b = typed_block(i + 1, BlockType(kind), i, 600);
        b.text = b.text_normalized = QStringLiteral("Same text");
        b.signals_.font_size = font_size;
        blocks.append(b);
    }
    BlockRecord body = typed_block(100, BlockType::paragraph, 0, 100);
    body.signals_.font_size = 10.0;
    blocks.append(body);
    BlockRecord heading = typed_block(101, BlockType::heading, 0, 200);
    heading.signals_.font_size = 16.0;
    blocks.append(heading);
    const BookContext book = BookContextBuilder::build(blocks, occurrences);
    Verifier::Context ctx;
    ctx.book_context = &book;
    BlockRecord r = typed_block(1, BlockType(kind), 0, 600);
    r.text = r.text_normalized = QStringLiteral("Same text");
    r.signals_.font_size = font_size;
    Layer04History::evaluate(r, ctx);
    QCOMPARE(round3(r.validation.history_check), score);
    QCOMPARE(r.validation.warnings, warnings);
}

// The same line at y 760 on twelve pages is a running head. Besides returning a low factor,
// check_header_footer marks the record, and is_page_top decides that the header flag is set and
// not the footer flag.
void TestVerifierLayers::historyMarksRepeatedPageTop() {
    QList<BlockRecord> blocks;
    for (int i = 0; i < 12; ++i) {
        BlockRecord b = typed_block(i + 1, BlockType::header_footer, i, 760);
        b.text = b.text_normalized = QStringLiteral("Running head");
        blocks.append(b);
    }
    const BookContext book = BookContextBuilder::build(blocks, 12);
    Verifier::Context ctx;
    ctx.book_context = &book;
    BlockRecord r = blocks.first();
    r.signals_.is_page_top = true;
    QCOMPARE(Layer04History::check_header_footer(r, ctx), 0.25);
    QVERIFY(r.signals_.appears_in_header);
    QVERIFY(!r.signals_.appears_in_footer);
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("page_margin_repeated_12x")});
    // Without a book context the layer answers with a neutral 0.5 and no warnings, as the
    // neighbour layer does without a table.
    BlockRecord none;
    Layer04History::evaluate(none, Verifier::Context());
    QCOMPARE(none.validation.history_check, 0.5);
    QVERIFY(none.validation.warnings.isEmpty());
}

// A row stores a copy of the record at the moment it is added. The records can therefore be edited
// and used again for the next row, which then differs in just that one property.
void TestVerifierLayers::contradictions_data() {
    QTest::addColumn<BlockRecord>("record");
    QTest::addColumn<double>("score");
    QTest::addColumn<QStringList>("codes");

    // Meets three contradictions at once. Each costs 0.3, as the rows with a single code show, so
    // the score is 1 - 3 * 0.3 = 0.1.
    BlockRecord heading;
    heading.verified_type = BlockType::heading;
    heading.signals_.is_bold = true;
    heading.signals_.ends_with_period = true;
    heading.word_count = 40;
    heading.line_count = 7;
    QTest::newRow("long bold heading")
        << heading << 0.1
        << QStringList{"C1_heading_font_but_long_para", "C1_heading_font_but_many_lines",
                       "C2_heading_with_period"};

    BlockRecord sidebar;
    sidebar.verified_type = BlockType::heading;
    sidebar.signals_.in_color_box = true;
    sidebar.signals_.box_kind = QStringLiteral("sidebar");
    QTest::newRow("heading in sidebar") << sidebar << 0.7 << QStringList{"C4_heading_in_sidebar"};
    // The box kind is matched by exact case, so this spelling raises nothing.
    sidebar.signals_.box_kind = QStringLiteral("Sidebar");
    QTest::newRow("sidebar case differs") << sidebar << 1.0 << QStringList{};

    BlockRecord quote;
    quote.verified_type = BlockType::blockquote;
    quote.indent_class.is_blockquote = true;
    quote.indent_class.indent_ratio = 0.1;
    quote.word_count = 10;
    quote.line_count = 3;
    quote.signals_.alignment = QStringLiteral("center");
    QTest::newRow("centred quote") << quote << 0.7 << QStringList{"C12_blockquote_centered"};
    // The centring rule applies only to blocks marked as a quote by their indent class. The
    // verified type alone is not enough.
    quote.indent_class.is_blockquote = false;
    QTest::newRow("unmarked quote kind") << quote << 1.0 << QStringList{};

    BlockRecord table;
    table.verified_type = BlockType::table;
    table.line_count = 3;
    // The left edges 72, 74.9 and 73 spread over 74.9 - 72 = 2.9, too little to be separate
    // columns. Moving the second line to 75.0 makes the spread 3, which is enough.
    table.lines = {line_at(72, 700, 100, 10), line_at(74.9, 690, 100, 10), line_at(73, 680, 100, 10)};
    QTest::newRow("table 2.9 spread") << table << 0.7 << QStringList{"C14_table_no_columns"};
    table.lines[1].left_x = 75.0;
    QTest::newRow("table 3 spread") << table << 1.0 << QStringList{};

    BlockRecord prose;
    prose.verified_type = BlockType::table;
    prose.word_count = 51;
    QTest::newRow("table 51 words") << prose << 0.7 << QStringList{"C13_table_single_line_prose"};
    // Fifty words is still accepted, so the rule needs more than 50.
    prose.word_count = 50;
    QTest::newRow("table 50 words") << prose << 1.0 << QStringList{};

    BlockRecord paragraph;
    paragraph.verified_type = BlockType::paragraph;
    paragraph.word_count = 500;
    QTest::newRow("paragraph") << paragraph << 1.0 << QStringList{};
}

void TestVerifierLayers::contradictions() {
    QFETCH(BlockRecord, record);
    QFETCH(double, score);
    QFETCH(QStringList, codes);
    QStringList sink;
    Verifier::Context ctx;
    ctx.warnings = &sink;
    Layer05Contradiction::evaluate(record, ctx);
    // QFETCH made a local copy, so evaluate can write its result here without touching the stored
    // row. The codes are compared as a list, so their order counts as well.
    QCOMPARE(round3(record.validation.contradiction_check), score);
    QCOMPARE(sink, codes);
}

namespace {

// Three aligned lines at x 144 in a book whose body starts at 72 and is 468 wide.
BlockRecord indented_quote(BookContext* book) {
    // Sets the caller's book as well as building the record, because the indent only has meaning
    // against the book's margin: 144 - 72 = 72, and 72 / 468 = 0.154 of the body width. `book`
    // must not be null.
    book->left_margin = 72;
    book->body_width = 468;
    BlockRecord r;
    r.bbox = QRectF(144, 500, 300, 36);
    r.signals_.left_margin = 144;
    r.signals_.right_margin = 72;
    r.signals_.is_italic = true;
    r.lines = {line_at(144, 524, 300, 12), line_at(144, 512, 300, 12), line_at(144, 500, 300, 12)};
    return r;
}

}  // namespace

// The confidence adds up as 0.45 for the deep indent, 0.2 for italics, 0.1 for lines sharing one
// indent and 0.1 for the indent itself, 0.85 in total.
void TestVerifierLayers::blockquoteClassification() {
    BookContext book;
    BlockRecord r = indented_quote(&book);
    Layer09BlockquoteIndent::analyze(r, &book);
    QCOMPARE(r.indent_class.type, IndentKind::deep_indented);
    QCOMPARE(r.indent_class.indent_amount, 72.0);
    QCOMPARE(round3(r.indent_class.indent_ratio), 0.154);
    QCOMPARE(round3(r.indent_class.blockquote_confidence), 0.85);
    QVERIFY(r.indent_class.is_blockquote);
    QCOMPARE(r.indent_class.blockquote_reason, QStringLiteral("indented+italic"));
}

void TestVerifierLayers::blockquoteStartingWithBulletStaysQuote() {
    BookContext book;
    BlockRecord r = indented_quote(&book);
    r.signals_.starts_with_bullet = true;
    Layer09BlockquoteIndent::analyze(r, &book);
    // A leading bullet multiplies the 0.85 by 0.6. The resulting 0.51 only just stays above the
    // 0.5 a quote needs, so a slightly stronger penalty would turn this block into something else.
    QCOMPARE(round3(r.indent_class.blockquote_confidence), 0.51);
    QVERIFY(r.indent_class.is_blockquote);
}

// The block starts at 72, exactly on the book's margin, so italics have no indent to support them.
// The right margin of 140 keeps it from being taken for right-aligned text.
void TestVerifierLayers::flushLeftItalicIsNotQuote() {
    BookContext book;
    book.left_margin = 72;
    BlockRecord r;
    r.bbox = QRectF(72, 500, 400, 12);
    r.signals_.is_italic = true;
    r.signals_.right_margin = 140;
    Layer09BlockquoteIndent::analyze(r, &book);
    QCOMPARE(round3(r.indent_class.blockquote_confidence), 0.15);
    QVERIFY(!r.indent_class.is_blockquote);
    QCOMPARE(r.indent_class.blockquote_reason, QStringLiteral("not_blockquote"));
    QCOMPARE(r.indent_class.type, IndentKind::none);
}

void TestVerifierLayers::hangingIndentWeakensQuote() {
    BookContext book;
    BlockRecord r = indented_quote(&book);
    r.signals_.is_italic = false;
    r.signals_.in_color_box = true;
    r.signals_.background_color = QColor(40, 40, 40);  // dark: no bar, but a background
    r.line_stats.has_hanging_indent = true;
    // 0.45 (indent) + 0.15 (background), two strong signals; no-first-line + same indent 0.1; indent 0.1 ->
    // 0.8
    Layer09BlockquoteIndent::analyze(r, &book);
    QCOMPARE(round3(r.indent_class.blockquote_confidence), round3(0.8 * 0.7));
    QVERIFY(r.validation.warnings.contains(QStringLiteral("blockquote_with_hanging_indent")));
    QVERIFY(r.indent_class.is_blockquote);  // 0.56 stays above 0.5
    r.signals_.background_color = QColor();
    r.signals_.in_color_box = false;
    r.signals_.is_italic = true;
    r.signals_.font_size = 0;
    r.lines.clear();
    // signals_.left_margin is still 144 from the fixture, so the indent of 28 comes from the left
    // edge of the bounding box, 100 - 72. The hanging indent set earlier still applies its factor
    // of 0.7, which pushes 0.7 down to 0.49, just under the limit.
    r.bbox = QRectF(100, 500, 300, 36);  // indent 28 of 468: 0.3 + italic 0.2 + 0.1 + 0.1 = 0.7 * 0.7 = 0.49
    Layer09BlockquoteIndent::analyze(r, &book);
    QCOMPARE(round3(r.indent_class.blockquote_confidence), 0.49);
    QVERIFY(!r.indent_class.is_blockquote);
}

void TestVerifierLayers::unmeasuredRightMarginIsNotRightAligned() {
    // A block whose right margin was never measured (0) must not be taken for right-aligned text.
    BookContext book;
    BlockRecord r = indented_quote(&book);
    r.signals_.right_margin = 0.0;
    QVERIFY(!Layer09BlockquoteIndent::detect_right_aligned(r));
    QCOMPARE(Layer09BlockquoteIndent::classify_indent(r, &book), IndentKind::deep_indented);
}

// The limit is strict: 5.9 counts as right-aligned and 6.0 does not. An explicit "right" alignment
// decides the matter whatever the margin. Both take precedence over the deep indent, which this
// block has throughout.
void TestVerifierLayers::smallRightMarginIsRightAligned() {
    BookContext book;
    BlockRecord r = indented_quote(&book);
    r.signals_.right_margin = 5.9;
    QCOMPARE(Layer09BlockquoteIndent::classify_indent(r, &book), IndentKind::right_aligned);
    r.signals_.right_margin = 6.0;
    QCOMPARE(Layer09BlockquoteIndent::classify_indent(r, &book), IndentKind::deep_indented);
    r.signals_.alignment = QStringLiteral("right");
    QCOMPARE(Layer09BlockquoteIndent::classify_indent(r, &book), IndentKind::right_aligned);
}

// A border on a boxed block is read as a bar when the background is light or there is none. An
// invalid QColor means no background. On a dark box the same border gives no bar.
void TestVerifierLayers::verticalBarNeedsLightOrNoBackground_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bar");
    QTest::newRow("no background") << QColor() << true;
    QTest::newRow("white") << QColor(255, 255, 255) << true;
    QTest::newRow("dark") << QColor(30, 30, 30) << false;
}

void TestVerifierLayers::verticalBarNeedsLightOrNoBackground() {
    QFETCH(QColor, background);
    QFETCH(bool, bar);
    BlockRecord r;
    r.signals_.in_color_box = true;
    r.signals_.has_border = true;
    r.signals_.background_color = background;
    QCOMPARE(Layer09BlockquoteIndent::detect_vertical_bar(r), bar);
}

// Creates the application without a GUI, so the tests need no display. QColor is a plain value
// type and works without one. The moc output is included below because a Q_OBJECT class declared
// in a .cpp file needs its generated code in the same file, after the class.
QTEST_GUILESS_MAIN(TestVerifierLayers)
#include "test_verifier_layers.moc"
