/*
 * Checks how a node's box, dominant font and style flags are derived from its characters, and how
 * a tag turns its fields into an HTML style attribute and behaves when moved from. Node tests put
 * characters from glyph() into node.chars and call recompute_aggregates() before reading anything;
 * a test that appends characters calls it again, because the aggregates do not follow the list by
 * themselves. Tag tests set fields and compare the whole string from style_attribute(), so the
 * order and spacing of the declarations count too. Nodes and tags are built inside the tests or
 * their data rows, so no state passes between tests.
 */
#include <QTest>

#include "brain/tagging/formatted_node.h"
#include "brain/tagging/tag_node.h"

using namespace pelmar::brain::tagging;

namespace {

// The defaults are an invalid colour and a null rectangle, so a test names just the properties it
// examines and the rest carry no colour or position.
CharStyle glyph(double size, const QString& family = QString(), QColor colour = QColor(),
                QRectF box = QRectF()) {
    CharStyle c;
    c.ch = u'x';
    c.font_size = size;
    c.font_family = family;
    c.color = colour;
    c.bbox = box;
    return c;
}

}  // namespace

class TestTagNodes : public QObject {
    Q_OBJECT

private slots:
    void nodeWithoutCharacters();
    // Qt Test pairs a slot with the one named the same plus _data and runs it once per row, so the
    // two names must change together.
    void dominantSize_data();
    void dominantSize();
    void coloursIgnoreAlpha();
    void rectangleFromPlacedCharacters();
    void styleFlags();
    void tiedFamiliesPickOneOfThem();

    void styleAttribute_data();
    void styleAttribute();
    void fontFamilyCannotInjectMarkup_data();
    void fontFamilyCannotInjectMarkup();
    void movedTagKeepsNumbers();
};

// The node starts with stale aggregates. With no characters to derive from, the recompute keeps
// the box it was given but resets the font and the flags.
void TestTagNodes::nodeWithoutCharacters() {
    FormattedNode node;
    node.bbox = QRectF(1, 2, 3, 4);
    node.any_bold = true;
    node.all_bold = false;
    node.dominant_font_size = 9;
    node.recompute_aggregates();
    QCOMPARE(node.bbox, QRectF(1, 2, 3, 4));
    QCOMPARE(node.dominant_font_size, 0.0);
    QVERIFY(node.dominant_font_family.isEmpty());
    // Over an empty list "all" is true and "any" is false, so all_bold alone does not prove that a
    // node holds bold text.
    QVERIFY(!node.any_bold && !node.any_italic && node.all_bold && node.all_italic);
    QVERIFY(!node.dominant_color.isValid());
    QCOMPARE(node.page, -1);
    QCOMPARE(node.block_hint, 0);
}

void TestTagNodes::dominantSize_data() {
    QTest::addColumn<QList<double>>("sizes");
    QTest::addColumn<double>("dominant");
    // With an even count the larger of the two middle sizes wins: 12, not the mean 11.
    QTest::newRow("10 12") << QList<double>{10, 12} << 12.0;
    // The sizes go in unsorted. In order they are 9, 10, 14 and the middle one is 10, while the
    // mean would be 11.
    QTest::newRow("9 10 14") << QList<double>{14, 9, 10} << 10.0;
    // Zero sizes are left out; if they counted, the middle of 0, 0, 11 would be 0.
    QTest::newRow("0 0 11") << QList<double>{0, 0, 11} << 11.0;
    QTest::newRow("all 0") << QList<double>{0, 0} << 0.0;
}

void TestTagNodes::dominantSize() {
    QFETCH(QList<double>, sizes);
    QFETCH(double, dominant);
    FormattedNode node;
    for (double s : sizes) node.chars.append(glyph(s, QStringLiteral("Serif"), QColor(Qt::blue)));
    node.recompute_aggregates();
    QCOMPARE(node.dominant_font_size, dominant);
    // This holds for the rows with zero sizes as well: a character without a size still counts
    // towards the family.
    QCOMPARE(node.dominant_font_family, QStringLiteral("Serif"));
}

void TestTagNodes::coloursIgnoreAlpha() {
    FormattedNode node;
    // The two reds differ only in alpha and count as one colour, 2 against 1 for blue. The result
    // is the opaque red, since QColor comparison includes alpha.
    node.chars = {glyph(10, {}, QColor(255, 0, 0, 128)), glyph(10, {}, QColor(255, 0, 0)),
                  glyph(10, {}, QColor(0, 0, 255))};
    node.recompute_aggregates();
    QCOMPARE(node.dominant_color, QColor(255, 0, 0));
}

void TestTagNodes::rectangleFromPlacedCharacters() {
    FormattedNode node;
    node.bbox = QRectF(5, 5, 5, 5);
    // One box has no width and the other no height, so neither counts as placed and the node keeps
    // its own rectangle.
    node.chars = {glyph(10, {}, {}, QRectF(0, 0, 0, 10)), glyph(10, {}, {}, QRectF(0, 0, 10, 0))};
    node.recompute_aggregates();
    QCOMPARE(node.bbox, QRectF(5, 5, 5, 5));
    // The first placed character replaces the old rectangle rather than being united with it.
    node.chars.append(glyph(10, {}, {}, QRectF(20, 30, 4, 8)));
    node.recompute_aggregates();
    QCOMPARE(node.bbox, QRectF(20, 30, 4, 8));
    // The union runs from x 20 to 32 and from y 10 to 38, hence 12 wide and 28 high.
    node.chars.append(glyph(10, {}, {}, QRectF(30, 10, 2, 2)));
    node.recompute_aggregates();
    QCOMPARE(node.bbox, QRectF(20, 10, 12, 28));
}

void TestTagNodes::styleFlags() {
    FormattedNode node;
    CharStyle bold = glyph(10);
    bold.is_bold = true;
    node.chars = {bold, glyph(10)};
    node.recompute_aggregates();
    QVERIFY(node.any_bold && !node.all_bold);
    QVERIFY(!node.any_italic && !node.all_italic);
}

void TestTagNodes::tiedFamiliesPickOneOfThem() {
    FormattedNode node;
    // Two against two is a tie. Either family is accepted, so callers must not rely on which one
    // is chosen.
    node.chars = {glyph(10, QStringLiteral("A")), glyph(10, QStringLiteral("B")),
                  glyph(10, QStringLiteral("A")), glyph(10, QStringLiteral("B"))};
    node.recompute_aggregates();
    QVERIFY(node.dominant_font_family == QStringLiteral("A") ||
            node.dominant_font_family == QStringLiteral("B"));
}

void TestTagNodes::styleAttribute_data() {
    QTest::addColumn<TagNode>("tag");
    QTest::addColumn<QString>("style");
    QTest::newRow("new tag") << TagNode() << "";
    TagNode red;
    red.color = QColor(255, 0, 0);
    QTest::newRow("red text") << red << R"( style="color:#ff0000")";
    // The earlier row keeps its own copy of the tag, so changing it here affects only the new row.
    // Text colour with alpha 0 is omitted altogether.
    red.color = QColor(255, 0, 0, 0);
    QTest::newRow("transparent text") << red << "";
    TagNode border;
    // Unlike text colour, a border colour with alpha 0 is still written, with its alpha dropped.
    border.border_color = QColor(0, 0, 255, 0);
    border.border_width = 2;
    QTest::newRow("transparent border") << border << R"( style="border:2px solid #0000ff")";
    TagNode box;
    // A width without a valid border colour gives no border declaration, though radius and padding
    // are still written.
    box.border_width = 1;
    box.border_radius = 4;
    box.padding = 8;
    box.background = QColor(0xee, 0xee, 0xee);
    QTest::newRow("box") << box << R"( style="background-color:#eeeeee; border-radius:4px; padding:8px")";
    TagNode font;
    font.font_family = QStringLiteral("Arial");
    font.font_size = 12;
    font.bold = font.italic = true;
    // has_font gates bold and italic as well as family and size, so setting them alone has no
    // effect.
    QTest::newRow("font without has_font") << font << "";
    font.has_font = true;
    QTest::newRow("font")
        << font << R"( style="font-family:'Arial'; font-size:12pt; font-weight:bold; font-style:italic")";
}

void TestTagNodes::styleAttribute() {
    QFETCH(TagNode, tag);
    QFETCH(QString, style);
    QCOMPARE(tag.style_attribute(), style);
}

void TestTagNodes::fontFamilyCannotInjectMarkup_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("style");
    QTest::newRow("ordinary") << "Times New Roman"
                              << R"( style="font-family:'Times New Roman'")";
    QTest::newRow("quote and declaration") << "X'; background:url(evil)"
                                           << R"( style="font-family:'X backgroundurlevil'")";
    QTest::newRow("attribute break") << R"(A"><script>alert(1)</script>)"
                                     << R"( style="font-family:'Ascriptalert1script'")";
    // Without its backslash the CSS escape is just the digits 27. The space is kept, even at the
    // end.
    QTest::newRow("backslash escape") << "B\\27 ;}"
                                      << R"( style="font-family:'B27 '")";
    QTest::newRow("punctuation kept") << "DejaVu_Sans-Bold.v2, Inc"
                                      << R"( style="font-family:'DejaVu_Sans-Bold.v2, Inc'")";
}

void TestTagNodes::fontFamilyCannotInjectMarkup() {
    QFETCH(QString, family);
    QFETCH(QString, style);
    TagNode tag;
    tag.has_font = true;
    tag.font_family = family;
    const QString attribute = tag.style_attribute();
    QCOMPARE(attribute, style);
    // Exactly one pair of each quote may remain, the ones that delimit the attribute and the
    // family; one more would end the value early.
    QCOMPARE(attribute.count(QLatin1Char('"')), 2);
    QCOMPARE(attribute.count(QLatin1Char('\'')), 2);
}

void TestTagNodes::movedTagKeepsNumbers() {
    TagNode tag;
    tag.page = 3;
    tag.bbox = QRectF(1, 2, 3, 4);
    tag.text = QStringLiteral("body");
    tag.runs = {TagNode::Run{QStringLiteral("body"), 0, true, false, 10, QColor()}};
    tag.is_table = true;
    tag.color = QColor(Qt::green);
    TagNode moved(std::move(tag));
    QCOMPARE(moved.text, QStringLiteral("body"));
    // The move empties the string and the list, while plain values are copied and stay readable in
    // the source.
    QVERIFY(tag.text.isEmpty() && tag.runs.isEmpty());
    QCOMPARE(tag.page, 3);
    QCOMPARE(tag.bbox, QRectF(1, 2, 3, 4));
    QVERIFY(tag.is_table);
    QCOMPARE(tag.color, QColor(Qt::green));
}

QTEST_GUILESS_MAIN(TestTagNodes)
#include "test_tag_nodes.moc"
