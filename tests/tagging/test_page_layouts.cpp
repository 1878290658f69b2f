// Structure detection on page layouts beyond the single-column book, each document made here with its own
// outline (tests/tagging/layout_documents.h): a two-column paper under a full-width title and abstract, a
// three-column newsletter page and a trade book set for print. Each is detected through the whole pipeline
// and judged by its XML export, read back with an XML parser, and against its outline as qpdf reads it:
// outline levels 1-2 found, heading precision, levels agreeing, and no exported text line that holds words
// of two columns.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/xml_exporter.h"
#include "bridge/pdfium_bridge.h"
#include "tests/tagging/layout_documents.h"
#include "tests/tagging/outline_scores.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;
using namespace pelmar::test::outline;
namespace layouts = pelmar::test::layouts;

namespace {

struct Exported {
    QString type;  // the structure type of the element that holds the text
    QString text;
};

// The text lines of an XML export, each with the type of the element it stands in.
QList<Exported> exported_lines(const QString& xml_text, QString* error) {
    QXmlStreamReader xml(xml_text);
    QStringList open;
    QList<Exported> out;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("StructElem")) {
            open.append(xml.attributes().value(QLatin1String("S")).toString());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("StructElem")) {
            if (!open.isEmpty()) open.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("T")) {
            out.append({open.isEmpty() ? QString() : open.last(), xml.readElementText()});
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return out;
}

}  // namespace

class TestPageLayouts : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir dir_;

    QString make(const QString& kind) {
        layouts::LayoutDocument doc;
        if (kind == QLatin1String("two-column")) doc = layouts::two_column_paper();
        if (kind == QLatin1String("three-column")) doc = layouts::three_column_page();
        if (kind == QLatin1String("print-book")) doc = layouts::print_book();
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        QString error;
        if (!layouts::write(doc, path, &error)) {
            qWarning().noquote() << error;
            return {};
        }
        return path;
    }

    static QList<TagNode> detect(const QString& pdf) {
        PdfiumBridge bridge;
        if (!bridge.open(pdf)) return {};
        PipelineContext ctx;
        ctx.bridge = &bridge;
        ctx.pdf_path = pdf;
        ctx.page_count = bridge.page_count();
        DetectionPipeline pipeline;
        pipeline.run_color = false;
        const bool ok = pipeline.run(ctx);
        bridge.close();
        if (qEnvironmentVariableIsSet("PELMAR_LAYOUT_DUMP")) {
            for (const TagNode& t : ctx.tags)
                qInfo().noquote() << t.page << t.type << (t.is_header_footer ? "furniture" : "")
                                  << t.text.left(90);
        }
        return ok ? ctx.tags : QList<TagNode>{};
    }

private slots:
    void initTestCase() {
        python_ = test::start_python(test::shipped_module_dir());
        QVERIFY(dir_.isValid());
    }
    void cleanupTestCase() { python_.reset(); }

    void headingsFollowTheOutlineAndLinesKeepToOneColumn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("two-column paper under a full-width title and abstract")
            << QStringLiteral("two-column");
        QTest::newRow("three-column page under a full-width title") << QStringLiteral("three-column");
        QTest::newRow("book set for print: marks outside the CropBox, running heads, two chapters")
            << QStringLiteral("print-book");
    }

    void headingsFollowTheOutlineAndLinesKeepToOneColumn() {
        QFETCH(QString, kind);
        const QString pdf = make(kind);
        if (pdf.isEmpty()) QSKIP("Ghostscript is missing");
        const QList<OutlineEntry> outline = outline_of(pdf);
        QVERIFY2(!outline.isEmpty(), "qpdf read no outline");
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());

        XmlExporterOptions options;
        options.pretty = true;
        QString error;
        const QList<Exported> lines = exported_lines(XmlExporter::export_to_xml(tags, options).xml, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList mixed;
        for (const Exported& line : lines)
            if (layouts::holds_two_columns(line.text)) mixed << line.type + QLatin1Char(' ') + line.text;
        QVERIFY2(mixed.isEmpty(), qPrintable(QStringLiteral("lines with text of two columns:\n") +
                                             mixed.join(QLatin1Char('\n'))));

        const Scores s = score(tags, outline);
        const QString figures =
            describe(s) + QLatin1Char('\n') + differences(tags, outline).join(QLatin1Char('\n'));
        qInfo().noquote() << kind + QStringLiteral(": ") + figures;
        QVERIFY2(s.recall() >= 0.95, qPrintable(figures));
        QVERIFY2(s.precision() >= 0.90, qPrintable(figures));
        QVERIFY2(s.levels() >= 0.90, qPrintable(figures));
    }

    // On the book set for print, nothing printed outside the CropBox is text of the page, and the running
    // heads that carry the page number are page furniture, never a paragraph.
    void printedBookKeepsMarksAndRunningHeadsOutOfTheText() {
        const QString pdf = make(QStringLiteral("print-book"));
        if (pdf.isEmpty()) QSKIP("Ghostscript is missing");
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());
        XmlExporterOptions options;
        QString error;
        const QList<Exported> lines = exported_lines(XmlExporter::export_to_xml(tags, options).xml, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const Exported& line : lines) {
            QVERIFY2(!line.text.contains(QLatin1String("IIII")) && !line.text.contains(QLatin1String("indd")),
                     qPrintable(line.type + QLatin1Char(' ') + line.text));
            if (line.text.contains(QLatin1String("FREE CULTURE")) ||
                line.text.contains(
                    QRegularExpression(QStringLiteral("^(CREATORS|MERE COPYISTS)\\s+\\d+$")))) {
                QVERIFY2(line.type == QLatin1String("Artifact"),
                         qPrintable(line.type + QLatin1Char(' ') + line.text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestPageLayouts)
#include "test_page_layouts.moc"
