/*
 * Places boxes and words on an imaginary page and checks which tables a TableDetector makes of
 * them. Ruling lines go through detect_by_grid, words that line up in columns through
 * detect_by_alignment, and detect_page is checked to give one table for a ruled page. Coordinates
 * are in points with y growing upwards, so the first row of a table is the one with the largest y.
 * Many cases sit just on either side of a limit, so changing a coordinate can change what a test
 * proves.
 */
#include <QTest>

#include "brain/tagging/table_detector.h"
#include "tests/tagging/node_fixtures.h"

using namespace pelmar::brain::tagging;
using pelmar::test::text_node;

namespace {

// Ruling lines and words are the same kind of node: a thin box without text acts as a line, a box
// with text as cell content.
FormattedNode box(const QRectF& r, const QString& text = {}) {
    return text_node(text, r, 10);
}

// Ruling lines 1 pt thick: horizontal ones from x 50 to 250 at `ys`, vertical ones from y 100 to 140 at `xs`.
QList<FormattedNode> rules(const QList<double>& ys, const QList<double>& xs = {50, 150, 250}) {
    // The detector places a grid line at the centre of its box, so y 100 becomes 100.5 and x 50
    // becomes 50.5. The vertical lines have a fixed height, so keep the horizontal ones between
    // 100 and 140.
    QList<FormattedNode> out;
    for (double y : ys) out.append(box(QRectF(50, y, 200, 1)));
    for (double x : xs) out.append(box(QRectF(x, 100, 1, 40)));
    return out;
}

// One text item 40 x 10 at (x, y).
FormattedNode item(const QString& text, double x, double y) {
    // The point is the lower left corner, so the centre, which decides the cell, lies at x + 20, y
    // + 5.
    return box(QRectF(x, y, 40, 10), text);
}

}  // namespace

class TestTableDetector : public QObject {
    Q_OBJECT

private slots:
    void gridFromRulesWithCellTexts() {
        QList<FormattedNode> nodes = rules({100, 120, 140});
        // "Name" has its centre at (80, 131), inside the cell from 50.5 to 150.5 and from 120.5 to
        // 140.5. That is the upper row, hence row 0.
        nodes << item("Name", 60, 126) << item("Size", 160, 126) << item("alpha", 60, 106)
              << item("12", 160, 106);
        const TableResult r = TableDetector(TableOptions{}).detect_by_grid(nodes, 4);
        QVERIFY(r.ok);
        QCOMPARE(r.tables.size(), 1);
        const DetectedTable& t = r.tables[0];
        QVERIFY(t.from_grid);
        QCOMPARE(t.page, 4);
        QCOMPARE(t.confidence, 0.9);
        QCOMPARE(t.row_count, 2);
        QCOMPARE(t.column_count, 2);
        QCOMPARE(t.rows[0].cells[0].text, QStringLiteral("Name"));
        QCOMPARE(t.rows[0].cells[1].text, QStringLiteral("Size"));
        QCOMPARE(t.rows[1].cells[0].text, QStringLiteral("alpha"));
        QVERIFY(t.rows[0].is_header && !t.rows[1].is_header);
        // Cells reach from line centre to line centre: 100 wide and 20 high, and the table's box
        // is two of them each way.
        QCOMPARE(t.rows[0].cells[0].rect, QRectF(50.5, 120.5, 100, 20));
        QCOMPARE(t.bbox, QRectF(50.5, 100.5, 200, 40));
    }

    void rulingLineShapes_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("table");
        QTest::newRow("100 x 5 is a rule") << 5.0 << true;
        QTest::newRow("100 x 6 is not") << 6.0 << false;
    }
    void rulingLineShapes() {
        QFETCH(double, height);
        QFETCH(bool, table);
        QList<FormattedNode> nodes{box(QRectF(50, 100, 100, height)), box(QRectF(50, 200, 100, height)),
                                   box(QRectF(50, 300, 100, height))};
        // These are 1 wide in both rows, so only the height of the horizontal boxes decides the
        // result.
        for (double x : {50.0, 100.0, 150.0}) nodes.append(box(QRectF(x, 100, 1, 200)));
        QCOMPARE(TableDetector(TableOptions{}).detect_by_grid(nodes, 0).tables.size(), table ? 1 : 0);
    }

    void headerAndFooterRulesAloneMakeNoGrid() {
        // The three default vertical lines are present too; what is missing is a third horizontal
        // position.
        QVERIFY(TableDetector(TableOptions{}).detect_by_grid(rules({100, 140}), 0).tables.isEmpty());
    }

    // Rules at 100, 101.5 and 103 (centres 100.5, 102, 103.5) collapse to 100.5 and 103.5: each is compared
    // with the last position kept, not with its neighbour.
    void closeRulesCollapseAgainstTheLastKept() {
        TableOptions no_text;
        no_text.fill_cell_text = false;
        // 102 is 1.5 from 100.5 and is dropped; 103.5 is 3 away and stays. Measured from its
        // neighbour it would be only 1.5 away and would go as well.
        const TableResult r = TableDetector(no_text).detect_by_grid(rules({100, 101.5, 103, 140}), 0);
        QCOMPARE(r.tables.size(), 1);
        const DetectedTable& t = r.tables[0];
        QCOMPARE(t.row_count, 1);  // without cell texts only the header row stays
        QCOMPARE(t.rows[0].cells[0].rect.y(), 103.5);
        // The top row runs from 103.5 to the line at 140.5, which is 37 high.
        QCOMPARE(t.rows[0].cells[0].rect.height(), 37.0);
    }

    void centreOnASharedEdgeFillsBothCells() {
        QList<FormattedNode> nodes = rules({100, 120, 140});
        // The centre is at x 130.5 + 20 = 150.5, exactly on the middle grid line. A cell includes
        // both its edges, so both neighbours claim the text.
        nodes << box(QRectF(130.5, 126, 40, 10), "shared");
        const TableResult r = TableDetector(TableOptions{}).detect_by_grid(nodes, 0);
        QCOMPARE(r.tables[0].rows[0].cells[0].text, QStringLiteral("shared"));
        QCOMPARE(r.tables[0].rows[0].cells[1].text, QStringLiteral("shared"));
    }

    void alignmentColumnCount_data() {
        QTest::addColumn<QList<int>>("items_per_line");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // A last line with fewer items still counts as a row. One full line is not enough, and
        // neither are two columns, however many lines share them; 0 stands for no table.
        QTest::newRow("3, 3, 2") << QList<int>{3, 3, 2} << 3 << 3;
        QTest::newRow("4, 4, 3") << QList<int>{4, 4, 3} << 4 << 3;
        QTest::newRow("one line of 3 and a single") << QList<int>{3, 1} << 0 << 0;
        QTest::newRow("two aligned columns (an index, a two-column page)")
            << QList<int>{2, 2, 2, 2} << 0 << 0;
    }
    void alignmentColumnCount() {
        QFETCH(QList<int>, items_per_line);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QList<FormattedNode> nodes;
        for (int line = 0; line < items_per_line.size(); ++line) {
            for (int i = 0; i < items_per_line[line]; ++i) {
                // Columns are 100 apart and items 40 wide, which leaves a clear gap of 60 between
                // them.
                nodes.append(item(QStringLiteral("c%1%2").arg(line).arg(i), 72 + 100 * i, 700 - 20 * line));
            }
        }
        const TableResult r = TableDetector(TableOptions{}).detect_by_alignment(nodes, 2);
        QCOMPARE(r.tables.size(), rows > 0 ? 1 : 0);
        // Without a table there is nothing at index 0 to look at.
        if (rows == 0) return;
        const DetectedTable& t = r.tables[0];
        QVERIFY(!t.from_grid);
        QCOMPARE(t.confidence, 0.75);
        QCOMPARE(t.column_count, columns);
        QCOMPARE(t.row_count, rows);
        // Short rows are filled up with empty cells to the full column count, so the third line of
        // 3, 3, 2 has an empty last cell.
        for (const TableRow& row : t.rows) QCOMPARE(row.cells.size(), columns);
        if (items_per_line == QList<int>{3, 3, 2}) QVERIFY(t.rows[2].cells[2].text.isEmpty());
    }

    // Lines of three items at the same x positions are a table only when they are table rows: not list
    // items, not a program listing, not runs of a sentence that change face (closer than an em), and not
    // items at x positions no other line shares (a justified line's wide spaces).
    void linesThatAreNotTableRows_data() {
        QTest::addColumn<QStringList>("first_cells");
        QTest::addColumn<QStringList>("last_cells");
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("stagger");
        QTest::addColumn<int>("tables");
        const QStringList words{"alpha", "gamma", "delta"};
        // The reference case. Each later row changes one thing about it, the first cells, the last
        // cells, the gap or the stagger, so that this alone turns the table down.
        QTest::newRow("table rows") << words << QStringList{"one", "two", "six"} << 60.0 << 0.0 << 1;
        QTest::newRow("bulleted list") << QStringList{"•", "•", "•"} << words << 60.0 << 0.0 << 0;
        QTest::newRow("numbered listing") << QStringList{"1:", "2:", "3:"} << words << 60.0 << 0.0 << 0;
        QTest::newRow("statements") << words << QStringList{"x = 1;", "y = 2;", "z = 3;"} << 60.0 << 0.0 << 0;
        QTest::newRow("comments") << words << QStringList{"// one", "// two", "// six"} << 60.0 << 0.0 << 0;
        QTest::newRow("face changes in a sentence")
            << words << QStringList{"one", "two", "six"} << 4.0 << 0.0 << 0;
        // The first column stays at 72, but the second starts at 172, 207 and 242 and the third at
        // 272, 307 and 342, so no two lines share those positions.
        QTest::newRow("unaligned words") << words << QStringList{"one", "two", "six"} << 60.0 << 35.0 << 0;
    }
    void linesThatAreNotTableRows() {
        QFETCH(QStringList, first_cells);
        QFETCH(QStringList, last_cells);
        QFETCH(double, gap);
        QFETCH(double, stagger);
        QFETCH(int, tables);
        QList<FormattedNode> nodes;
        for (int line = 0; line < 3; ++line) {
            const double y = 700 - 14 * line;
            // The second item starts one item width and one gap after the first. With a gap of 4
            // the columns still line up, at 72, 116 and 160, so only the closeness of the items
            // speaks against a table.
            const double x2 = 72 + 40 + gap + stagger * line;
            nodes << item(first_cells[line], 72, y) << item(QStringLiteral("middle"), x2, y)
                  << item(last_cells[line], x2 + 40 + gap, y);
        }
        QCOMPARE(TableDetector(TableOptions{}).detect_by_alignment(nodes, 0).tables.size(), tables);
    }

    void twoItemsNeverMakeATable() {
        QVERIFY(TableDetector(TableOptions{})
                    .detect_by_alignment({item("a", 72, 700), item("b", 172, 700)}, 0)
                    .tables.isEmpty());
    }

    void textAcrossColumnsInsideTheTableBecomesAFullWidthRow() {
        QList<FormattedNode> nodes{item("a", 72, 700), item("b", 172, 700), item("e", 272, 700),
                                   item("c", 72, 660), item("d", 172, 660), item("f", 272, 660)};
        // The note lies between the two rows and reaches from x 72 to 192, past the start of the
        // second column at 172. It does not reach the third column at 272, yet its cell spans all
        // three.
        nodes.append(box(QRectF(72, 680, 120, 5), "note under the first row"));
        const TableResult r = TableDetector(TableOptions{}).detect_by_alignment(nodes, 0);
        QCOMPARE(r.tables.size(), 1);
        const DetectedTable& t = r.tables[0];
        QCOMPARE(t.row_count, 3);
        QCOMPARE(t.rows[1].cells.size(), 1);
        QCOMPARE(t.rows[1].cells[0].column_span, 3);
        QCOMPARE(t.rows[1].cells[0].text, QStringLiteral("note under the first row"));
    }

    void alignmentDuplicateOfTheGridIsDropped() {
        // The ruled page of the first test again, now through detect_page.
        QList<FormattedNode> nodes = rules({100, 120, 140});
        nodes << item("Name", 60, 126) << item("Size", 160, 126) << item("alpha", 60, 106)
              << item("12", 160, 106);
        const TableResult r = TableDetector(TableOptions{}).detect_page(nodes, 0);
        QCOMPARE(r.tables.size(), 1);
        QVERIFY(r.tables[0].from_grid);
    }

    // A LaTeX table's column heads: "Letters" and "Sheets" are closer than the column gap, so the line reads
    // as "Box" and "Letters Sheets", and the heads of the right-aligned number columns start left of the
    // numbers. The line is the table's header row all the same; a paragraph's last line above is not.
    void lineAboveTheRowsIsTheHeaderRow_data() {
        QTest::addColumn<QStringList>("above");  // the line's items, at the x positions below
        QTest::addColumn<QStringList>("first_row");
        QTest::newRow("column heads")
            << QStringList{"Box", "Letters Sheets"} << QStringList{"Box", "Letters", "Sheets"};
        QTest::newRow("a paragraph's last line")
            << QStringList{"follows. The collection", "was sorted", "by hand"}
            << QStringList{"North 1", "412", "1093"};
    }
    void lineAboveTheRowsIsTheHeaderRow() {
        QFETCH(QStringList, above);
        QFETCH(QStringList, first_row);
        QList<FormattedNode> nodes;
        // The number of items picks the layout. "Letters Sheets" is one box from 291.8 to 367.7,
        // across the second and third columns, and has to be split between them. The paragraph's
        // line starts at 125.8, far left of the table's edge at 242.5.
        if (above.size() == 2) {
            nodes << text_node(above[0], QRectF(242.5, 330.82, 18.6, 13.1), 10.91)
                  << text_node(above[1], QRectF(291.8, 330.82, 75.9, 13.1), 10.91);
        } else {
            nodes << text_node(above[0], QRectF(125.8, 330.82, 120, 13.1), 10.91)
                  << text_node(above[1], QRectF(291.8, 330.82, 50, 13.1), 10.91)
                  << text_node(above[2], QRectF(400, 330.82, 40, 13.1), 10.91);
        }
        // The last column is right-aligned: its right edge stays at 367.7 and its start depends on
        // the digits, 345.9 for "1093" and 351.35 for "977".
        const auto row = [&](double y, const QString& name, const QString& letters, const QString& sheets) {
            nodes << text_node(name, QRectF(242.5, y, 37.3, 13.1), 10.91)
                  << text_node(letters, QRectF(309.0, y, 16.4, 13.1), 10.91)
                  << text_node(sheets, QRectF(367.7 - 5.45 * sheets.size(), y, 5.45 * sheets.size(), 13.1),
                               10.91);
        };
        // The line above is 13.95 higher than this row and the rows are 13.55 apart, so spacing
        // hardly separates column heads from a paragraph's last line.
        row(316.87, "North 1", "412", "1093");
        row(303.32, "North 2", "388", "977");
        row(289.77, "South 1", "245", "610");
        const TableResult r = TableDetector(TableOptions{}).detect_by_alignment(nodes, 0);
        QCOMPARE(r.tables.size(), 1);
        const DetectedTable& t = r.tables[0];
        QCOMPARE(t.column_count, 3);
        // The column heads add a fourth row; the paragraph's line stays outside the table.
        QCOMPARE(t.row_count, first_row.first() == "Box" ? 4 : 3);
        QStringList texts;
        for (const TableCell& c : t.rows[0].cells) texts.append(c.text);
        QCOMPARE(texts, first_row);
        // When the paragraph's line is left out, the first data row takes the header mark. The row
        // and its cells must agree on it.
        QVERIFY(t.rows[0].is_header && t.rows[0].cells[0].is_header);
        QVERIFY(!t.rows[1].is_header && !t.rows[1].cells[0].is_header);
    }

    void invalidOptionsFallBackToDefaults() {
        TableOptions bad;
        bad.min_rows = 0;
        bad.min_line_length = 99;
        // Options that fail the check are replaced, and options() returns the ones in use: the
        // length reads back as 15, not as the 99 set above.
        QCOMPARE(TableDetector(bad).options().min_line_length, 15.0);
        TableOptions nan;
        nan.min_line_length = qQNaN();
        QVERIFY(nan.is_valid());
    }
};

QTEST_GUILESS_MAIN(TestTableDetector)
#include "test_table_detector.moc"
