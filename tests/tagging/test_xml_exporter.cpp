#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "brain/tagging/xml_exporter.h"
#include "golden.h"
#include "tag_fixtures.h"
#include "tests/support/test_env.h"

using namespace pelmar::brain::tagging;
using namespace pelmar::test;
using Mode = XmlExporterOptions::Mode;

namespace {

// A small document that touches every attribute the dialects write: sections, headings of both cases, a
// styled paragraph with a hostile font name, a figure with alternative text, a skipped header and a table
// without text.
QList<TagNode> sample_tags() {
    TagNode title = tag(QStringLiteral("H1"), QStringLiteral("Rock & \"Roll\""), 1, 0);
    title.section = QStringLiteral("front");
    TagNode head = tag(QStringLiteral("P"), QStringLiteral("Running head"), 2, 0);
    head.is_header_footer = true;
    TagNode lower = tag(QStringLiteral("h2"), QStringLiteral("lower-case heading"), 3, 1);
    TagNode styled = tag(QStringLiteral("P"), QStringLiteral("It's <styled>"), 4, 1);
    styled.has_font = true;
    styled.font_family = hostile_family();
    styled.font_size = 11;
    styled.bold = true;
    styled.italic = true;
    styled.color = QColor(0x10, 0x20, 0x30);
    styled.background = QColor(0xFF, 0xEE, 0xDD);
    TagNode figure = tag(QStringLiteral("Figure"), QStringLiteral("Chart"), 5, 2);
    figure.alt_text = QStringLiteral("Sales by year");
    figure.bbox = QRectF(10, 20.5, 100.125, 50);
    TagNode table = table_tag();
    TagNode tip = tag(QStringLiteral("Tip"), QStringLiteral("Same alt"), 6, 3);
    tip.alt_text = tip.text;
    tip.section = QStringLiteral("back");
    return {title, head, lower, styled, figure, table, tip};
}

}  // namespace

class TestXmlExporter : public QObject {
    Q_OBJECT

private slots:
    void dialectMatchesGolden_data();
    void dialectMatchesGolden();
    void typeMapping_data();
    void typeMapping();
    void paragraphWithDefaults();
    void layoutOptions();
    void altTextRules();
    void boxNeedsWidthAndHeight();
    void countersPerDialect();
    void sectionElementsLimitedToKnownNames();
    void fontFamilyInjectsNothing();
    void invalidOptionsAndEmptyList();
    void fileWrittenAndErrorsReported();
    void controlCharactersLeaveAFileThatParses_data();
    void controlCharactersLeaveAFileThatParses();
    void taggedPdfNotAvailable();
};

void TestXmlExporter::dialectMatchesGolden_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("extras");
    QTest::addColumn<QString>("golden");
    QTest::newRow("StructTree defaults") << int(Mode::StructTree) << false << "structtree.xml";
    QTest::newRow("StructTree with boxes") << int(Mode::StructTree) << true << "structtree_bbox.xml";
    QTest::newRow("HtmlLike defaults") << int(Mode::HtmlLike) << false << "htmllike.xml";
    QTest::newRow("HtmlLike with styles") << int(Mode::HtmlLike) << true << "htmllike_styles.xml";
}

void TestXmlExporter::dialectMatchesGolden() {
    QFETCH(int, mode);
    QFETCH(bool, extras);
    QFETCH(QString, golden);
    XmlExporterOptions options;
    options.mode = static_cast<Mode>(mode);
    options.include_bbox = extras;
    options.include_styles = extras;
    const XmlExportResult result = XmlExporter::export_to_xml(sample_tags(), options);
    QVERIFY(result.ok);
    QCOMPARE(result.utf8_bytes, result.xml.toUtf8().size());
    QCOMPARE(result.xml, golden_text(golden, result.xml));
}

void TestXmlExporter::typeMapping_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("structtree");
    QTest::addColumn<QString>("htmllike");
    QTest::newRow("List") << "List"
                          << "L"
                          << "list";
    QTest::newRow("L") << "L"
                       << "Span"
                       << "p";
    QTest::newRow("Part") << "Part"
                          << "Span"
                          << "p";
    QTest::newRow("H7") << "H7"
                        << "Span"
                        << "p";
    QTest::newRow("h2") << "h2"
                        << "H2"
                        << "sect1";
    QTest::newRow("H6") << "H6"
                        << "H6"
                        << "sect5";
    QTest::newRow("callout") << "callout"
                             << "Note"
                             << "note";
    QTest::newRow("Sidebar") << "Sidebar"
                             << "Note"
                             << "sidebar";
    QTest::newRow("Footnote") << "Footnote"
                              << "Note"
                              << "footnote";
    QTest::newRow("li") << "li"
                        << "LI"
                        << "item";
    QTest::newRow("table") << "table"
                           << "Table"
                           << "table";
}

void TestXmlExporter::typeMapping() {
    QFETCH(QString, type);
    const TagNode t = tag(type, QStringLiteral("x"));
    QTEST(XmlExporter::structtree_type(t), "structtree");
    QTEST(XmlExporter::htmllike_element(t), "htmllike");
}

void TestXmlExporter::paragraphWithDefaults() {
    QString out;
    XmlExporter::render_structtree_tag(tag(QStringLiteral("P"), QStringLiteral("Body"), 5, 0),
                                       XmlExporterOptions(), 2, out);
    QCOMPARE(out, QStringLiteral("    <StructElem S=\"P\" ID=\"tag-0-5\" Pg=\"1\">\n      <T>Body</T>\n"
                                 "      <Alt>Body</Alt>\n    </StructElem>\n"));
    out.clear();
    XmlExporterOptions options;
    options.mode = Mode::HtmlLike;
    XmlExporter::render_htmllike_tag(tag(QStringLiteral("H7"), QStringLiteral("Deep"), 2, 1), options, 1,
                                     out);
    QCOMPARE(out, QStringLiteral(
                      "  <p id=\"tag-1-2\" page=\"2\" level=\"7\">\n    <title>Deep</title>\n  </p>\n"));
    out.clear();
    XmlExporter::render_htmllike_tag(tag(QStringLiteral("h2"), QStringLiteral("low"), 2, 1), options, 1, out);
    QCOMPARE(out, QStringLiteral("  <sect1 id=\"tag-1-2\" page=\"2\">low</sect1>\n"));
}

void TestXmlExporter::layoutOptions() {
    XmlExporterOptions options;
    options.indent_width = 0;
    const QList<TagNode> tags = {tag(QStringLiteral("P"), QStringLiteral("a"))};
    QCOMPARE(XmlExporter::export_to_xml(tags, options).xml,
             QStringLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<StructTreeRoot>\n"
                 "<StructElem S=\"Document\" ID=\"tag-root\">\n<StructElem S=\"P\" ID=\"tag-0-1\" Pg=\"1\">\n"
                 "<T>a</T>\n<Alt>a</Alt>\n</StructElem>\n</StructElem>\n</StructTreeRoot>\n"));
    options.pretty = false;
    options.indent_width = 4;
    options.xml_declaration = false;
    options.mode = Mode::HtmlLike;
    QCOMPARE(XmlExporter::export_to_xml(tags, options).xml,
             QStringLiteral("<document>  <body><p id=\"tag-0-1\" page=\"1\">a</p>  </body></document>"));
    QCOMPARE(XmlExporter::indent(2, 3), QStringLiteral("      "));
    QVERIFY(XmlExporter::indent(0, 3).isEmpty());
    QVERIFY(XmlExporter::indent(3, -1).isEmpty());
}

void TestXmlExporter::altTextRules() {
    XmlExporterOptions options;
    TagNode same = tag(QStringLiteral("P"), QStringLiteral("t"));
    same.alt_text = QStringLiteral("t");
    TagNode differs = tag(QStringLiteral("P"), QStringLiteral("t"));
    differs.alt_text = QStringLiteral("other");
    QString out;
    XmlExporter::render_structtree_tag(same, options, 0, out);
    QVERIFY(!out.contains(QStringLiteral("<Alt>")));
    out.clear();
    XmlExporter::render_structtree_tag(differs, options, 0, out);
    QVERIFY(out.contains(QStringLiteral("<Alt>other</Alt>")));
    out.clear();
    options.include_alt_text = false;
    XmlExporter::render_structtree_tag(differs, options, 0, out);
    QVERIFY(!out.contains(QStringLiteral("<Alt>")));
}

void TestXmlExporter::boxNeedsWidthAndHeight() {
    XmlExporterOptions options;
    options.include_bbox = true;
    TagNode flat = tag(QStringLiteral("P"), QStringLiteral("t"));
    flat.bbox = QRectF(10, 10, 50, 0);
    QString out;
    XmlExporter::render_structtree_tag(flat, options, 0, out);
    XmlExporter::render_htmllike_tag(flat, options, 0, out);
    QVERIFY(!out.contains(QStringLiteral("BBox")) && !out.contains(QStringLiteral("bbox")));
    out.clear();
    flat.bbox = QRectF(10, 10, 50, 2);
    XmlExporter::render_structtree_tag(flat, options, 0, out);
    QVERIFY(out.contains(QStringLiteral(" BBox=\"10.00,10.00,50.00,2.00\"")));
}

void TestXmlExporter::countersPerDialect() {
    QList<TagNode> tags = sample_tags();
    for (const char* type : {"Note", "Warning", "Sidebar", "Footnote", "Caption", "Example"}) {
        tags.append(tag(QString::fromLatin1(type), QStringLiteral("x")));
    }
    const XmlExportResult tree = XmlExporter::export_to_structtree(tags, XmlExporterOptions());
    QCOMPARE(tree.skipped, 2);  // the running head and the table without text
    QCOMPARE(tree.tags_exported, 11);
    QCOMPARE(tree.elements, 11);
    QCOMPARE(tree.headings, 2);
    QCOMPARE(tree.paragraphs, 1);
    QCOMPARE(tree.figures, 1);
    QCOMPARE(tree.callouts, 0);
    XmlExporterOptions options;
    options.mode = Mode::HtmlLike;
    const XmlExportResult like = XmlExporter::export_to_html_like(tags, options);
    QCOMPARE(like.elements, 0);
    QCOMPARE(like.headings, 2);
    QCOMPARE(like.paragraphs, 1);
    QCOMPARE(like.callouts, 4);  // tip, note, warning, example
    QVERIFY(XmlExporter::export_to_structtree({}, options).ok);
}

void TestXmlExporter::sectionElementsLimitedToKnownNames() {
    XmlExporterOptions options;
    options.mode = Mode::HtmlLike;
    options.include_ids = false;
    QList<TagNode> tags;
    for (const char* section : {"front", "front", "", "back", "x><evil a=\"1\"", "chapter 1"}) {
        TagNode t = tag(QStringLiteral("P"), QStringLiteral("x"));
        t.section = QString::fromLatin1(section);
        tags.append(t);
    }
    const QString xml = XmlExporter::export_to_xml(tags, options).xml;
    QVERIFY(!xml.contains(QStringLiteral("evil")));
    QVERIFY(!xml.contains(QStringLiteral("chapter 1")));
    QCOMPARE(xml.count(QStringLiteral("  <front>")), 1);
    QCOMPARE(xml.count(QStringLiteral("  <body>")),
             2);  // the empty section, then the two unknown ones together
    QCOMPARE(xml.count(QStringLiteral("  <back>")), 1);
}

void TestXmlExporter::fontFamilyInjectsNothing() {
    XmlExporterOptions options;
    options.mode = Mode::HtmlLike;
    options.include_styles = true;
    TagNode t = tag(QStringLiteral("P"), QStringLiteral("x"));
    t.has_font = true;
    t.font_family = hostile_family();
    QString out;
    XmlExporter::render_htmllike_tag(t, options, 0, out);
    QCOMPARE(out, QStringLiteral(
                      "<p id=\"tag-0-1\" page=\"1\" font-family=\"Evil&apos;; x:&quot;&gt;&lt;script&gt;"
                      "&amp;amp\">x</p>\n"));
}

void TestXmlExporter::invalidOptionsAndEmptyList() {
    const QList<TagNode> tags = {tag(QStringLiteral("P"), QStringLiteral("a"))};
    for (int width : {9, -1}) {
        XmlExporterOptions options;
        options.indent_width = width;
        const XmlExportResult result = XmlExporter::export_to_xml(tags, options);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("invalid options"));
        QVERIFY(result.xml.isEmpty());
    }
    const XmlExportResult empty = XmlExporter::export_to_xml({}, XmlExporterOptions());
    QCOMPARE(empty.error, QStringLiteral("empty tags list"));
    QCOMPARE(XmlExporter::escape(QStringLiteral("a'b")), QStringLiteral("a&apos;b"));
}

void TestXmlExporter::fileWrittenAndErrorsReported() {
    TempXdg xdg;
    const QString path = xdg.root() + QStringLiteral("/out.xml");
    const QList<TagNode> tags = sample_tags();
    QString error;
    QVERIFY(XmlExporter::export_to_file(tags, XmlExporterOptions(), path, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), XmlExporter::export_to_xml(tags, XmlExporterOptions()).xml.toUtf8());
    QVERIFY(!XmlExporter::export_to_file(tags, XmlExporterOptions(), QString(), &error));
    QCOMPARE(error, QStringLiteral("empty file path"));
    XmlExporterOptions bad;
    bad.indent_width = 12;
    QVERIFY(!XmlExporter::export_to_file(tags, bad, path, &error));
    QCOMPARE(error, QStringLiteral("invalid options"));
    QVERIFY(!XmlExporter::export_to_file(tags, XmlExporterOptions(),
                                         xdg.root() + QStringLiteral("/none/x.xml"), &error));
    QVERIFY(error.startsWith(QStringLiteral("cannot open file: ")));
}

void TestXmlExporter::controlCharactersLeaveAFileThatParses_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("StructTree") << int(Mode::StructTree);
    QTest::newRow("HtmlLike") << int(Mode::HtmlLike);
}

// Text read from PDFs carries control characters, NUL, U+FFFE/U+FFFF and broken surrogates; XML 1.0 forbids
// them. The file must still parse (xmllint, not our code, says so) and keep the readable text.
void TestXmlExporter::controlCharactersLeaveAFileThatParses() {
    QFETCH(int, mode);
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) QSKIP("xmllint is not installed (libxml2-utils)");
    TempXdg xdg;
    const QString path = xdg.root() + QStringLiteral("/controls.xml");
    QString hostile = QStringLiteral("ctrl:");
    for (char16_t c : {u'\u0001', u'\u0002', u'\u000B', u'\u000C', u'\u001B', u'\u0000', u'\u007F', u'\u0085'})
        hostile += QChar(c);
    hostile += QStringLiteral(" end, tab\there; ") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) +
               QStringLiteral(" and a pair: ") + QString::fromUcs4(U"\U0001F600");
    TagNode p = tag(QStringLiteral("P"), hostile, 1, 0);
    p.alt_text = QStringLiteral("alt\u0001text");
    p.has_font = true;
    p.font_family = QStringLiteral("Fam\u0001ily");
    TagNode h = tag(QStringLiteral("H1"), QStringLiteral("Chapter\u001F 1 Overview"), 2, 0);
    XmlExporterOptions options;
    options.mode = Mode(mode);
    QString error;
    QVERIFY2(XmlExporter::export_to_file({h, p}, options, path, &error), qPrintable(error));
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), path});
    QVERIFY(lint.waitForFinished(30000));
    QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY(written.contains(QStringLiteral("ctrl: end, tab\there; ")));
    QVERIFY(written.contains(QString::fromUcs4(U"\U0001F600")));
    QVERIFY(written.contains(QStringLiteral("Chapter 1 Overview")));
}

void TestXmlExporter::taggedPdfNotAvailable() {
    TempXdg xdg;
    const QString output = xdg.root() + QStringLiteral("/tagged.pdf");
    QString error;
    QVERIFY(!TaggedPdfWriter::write_struct_tree(QStringLiteral("/nonexistent.pdf"), output, sample_tags(),
                                                &error));
    QCOMPARE(error, QStringLiteral("Writing a tagged PDF is not available yet"));
    QVERIFY(!QFile::exists(output));
    QVERIFY(!TaggedPdfWriter::write_struct_tree(QString(), output, {}, nullptr));
}

QTEST_GUILESS_MAIN(TestXmlExporter)
#include "test_xml_exporter.moc"
