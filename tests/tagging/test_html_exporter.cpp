/*
 * Checks the HTML that the exporter writes from lists of tag nodes, from single elements up to
 * whole documents and files. Small helpers build the nodes, the exporter's static functions render
 * them, and the result is compared with stored golden texts or with short strings written out
 * here. Fragments are used where one element matters, and the full export where statistics, errors
 * or the document frame matter. Tests keep no shared members, so each one sets up the options and
 * tags it needs.
 */
#include <QFile>
#include <QTest>

#include "brain/tagging/html_exporter.h"
#include "golden.h"
#include "tag_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::brain::tagging;
using namespace pelmar::test;

namespace {

// Without section wrapping a fragment begins with the element itself, which the prefix checks and
// the exact comparisons below rely on.
HtmlExporterOptions fragment_options() {
    HtmlExporterOptions options;
    options.wrap_sections = false;
    return options;
}

// Takes the node by value and returns the changed copy, so the caller's node stays as it was.
// has_font is set together with the font fields.
TagNode styled(TagNode t) {
    t.has_font = true;
    t.font_family = QStringLiteral("Times New Roman");
    t.font_size = 12;
    t.bold = true;
    return t;
}

// Works on a copy like styled(). The background and the box kind are set together, so a boxed node
// has both.
TagNode boxed(TagNode t, int box_kind) {
    t.background = QColor(0xFF, 0xF9, 0xE6);
    t.box_kind = box_kind;
    return t;
}

}  // namespace

// Qt Test calls the private slots in the order declared here and pairs a slot with its _data
// partner by name, so the two have to be renamed together.
class TestHtmlExporter : public QObject {
    Q_OBJECT

private slots:
    void rendererMatchesGolden_data();
    void rendererMatchesGolden();
    void documentMatchesGolden();
    void dispatchIgnoresCase_data();
    void dispatchIgnoresCase();
    void skipRule_data();
    void skipRule();
    void runsMergedByStyle();
    void idsFollowOptions();
    void sectionsWrapConsecutiveTags();
    void textAndAttributesEscaped();
    void fontFamilyInjectsNothingAndIsEscapedOnce();
    void customCssOnlyWithEmbeddedCss();
    void failuresReported();
    void fileReplacedAndErrorsReported();
};

void TestHtmlExporter::rendererMatchesGolden_data() {
    QTest::addColumn<QList<TagNode>>("tags");
    QTest::addColumn<QString>("golden");
    // The two numbers are the tag's own number and then its page. An id puts the page first, so
    // with the default prefix this heading becomes tag-1-3. The angle brackets in the text make
    // the golden cover escaping as well.
    TagNode heading = styled(tag(QStringLiteral("H2"), QStringLiteral("Chapter <one>"), 3, 1));
    QTest::newRow("heading") << QList<TagNode>{heading} << "heading.html";
    QTest::newRow("paragraph") << QList<TagNode>{styled(
                                      tag(QStringLiteral("P"), QStringLiteral("Plain text.")))}
                               << "paragraph.html";
    QTest::newRow("boxed paragraph") << QList<TagNode>{boxed(
                                            tag(QStringLiteral("P"), QStringLiteral("In a box.")), 12)}
                                     << "paragraph_boxed.html";
    // The text carries its own bullet character, so the golden also fixes what becomes of it
    // inside a list item.
    QTest::newRow("list") << QList<TagNode>{tag(QStringLiteral("List"), QStringLiteral("• first item"), 4)}
                          << "list.html";
    QTest::newRow("table") << QList<TagNode>{table_tag()} << "table.html";
    // A table type with nothing but text, as opposed to table_tag(), takes the fallback path.
    // failuresReported() checks the warning that goes with it.
    TagNode flat = tag(QStringLiteral("Table"), QStringLiteral("a b c"), 9);
    flat.background = QColor(0xEE, 0xEE, 0xEE);
    QTest::newRow("table fallback") << QList<TagNode>{flat} << "table_fallback.html";
    QTest::newRow("caption") << QList<TagNode>{tag(QStringLiteral("Caption"),
                                                   QStringLiteral("Figure 1: A cat"))}
                             << "caption.html";
    TagNode callout = boxed(tag(QStringLiteral("Warning"), QStringLiteral("Hot surface")), 14);
    callout.border_color = QColor(0xD3, 0x2F, 0x2F);
    callout.border_width = 2;
    QTest::newRow("callout") << QList<TagNode>{callout} << "callout.html";
    QTest::newRow("footnote") << QList<TagNode>{tag(QStringLiteral("Footnote"),
                                                    QStringLiteral("1. See above."), 6)}
                              << "footnote.html";
    // Text and alternative text differ, so the golden shows where each one ends up. The quotes
    // would break an attribute if they were written raw.
    TagNode figure = tag(QStringLiteral("Figure"), QStringLiteral("A \"quoted\" chart"), 7, 5);
    figure.alt_text = QStringLiteral("Bar chart");
    QTest::newRow("figure") << QList<TagNode>{figure} << "figure.html";
    // Contains <, &, single quotes and a line break with indentation, so both the escaping and the
    // kept whitespace show in the golden.
    TagNode code = tag(QStringLiteral("Code"), QStringLiteral("if (a < b && c) {\n  return 'x';\n}"));
    // Runs are set beside the text, so the golden also fixes which of the two a code block is
    // written from.
    code.runs = {run(QStringLiteral("ignored"), true)};
    QTest::newRow("code") << QList<TagNode>{code} << "code.html";
}

void TestHtmlExporter::rendererMatchesGolden() {
    QFETCH(QList<TagNode>, tags);
    QFETCH(QString, golden);
    const QString html = HtmlExporter::export_fragment(tags, fragment_options());
    QCOMPARE(html, golden_text(golden, html));
}

void TestHtmlExporter::documentMatchesGolden() {
    HtmlExporterOptions options;
    // Title, author and description hold &, quotes, an apostrophe and angle brackets, so the
    // header has to escape each of them.
    options.title = QStringLiteral("Cats & \"Dogs\"");
    options.author = QStringLiteral("O'Neil");
    options.description = QStringLiteral("<b>pets</b>");
    options.custom_css = QStringLiteral("p { color: #333; }");
    TagNode front = tag(QStringLiteral("H1"), QStringLiteral("Title page"), 1, 0);
    front.section = QStringLiteral("front");
    // The text is empty and the content sits in the runs. The section is not set, unlike that of
    // the front and back tags.
    TagNode body = tag(QStringLiteral("P"), QString(), 2, 1);
    // The last argument of run() is the script position: runsMergedByStyle() shows 1 giving sup
    // and 2 giving sub, so this reads as E = mc with a raised 2.
    body.runs = {run(QStringLiteral("E = mc")), run(QStringLiteral("2"), false, false, 1),
                 run(QStringLiteral(" holds."))};
    TagNode back = tag(QStringLiteral("Footnote"), QStringLiteral("Notes"), 3, 9);
    back.section = QStringLiteral("back");
    const HtmlExportResult result = HtmlExporter::export_to_html({front, body, back}, options);
    QVERIFY(result.ok);
    QVERIFY(result.error.isEmpty());
    // The size is counted in encoded bytes, not in QString characters, which differ as soon as a
    // non-ASCII character appears.
    QCOMPARE(result.utf8_bytes, result.html.toUtf8().size());
    QCOMPARE(result.stats.tags_exported, 3);
    QCOMPARE(result.stats.headings, 1);
    QCOMPARE(result.stats.paragraphs, 1);
    QCOMPARE(result.stats.footnotes, 1);
    // 6 + 1 + 7 characters from the three runs. The plain text of the heading and the footnote is
    // not counted.
    QCOMPARE(result.stats.run_characters, 14);
    QCOMPARE(result.html, golden_text(QStringLiteral("document.html"), result.html));
}

void TestHtmlExporter::dispatchIgnoresCase_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("starts");
    QTest::newRow("p") << "p"
                       << "<p id=";
    QTest::newRow("Figure") << "Figure"
                            << "<figure id=";
    QTest::newRow("list") << "list"
                          << "<ul id=";
    QTest::newRow("L") << "L"
                       << "<ul id=";
    QTest::newRow("h2") << "h2"
                        << "<h2 id=";
    // A block quote has no element of its own here and comes out as a paragraph.
    QTest::newRow("Blockquote") << "Blockquote"
                                << "<p id=";
    // The type alone makes a callout; a box kind is not needed.
    QTest::newRow("Note with box kind 0") << "Note"
                                          << "<div class=\"callout\">";
    QTest::newRow("sidebar") << "sidebar"
                             << "<div class=\"callout\">";
    // Heading digits outside 1 to 6 are clamped to the nearer end, because HTML has no h0 or h9.
    QTest::newRow("H0 written as h1") << "H0"
                                      << "<h1 id=";
    QTest::newRow("H9 written as h6") << "H9"
                                      << "<h6 id=";
    // U+0663 is a decimal digit with the value 3, so the level comes from the digit's value and
    // not from an ASCII comparison.
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("H\u0663") << "<h3 id=";
}

void TestHtmlExporter::dispatchIgnoresCase() {
    QFETCH(QString, type);
    QFETCH(QString, starts);
    const QString html = HtmlExporter::export_fragment({tag(type, QStringLiteral("x"))}, fragment_options());
    QVERIFY2(html.startsWith(starts), qPrintable(html));
}

void TestHtmlExporter::skipRule_data() {
    QTest::addColumn<TagNode>("node");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("blank text") << tag(QStringLiteral("P"), QStringLiteral(" \t\n")) << true;
    // Empty text does not skip a node that has runs; one run is enough to keep it.
    TagNode with_runs = tag(QStringLiteral("P"), QString());
    with_runs.runs = {run(QStringLiteral("r"))};
    QTest::newRow("runs only") << with_runs << false;
    TagNode table = table_tag();
    QTest::newRow("table without text") << table << false;
    // The text is not blank, so the flag alone has to cause the skip.
    TagNode header = tag(QStringLiteral("P"), QStringLiteral("Running head"));
    header.is_header_footer = true;
    QTest::newRow("header or footer") << header << true;
    // Skipped by type although the text is not blank. The next row spells its type in lower case,
    // so case does not matter here either.
    QTest::newRow("page number") << tag(QStringLiteral("PageNumber"), QStringLiteral("12")) << true;
    QTest::newRow("artifact") << tag(QStringLiteral("artifact"), QStringLiteral("x")) << true;
}

void TestHtmlExporter::skipRule() {
    QFETCH(TagNode, node);
    QFETCH(bool, skipped);
    QCOMPARE(HtmlExporter::should_skip(node, HtmlExporterOptions()), skipped);
    // The full export has to agree with should_skip(): a node counts as either skipped or
    // exported, never as both.
    const HtmlExportResult result = HtmlExporter::export_to_html({node}, HtmlExporterOptions());
    QCOMPARE(result.stats.skipped, skipped ? 1 : 0);
    QCOMPARE(result.stats.tags_exported, skipped ? 0 : 1);
}

void TestHtmlExporter::runsMergedByStyle() {
    TagNode t = tag(QStringLiteral("P"), QStringLiteral("ignored when runs exist"));
    // The empty run between a and b is not bold, yet it must not split them: both land in one
    // strong element. The last run sets both flags and a subscript, which fixes the nesting order
    // as strong, em, sub.
    t.runs = {run(QStringLiteral("a"), true), run(QString()), run(QStringLiteral("b"), true),
              run(QStringLiteral("c"), false, false, 1), run(QStringLiteral("<d>"), true, true, 2)};
    HtmlExportResult::Stats stats;
    const QString inline_html = HtmlExporter::render_runs(t, HtmlExporterOptions(), stats);
    QCOMPARE(inline_html,
             QStringLiteral("<strong>ab</strong><sup>c</sup><strong><em><sub>&lt;d&gt;</sub></em></strong>"));
    // a, b and c give 3, and <d> gives 3 more. Characters are counted before escaping, which would
    // stretch <d> to 9.
    QCOMPARE(stats.run_characters, 6);
}

void TestHtmlExporter::idsFollowOptions() {
    HtmlExporterOptions options;
    options.id_prefix = QStringLiteral("x");
    // The id is prefix, page, number: number 9 on page 4 gives x-4-9.
    QCOMPARE(HtmlExporter::build_id(tag(QStringLiteral("P"), QStringLiteral("t"), 9, 4), options),
             QStringLiteral("x-4-9"));
    options.include_ids = false;
    // One tag for each kind of element, since each could write an id in its own place. The search
    // string starts with a space so that it matches an attribute and not the end of a longer word.
    const QString html = HtmlExporter::export_fragment(
        {tag(QStringLiteral("H1"), QStringLiteral("a")), tag(QStringLiteral("P"), QStringLiteral("b")),
         table_tag(), tag(QStringLiteral("Figure"), QStringLiteral("c")),
         tag(QStringLiteral("List"), QStringLiteral("d")),
         tag(QStringLiteral("Footnote"), QStringLiteral("e"))},
        options);
    QVERIFY(!html.contains(QStringLiteral(" id=")));
}

void TestHtmlExporter::sectionsWrapConsecutiveTags() {
    QList<TagNode> tags;
    // The two front tags in a row share one section element. An empty section name is written as
    // body.
    for (const char* section : {"front", "front", "", "back"}) {
        TagNode t = tag(QStringLiteral("P"), QStringLiteral("x"));
        t.section = QString::fromLatin1(section);
        tags.append(t);
    }
    HtmlExporterOptions options;
    // Ids are off so that the expected text can be written out without them.
    options.include_ids = false;
    QCOMPARE(HtmlExporter::export_fragment(tags, options),
             QStringLiteral("<section data-section=\"front\">\n<p>x</p>\n<p>x</p>\n</section>\n"
                            "<section data-section=\"body\">\n<p>x</p>\n</section>\n"
                            "<section data-section=\"back\">\n<p>x</p>\n</section>\n"));
    options.wrap_sections = false;
    QVERIFY(!HtmlExporter::export_fragment(tags, options).contains(QStringLiteral("<section")));
    // The section name goes into an attribute, so a quote in it has to be escaped or it would end
    // the value early.
    tags[0].section = QStringLiteral("a\"><script>");
    QVERIFY(HtmlExporter::export_fragment({tags[0]}, HtmlExporterOptions())
                .startsWith(QStringLiteral("<section data-section=\"a&quot;&gt;&lt;script&gt;\">")));
}

void TestHtmlExporter::textAndAttributesEscaped() {
    // The apostrophe becomes a numeric entity, the control character is dropped, and é passes
    // through unchanged.
    QCOMPARE(HtmlExporter::escape(QStringLiteral("it's <b> & \"q\"\u0001é")),
             QStringLiteral("it&#39;s &lt;b&gt; &amp; &quot;q&quot;é"));  // HTML forbids U+0001 too
    TagNode figure = tag(QStringLiteral("Figure"), QString());
    // The run keeps the figure from being skipped, but its text does not appear: with neither text
    // nor alternative text, alt is empty and no caption is written.
    figure.runs = {run(QStringLiteral("r"))};
    const QString html = HtmlExporter::export_fragment({figure}, fragment_options());
    QCOMPARE(html, QStringLiteral(
                       "<figure id=\"tag-0-1\">\n  <img src=\"image-page0.png\" alt=\"\"/>\n</figure>\n"));
}

void TestHtmlExporter::fontFamilyInjectsNothingAndIsEscapedOnce() {
    TagNode t = tag(QStringLiteral("P"), QStringLiteral("x"));
    t.has_font = true;
    t.font_family = hostile_family();
    t.color = QColor(0x11, 0x22, 0x33);
    const QString html = HtmlExporter::export_fragment({t}, fragment_options());
    // style_attribute() already returns escaped text, so the exporter has to insert it unchanged.
    // A second pass would turn &amp; into &amp;amp;, which the check below looks for.
    QVERIFY2(html.contains(t.style_attribute()), qPrintable(html));
    QVERIFY(!html.contains(QStringLiteral("<script")));
    QVERIFY(!html.contains(QStringLiteral("&amp;amp;")));
    // Two quotes belong to each attribute. One more would mean that a quote from the family name
    // got through raw.
    QCOMPARE(html.count(QLatin1Char('"')), 4);  // the id and the style attribute, nothing else
    QCOMPARE(html, golden_text(QStringLiteral("hostile_font.html"), html));
}

void TestHtmlExporter::customCssOnlyWithEmbeddedCss() {
    HtmlExporterOptions options;
    options.custom_css = QStringLiteral(".mine{}");
    // The custom rules come last in the style element, so by the CSS cascade they win over earlier
    // rules of equal weight. Nothing is added between them and the closing tag.
    QVERIFY(HtmlExporter::render_header(options).contains(
        QStringLiteral("\n/* Custom CSS */\n.mine{}  </style>\n")));
    // Turning the embedded CSS off removes the whole style element, and the custom rules with it.
    options.embed_css = false;
    QVERIFY(!HtmlExporter::render_header(options).contains(QStringLiteral(".mine{}")));
    QVERIFY(!HtmlExporter::render_header(options).contains(QStringLiteral("<style>")));
}

void TestHtmlExporter::failuresReported() {
    HtmlExporterOptions options;
    // The default title is not empty, so it has to be cleared to reach this error.
    options.title.clear();
    HtmlExportResult result =
        HtmlExporter::export_to_html({tag(QStringLiteral("P"), QStringLiteral("x"))}, options);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("invalid options (empty title)"));
    QVERIFY(result.html.isEmpty());
    result = HtmlExporter::export_to_html({}, HtmlExporterOptions());
    QCOMPARE(result.error, QStringLiteral("empty tags list"));
    // An empty list is refused before any tag is counted.
    QCOMPARE(result.stats.tags_exported + result.stats.skipped, 0);
    // A fragment has no error field, so an empty list simply gives an empty string.
    QVERIFY(HtmlExporter::export_fragment({}, HtmlExporterOptions()).isEmpty());
    // The capture has to exist before the export call, since the warning is logged during it. The
    // returned HTML does not matter here.
    LogCapture logs;
    HtmlExporter::export_fragment({tag(QStringLiteral("Table"), QStringLiteral("x"), 12)},
                                  HtmlExporterOptions());
    QVERIFY(logs.contains(QStringLiteral("[HtmlExporter] Table without structure:")));
}

void TestHtmlExporter::fileReplacedAndErrorsReported() {
    TempXdg xdg;
    const QString path = xdg.root() + QStringLiteral("/out.html");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Old content for the export to replace. If it were overwritten without being cut, leftover z
    // bytes would show in the comparison below.
    old.write(QByteArray(50000, 'z'));
    old.close();
    const QList<TagNode> tags = {tag(QStringLiteral("P"), QStringLiteral("Grüße"))};
    // A marker value: a successful export must leave the caller's error string alone.
    QString error = QStringLiteral("untouched");
    QVERIFY(HtmlExporter::export_to_file(tags, HtmlExporterOptions(), path, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The file holds the UTF-8 form of what export_to_html() returns. A second export is compared
    // with the first, so the output must not depend on the time or on earlier calls.
    QCOMPARE(bytes, HtmlExporter::export_to_html(tags, HtmlExporterOptions()).html.toUtf8());
    // These three bytes are the UTF-8 byte order mark, which must not be written.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));

    QVERIFY(!HtmlExporter::export_to_file(tags, HtmlExporterOptions(), QString(), &error));
    QCOMPARE(error, QStringLiteral("empty file path"));
    QVERIFY(!HtmlExporter::export_to_file({}, HtmlExporterOptions(), path, &error));
    QCOMPARE(error, QStringLiteral("empty tags list"));
    // The parent directories do not exist, and the exporter does not create them: the open fails
    // and is reported.
    QVERIFY(!HtmlExporter::export_to_file(tags, HtmlExporterOptions(),
                                          xdg.root() + QStringLiteral("/no/dir/x.html"), &error));
    QVERIFY(error.startsWith(QStringLiteral("cannot open file: ")));
    // The error pointer is optional, so a failure without one must still return false.
    QVERIFY(!HtmlExporter::export_to_file(tags, HtmlExporterOptions(), QString(), nullptr));
}

// Starts the tests without a GUI application. The moc output follows because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestHtmlExporter)
#include "test_html_exporter.moc"
