/*
 * Checks how positioned text nodes become typed blocks. detect_page gives a node its first type
 * from a hint or its size, recognises list markers and runs of items, and joins the lines of a
 * paragraph; classify_block applies the marker rule to a single block, and detect_document covers
 * a whole document and gives headings their levels. Later lines have smaller y values, as in PDF
 * page space. A detector keeps page sizes, statistics and its last error between calls, so each
 * test makes its own.
 */
#include <QTest>

#include "brain/tagging/format_detector.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar::brain::tagging;
using pelmar::test::text_node;

// Lets BlockType travel through the QVariant behind a test-data column. The macro has to stand at
// global scope, before the type is first used in a column.
Q_DECLARE_METATYPE(pelmar::brain::tagging::BlockType)

namespace {

// Left edge and width are fixed, so the nodes made here differ in vertical place, size and height
// but not in indent, which would also affect grouping.
FormattedNode node_at(const QString& text, double y, double size, double height = 12) {
    return text_node(text, QRectF(72, y, 300, height), size);
}

}  // namespace

class TestFormatDetector : public QObject {
    Q_OBJECT

private slots:
    // Hints 2 to 6 settle the type at 0.9 whatever the size. Hints 0 and 1 leave it to the size at
    // 0.8: above 14 pt is a heading, exactly 14 is not, and a paragraph hint does not hold back 20
    // pt text.
    void firstTypeFromHintOrSize_data() {
        QTest::addColumn<int>("hint");
        QTest::addColumn<double>("size");
        QTest::addColumn<BlockType>("type");
        QTest::addColumn<double>("confidence");
        QTest::newRow("heading hint") << 2 << 10.0 << BlockType::heading << 0.9;
        QTest::newRow("list hint") << 3 << 10.0 << BlockType::list << 0.9;
        QTest::newRow("caption hint") << 4 << 10.0 << BlockType::caption << 0.9;
        QTest::newRow("footnote hint") << 5 << 10.0 << BlockType::footnote << 0.9;
        QTest::newRow("table hint") << 6 << 10.0 << BlockType::table << 0.9;
        QTest::newRow("paragraph hint, large") << 1 << 20.0 << BlockType::heading << 0.8;
        QTest::newRow("no hint at 14.0") << 0 << 14.0 << BlockType::paragraph << 0.8;
        QTest::newRow("no hint at 14.01") << 0 << 14.01 << BlockType::heading << 0.8;
    }
    void firstTypeFromHintOrSize() {
        QFETCH(int, hint);
        QFETCH(double, size);
        QFETCH(BlockType, type);
        QFETCH(double, confidence);
        FormatDetector d{DetectionOptions{}};
        FormattedNode n = node_at("Some words", 700, size);
        n.block_hint = std::uint8_t(hint);
        // Set to differ from the page passed to detect_page, to show that the block takes its page
        // from the argument.
        n.page = 42;
        const QList<DetectedBlock> blocks = d.detect_page({n}, 3);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].type, type);
        QCOMPARE(blocks[0].confidence, confidence);
        QCOMPARE(blocks[0].page, 3);
        QCOMPARE(blocks[0].nodes.size(), 1);
    }

    void listMarkerRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BlockType>("start");  // the type before the rule (heading: from a larger face)
        QTest::addColumn<bool>("bold");
        QTest::addColumn<BlockType>("type");
        QTest::addColumn<bool>("bullet");
        QTest::addColumn<bool>("number");
        const BlockType H = BlockType::heading;
        const BlockType P = BlockType::paragraph;
        // Leading spaces are passed over, and as the asterisk row shows, no space is needed after
        // the marker.
        QTest::newRow("bullet") << QStringLiteral("  \u2022 item") << H << false << BlockType::list << true << false;
        QTest::newRow("hyphen") << "- item" << H << false << BlockType::list << true << false;
        QTest::newRow("asterisk") << "*item" << H << false << BlockType::list << true << false;
        QTest::newRow("numbered item in body type") << "2. Methods" << P << false << BlockType::list << false << true;
        // The same text as the row above, told apart by its starting type: a number with a period
        // makes a list item of body text but leaves a short heading a heading. The number flag is
        // set in both cases.
        QTest::newRow("numbered section in a larger face") << "2. Methods" << H << false << H << false << true;
        QTest::newRow("numbered subsection in a larger face")
            << "2.1 What's new in C++20" << H << false << H << false << true;
        QTest::newRow("bold numbered subsection in body size")
            << "2.2.2 Compiling a C program" << P << true << H << false << true;
        // At 133 characters the text is too long for a section title, so the number makes it a
        // list item in spite of the larger face.
        QTest::newRow("long numbered text in a larger face")
            << "1. " + QString(130, u'w') << H << false << BlockType::list << false << true;
        QTest::newRow("parenthesis") << "3) third" << H << false << BlockType::list << false << true;
        QTest::newRow("arabic-indic digit")
            << QStringLiteral("\u0663. item") << P << false << BlockType::list << false << true;
        QTest::newRow("two characters") << "1." << H << false << H << false << false;
        // The single-block rule accepts one digit before the period, so this text keeps its type
        // and gets no flag.
        QTest::newRow("two digits") << "12. twelve" << H << false << H << false << false;
        QTest::newRow("blank") << "   " << H << false << BlockType::unknown << false << false;
    }
    void listMarkerRule() {
        QFETCH(QString, text);
        QFETCH(BlockType, start);
        QFETCH(bool, bold);
        QFETCH(BlockType, type);
        QFETCH(bool, bullet);
        QFETCH(bool, number);
        const FormatDetector d{DetectionOptions{}};
        DetectedBlock b;
        b.type = start;
        b.is_bold = bold;
        b.confidence = 0.9;
        b.text = text;
        // Called directly, without detect_page, so the type, boldness and confidence set above are
        // exactly what the rule starts from. It changes the block in place; blank text alone loses
        // its confidence.
        d.classify_block(b);
        QCOMPARE(b.type, type);
        QCOMPARE(b.starts_with_bullet, bullet);
        QCOMPARE(b.starts_with_number, number);
        QCOMPARE(b.confidence, type == BlockType::unknown ? 0.0 : 0.9);
    }

    // Lines of 10 pt set 14 pt apart, each at its x: markers of one style in sequence at one indent make
    // items, whatever their punctuation; a lone number, a broken sequence or markers at different indents
    // do not.
    void itemRuns_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QString>("blocks");  // "type: text" of each block
        QTest::newRow("numbers without a period")
            << QStringList{"1 Find the sand", "2 Measure it", "3 Weigh it"} << QList<double>{80, 80, 80}
            << "list: 1 Find the sand|list: 2 Measure it|list: 3 Weigh it";
        QTest::newRow("letters without a period")
            << QStringList{"a Dredge", "b Move the spoil"} << QList<double>{80, 80}
            << "list: a Dredge|list: b Move the spoil";
        QTest::newRow("letters in parentheses")
            << QStringList{"(a) a grab", "(b) a sieve"} << QList<double>{80, 80}
            << "list: (a) a grab|list: (b) a sieve";
        QTest::newRow("numbers closed by a parenthesis")
            << QStringList{"1) one", "2) two"} << QList<double>{80, 80} << "list: 1) one|list: 2) two";
        // The second line carries no marker and starts 16 pt further in, under the item's words,
        // so it is joined to the item rather than ending the run.
        QTest::newRow("item with a line set in under its words")
            << QStringList{"1 Find where the", "sand comes from", "2 Measure it"} << QList<double>{80, 96, 80}
            << "list: 1 Find where the sand comes from|list: 2 Measure it";
        QTest::newRow("a year opens a paragraph")
            << QStringList{"1998 was the year", "the breakwater was done"} << QList<double>{72, 72}
            << "paragraph: 1998 was the year the breakwater was done";
        QTest::newRow("a quantity opens a paragraph")
            << QStringList{"12 boats took part", "over two summers"} << QList<double>{72, 72}
            << "paragraph: 12 boats took part over two summers";
        // At one indent the two lines fail as items and merge into one paragraph; in the next row
        // the sequence is right, but the indents of 72 and 110 keep the lines apart as two
        // paragraphs.
        QTest::newRow("out of sequence")
            << QStringList{"1 one", "3 three"} << QList<double>{80, 80} << "paragraph: 1 one 3 three";
        QTest::newRow("at different indents")
            << QStringList{"1 one", "2 two"} << QList<double>{72, 110} << "paragraph: 1 one|paragraph: 2 two";
    }
    void itemRuns() {
        QFETCH(QStringList, lines);
        QFETCH(QList<double>, xs);
        QFETCH(QString, blocks);
        QList<FormattedNode> nodes;
        for (int i = 0; i < lines.size(); ++i)
            nodes << text_node(lines[i], QRectF(xs[i], 700 - 14.0 * i, 200, 10), 10);
        FormatDetector d{DetectionOptions{}};
        QStringList out;
        // Type, text and order of the blocks go into one string, so a wrong split, join or type
        // shows up in a single comparison.
        for (const DetectedBlock& b : d.detect_page(nodes, 0))
            out << block_type_word(b.type) + QStringLiteral(": ") + b.text;
        QCOMPARE(out.join(QLatin1Char('|')), blocks);
    }

    // a: 12 pt high at y = 700, size 10; b placed at b_y with b_size.
    void mergeRule_data() {
        QTest::addColumn<double>("b_y");
        QTest::addColumn<double>("b_size");
        QTest::addColumn<bool>("merged");
        // The gap in the row names is a's upper edge, 700 + 12 = 712, less b_y: 685.01 gives 26.99
        // and merges, 685 gives 27 and does not. A negative gap is an overlap: 717 gives -5 and
        // still merges, 717.5 gives -5.5 and does not.
        QTest::newRow("close below") << 690.0 << 10.0 << true;
        QTest::newRow("gap just under 27") << 685.01 << 10.0 << true;
        QTest::newRow("gap of 27") << 685.0 << 10.0 << false;
        QTest::newRow("overlap of 5") << 717.0 << 10.0 << true;
        QTest::newRow("overlap beyond 5") << 717.5 << 10.0 << false;
        QTest::newRow("size differs by 1.9") << 690.0 << 11.9 << true;
        QTest::newRow("size differs by 2") << 690.0 << 12.0 << false;
    }
    void mergeRule() {
        QFETCH(double, b_y);
        QFETCH(double, b_size);
        QFETCH(bool, merged);
        FormatDetector d{DetectionOptions{}};
        const QList<DetectedBlock> blocks =
            d.detect_page({node_at("First part", 700, 10), node_at("second part", b_y, b_size)}, 0);
        QCOMPARE(blocks.size(), merged ? 1 : 2);
        if (merged) {
            QCOMPARE(blocks[0].text, QStringLiteral("First part second part"));
            QCOMPARE(blocks[0].nodes.size(), 2);
            // The merged block covers both nodes: for b_y = 690 it reaches from y 690 to 712, a
            // height of 22.
            QCOMPARE(blocks[0].rect, QRectF(72, 700, 300, 12).united(QRectF(72, b_y, 300, 12)));
        }
    }

    // Lines of 10.91 pt set 13.15 pt apart (a Texinfo manual's body): a paragraph inside a list item is set
    // apart by 3 pt more only, and starts flush with the lines above. A line whose foot drops a little
    // (a descender, a run in another face) still continues its paragraph.
    void paragraphEndsWhereTheLinesSpreadApart_data() {
        QTest::addColumn<QList<double>>("pitches");
        QTest::addColumn<int>("blocks");
        QTest::newRow("even pitch") << QList<double>{13.15, 13.15, 13.15, 13.15, 13.15} << 1;
        // The third pitch is 2.99 pt above the usual 13.15, about 0.27 of the 10.91 pt size, and
        // that is enough to start a second block.
        QTest::newRow("a quarter em more") << QList<double>{13.15, 13.15, 16.14, 13.15, 13.15} << 2;
        // The third line sits 0.31 pt low and the fourth is back on the even grid, since 13.46 +
        // 12.84 = 2 x 13.15.
        QTest::newRow("a foot lower by 0.3 pt") << QList<double>{13.15, 13.46, 12.84, 13.15, 13.15} << 1;
        // Where every pitch is wide, the usual one is the space between one-line paragraphs.
        QTest::newRow("one-line paragraphs") << QList<double>{20.4, 20.4, 20.4, 20.4, 20.4} << 6;
    }
    void paragraphEndsWhereTheLinesSpreadApart() {
        QFETCH(QList<double>, pitches);
        QFETCH(int, blocks);
        double y = 665.88;
        QList<FormattedNode> nodes{node_at("The Free Software Foundation may publish", y, 10.91, 13.1)};
        for (double pitch : pitches) {
            y -= pitch;
            nodes.append(node_at("new, revised versions of the License", y, 10.91, 13.1));
        }
        FormatDetector d{DetectionOptions{}};
        QCOMPARE(d.detect_page(nodes, 0).size(), blocks);
        // Measured over the document first, the same.
        FormatDetector measured{DetectionOptions{}};
        // Has to come before detect_page to have an effect on it. A fresh detector is used so that
        // nothing from the first call carries over; with one page as the whole document, both ways
        // must agree.
        measured.measure_line_pitch(nodes);
        QCOMPARE(measured.detect_page(nodes, 0).size(), blocks);
    }

    void mergeKeepsExistingSpaceAndSkipsNonParagraphs() {
        FormatDetector d{DetectionOptions{}};
        // The nodes stand 10 pt apart in one size, so distance does not separate them. The first
        // two join without a second space, the list item closes that paragraph, and "after", which
        // starts at the item's own left edge, becomes a block of its own.
        const QList<DetectedBlock> blocks =
            d.detect_page({node_at("Ends with space ", 700, 10), node_at("next", 690, 10),
                           node_at("- item", 680, 10), node_at("after", 670, 10)},
                          0);
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks[0].text, QStringLiteral("Ends with space next"));
        QCOMPARE(blocks[1].type, BlockType::list);
    }

    void blankNodesMakeNoBlockButCount() {
        FormatDetector d{DetectionOptions{}};
        QVERIFY(d.detect_page({}, 0).isEmpty());
        // An empty page returns before it is counted, whereas the call below counts its page and
        // both nodes although the blank one yields no block.
        QCOMPARE(d.stats().pages_processed, 0);
        const QList<DetectedBlock> blocks =
            d.detect_page({node_at(" \t", 700, 10), node_at("text", 600, 10)}, 0);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(d.stats().nodes_processed, 2);
        QCOMPARE(d.stats().blocks_emitted, 1);
        QCOMPARE(d.stats().pages_processed, 1);
    }

    void pageSizesNeedPositiveSides() {
        FormatDetector d{DetectionOptions{}};
        d.set_page_size(1, QSizeF(612, 792));
        d.set_page_size(2, QSizeF(0, 792));
        d.set_page_size(-1, QSizeF(612, 792));
        // NaN fails every ordered comparison, so a check for sides of zero or less would let it
        // through; the sides have to be tested as greater than zero. A page without an accepted
        // size reads back as A4, 595 x 842 pt.
        d.set_page_size(3, QSizeF(qQNaN(), 792));
        QCOMPARE(d.get_page_size(1), QSizeF(612, 792));
        QCOMPARE(d.get_page_size(2), QSizeF(595, 842));
        QCOMPARE(d.get_page_size(3), QSizeF(595, 842));
    }

    void wholeDocumentLevelsByDistinctSizes() {
        FormatDetector d{DetectionOptions{}};
        FormattedDocument doc;
        QCOMPARE(d.detect_document(doc).error, QStringLiteral("empty document"));
        QCOMPARE(d.last_error(), QStringLiteral("empty document"));
        doc.success = true;
        doc.page_count = 2;
        doc.nodes = {node_at("Big", 700, 24), node_at("body", 600, 10), node_at("Middle", 500, 18)};
        // Just off the first page's 24 pt: the two sizes share level 1 instead of pushing 18 pt
        // down to level 3. The page comes from the node here, not from an argument as in
        // detect_page.
        FormattedNode later = node_at("Big again", 700, 24.3);
        later.page = 1;
        doc.nodes.append(later);
        // The same detector is used after its failure on the empty document, so that error must
        // not carry over into this result.
        const FormatResult r = d.detect_document(doc);
        QVERIFY(r.ok);
        QCOMPARE(r.heading_count, 3);
        QCOMPARE(r.paragraph_count, 1);
        QCOMPARE(r.blocks.size(), 4);
        QCOMPARE(r.blocks[0].level, 1);
        QCOMPARE(r.blocks[2].level, 2);
        QCOMPARE(r.blocks[3].level, 1);
        QCOMPARE(r.blocks[3].page, 1);
    }
};

QTEST_GUILESS_MAIN(TestFormatDetector)
#include "test_format_detector.moc"
