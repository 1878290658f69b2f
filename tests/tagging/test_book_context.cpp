/*
 * Checks three steps that work on a whole list of blocks: gathering book-wide statistics, putting
 * paragraphs in order while merging and splitting them, and correcting heading levels. The blocks
 * are built by hand, with y growing upwards, so a larger y comes earlier on the page. The
 * cleaner's passes and the heading fixer change the list they are given, and the tests read the
 * result back from it along with the versions and audit entries left on the blocks. Expected
 * values are exact, so many rows sit right beside a rule's limit.
 */
#include <QTest>

#include "brain/tagging/book_context.h"
#include "brain/tagging/heading_hierarchy_fixer.h"
#include "brain/tagging/layer07_line_metrics.h"
#include "brain/tagging/paragraph_cleaner.h"
#include "record_fixtures.h"
#include "tests/support/log_capture.h"

#include <limits>

using namespace pelmar::brain::tagging;
using pelmar::test::line_at;
using pelmar::test::typed_block;

namespace {

BlockRecord heading(int id, int page, int level) {
    // y falls by 10 for each id (id 1 at 690, id 4 at 660), so headings made in id order on one
    // page are already in reading order.
    BlockRecord b = typed_block(id, BlockType::heading, page, 700 - id * 10);
    b.heading_level = level;
    return b;
}

QList<int> levels(const QList<BlockRecord>& blocks) {
    QList<int> out;
    for (const BlockRecord& b : blocks) out.append(b.heading_level);
    return out;
}

QList<double> ys(const QList<BlockRecord>& blocks) {
    QList<double> out;
    for (const BlockRecord& b : blocks) out.append(b.bbox.y());
    return out;
}

// A paragraph fragment whose one line continues mid-sentence into the next fragment.
BlockRecord fragment(int id, double y, const QString& text) {
    BlockRecord b = typed_block(id, BlockType::paragraph, 0, y, 12);
    b.text = b.text_normalized = text;
    b.signals_.font_size = 10;
    LineMetrics line = line_at(72, y, 400, 12, text);
    // Fragments after the first are marked as starting in lower case, which makes them look like
    // the rest of a sentence. The flag is set by hand and does not depend on the text passed in.
    line.starts_lower = id > 1;
    b.lines = {line};
    b.line_count = 1;
    return b;
}

}  // namespace

class TestBookContext : public QObject {
    Q_OBJECT

private slots:
    void normalisation_data();
    void normalisation();
    void emptyListGivesBareContext();
    void headingsOnlyDocument();
    void bodyStatistics();
    void marginsUseMedianOfParagraphs();
    void marginsWithoutPageCount();
    void sameNormalisedTextsCountTogether();
    void mediansOfBothHelpers();

    void cleanerSortsByPageThenHeight();
    void cleanerOrdersUnmeasuredBoxesStably();
    void cleanerMergesRunOfFragments();
    void cleanerKeepsParagraphsApartAcrossHeading();
    void cleanerSplitsBlockIntoParts();
    void cleanerEmptyAndSingle();

    void headingFixes_data();
    void headingFixes();
    void headingFixAuditDetails();
    void firstHeadingWithoutLevel();
    void findPrevHeading();
};

void TestBookContext::normalisation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("spaces and marks") << "  Hello,  World!  "
                                      << "hello world";
    QTest::newRow("hyphen kept") << "Well-known e.g."
                                 << "well-known eg";
    QTest::newRow("em dash dropped") << QString::fromUtf8("A\u2014B") << "ab";
    QTest::newRow("punctuation only") << "?!..."
                                      << "";
    // Runs of spaces are collapsed before marks are removed, so dropping the comma from "a , b"
    // leaves two spaces behind. In the first row the double space was already there and shrinks to
    // one.
    QTest::newRow("mark between spaces") << "a , b"
                                         << "a  b";
    QTest::newRow("symbols stay") << "1 + 1 = $2"
                                  << "1 + 1 = $2";
}

void TestBookContext::normalisation() {
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(BookContextBuilder::normalize_text(text), normalised);
    // A hash of 0 is kept for text that normalises to nothing, as "?!..." does, so callers can
    // read 0 as no text.
    QCOMPARE(BookContextBuilder::text_hash(text) == 0, normalised.isEmpty());
}

void TestBookContext::emptyListGivesBareContext() {
    const BookContext c = BookContextBuilder::build({}, 4);
    QCOMPARE(c.page_count, 4);
    QCOMPARE(c.block_count, 0);
    QVERIFY(c.built_ms > 0);
    QCOMPARE(c.body_font_size, 0.0);
    // The four pages are not reported as empty here: with no blocks at all, only the page count
    // and build time are filled in.
    QVERIFY(c.empty_pages.isEmpty() && c.blocks_by_page.isEmpty() && c.text_counts.isEmpty());
}

void TestBookContext::headingsOnlyDocument() {
    QList<BlockRecord> blocks;
    // Sizes are compared with the last one kept. 12.4 is too close to 12 and is dropped, while
    // 12.8 stays because it is 0.8 above 12, though only 0.4 above the dropped 12.4.
    const double sizes[] = {12, 12.4, 12.8, 14};
    for (int i = 0; i < 4; ++i) {
        BlockRecord b = heading(i + 1, 0, 1);
        b.signals_.font_size = sizes[i];
        b.signals_.font_family = QStringLiteral("Sans");
        blocks.append(b);
    }
    const BookContext c = BookContextBuilder::build(blocks, 2);
    // Headings do not feed the body statistics, so the font, margin and width keep their empty
    // values.
    QCOMPARE(c.body_font_size, 0.0);
    QVERIFY(c.body_font_family.isEmpty());
    QCOMPARE(c.left_margin, 0.0);
    QCOMPARE(c.body_width, 0.0);
    QCOMPARE(c.heading_font_sizes, (QList<double>{12, 12.8, 14}));
    QCOMPARE(c.toc_texts.size(), 4);
    // Pages count from 0. All four headings are on page 0, which leaves page 1 of the two empty.
    QCOMPARE(c.empty_pages, QSet<int>{1});
    QCOMPARE(c.font_counts.value(QStringLiteral("Sans|12.4")), 1);
}

void TestBookContext::bodyStatistics() {
    QList<BlockRecord> blocks;
    const double sizes[] = {10, 10, 12};
    for (int i = 0; i < 3; ++i) {
        BlockRecord b = typed_block(i + 1, BlockType::paragraph, 0, 600 - 50 * i);
        b.signals_.font_size = sizes[i];
        blocks.append(b);
    }
    BookContext c = BookContextBuilder::build(blocks, 1);
    // The mean would be 10.67; the expected 10 is the middle value, so one larger paragraph does
    // not shift the body size.
    QCOMPARE(c.body_font_size, 10.0);
    // This is the sample deviation, dividing by n - 1: the squared distances from 10.67 add up to
    // 2.667, half of that is 1.333, and its root is 1.1547. Dividing by 3 would give 0.943.
    QVERIFY(qAbs(c.body_font_size_stddev - 1.1547) < 1e-4);

    BlockRecord measured = typed_block(9, BlockType::list, 0, 100);
    // Only a line height is set here, and the expected font size is 14.4 / 1.2 = 12. A list block
    // counts as body text too.
    measured.line_stats.median_line_height = 14.4;
    c = BookContextBuilder::build({measured}, 1);
    QVERIFY(qFuzzyCompare(c.body_font_size, 12.0));
    // With a single value, n - 1 is 0, so the deviation must come out as 0 and not as a division
    // by zero.
    QCOMPARE(c.body_font_size_stddev, 0.0);
    QCOMPARE(c.body_line_height, 14.4);
}

void TestBookContext::marginsUseMedianOfParagraphs() {
    BlockRecord a = typed_block(1, BlockType::paragraph, 0, 600);
    a.bbox = QRectF(72, 600, 468, 20);
    BlockRecord b = typed_block(2, BlockType::paragraph, 1, 600);
    b.bbox = QRectF(90, 600, 432, 20);
    const BookContext c = BookContextBuilder::build({a, b}, 2);
    // The left edges 72 and 90 have the median 81, and the widths 468 and 432 give 450. The right
    // margin of 81 fits a page 612 points wide: 612 - 540 = 72 and 612 - 522 = 90.
    QCOMPARE(c.left_margin, 81.0);
    QCOMPARE(c.right_margin, 81.0);
    QCOMPARE(c.body_width, 450.0);
}

void TestBookContext::marginsWithoutPageCount() {
    const BookContext c = BookContextBuilder::build({typed_block(1, BlockType::paragraph, 0, 600)}, 0);
    QCOMPARE(c.left_margin, 72.0);
    QCOMPARE(c.body_width, 400.0);
    // With a page count of 0 the right margin stays 0, while the left margin and width still come
    // from the block.
    QCOMPARE(c.right_margin, 0.0);
    QVERIFY(c.empty_pages.isEmpty());
}

void TestBookContext::sameNormalisedTextsCountTogether() {
    BlockRecord a = typed_block(1, BlockType::heading, 0, 600);
    a.text_normalized = QStringLiteral("Chapter 1");
    BlockRecord b = typed_block(2, BlockType::heading, 3, 600);
    b.text_normalized = QStringLiteral("chapter 1.");
    const BookContext c = BookContextBuilder::build({a, b}, 4);
    QCOMPARE(c.text_counts.value(QStringLiteral("chapter 1")), 2);
    // text_hash normalises its own input, so the raw "Chapter 1" finds the entry that both
    // spellings share.
    QCOMPARE(c.hash_counts.value(BookContextBuilder::text_hash(QStringLiteral("Chapter 1"))), 2);
    // The lists hold block ids, not positions: this block has id 2 but index 1.
    QCOMPARE(c.blocks_by_page.value(3), QList<int>{2});
    QCOMPARE(c.empty_pages, (QSet<int>{1, 2}));
}

void TestBookContext::mediansOfBothHelpers() {
    QList<double> values{1, 3, 2, 10};
    QCOMPARE(Layer07LineMetrics::median(values), 2.5);
    // median sorts the caller's list in place, so a caller that needs the old order must pass a
    // copy. For an even count it averages the middle two, here 2 and 3.
    QCOMPARE(values, (QList<double>{1, 2, 3, 10}));
    QList<double> pair{12, 10};
    QCOMPARE(BookContextBuilder::median(pair), 11.0);
    QList<double> empty;
    QCOMPARE(BookContextBuilder::median(empty), 0.0);
    // A value that is not a number sorts after the numbers instead of scrambling the order.
    QList<double> with_nan{3, std::numeric_limits<double>::quiet_NaN(), 1, 2};
    // The NaN still counts as an element: the sorted list is 1, 2, 3, NaN, and the middle two give
    // 2.5. Leaving it out would give 2.
    QCOMPARE(BookContextBuilder::median(with_nan), 2.5);
    // The last element is left out of the check because NaN does not equal itself.
    QCOMPARE(with_nan.mid(0, 3), (QList<double>{1, 2, 3}));
}

void TestBookContext::cleanerSortsByPageThenHeight() {
    QList<BlockRecord> blocks{typed_block(1, BlockType::heading, 3, 500),
                              typed_block(2, BlockType::table, 2, 100),
                              typed_block(3, BlockType::figure, 3, 700)};
    const ParagraphCleaner::Stats stats = ParagraphCleaner::cleanup_with_stats(blocks);
    // Page 2 comes first although its block is lowest; height only decides between the two blocks
    // on page 3.
    QCOMPARE(ys(blocks), (QList<double>{100, 700, 500}));
    QCOMPARE(stats.merged, 0);
    QCOMPARE(stats.split, 0);
    QCOMPARE(stats.after, stats.before);
}

void TestBookContext::cleanerOrdersUnmeasuredBoxesStably() {
    // Boxes whose y is not a number break a plain "larger y first" comparison (it is not a strict weak
    // ordering). They must land after the measured boxes of their page, in their input order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<BlockRecord> blocks;
    const double input[] = {nan, 300, 700, nan, 100, 500, nan, 200};
    for (int i = 0; i < 8; ++i) {
        BlockRecord b = typed_block(i + 1, BlockType::figure, 0, 0);
        b.bbox = QRectF(72, input[i], 100, 20);
        blocks.append(b);
    }
    // merge_pass sorts before it looks for merges. Figures are used so that no paragraph merge can
    // change the list being checked.
    ParagraphCleaner::merge_pass(blocks);
    QList<int> ids;
    for (const BlockRecord& b : blocks) ids.append(b.id);
    QCOMPARE(ids, (QList<int>{3, 6, 2, 8, 5, 1, 4, 7}));
}

void TestBookContext::cleanerMergesRunOfFragments() {
    // The fragments are listed out of order on purpose: only after sorting to 700, 680, 660 does
    // each one follow the text it continues.
    QList<BlockRecord> blocks{fragment(3, 660, QStringLiteral("end of it.")),
                              fragment(1, 700, QStringLiteral("A")), fragment(2, 680, QStringLiteral("b"))};
    const ParagraphCleaner::Stats stats = ParagraphCleaner::cleanup_with_stats(blocks);
    QCOMPARE(stats.merged, 2);
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks[0].id, 1);
    QCOMPARE(blocks[0].text, QStringLiteral("A b end of it."));
    // Each merge appends both ids, so the surviving block's id 1 appears twice: {1, 2} from the
    // first merge and {1, 3} from the second.
    QCOMPARE(blocks[0].paragraph_boundary.source_block_ids, (QList<int>{1, 2, 1, 3}));
    QCOMPARE(blocks[0].paragraph_boundary.merge_reason, QStringLiteral("mid_sentence_continuation"));
    QCOMPARE(blocks[0].audit.last().details,
             QStringLiteral("with block 3, reason=mid_sentence_continuation"));
    // Each merge raises the version by one, so two merges take it from 1 to 3. The last audit
    // entry describes only the last merge.
    QCOMPARE(blocks[0].version, 3);
}

void TestBookContext::cleanerKeepsParagraphsApartAcrossHeading() {
    // The same two fragments join in the run above. Here the heading at 690 sorts between them,
    // and only neighbours in sorted order are merged.
    QList<BlockRecord> blocks{fragment(1, 700, QStringLiteral("A")),
                              typed_block(5, BlockType::heading, 0, 690),
                              fragment(2, 680, QStringLiteral("b"))};
    QCOMPARE(ParagraphCleaner::merge_pass(blocks), 0);
    QCOMPARE(blocks.size(), 3);
}

void TestBookContext::cleanerSplitsBlockIntoParts() {
    BlockRecord b = typed_block(4, BlockType::heading, 0, 500, 36);
    b.final_type = BlockType::paragraph;  // either kind field makes it a paragraph block
    LineMetrics first = line_at(72, 524, 400, 12, QStringLiteral("one"));
    LineMetrics second = line_at(72, 512, 400, 12, QStringLiteral("- two"));
    // The split follows this flag, so it has to be set along with the "- " in the text.
    second.starts_bullet = true;
    LineMetrics third = line_at(72, 500, 400, 12, QStringLiteral("- three"));
    third.starts_bullet = true;
    b.lines = {first, second, third};
    QList<BlockRecord> blocks{b};
    const ParagraphCleaner::Stats stats = ParagraphCleaner::cleanup_with_stats(blocks);
    // split counts the extra blocks, not the parts: one block becomes three, which adds two.
    QCOMPARE(stats.split, 2);
    QCOMPARE(stats.after, 3);
    QCOMPARE(blocks[1].text, QStringLiteral("- two"));
    // The list mark counts as a word.
    QCOMPARE(blocks[1].word_count, 2);
    for (const BlockRecord& part : blocks) {
        QCOMPARE(part.paragraph_boundary.split_reason, QStringLiteral("marker_mid_block"));
        // The parts do not keep the id 4 of their source. They carry -1 until they are given ids,
        // and only the audit entry still names block 4.
        QCOMPARE(part.id, -1);
        QCOMPARE(part.version, 2);
    }
    // Parts are numbered from 0, so the third block is part 2.
    QCOMPARE(blocks[2].audit.last().details, QStringLiteral("from block 4, part 2"));
}

void TestBookContext::cleanerEmptyAndSingle() {
    QList<BlockRecord> none;
    const ParagraphCleaner::Stats stats = ParagraphCleaner::cleanup_with_stats(none);
    QCOMPARE(stats.before + stats.after + stats.merged + stats.split, 0);
    const QList<BlockRecord> one{typed_block(1, BlockType::paragraph, 0, 100)};
    QCOMPARE(ParagraphCleaner::cleanup(one).size(), 1);
}

void TestBookContext::headingFixes_data() {
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("count");
    QTest::newRow("H1 H3") << QList<int>{0, 0} << QList<int>{1, 3} << QList<int>{1, 2} << 1;
    // Each heading is compared with the already corrected one before it: 5 becomes 3 after 2, then
    // 6 becomes 4 after that 3.
    QTest::newRow("H2 H5 H6") << QList<int>{0, 0, 0} << QList<int>{2, 5, 6} << QList<int>{2, 3, 4} << 2;
    QTest::newRow("H3 H1") << QList<int>{0, 1} << QList<int>{3, 1} << QList<int>{3, 1} << 0;
    QTest::newRow("H2 H3") << QList<int>{0, 0} << QList<int>{2, 3} << QList<int>{2, 3} << 0;
    // The first heading is set to 1 without being counted, and the jump check does not see that
    // new level, so the 5 stays.
    QTest::newRow("prev has no level") << QList<int>{0, 0} << QList<int>{0, 5} << QList<int>{1, 5} << 0;
    QTest::newRow("across pages") << QList<int>{0, 7} << QList<int>{1, 4} << QList<int>{1, 2} << 1;
    // H1s are counted per page: the second on page 4 is demoted, while the only one on page 5
    // stays.
    QTest::newRow("H1 twice on 4, once on 5")
        << QList<int>{4, 4, 5} << QList<int>{1, 1, 1} << QList<int>{1, 2, 1} << 1;
    QTest::newRow("three H1 on a page")
        << QList<int>{0, 0, 0} << QList<int>{1, 1, 1} << QList<int>{1, 2, 2} << 2;
    // Jumps are corrected before duplicates. H3 still follows an H1 and becomes H2, then the
    // second H1 is demoted. The other way round, H3 would follow an H2 and stay.
    QTest::newRow("H1 H1 H3") << QList<int>{0, 0, 0} << QList<int>{1, 1, 3} << QList<int>{1, 2, 2} << 2;
    // The first heading is brought down to 3, again uncounted and unseen by the jump check, so the
    // second keeps its 5.
    QTest::newRow("H5 H5") << QList<int>{0, 0} << QList<int>{5, 5} << QList<int>{3, 5} << 0;
}

void TestBookContext::headingFixes() {
    QFETCH(QList<int>, pages);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(int, count);
    QList<BlockRecord> blocks;
    for (int i = 0; i < pages.size(); ++i) blocks.append(heading(i + 1, pages[i], before[i]));
    // The paragraph stands between the first two headings, so the search for the previous heading
    // must step over it. It is taken out again before the levels are compared.
    blocks.insert(1, typed_block(50, BlockType::paragraph, 0, 300));  // not a heading: ignored
    QCOMPARE(HeadingHierarchyFixer::fix(blocks), count);
    blocks.removeAt(1);
    QCOMPARE(levels(blocks), after);
}

void TestBookContext::headingFixAuditDetails() {
    // The capture has to exist before fix runs, or the summary line would be missed.
    pelmar::test::LogCapture log;
    QList<BlockRecord> blocks{heading(1, 4, 1), heading(2, 4, 1)};
    blocks.append(heading(3, 0, 1));
    blocks[2].verified_type = BlockType::heading;
    blocks[2].final_type = BlockType::paragraph;
    blocks.append(heading(4, 0, 3));
    QCOMPARE(HeadingHierarchyFixer::fix(blocks), 2);
    QCOMPARE(blocks[1].audit.last().details, QStringLiteral("demoted to H2 (was 2th H1 on page 4)"));
    QCOMPARE(blocks[1].audit.last().action, QStringLiteral("fix_duplicate_h1"));
    QCOMPARE(blocks[3].audit.last().details, QStringLiteral("from H3 to H2 (prev was H1)"));
    QCOMPARE(blocks[3].audit.last().source, QStringLiteral("HeadingHierarchyFixer"));
    QCOMPARE(blocks[3].version, 2);
    QCOMPARE(blocks[3].updated_ms, blocks[3].audit.last().ts);
    // One line sums up the whole run, however many headings were changed.
    QCOMPARE(log.count(QStringLiteral("[Hierarchy] fixed 2 heading anomalies")), 1);
    QList<BlockRecord> none;
    QCOMPARE(HeadingHierarchyFixer::fix(none), 0);
}

void TestBookContext::firstHeadingWithoutLevel() {
    QList<BlockRecord> blocks{typed_block(9, BlockType::paragraph, 0, 700), heading(1, 0, 0)};
    QCOMPARE(HeadingHierarchyFixer::fix(blocks), 0);
    QCOMPARE(blocks[1].heading_level, 1);
    // Filling in the missing level raises the version, but it is neither counted as a fix nor
    // written to the audit.
    QCOMPARE(blocks[1].version, 2);
    QVERIFY(blocks[1].audit.isEmpty());
}

void TestBookContext::findPrevHeading() {
    const QList<BlockRecord> blocks{heading(1, 0, 1), typed_block(2, BlockType::paragraph, 0, 600),
                                    typed_block(3, BlockType::list, 0, 500)};
    QVERIFY(HeadingHierarchyFixer::find_prev_heading(blocks, 0) == nullptr);
    // Index 3 is one past the end. The search starts at the index before it and walks back over
    // the list and paragraph blocks to heading 1.
    QCOMPARE(HeadingHierarchyFixer::find_prev_heading(blocks, 3)->id, 1);
}

QTEST_GUILESS_MAIN(TestBookContext)
#include "test_book_context.moc"
