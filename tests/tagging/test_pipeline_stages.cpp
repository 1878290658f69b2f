// The pipeline stages one at a time, on contexts filled by hand: detection (call-outs, heading pass,
// cancellation), tables (block retyping, progress), structure (records and line metrics), semantic
// (sections, contents) and export (repeats, tag types, table grids).
#include <QTest>

#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/slide_titles.h"
#include "brain/tagging/structure_records.h"
#include "brain/tagging/structure_store.h"
#include "bridge/pdfium_bridge.h"
#include "tests/support/test_env.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;
using pelmar::test::text_node;

// Makes BlockType usable as a column type in the data tables. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(pelmar::brain::tagging::BlockType)

namespace {

// A context with a (closed) bridge and a path, so that the driver lets the chosen stages run.
struct StageRun {
    PdfiumBridge bridge;
    PipelineContext ctx;
    DetectionPipeline pipeline;
    // All stages start switched off and a case turns on the one it tests, so no other stage
    // changes its context. A stage added to the pipeline must be switched off here too.
    StageRun() {
        // The context points at the bridge in the same object, so a StageRun must not be copied:
        // the copy's context would still point at the first object's bridge.
        ctx.bridge = &bridge;
        ctx.pdf_path = QStringLiteral("hand-made.pdf");
        pipeline.run_provider = pipeline.run_color = pipeline.run_detection = pipeline.run_table = false;
        pipeline.run_structure = pipeline.run_semantic = pipeline.run_export = false;
    }
};

// Fields without a parameter, such as font_size, keep their defaults; a case that needs them sets
// them afterwards. Level 0 means that the block has no level.
DetectedBlock block(BlockType type, int page, const QRectF& rect,
                    const QString& text = QStringLiteral("text"), int level = 0) {
    DetectedBlock b;
    b.type = type;
    b.page = page;
    b.rect = rect;
    b.text = text;
    b.level = level;
    return b;
}

ColorBox color_box(ColorBoxKind kind, const QRectF& rect) {
    ColorBox b;
    b.kind = kind;
    b.rect = rect;
    return b;
}

// The box is 5 wide and 8 high whatever the font size, so a case can vary the size without moving
// anything. A centre at 700 gives a box from 696 to 704.
CharStyle char_at(double centre_y, double x, double size, char16_t ch = u'a') {
    CharStyle c;
    c.ch = ch;
    c.bbox = QRectF(x, centre_y - 4, 5, 8);
    c.font_size = size;
    return c;
}

QStringList types_of(const QList<TagNode>& tags) {
    QStringList out;
    for (const TagNode& t : tags) out << t.type;
    return out;
}

}  // namespace

// A case that tests a stage builds its own StageRun, fills in the fields the stage reads, runs it
// and checks what it left in the context. Others call the helpers behind the stages directly, such
// as line_metrics_of and section_from_title. The class has no members, so the cases share no state
// through it.
class TestPipelineStages : public QObject {
    Q_OBJECT

private slots:
    // Each row's boxes are laid over a text of 100 x 10, or 1000 square points. A box 61 wide
    // covers 610 of them and makes a call-out, while one 60 wide covers 600 and does not: the
    // share must be above 60 %.
    void calloutOverlay_data() {
        QTest::addColumn<QList<ColorBox>>("boxes");
        QTest::addColumn<BlockType>("type");
        QTest::newRow("61 % inside a sidebar")
            << QList<ColorBox>{color_box(ColorBoxKind::Sidebar, {0, 0, 61, 10})} << BlockType::callout;
        QTest::newRow("60 % inside a callout")
            << QList<ColorBox>{color_box(ColorBoxKind::Callout, {0, 0, 60, 10})} << BlockType::paragraph;
        // Both boxes cover the text completely, so here their order in the list decides: the page
        // box comes first and ends the search with a paragraph.
        QTest::newRow("a page box decides first")
            << QList<ColorBox>{color_box(ColorBoxKind::Page, {0, 0, 100, 10}),
                               color_box(ColorBoxKind::Sidebar, {0, 0, 100, 10})}
            << BlockType::paragraph;
        // The strip covers 10 % of the text, too little to decide, so the search goes on to the
        // tip box.
        QTest::newRow("a small box is passed over")
            << QList<ColorBox>{color_box(ColorBoxKind::Strip, {0, 0, 10, 10}),
                               color_box(ColorBoxKind::Tip, {0, 0, 100, 10})}
            << BlockType::callout;
    }
    void calloutOverlay() {
        QFETCH(QList<ColorBox>, boxes);
        QFETCH(BlockType, type);
        StageRun run;
        run.pipeline.run_detection = true;
        run.ctx.page_count = 1;
        run.ctx.doc.nodes = {text_node(QStringLiteral("Some words"), QRectF(0, 0, 100, 10), 10)};
        ColorBoxResult result;
        result.boxes = boxes;
        // Colour results are keyed by page number from 0, the page the text node stands on.
        run.ctx.color_results.insert(0, result);
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.blocks.size(), 1);
        QCOMPARE(run.ctx.blocks[0].type, type);
    }

    // This node is the document's sole text, so no smaller text exists for it to stand above. The
    // block must come out as a complete paragraph, with level 0 and confidence 0.8, because a
    // leftover heading level would stay in the context for the stages that follow.
    void rejectedHeadingBecomesAParagraph() {
        StageRun run;
        run.pipeline.run_detection = true;
        run.ctx.page_count = 1;
        run.ctx.doc.nodes = {text_node(QStringLiteral("Big words"), QRectF(0, 700, 100, 20), 20)};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.blocks[0].type, BlockType::paragraph);
        QCOMPARE(run.ctx.blocks[0].level, 0);
        QCOMPARE(run.ctx.blocks[0].confidence, 0.8);
        QCOMPARE(run.ctx.block_count, 1);
        QVERIFY(run.ctx.detection_timing.done);
    }

    // A slide's title: on a landscape page, the largest short text in the top band, clearly above the page's
    // body size (the document's when the title stands alone).
    void slideTitleHeadsItsPage_data() {
        // The title's y is its lower edge, measured from the bottom: 462 of 540 is high on the
        // slide, 120 is low. Each negative row breaks one condition. On the portrait page 28 pt
        // over 20 pt at 700 of 792 would otherwise do, and 22 pt is just 1.1 times the bullets,
        // against 1.4 times in the accepted 28 pt rows.
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("title_size");
        QTest::addColumn<double>("title_y");
        QTest::addColumn<bool>("bullets");
        QTest::addColumn<bool>("title");
        const QSizeF landscape(720, 540), portrait(612, 792);
        QTest::newRow("landscape, 28 pt over 20 pt bullets") << landscape << 28.0 << 462.0 << true << true;
        QTest::newRow("landscape, 36 pt over 20 pt bullets") << landscape << 36.0 << 462.0 << true << true;
        QTest::newRow("alone on its slide, above the document's body")
            << landscape << 28.0 << 462.0 << false << true;
        QTest::newRow("portrait page") << portrait << 28.0 << 700.0 << true << false;
        QTest::newRow("not clearly above the bullets") << landscape << 22.0 << 462.0 << true << false;
        QTest::newRow("low on the slide") << landscape << 28.0 << 120.0 << true << false;
    }
    void slideTitleHeadsItsPage() {
        QFETCH(QSizeF, page);
        QFETCH(double, title_size);
        QFETCH(double, title_y);
        QFETCH(bool, bullets);
        QFETCH(bool, title);
        QList<DetectedBlock> blocks{
            block(BlockType::paragraph, 0, QRectF(50, title_y, 400, title_size), QStringLiteral("Costs"))};
        blocks[0].font_size = title_size;
        // The flag stands in the loop condition, so the title remains alone when it is false.
        // Otherwise the bullets' lower edges lie at 380, 336 and 292.
        for (int i = 0; bullets && i < 3; ++i) {
            blocks << block(BlockType::paragraph, 0, QRectF(70, 380 - i * 44.0, 400, 20),
                            QStringLiteral("Samples taken at every buoy"));
            blocks.last().font_size = 20;
        }
        // The blocks are changed in place and the return value counts the titles marked. The page
        // sizes are keyed by page, and the last argument is the document's body size, which the
        // title is measured against when it stands alone: 28 pt against 20.
        QCOMPARE(SlideTitles::mark(blocks, {{0, page}}, 20), title ? 1 : 0);
        QCOMPARE(blocks[0].type, title ? BlockType::heading : BlockType::paragraph);
        QCOMPARE(blocks[0].level, title ? 1 : 0);
        QCOMPARE(blocks[0].page_title, title);
        for (int i = 1; i < blocks.size(); ++i) QCOMPARE(blocks[i].type, BlockType::paragraph);
    }

    // The page count is left at 0 although the document has a node. A listener that waits for the
    // final message must still get it, with a total of 0.
    void detectionWithoutPagesStillReportsDone() {
        StageRun run;
        run.pipeline.run_detection = true;
        run.ctx.doc.nodes = {text_node(QStringLiteral("orphan"), QRectF(0, 0, 10, 10), 10)};
        QList<QPair<int, QString>> reports;
        run.ctx.on_progress = [&](PipelineStage, int, int total, const QString& m) {
            reports.append({total, m});
        };
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.pages_processed, 0);
        QCOMPARE(reports.last(), (QPair<int, QString>{0, QStringLiteral("Detection done")}));
    }

    void cancelBeforeTheFirstPage() {
        StageRun run;
        run.pipeline.run_detection = true;
        run.ctx.page_count = 1;
        run.ctx.doc.nodes = {text_node(QStringLiteral("x"), QRectF(0, 0, 10, 10), 10)};
        run.ctx.blocks = {block(BlockType::figure, 0, {})};
        // The flag is already set when the run starts, so the driver must notice it before it
        // handles a page. The run then returns false, the block put there beforehand is still the
        // only one, and the timing is not marked done.
        run.ctx.cancel = std::make_shared<std::atomic<int>>(1);
        QVERIFY(!run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.stage, PipelineStage::Cancelled);
        QCOMPARE(run.ctx.blocks.size(), 1);
        QVERIFY(!run.ctx.detection_timing.done);
    }

    // A grid table spanning (50.5, 100.5) to (250.5, 140.5); a 100 x 10 block reaching `overlap` points into
    // its top.
    void tableRetypesCoveredBlocks_data() {
        // The block has 1000 square points. Reaching 3 points into the table, it shares 300, which
        // is 30 % and not enough; 3.5 points make 350 and retype it.
        QTest::addColumn<double>("overlap");
        QTest::addColumn<BlockType>("type");
        QTest::newRow("exactly 30 %") << 3.0 << BlockType::paragraph;
        QTest::newRow("35 %") << 3.5 << BlockType::table;
    }
    void tableRetypesCoveredBlocks() {
        QFETCH(double, overlap);
        QFETCH(BlockType, type);
        StageRun run;
        run.pipeline.run_table = true;
        run.ctx.page_count = 1;
        // Nodes without text and 1 point thick serve as the rules of the grid. Three horizontal
        // and three vertical ones give two rows and two columns, and their centre lines lie half a
        // point in, which is where 50.5 and 140.5 come from.
        for (double y : {100.0, 120.0, 140.0})
            run.ctx.doc.nodes.append(text_node({}, QRectF(50, y, 200, 1), 10));
        for (double x : {50.0, 150.0, 250.0})
            run.ctx.doc.nodes.append(text_node({}, QRectF(x, 100, 1, 40), 10));
        // The text falls in the upper left cell, which spans 50.5 to 150.5 across and 120.5 to
        // 140.5 up.
        run.ctx.doc.nodes.append(text_node(QStringLiteral("cell"), QRectF(60, 126, 40, 10), 10));
        // Starting as a level 2 heading, the block shows whether retyping also clears the level.
        // With an overlap of 3 its lower edge lies at 137.5, below the table's top at 140.5.
        run.ctx.blocks = {block(BlockType::heading, 0, QRectF(50.5, 140.5 - overlap, 100, 10), "x", 2)};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.table_count, 1);
        QCOMPARE(run.ctx.grid_table_count, 1);
        // In the data, paragraph stands for "not retyped": such a block must remain the heading it
        // started as.
        QCOMPARE(run.ctx.blocks[0].type, type == BlockType::table ? BlockType::table : BlockType::heading);
        if (type == BlockType::table) {
            QCOMPARE(run.ctx.blocks[0].level, 0);
            QCOMPARE(run.ctx.blocks[0].confidence, 0.9);
        }
    }

    // Progress is reported after pages 10 and 20 and once more after the last page, though 25 is
    // no multiple of ten. The whole list is compared, so an additional message fails the case as
    // well as a missing one.
    void tableProgressEveryTenthPage() {
        StageRun run;
        run.pipeline.run_table = true;
        run.ctx.page_count = 25;
        for (int p = 0; p < 25; ++p) run.ctx.doc.nodes.append(text_node("x", QRectF(0, 0, 10, 10), 10, p));
        QStringList messages;
        run.ctx.on_progress = [&](PipelineStage, int, int, const QString& m) { messages << m; };
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(messages, (QStringList{"Detecting tables", "Tables: 10 pages", "Tables: 20 pages",
                                        "Tables: 25 pages", "Table done"}));
    }

    // Two switches are at work: run_table lets the driver enter the stage, and tables_enabled
    // decides whether it looks for tables. With the second one off, the stage must still mark its
    // timing done.
    void switchedOffTableStageIsDone() {
        StageRun run;
        run.pipeline.run_table = true;
        run.ctx.options.tables_enabled = false;
        QVERIFY(run.pipeline.run(run.ctx));
        QVERIFY(run.ctx.table_timing.done);
    }

    // The character count leaves out white space: "  abc defgh " gives 3 + 5 = 8 characters in 2
    // words. The padded box grows by one point on each side, so its width goes from 30 to 32 and
    // its height from 40 to 42.
    void recordCountsAndSignals() {
        DetectedBlock b = block(BlockType::list, 2, QRectF(10, 20, 30, 40), QStringLiteral("  abc defgh "));
        BlockRecord r = record_from_block(b);
        QCOMPARE(r.char_count, 8);
        QCOMPARE(r.word_count, 2);
        QCOMPARE(r.bbox_padded, QRectF(9, 19, 32, 42));
        QCOMPARE(r.id, -1);
        QCOMPARE(r.candidate_type, BlockType::list);
        QVERIFY(!r.signals_.starts_with_caps);
        // The first letter is a capital E with an acute accent, so the test for capitals must know
        // letters beyond ASCII.
        b.text = QStringLiteral("\u00C9lan ends.");
        r = record_from_block(b);
        QVERIFY(r.signals_.starts_with_caps && r.signals_.ends_with_period && !r.signals_.starts_with_bullet);
        b.text = QStringLiteral("\u2022 item");
        QVERIFY(record_from_block(b).signals_.starts_with_bullet);
    }

    // The tolerance is 0.3 of the font size. At size 10 the centres 700 and 698.5 share a line and
    // 690 starts a new one; at size 20 a distance of 5.5 is still within 6. An unknown size needs
    // a fallback, since 0.3 of zero would part any two centres; its limit lies between 3.5 and
    // 3.7.
    void linesGroupByVerticalCentre_data() {
        QTest::addColumn<QList<double>>("centres");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("lines");
        QTest::newRow("size 10, tolerance 3") << QList<double>{700, 698.5, 690} << 10.0 << 2;
        QTest::newRow("unknown size, 3.5 apart") << QList<double>{700, 696.5} << 0.0 << 1;
        QTest::newRow("unknown size, 3.7 apart") << QList<double>{700, 696.3} << 0.0 << 2;
        QTest::newRow("size 20, tolerance 6") << QList<double>{700, 694.5} << 20.0 << 1;
    }
    void linesGroupByVerticalCentre() {
        QFETCH(QList<double>, centres);
        QFETCH(double, size);
        QFETCH(int, lines);
        FormattedNode node;
        for (int i = 0; i < centres.size(); ++i) node.chars.append(char_at(centres[i], 10 * i, size));
        QCOMPARE(line_metrics_of(node).size(), lines);
    }

    // The characters are given out of order and sorted by x, hence "ab". The one with code 0 adds
    // nothing to the text or the count, but its box counts: the line runs from 10 to 35, where
    // that box ends. One bold character of several does not make the line bold, and baseline_y is
    // the common vertical centre, 700.
    void lineMetricsOfOneLine() {
        FormattedNode node;
        node.chars = {char_at(700, 20, 12, u'b'), char_at(700, 10, 10, u'a'), char_at(700, 30, 14, 0)};
        node.chars[1].is_bold = true;
        // A box of zero width must be ignored throughout. Counted, it would widen the line to 40
        // and make 10 the most frequent size, where 12 is expected.
        CharStyle flat = char_at(700, 40, 10);
        flat.bbox.setWidth(0);
        node.chars.append(flat);
        const QList<LineMetrics> lines = line_metrics_of(node);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QStringLiteral("ab"));
        QCOMPARE(lines[0].char_count, 2);
        QCOMPARE(lines[0].dominant_font_size, 12.0);
        QCOMPARE(lines[0].bbox, QRectF(10, 696, 25, 8));
        QVERIFY(!lines[0].all_bold);
        QCOMPARE(lines[0].baseline_y, 700.0);

        // Characters that are all without width give no line at all, not an empty one. The node
        // from text_node below gives one line with the node's own text and size.
        FormattedNode only_flat;
        only_flat.chars = {flat};
        QVERIFY(line_metrics_of(only_flat).isEmpty());
        const FormattedNode bare = text_node(QStringLiteral("bare"), QRectF(1, 2, 3, 4), 9);
        const QList<LineMetrics> from_node = line_metrics_of(bare);
        QCOMPARE(from_node.size(), 1);
        QCOMPARE(from_node[0].text, QStringLiteral("bare"));
        QCOMPARE(from_node[0].dominant_font_size, 9.0);
    }

    void structureStageInsertsEveryBlock() {
        StageRun run;
        run.pipeline.run_structure = true;
        // Both cleanups are off so that the counts below show what was inserted, and their two
        // counters must then stay at 0.
        run.ctx.options.cleanup_enabled = run.ctx.options.cleanup_alt_enabled = false;
        for (int i = 0; i < 3; ++i) {
            run.ctx.blocks.append(block(BlockType::paragraph, 0, QRectF(72, 700 - 40 * i, 300, 20),
                                        QStringLiteral("Paragraph number %1 with words.").arg(i)));
        }
        QVERIFY(run.pipeline.run(run.ctx));
        QVERIFY(run.ctx.store_created);
        QCOMPARE(run.ctx.inserted_count, 3);
        QCOMPARE(run.ctx.records.size(), 3);
        // Each block gets exactly one of the three verdicts. The sum is tested and not the single
        // counts, so the case does not depend on where the limits between the verdicts lie.
        QCOMPARE(run.ctx.accepted_count + run.ctx.escalated_count + run.ctx.rejected_count, 3);
        QCOMPARE(run.ctx.cleanup_stats[0], 0);
        QCOMPARE(run.ctx.cleanup_stats[1], 0);
    }

    // With a cache key the stage loads the stored blocks of the document; a second and third run over the
    // same pages replace them instead of adding a copy each time.
    void structureStageWithAKeyStoresEachBlockOnce() {
        // One TempXdg spans the three rounds and the final load, so they all work on the same
        // storage.
        pelmar::test::TempXdg xdg;
        for (int round = 1; round <= 3; ++round) {
            // A new context for each round carries nothing over in memory, so blocks left from an
            // earlier round can come from the store alone.
            StageRun run;
            run.pipeline.run_structure = true;
            run.ctx.page_count = 1;
            // Key and document hash are the same in each round, which makes every run a run over
            // the same document. The load after the loop has to use the same two values.
            run.ctx.cache_key = QByteArray(32, 'k');
            run.ctx.doc_hash = QString(64, u'b');
            run.ctx.options.cleanup_enabled = run.ctx.options.cleanup_alt_enabled = false;
            for (int i = 0; i < 3; ++i) {
                run.ctx.blocks.append(block(BlockType::paragraph, 0, QRectF(72, 700 - 40 * i, 300, 20),
                                            QStringLiteral("Paragraph number %1 with words.").arg(i)));
            }
            QVERIFY(run.pipeline.run(run.ctx));
            // If the stored blocks were kept beside the new ones, the second round would show 6
            // records and the third 9.
            QCOMPARE(run.ctx.records.size(), 3);
        }
        // A store that took no part in the runs reads the result back, so the count is that of the
        // saved data and not of a run's memory.
        StructureStore stored;
        QVERIFY(stored.load(QString(64, u'b'), QByteArray(32, 'k')));
        QCOMPARE(stored.count(), 3);
    }

    // The expected values come in threes: the section's kind (0 front, 1 body, 2 back), its first
    // page and its last. With 12 pages the final section ends on page 11. The search starts with a
    // body section on page 0, which is all that a document without headings gets.
    void sectionsFollowHeadingTitles_data() {
        QTest::addColumn<QList<DetectedBlock>>("headings");
        QTest::addColumn<QList<int>>("expected");  // kind, start, end per section
        QTest::newRow("no headings") << QList<DetectedBlock>{} << QList<int>{1, 0, 11};
        // A section ends on the page before the next one starts: the front ends on 1 because the
        // chapter starts on 2, and the body ends on 8. The opening body section is cut off by a
        // heading on page 0 itself, so it keeps that one page instead of ending at -1.
        QTest::newRow("preface, chapter, appendix")
            << QList<DetectedBlock>{block(BlockType::heading, 0, {}, "Preface", 1),
                                    block(BlockType::heading, 2, {}, "Chapter 1", 1),
                                    block(BlockType::heading, 9, {}, "Appendix A", 1)}
            << QList<int>{1, 0, 0, 0, 0, 1, 1, 2, 8, 2, 9, 11};
        // Both titles belong to the back, so the second one continues the section that began on
        // page 3 and opens no new one.
        QTest::newRow("same kind twice")
            << QList<DetectedBlock>{block(BlockType::heading, 3, {}, "Index", 1),
                                    block(BlockType::heading, 5, {}, "Glossary", 1)}
            << QList<int>{1, 0, 2, 2, 3, 11};
        // The heading on page 0 would end the section begun on page 3 before its start, so that
        // section is left out. The new one then begins on page 0 and overlaps the body section
        // already closed at page 2.
        QTest::newRow("earlier page drops the section")
            << QList<DetectedBlock>{block(BlockType::heading, 3, {}, "Appendix", 1),
                                    block(BlockType::heading, 0, {}, "Preface", 1)}
            << QList<int>{1, 0, 2, 0, 0, 11};
    }
    void sectionsFollowHeadingTitles() {
        QFETCH(QList<DetectedBlock>, headings);
        QFETCH(QList<int>, expected);
        StageRun run;
        run.pipeline.run_semantic = true;
        run.ctx.page_count = 12;
        run.ctx.blocks = headings;
        QVERIFY(run.pipeline.run(run.ctx));
        QList<int> got;
        for (const SectionBoundary& s : run.ctx.sections) got << int(s.kind) << s.start_page << s.end_page;
        QCOMPARE(got, expected);
        // The headings in the table all have level 1, so each gives an entry in the contents,
        // whether or not it opens a section.
        QCOMPARE(run.ctx.toc.size(), headings.size());
    }

    void sectionWords_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        // This title holds a front word and "index" as well; the front words are tried first and
        // win.
        QTest::newRow("front words first") << "Introduction to Indexing" << 0;
        // The word is found inside "Reindexing", so the search is for a part of the title and not
        // for whole words.
        QTest::newRow("anywhere in the title") << "Reindexing Data" << 2;
        QTest::newRow("body") << "Chapter 1" << 1;
        // Upper case must match as lower case does.
        QTest::newRow("contents") << "TABLE OF CONTENTS" << 0;
    }
    void sectionWords() {
        QFETCH(QString, title);
        QFETCH(int, kind);
        QCOMPARE(int(section_from_title(title)), kind);
    }

    // A heading of level 0 gives no entry, titles lose the white space around them, and levels are
    // kept as they are. The two entries on page 1 share one id, so an id does not identify a
    // single entry.
    void contentsEntries() {
        StageRun run;
        run.pipeline.run_semantic = true;
        run.ctx.page_count = 3;
        run.ctx.blocks = {block(BlockType::heading, 1, {}, "  One  ", 2),
                          block(BlockType::heading, 1, {}, "Two", 3),
                          block(BlockType::heading, 2, {}, "unlevelled", 0)};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.toc.size(), 2);
        QCOMPARE(run.ctx.toc[0].title, QStringLiteral("One"));
        QCOMPARE(run.ctx.toc[0].id, run.ctx.toc[1].id);
        QCOMPARE(run.ctx.toc[1].level, 3);
    }

    // Two boxes of 100 x 10 on one page, the second moved to the right. A shift of 29 leaves 710
    // of 1000 square points in common and the second block is dropped; a shift of 30 leaves 700,
    // and exactly 70 % is not yet a repeat.
    void repeatsAreDropped_data() {
        QTest::addColumn<double>("shift");
        QTest::addColumn<int>("tags");
        QTest::newRow("71 % overlap") << 29.0 << 1;
        QTest::newRow("70 % overlap") << 30.0 << 2;
    }
    void repeatsAreDropped() {
        QFETCH(double, shift);
        QFETCH(int, tags);
        StageRun run;
        run.pipeline.run_export = true;
        run.ctx.blocks = {block(BlockType::paragraph, 0, {0, 0, 100, 10}),
                          block(BlockType::paragraph, 0, {shift, 0, 100, 10})};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.tags.size(), tags);
    }

    // The last block equals the first in page, box and text, yet it stays, because three others
    // have been kept in between. The third has the same box on page 1 and stays too, since blocks
    // on different pages are not repeats. Tag ids count from 1, so five tags end at 5.
    void onlyTheLastThreeKeptBlocksCount() {
        StageRun run;
        run.pipeline.run_export = true;
        const QRectF r(0, 0, 100, 10);
        run.ctx.blocks = {
            block(BlockType::paragraph, 0, r), block(BlockType::paragraph, 0, {0, 100, 100, 10}),
            block(BlockType::paragraph, 1, r), block(BlockType::paragraph, 0, {0, 200, 100, 10}),
            block(BlockType::paragraph, 0, r)};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(run.ctx.tags.size(), 5);
        QCOMPARE(run.ctx.tags.last().id, 5);
    }

    // Each block stands on a page of its own, otherwise the equal boxes would be dropped as
    // repeats. A heading without a level becomes H2 and one of level 4 becomes H4; footnote,
    // blockquote, code and quote all become P.
    void tagTypesAndContents() {
        StageRun run;
        run.pipeline.run_export = true;
        const QRectF r(0, 0, 10, 10);
        run.ctx.blocks = {block(BlockType::heading, 0, r, "h", 0),
                          block(BlockType::heading, 1, r, "h", 4),
                          block(BlockType::footnote, 2, r),
                          block(BlockType::blockquote, 3, r),
                          block(BlockType::code, 4, r),
                          block(BlockType::quote, 5, r),
                          block(BlockType::callout, 6, r),
                          block(BlockType::caption, 7, r),
                          block(BlockType::list, 8, r),
                          block(BlockType::figure, 9, r),
                          block(BlockType::table, 10, r, QString(81, u't'))};
        QVERIFY(run.pipeline.run(run.ctx));
        QCOMPARE(types_of(run.ctx.tags), (QStringList{"H2", "H4", "P", "P", "P", "P", "Callout", "Caption",
                                                      "List", "Figure", "Table"}));
        // A figure's tag carries the block's own box as its image area.
        QCOMPARE(run.ctx.tags[9].image_rects, QList<QRectF>{r});
        const TagNode& table = run.ctx.tags[10];
        // No grid was given for page 10, so the block still becomes a table tag, but one without
        // rows. Its alternative text is cut to 80 characters, here from 81.
        QVERIFY(table.is_table);
        QVERIFY(table.table_rows.isEmpty());
        QCOMPARE(table.alt_text.size(), 80);
    }

    // The block lies mostly over one grid; the page's largest grid and its last one overlap it less, and
    // the tag takes the grid it lies over wherever that grid stands in the page's list.
    void tableTagTakesTheMostOverlappingGrid_data() {
        QTest::addColumn<QList<int>>("order");  // 0 the most overlapping, 1 the largest, 2 a small one
        QTest::newRow("most overlapping first") << QList<int>{0, 1, 2};
        QTest::newRow("most overlapping between the largest and the last") << QList<int>{1, 0, 2};
        QTest::newRow("largest last") << QList<int>{2, 0, 1};
    }

    void tableTagTakesTheMostOverlappingGrid() {
        QFETCH(QList<int>, order);
        StageRun run;
        run.pipeline.run_export = true;
        // Makes a table of one column with a row for each text, the first being the header. The
        // list of texts must not be empty, as the box height is divided by its size.
        const auto grid = [](const QRectF& box, const QStringList& texts) {
            DetectedTable t;
            t.page = 0;
            t.bbox = box;
            t.column_count = 1;
            t.row_count = int(texts.size());
            const double h = box.height() / texts.size();
            for (int i = 0; i < texts.size(); ++i) {
                // In page coordinates y grows upwards, so bottom(), which is y plus height, is the
                // table's upper edge and the rows are laid downwards from it. In a box 80 high
                // with two texts, row 0 spans 40 to 80 and row 1 spans 0 to 40.
                const QRectF cell(box.x(), box.bottom() - (i + 1) * h, box.width(), h);
                t.rows.append(TableRow{i, {TableCell{i, 0, 1, 1, cell, texts[i], i == 0}}, i == 0});
            }
            return t;
        };
        // Against the block (0, 0, 90, 90): 6400, 25 and 900 square points of overlap.
        const QList<DetectedTable> grids = {grid(QRectF(0, 0, 80, 80), {"Site", "Dunmore"}),
                                            grid(QRectF(85, 85, 400, 400), {"Year", "1998", "1999"}),
                                            grid(QRectF(60, 60, 40, 40), {"Note"})};
        TableResult result;
        // The order in the list is the one thing that changes between the rows of the data table,
        // so the same tag must come out each time.
        for (int i : order) result.tables.append(grids[i]);
        run.ctx.table_results.insert(0, result);
        run.ctx.blocks = {block(BlockType::table, 0, QRectF(0, 0, 90, 90))};
        QVERIFY(run.pipeline.run(run.ctx));
        const TagNode& tag = run.ctx.tags[0];
        // The three grids have 2, 3 and 1 rows, so the row count already tells which one was
        // taken.
        QCOMPARE(tag.table_row_count, 2);
        QCOMPARE(tag.table_rows.size(), 2);
        QCOMPARE(tag.table_rows[0].cells[0].text, QStringLiteral("Site"));
        QCOMPARE(tag.table_rows[1].cells[0].text, QStringLiteral("Dunmore"));
        // The tag takes over the grid's box, 80 x 80, in place of the block's 90 x 90.
        QCOMPARE(tag.bbox, QRectF(0, 0, 80, 80));
        QVERIFY(tag.table_has_header);
    }
};

QTEST_GUILESS_MAIN(TestPipelineStages)
#include "test_pipeline_stages.moc"
