// The text provider: reading order (top first), paragraph merging, raw lines, formatted nodes, and whole
// builds over a scripted pdf_inspector, judged by the verifier.
#include "tests/tagging/scripted_module.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/provider_builder.h"

using namespace pelmar::brain::tagging;

namespace {

// The box is estimated from the text: half an em per character wide and 1.2 em high, so "first" at
// size 10 measures 25 by 12. A larger y is higher on the page, which makes QRectF's bottom() (y
// plus height) the upper edge there.
InspectorNode run(const QString& text, double x, double y, double size, int page = 0) {
    InspectorNode n;
    n.text = text;
    n.page = page;
    n.font_size = size;
    n.bbox = QRectF(x, y, text.size() * size * 0.5, size * 1.2);
    return n;
}

// A run of `width` points.
InspectorNode wide(const QString& text, double x, double y, double width) {
    // Size 10 gives a height of 12, the same as the row pitch in page_of_rows, so consecutive rows
    // touch without a gap.
    InspectorNode n = run(text, x, y, 10);
    n.bbox.setWidth(width);
    return n;
}

// A page of `rows` lines at a 12 pt pitch below a title across the page: each line is the runs `cells`
// (x, width) names "<column letter><row>".
InspectorNodes page_of_rows(int rows, const QList<QPair<double, double>>& cells, bool title) {
    InspectorNodes nodes;
    if (title) nodes.append(wide(QStringLiteral("title"), 72, 720, 468));
    for (int r = 0; r < rows; ++r) {
        for (qsizetype c = 0; c < cells.size(); ++c)
            nodes.append(wide(QStringLiteral("%1%2").arg(QChar(char16_t(u'a' + c))).arg(r), cells[c].first,
                              690 - 12 * r, cells[c].second));
    }
    return nodes;
}

QStringList texts(const InspectorNodes& nodes) {
    QStringList out;
    for (const InspectorNode& n : nodes) out << n.text;
    return out;
}

}  // namespace

class TestProviderBuilder : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    QString file_;
    const QByteArray key_ = QByteArray(32, 'k');

private slots:
    // A failed check here makes Qt Test skip every test, so none runs without the file.
    void initTestCase() {
        python_ = pelmar::test::start_python(pelmar::test::scripted_module_dir());
        file_ = pelmar::test::stand_in_file(dir_.path(), QStringLiteral("doc.pdf"));
        QVERIFY(!file_.isEmpty());
    }
    // Several tests use the same file_, and init() also runs before each data row. Without the
    // clearing, an entry left by an earlier test would turn the expected first cache miss into a
    // hit.
    void init() { InspectorCache::clear_all(); }
    // Members are destroyed in reverse order, so without this reset the temporary directory would
    // be removed while the interpreter was still alive.
    void cleanupTestCase() { python_.reset(); }

    void readingOrderTopFirst() {
        // "left" sits 1.5 points above "low" and "right" but must count as the same line, so x
        // decides among them: 0, 50, 300. "high", at y 202.5, comes first in spite of its x of
        // 500.
        InspectorNodes nodes{run("p1", 0, 0, 10, 1), run("low", 0, 100, 10), run("right", 300, 100, 10),
                             run("left", 50, 101.5, 10), run("high", 500, 102.5 + 100, 10)};
        sort_nodes_reading_order(nodes);
        QCOMPARE(texts(nodes), (QStringList{"high", "low", "left", "right", "p1"}));
    }

    // A page set in columns is read column by column below the title across it; a table's short cells,
    // however well aligned, and a single column stay in rows.
    void readingOrderFollowsColumns_data() {
        QTest::addColumn<InspectorNodes>("nodes");
        QTest::addColumn<QString>("order");
        // The first column ends at 72 + 240 = 312 and the second starts at 325, hence the 13
        // points.
        QTest::newRow("two columns 13 pt apart under a title")
            << page_of_rows(8, {{72, 240}, {325, 240}}, true)
            << "title a0 a1 a2 a3 a4 a5 a6 a7 b0 b1 b2 b3 b4 b5 b6 b7";
        QTest::newRow("three columns 12 pt apart")
            << page_of_rows(7, {{54, 160}, {226, 160}, {398, 160}}, false)
            << "a0 a1 a2 a3 a4 a5 a6 b0 b1 b2 b3 b4 b5 b6 c0 c1 c2 c3 c4 c5 c6";
        // Seven rows are enough for columns in the case above, and the gaps here are wider (68 and
        // 70 points), so what keeps this page in rows is the narrow cells.
        QTest::newRow("table of short cells")
            << page_of_rows(7, {{72, 60}, {200, 30}, {300, 200}}, false)
            << "a0 b0 c0 a1 b1 c1 a2 b2 c2 a3 b3 c3 a4 b4 c4 a5 b5 c5 a6 b6 c6";
        // Same geometry as the first case; only the row count differs, 4 instead of 8.
        QTest::newRow("too few lines for a column")
            << page_of_rows(4, {{72, 240}, {325, 240}}, true) << "title a0 b0 a1 b1 a2 b2 a3 b3";
    }

    void readingOrderFollowsColumns() {
        QFETCH(InspectorNodes, nodes);
        QFETCH(QString, order);
        // Reversed input puts the last row first and the rightmost cell before its neighbours, so
        // a sort that left the nodes alone could not pass.
        std::reverse(nodes.begin(), nodes.end());
        sort_nodes_reading_order(nodes);
        QCOMPARE(texts(nodes).join(QLatin1Char(' ')), order);
    }

    void mergeJoinsCloseRuns() {
        // "first" spans y 100 to 112 and "second" starts at 112, so they touch; "third" starts 26
        // points past the end of "second" at 124. The merged box runs from (10, 100) to (50, 124).
        InspectorNode first = run("first", 10, 100, 10);
        first.bbox.setHeight(12);
        InspectorNode second = run("second", 20, 112, 10);
        const InspectorNodes merged = merge_paragraphs({first, second, run("third", 10, 150, 10)});
        QCOMPARE(texts(merged), (QStringList{"first second", "third"}));
        QCOMPARE(merged[0].bbox, first.bbox.united(second.bbox));
        // A run that already ends in a space gets no second one at the join.
        QCOMPARE(merge_paragraphs({run("a ", 0, 0, 10), run("b", 0, 12, 10)}).first().text,
                 QStringLiteral("a b"));
        // These boxes touch as well, but a page change always splits the paragraph.
        QCOMPARE(merge_paragraphs({run("a", 0, 0, 10, 0), run("b", 0, 12, 10, 1)}).size(), 2);
        QVERIFY(merge_paragraphs({}).isEmpty());
    }

    void longerRunSetsTheStyle() {
        InspectorNode big = run("Title", 0, 0, 18);
        // "Title" is 21.6 points high, so the body touches it. Its 40 characters outweigh the
        // title's 5, and size, bold and italic come from the body, while the block hint is
        // compared with the first run's.
        InspectorNode body = run(QString(40, QLatin1Char('x')), 0, 21.6, 10);
        body.is_bold = true;
        body.is_italic = true;
        InspectorNode tail = run("ok", 0, body.bbox.bottom(), 10);
        const InspectorNodes merged = merge_paragraphs({big, body});
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged[0].font_size, 10.0);
        QVERIFY(merged[0].is_bold && merged[0].is_italic);
        QCOMPARE(merged[0].block_hint, big.block_hint);
        QCOMPARE(merge_paragraphs({big, body, tail})[0].font_size, 10.0);
    }

    void rawLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("tops");
        QTest::addColumn<double>("height");
        // Each case uses a node at y 100, 30 points high, shared equally among the pieces between
        // line feeds. "a\n\nb" has three pieces of 10 points: the blank one yields no line but
        // takes its slot, so "b" lands at 120.
        QTest::newRow("one line, half-height baseline") << "abc" << QList<double>{100} << 30.0;
        QTest::newRow("blank piece keeps its slot") << "a\n\nb" << QList<double>{100, 120} << 10.0;
        QTest::newRow("trailing line feed") << "a\n" << QList<double>{100} << 15.0;
    }
    void rawLines() {
        QFETCH(QString, text);
        QFETCH(QList<double>, tops);
        QFETCH(double, height);
        InspectorNode n = run(text, 5, 100, 10);
        n.bbox.setHeight(30);
        const QList<FormattedNode::RawLine> lines = build_raw_lines_from_node(n);
        // QCOMPARE returns on a mismatch, which keeps tops[i] in range in the loop below.
        QCOMPARE(lines.size(), tops.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].top_y, tops[i]);
            QCOMPARE(lines[i].bbox.height(), height);
            // Text without a line feed has its baseline at half the height, 100 + 15 = 115. Split
            // text uses three quarters, so "a\n" gives 100 + 11.25 = 111.25 although it too yields
            // a single line.
            QCOMPARE(lines[i].baseline_y,
                     tops[i] + (tops.size() == 1 && !text.contains('\n') ? 0.5 : 0.75) * height);
            QCOMPARE(lines[i].color.isValid(), text.contains('\n'));
        }
        InspectorNode flat = n;
        flat.bbox.setWidth(0);
        QVERIFY(build_raw_lines_from_node(flat).isEmpty());
    }

    void zeroSizeDefaultsToTwelve() {
        const InspectorNode n = run("x", 0, 0, 0);
        QCOMPARE(build_formatted_node(n).dominant_font_size, 12.0);
        QCOMPARE(block_record_from_node(n).signals_.font_size, 12.0);
        // The normalized text is trimmed, lower-cased and reduced to single spaces, 9 characters
        // in all, while char_count still counts the raw text with its spaces, 14.
        const BlockRecord r = block_record_from_node(run("  Two   words ", 0, 0, 10));
        QCOMPARE(r.text_normalized, QStringLiteral("two words"));
        QCOMPARE(r.word_count, 2);
        QCOMPARE(r.char_count, 14);
    }

    // Runs of one line join (the second starts 3 points after the first's estimated 45-point width); a run
    // farther than 1.5 em along the line would be a table column and stay apart.
    void buildMergesLineRunsAndJudges() {
        // The items are listed out of reading order on purpose: the runs join as "first run second
        // run" only if sorting comes before merging.
        pelmar::test::script(
            "m.PAGE_COUNT = 1\n"
            "m.ITEMS = [m.Item(text='second run', page=1, x=98, y=700, font_size=10),"
            " m.Item(text='first run', page=1, x=50, y=700, font_size=10),"
            " m.Item(text='apart', page=1, x=50, y=686, font_size=10)]\n");
        ProviderBuilder builder(nullptr);
        const ProviderResult result = builder.build(file_, key_);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.document.node_count, 2);
        QCOMPARE(result.document.nodes[0].text, QStringLiteral("first run second run"));
        QCOMPARE(result.document.nodes[1].text, QStringLiteral("apart"));
        QVERIFY(result.document.success);
        QCOMPARE(result.page_count, 1);
        QCOMPARE(result.doc_hash.size(), 64);
        QVERIFY(!result.from_cache);
        QCOMPARE(builder.cache_misses(), 1);
        // The same file and key are now served from the cache. builds() counts this call too, so
        // it reaches 2 with one miss and one hit.
        QVERIFY(builder.build(file_, key_).from_cache);
        QCOMPARE(builder.cache_hits(), 1);
        QCOMPARE(builder.builds(), 2);
    }

    void buildFailures() {
        ProviderBuilder builder(nullptr);
        // An empty path fails without an error text and counts neither as a build nor, as the
        // check for a single failure below shows, as a failure. read_text_only does report it.
        const ProviderResult empty = builder.build(QString(), key_);
        QVERIFY(!empty.success && empty.error.isEmpty());
        QCOMPARE(builder.builds(), 0);
        const QString missing = dir_.filePath("missing.pdf");
        const ProviderResult gone = builder.build(missing, key_);
        QCOMPARE(gone.error, QStringLiteral("inspector failed: File not found: ") + missing);
        QCOMPARE(builder.last_error(), gone.error);
        QCOMPARE(builder.failures(), 1);
        QCOMPARE(builder.read_text_only(QString(), key_).error, QStringLiteral("empty pdf_path"));
    }

    void prewarmAndCacheQueries() {
        pelmar::test::script("m.ITEMS = [m.Item(text='a', page=1)]\n");
        ProviderBuilder builder(nullptr);
        QVERIFY(!builder.prewarm(QString(), key_));
        QCOMPARE(builder.last_error(), QStringLiteral("empty pdf_path"));
        QVERIFY(!builder.is_cached(file_));
        QVERIFY(builder.prewarm(file_, key_));
        // A true result from prewarm does not mean the entry is there yet, so this polls, running
        // the event loop, for up to 10 seconds. Prewarming a file already cached also returns
        // true.
        QTRY_VERIFY_WITH_TIMEOUT(builder.is_cached(file_), 10000);
        QVERIFY(builder.prewarm(file_, key_));
        QVERIFY(builder.invalidate_cache(file_));
        QVERIFY(!builder.is_cached(file_));
    }

    void formatNodesWithoutJudging() {
        ProviderBuilder builder(nullptr);
        InspectorNode heading = run("Heading", 0, 700, 20);
        heading.block_hint = 2;
        // The body is passed first, so the heading leads only because format_nodes sorts. The page
        // count is the argument, 4, and is not derived from the nodes, which all lie on page 0.
        const FormattedDocument doc = builder.format_nodes({run("body", 0, 600, 10), heading}, 4);
        QCOMPARE(doc.node_count, 2);
        QCOMPARE(doc.nodes[0].text, QStringLiteral("Heading"));
        QCOMPARE(int(doc.nodes[0].block_hint), 2);
        QCOMPARE(doc.page_count, 4);
        QVERIFY(builder.format_nodes({}, 3).success);
    }
};

// The guiless main creates a QCoreApplication, which gives the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestProviderBuilder)
#include "test_provider_builder.moc"
