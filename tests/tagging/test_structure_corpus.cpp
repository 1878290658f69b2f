// Structure detection on real documents of different makers, each judged against its own outline as read
// by qpdf: a Texinfo manual and a DocBook reference document that Debian ships, a LaTeX article and a printer's
// proof (a LaTeX report set by Ghostscript on a larger sheet with its CropBox inset and slug lines outside
// it) built here from tests/tagging/corpus, and the c++-annotations book. For each document the test reports
// the recall of outline levels 1-2 among the detected headings, heading precision (detected headings that
// are outline entries) and level agreement (matched headings whose level keeps the outline's ranking), and
// the paragraphs detected on three pages counted by hand from `pdftotext -layout`. A document whose source
// or tool is missing is skipped.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/xml_exporter.h"
#include "tests/tagging/outline_scores.h"
#include "tests/tagging/whole_document_detection.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;
using namespace pelmar::test::outline;

namespace {

bool run_tool(const QString& program, const QStringList& args, const QString& dir, QByteArray* out = nullptr) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestStructureCorpus : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir built_;
    QHash<QString, QString> files_;  // row key -> PDF
    QHash<QString, QList<TagNode>> tags_;  // row key -> detected tags, for the paragraph rows

    // pdflatex twice (the second run writes the outline and contents).
    QString latex(const QString& name) {
        const QString tex = test::source_dir() + QStringLiteral("/tests/tagging/corpus/") + name + QStringLiteral(".tex");
        const QStringList args{QStringLiteral("-interaction=batchmode"), QStringLiteral("-halt-on-error"), tex};
        if (!run_tool(QStringLiteral("pdflatex"), args, built_.path())) return {};
        if (!run_tool(QStringLiteral("pdflatex"), args, built_.path())) return {};
        return built_.filePath(name + QStringLiteral(".pdf"));
    }

    // The report set as a printer's proof: a sheet 84 pt larger, the CropBox inset 42 pt on every side.
    QString proof(const QString& report) {
        if (report.isEmpty()) return {};
        const QString out = built_.filePath(QStringLiteral("proof.pdf"));
        const QString setup = test::source_dir() + QStringLiteral("/tests/tagging/corpus/proof.ps");
        const QStringList args{QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-o"), out,
                               QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dDEVICEWIDTHPOINTS=696"),
                               QStringLiteral("-dDEVICEHEIGHTPOINTS=876"), QStringLiteral("-dFIXEDMEDIA"), setup,
                               QStringLiteral("-c"), QStringLiteral("[/CropBox [42 42 654 834] /PAGES pdfmark"),
                               QStringLiteral("-f"), report};
        return run_tool(QStringLiteral("gs"), args, built_.path()) ? out : QString();
    }

    static QList<TagNode> detect(const QString& pdf) { return test::detect_whole_document(pdf); }

private slots:
    void initTestCase() {
        python_ = test::start_python(test::shipped_module_dir());
        QVERIFY(built_.isValid());
        files_.insert(QStringLiteral("texinfo"), QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"));
        files_.insert(QStringLiteral("docbook"),
                      QStringLiteral("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"));
        files_.insert(QStringLiteral("book"), QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"));
        files_.insert(QStringLiteral("article"), latex(QStringLiteral("article")));
        files_.insert(QStringLiteral("proof"), proof(latex(QStringLiteral("report"))));
    }
    void cleanupTestCase() { python_.reset(); }

    void headingsFollowTheOutline_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("min_recall");
        QTest::addColumn<double>("min_precision");
        QTest::addColumn<double>("min_levels");
        QTest::newRow("Texinfo manual (libtasn1)") << QStringLiteral("texinfo") << 0.90 << 0.85 << 0.85;
        QTest::newRow("DocBook reference document (shared-mime-info)") << QStringLiteral("docbook") << 0.90 << 0.85 << 0.85;
        QTest::newRow("LaTeX article") << QStringLiteral("article") << 0.90 << 0.85 << 0.85;
        QTest::newRow("printer's proof, CropBox inset") << QStringLiteral("proof") << 0.90 << 0.85 << 0.85;
        QTest::newRow("c++-annotations book") << QStringLiteral("book") << 0.95 << 0.90 << 0.95;
    }

    void headingsFollowTheOutline() {
        QFETCH(QString, key);
        QFETCH(double, min_recall);
        QFETCH(double, min_precision);
        QFETCH(double, min_levels);
        const QString pdf = files_.value(key);
        if (pdf.isEmpty() || !QFile::exists(pdf)) QSKIP("document or the tool that makes it is missing");
        const QList<OutlineEntry> outline = outline_of(pdf);
        QVERIFY2(!outline.isEmpty(), "qpdf read no outline");
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());
        const Scores s = score(tags, outline);
        qInfo().noquote() << key + QStringLiteral(": ") + describe(s);
        const auto paragraphs = std::count_if(tags.cbegin(), tags.cend(), [](const TagNode& t) {
            return t.type == QLatin1String("P") && !t.is_header_footer;
        });
        qInfo().noquote() << QStringLiteral("%1: %2 paragraph tags").arg(key).arg(paragraphs);
        if (qEnvironmentVariableIsSet("PELMAR_CORPUS_DUMP")) {
            for (const TagNode& t : tags)
                if (heading_level(t) > 0 || t.is_header_footer)
                    qInfo().noquote() << t.page << t.type << (entry_for(t, outline) ? "ok " : "-- ")
                                      << t.text.left(70);
        }
        QVERIFY2(s.recall() >= min_recall, "recall of outline levels 1-2");
        QVERIFY2(s.precision() >= min_precision, "heading precision");
        QVERIFY2(s.levels() >= min_levels, "level agreement");
    }

    // Paragraphs (with list items and captions) detected on pages counted by hand from `pdftotext -layout`:
    // a paragraph is one block whatever its number of lines, each list item is one, running heads, page
    // numbers, headings and tables are not counted. Within 10 %.
    void paragraphsMatchTheHandCount_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("page");  // 0-based
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("Texinfo, introduction") << QStringLiteral("texinfo") << 3 << 9;
        QTest::newRow("Texinfo, licence items") << QStringLiteral("texinfo") << 32 << 9;
        QTest::newRow("Texinfo, licence addendum") << QStringLiteral("texinfo") << 33 << 6;
        QTest::newRow("DocBook, unified system") << QStringLiteral("docbook") << 1 << 13;
        QTest::newRow("DocBook, generated files") << QStringLiteral("docbook") << 2 << 16;
        QTest::newRow("DocBook, source XML files") << QStringLiteral("docbook") << 3 << 10;
        QTest::newRow("article, lists and table") << QStringLiteral("article") << 2 << 7;
        QTest::newRow("article, method") << QStringLiteral("article") << 3 << 7;
        QTest::newRow("article, results") << QStringLiteral("article") << 4 << 6;
        QTest::newRow("proof, chapter opening") << QStringLiteral("proof") << 2 << 4;
        QTest::newRow("proof, early trade") << QStringLiteral("proof") << 3 << 4;
        QTest::newRow("proof, new docks") << QStringLiteral("proof") << 5 << 4;
    }

    void paragraphsMatchTheHandCount() {
        QFETCH(QString, key);
        QFETCH(int, page);
        QFETCH(int, paragraphs);
        const QString pdf = files_.value(key);
        if (pdf.isEmpty() || !QFile::exists(pdf)) QSKIP("document or the tool that makes it is missing");
        if (!tags_.contains(key)) tags_.insert(key, detect(pdf));
        int found = 0;
        QStringList seen;
        for (const TagNode& t : tags_.value(key)) {
            if (t.page != page || t.is_header_footer) continue;
            if (t.type == QLatin1String("List")) {
                for (const TagNode::ListItem& item : t.list_items) {
                    ++found;
                    seen.append(QStringLiteral("LI ") + item.text.left(40));
                }
            } else if (t.type == QLatin1String("P") || t.type == QLatin1String("Caption")) {
                ++found;
                seen.append(t.type + QLatin1Char(' ') + t.text.left(40));
            }
        }
        qInfo().noquote() << QStringLiteral("%1 page %2: %3 paragraphs, hand count %4")
                                 .arg(key)
                                 .arg(page)
                                 .arg(found)
                                 .arg(paragraphs);
        QVERIFY2(std::abs(found - paragraphs) <= 0.1 * paragraphs,
                 qPrintable(QStringLiteral("%1 found:\n").arg(found) + seen.join(QLatin1Char('\n'))));
    }

    // The article's ruled table is one Table tag with its rows and cells, written as TR and TD in the XML;
    // its column heads are its first row, of TH cells.
    void tableIsOneTagWithRowsAndCells() {
        const QString pdf = files_.value(QStringLiteral("article"));
        if (pdf.isEmpty() || !QFile::exists(pdf)) QSKIP("pdflatex is missing");
        const QList<TagNode> tags = detect(pdf);
        QList<TagNode> tables;
        for (const TagNode& t : tags)
            if (t.type == QLatin1String("Table")) tables.append(t);
        QCOMPARE(tables.size(), 1);
        QVERIFY2(tables.first().table_rows.size() >= 3, qPrintable(QString::number(tables.first().table_rows.size())));
        QCOMPARE(tables.first().table_col_count, 3);
        XmlExporterOptions options;
        const QString xml = XmlExporter::export_to_xml(tags, options).xml;
        QVERIFY(xml.count(QStringLiteral("<StructElem S=\"TR\">")) >= 3);
        QVERIFY(xml.contains(QStringLiteral("<T>412</T>")));
        const TagNode::TableRow& head = tables.first().table_rows.first();
        QStringList heads;
        for (const TagNode::TableCell& cell : head.cells) heads.append(cell.text);
        QCOMPARE(heads, (QStringList{"Box", "Letters", "Sheets"}));
        QVERIFY(head.is_header);
        const qsizetype th = xml.indexOf(QStringLiteral("<StructElem S=\"TH\"><T>Letters</T>"));
        QVERIFY(th >= 0 && th < xml.indexOf(QStringLiteral("<StructElem S=\"TD\"><T>412</T>")));
        QVERIFY(xml.contains(QStringLiteral("<StructElem S=\"TH\"><T>Sheets</T>")));
    }

    // On the proof, whose CropBox is inset 42 pt, tags sit where poppler places the words on the visible
    // page, and the slug line printed outside the visible area is no tag's text.
    void proofTextIsReadOnTheVisiblePage() {
        const QString pdf = files_.value(QStringLiteral("proof"));
        if (pdf.isEmpty() || !QFile::exists(pdf)) QSKIP("pdflatex or Ghostscript is missing");
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());
        for (const TagNode& t : tags) {
            QVERIFY2(!t.text.contains(QLatin1String("PASS PAGES")) && !t.text.contains(QLatin1String("proof-harbour")),
                     qPrintable(t.text));
        }
        QByteArray words;
        QVERIFY(run_tool(QStringLiteral("pdftotext"),
                         {QStringLiteral("-bbox"), QStringLiteral("-cropbox"), QStringLiteral("-f"), QStringLiteral("3"),
                          QStringLiteral("-l"), QStringLiteral("3"), pdf, QStringLiteral("-")},
                         QString(), &words));
        static const QRegularExpression word(QStringLiteral(
            "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\"|xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"[\\d.]+\" "
            "yMax=\"([\\d.]+)\">Beginnings<"));
        double height = 0, x = -1, y_max = -1;
        for (auto it = word.globalMatch(QString::fromUtf8(words)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(2).isEmpty()) height = m.captured(2).toDouble();
            if (!m.captured(3).isEmpty()) x = m.captured(3).toDouble(), y_max = m.captured(4).toDouble();
        }
        QVERIFY2(height > 0 && x >= 0, words.left(300).constData());
        const auto title = std::find_if(tags.cbegin(), tags.cend(), [](const TagNode& t) {
            return t.page == 2 && t.text.contains(QLatin1String("Beginnings"));
        });
        QVERIFY(title != tags.cend());
        // Tag boxes are in points from the visible page's lower-left corner, poppler's from its upper-left.
        QVERIFY2(std::abs(title->bbox.x() - x) < 1.0, qPrintable(QString::number(title->bbox.x())));
        const double foot = std::min(title->bbox.y(), title->bbox.bottom());
        QVERIFY2(std::abs(foot - (height - y_max)) < 6.0, qPrintable(QString::number(foot)));
    }
};

QTEST_GUILESS_MAIN(TestStructureCorpus)
#include "test_structure_corpus.moc"
