// Structure detection on small documents of the kinds readers meet, each made here, detected through the
// tagging brain over a registered tab (as the window runs it, with the document's cache key) and judged by
// the XML file the Tag Structure export writes, read back with an XML parser: a slide deck whose titles stand
// at the same place on every slide, sections whose titles open every page above a running foot with the page
// number, a document whose pages were edited (deleted unsaved; duplicated and saved under a new name), nested
// and numbered lists, a section title wrapped onto two lines, a table ruled above and below its column heads,
// a diagram of labelled boxes, and papers (one in the AMS article class) whose theorem heads, abstract label
// and author lines are bold or small capitals inside the text. Each row lists the elements of the kinds it is
// about, as the export writes them.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include "brain/tagging/html_exporter.h"
#include "brain/tagging/tagging_brain.h"
#include "brain/tagging/xml_exporter.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_handler.h"
#include "support/ui_state/state_manager.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;
using test::PageSpec;
using test::TextRun;

namespace {

constexpr int kTab = 9;
constexpr double kBody = 10.0;
constexpr double kPitch = 12.5;

const QStringList kSentences = {
    QStringLiteral("The survey boat crossed the harbour twice a day and took a sample at every buoy,"),
    QStringLiteral("so the notes give the depth, the sand and the state of the tide for each place."),
    QStringLiteral("Where the water was shallow the crew waited for the flood before they went in,"),
    QStringLiteral("and on the days of the storms no sample was taken at all, as the log records."),
};

// `lines` lines of body text from (x, y) down, in 10 pt Helvetica.
QList<TextRun> paragraph(double y, int lines, double x = 72) {
    QList<TextRun> out;
    for (int i = 0; i < lines; ++i)
        out.append(TextRun{kSentences[i % kSentences.size()], x, y - i * kPitch, kBody});
    return out;
}

TextRun bold(const QString& text, double y, double size, double x = 72) {
    return TextRun{text, x, y, size, QStringLiteral("Helvetica-Bold")};
}

// Six slides, landscape, each with its 32 pt title at the same place and three bullet points.
QList<PageSpec> slides() {
    const QStringList titles = {"Why harbours silt up",    "Where the sand comes from", "Measuring the flow",
                                "What the dredgers found", "Costs over ten years",      "What we propose"};
    QList<PageSpec> pages;
    for (const QString& title : titles) {
        PageSpec page;
        page.size = QSizeF(720, 540);
        page.text.append(bold(title, 460, 32, 60));
        const QStringList points = {"Samples taken at every buoy", "Depth measured at low water",
                                    "Records kept since the breakwater was built"};
        for (int i = 0; i < points.size(); ++i)
            page.text.append(TextRun{QStringLiteral("\u00b7 ") + points[i], 80, 380 - i * 40.0, 20});
        pages.append(page);
    }
    return pages;
}

// Twenty pages, each opened by "Section N" in 14 pt bold at the same place, with a running foot that carries
// the page number.
QList<PageSpec> sections() {
    QList<PageSpec> pages;
    for (int i = 1; i <= 20; ++i) {
        PageSpec page;
        page.text.append(bold(QStringLiteral("Section %1").arg(i), 720, 14));
        page.text.append(paragraph(690, 4));
        page.text.append(paragraph(630, 4));
        page.text.append(TextRun{QStringLiteral("Harbour survey report %1").arg(i), 72, 40, 8,
                                 QStringLiteral("Helvetica-Oblique")});
        pages.append(page);
    }
    return pages;
}

// Six pages, one numbered section each, its title in 14 pt bold below a running head.
QList<PageSpec> report() {
    const QStringList titles = {"1 Introduction", "2 Background", "3 Method",
                                "4 Results",      "5 Discussion", "6 Conclusion"};
    QList<PageSpec> pages;
    for (const QString& title : titles) {
        PageSpec page;
        page.text.append(
            TextRun{QStringLiteral("Harbour survey"), 72, 750, 8, QStringLiteral("Helvetica-Oblique")});
        page.text.append(bold(title, 690, 14));
        page.text.append(paragraph(660, 4));
        page.text.append(paragraph(600, 4));
        pages.append(page);
    }
    return pages;
}

// A bulleted list with a list inside its second item, then a numbered list, between paragraphs.
QList<PageSpec> lists() {
    PageSpec page;
    page.text.append(bold(QStringLiteral("Fruit for the stall"), 720, 14));
    page.text.append(paragraph(690, 2));
    const QList<QPair<double, QString>> bullets = {{80, "Apples from the north orchard"},
                                                   {80, "Pears, in three kinds:"},
                                                   {100, "Conference"},
                                                   {100, "Bosc"},
                                                   {100, "Comice"},
                                                   {80, "Plums, when the weather allows"}};
    double y = 655;
    for (const auto& [x, text] : bullets) {
        page.text.append(TextRun{QStringLiteral("\u00b7"), x, y, kBody});
        page.text.append(TextRun{text, x + 10, y, kBody});
        y -= 14;
    }
    page.text.append(paragraph(y - 10, 2));
    y -= 10 + 2 * kPitch + 10;
    const QStringList steps = {"Wash the fruit in cold water.", "Sort it by size.", "Pack the crates."};
    for (int i = 0; i < steps.size(); ++i) {
        page.text.append(TextRun{QStringLiteral("%1.").arg(i + 1), 80, y, kBody});
        page.text.append(TextRun{steps[i], 94, y, kBody});
        y -= 14;
    }
    page.text.append(paragraph(y - 10, 2));
    return {page};
}

// A section title too long for one line, wrapped onto a second, over two paragraphs.
QList<PageSpec> wrapped_heading() {
    PageSpec page;
    page.text.append(bold(QStringLiteral("1 Introduction"), 720, 14));
    page.text.append(paragraph(695, 4));
    // The second line holds the last word alone, set in under the title's words as a hanging indent.
    page.text.append(bold(QStringLiteral("2 Sediment moved under the breakwater in the winter"), 630, 14));
    page.text.append(bold(QStringLiteral("storms"), 618, 14, 88));
    page.text.append(paragraph(588, 4));
    page.text.append(paragraph(530, 4));
    return {page};
}

// A table ruled above and below its column heads and below its last row, with no rules between columns;
// the second head is three words over a column of numbers.
QList<PageSpec> ruled_table() {
    PageSpec page;
    page.text.append(bold(QStringLiteral("1 Samples"), 720, 14));
    page.text.append(paragraph(695, 3));
    const double top = 640;
    page.rects.append({QRectF(72, top, 300, 0.8)});
    page.text.append(TextRun{QStringLiteral("Site"), 78, top - 14, kBody});
    page.text.append(TextRun{QStringLiteral("Median grain (mm)"), 180, top - 14, kBody});
    page.text.append(TextRun{QStringLiteral("Samples"), 300, top - 14, kBody});
    page.rects.append({QRectF(72, top - 20, 300, 0.5)});
    const QList<QStringList> rows = {{"Dunmore East", "0.21", "14"},
                                     {"Kilmore Quay", "0.35", "9"},
                                     {"Passage West", "0.18", "22"},
                                     {"Castletownbere", "0.27", "11"}};
    double y = top - 34;
    for (const QStringList& row : rows) {
        page.text.append(TextRun{row[0], 78, y, kBody});
        page.text.append(TextRun{row[1], 200, y, kBody});
        page.text.append(TextRun{row[2], 310, y, kBody});
        y -= 14;
    }
    page.rects.append({QRectF(72, y + 6, 300, 0.8)});
    page.text.append(paragraph(y - 20, 3));
    return {page};
}

// The four sides of a box, in thin black rules.
QList<test::FilledRect> frame(const QRectF& box) {
    constexpr double kRule = 0.6;
    return {{QRectF(box.left(), box.top(), box.width(), kRule)},
            {QRectF(box.left(), box.bottom() - kRule, box.width(), kRule)},
            {QRectF(box.left(), box.top(), kRule, box.height())},
            {QRectF(box.right() - kRule, box.top(), kRule, box.height())}};
}

// A section, then a diagram of boxes joined by arrows, each box with its short label (the diagram's name in a
// larger face inside a frame of its own), its caption, and the next section below it.
QList<PageSpec> diagram() {
    PageSpec page;
    page.text.append(bold(QStringLiteral("1 Instruments"), 720, 14));
    page.text.append(paragraph(695, 4));
    page.text.append(TextRun{QStringLiteral("Tide gauge"), 96, 604, 16});
    page.rects.append(frame(QRectF(88, 596, 100, 26)));
    const QList<std::tuple<double, double, QString>> labels = {
        {104, 560, "float"},        {234, 560, "sensor"},       {364, 560, "logger"},
        {98, 546, "(in the well)"}, {226, 546, "(pressure)"},   {352, 546, "(every minute)"},
        {164, 504, "radio link"},   {304, 504, "shore station"}};
    for (const auto& [x, y, text] : labels) page.text.append(TextRun{text, x, y, kBody});
    for (const double x : {90.0, 220.0, 348.0}) page.rects.append(frame(QRectF(x, 540, 96, 34)));
    for (const double x : {186.0, 316.0}) page.rects.append({QRectF(x, 556, 34, 0.8)});  // the arrows
    page.rects.append(frame(QRectF(156, 496, 66, 22)));
    page.rects.append(frame(QRectF(296, 496, 80, 22)));
    page.text.append(TextRun{QStringLiteral("Figure 1: The gauge and its logger."), 190, 470, 9});
    page.text.append(paragraph(445, 4));
    page.text.append(bold(QStringLiteral("2 Readings"), 380, 14));
    page.text.append(paragraph(355, 4));
    return {page};
}

bool run_tool(const QString& program, const QStringList& args, const QString& dir) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The elements of an export, one line each in document order: the structure type, "@" and the page where the
// element names one, then its text; indented two spaces for each kept element around it. Only elements
// whose type matches `kinds` are kept.
QStringList outline_of(const QString& xml_path, const QRegularExpression& kinds, QString* error) {
    QFile file(xml_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no export written");
        return {};
    }
    QXmlStreamReader xml(&file);
    struct Open {
        bool kept = false;
        int line = -1;  // index in `out` of the element's line
    };
    QList<Open> stack;
    QStringList out;
    int kept_depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("StructElem")) {
            const QString type = xml.attributes().value(QLatin1String("S")).toString();
            Open open;
            open.kept = type != QLatin1String("Document") && kinds.match(type).hasMatch();
            if (open.kept) {
                QString line = QString(2 * kept_depth, QLatin1Char(' ')) + type;
                const QString page = xml.attributes().value(QLatin1String("Pg")).toString();
                if (!page.isEmpty()) line += QLatin1Char('@') + page;
                open.line = int(out.size());
                out.append(line);
                ++kept_depth;
            }
            stack.append(open);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("T")) {
            const QString text = xml.readElementText();
            if (!stack.isEmpty() && stack.last().kept) out[stack.last().line] += QLatin1Char(' ') + text;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("StructElem")) {
            if (!stack.isEmpty() && stack.takeLast().kept) --kept_depth;
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return out;
}

// A tab's bridge that notes the threads it wrote the document out on.
class WatchedBridge : public PdfiumBridge {
public:
    Status save_document(const QString& path, const std::optional<detail::FileStamp>& expected) override {
        {
            QMutexLocker lock(&mutex_);
            writers_.append(QThread::currentThread());
        }
        return PdfiumBridge::save_document(path, expected);
    }
    QList<QThread*> writers() {
        QMutexLocker lock(&mutex_);
        return writers_;
    }

private:
    QMutex mutex_;
    QList<QThread*> writers_;
};

}  // namespace

class TestStructureDocuments : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir dir_;

    // The tab the documents open in, with the handlers that edit and save it and the store of its state.
    struct Desk {
        ui_state::UIStateManager state;
        test::RegisteredTab tab;
        PageHandler pages;
        DocumentHandler documents;
        TaggingBrain brain{nullptr, nullptr};
        explicit Desk(const QString& pdf, std::unique_ptr<PdfiumBridge> bridge = nullptr)
            : tab(kTab, pdf, std::move(bridge)),
              pages(&tab.bridge(), &state),
              documents(&tab.bridge(), &state) {
            test::show_tab(state, kTab, tab.bridge().page_count(), 0);
            ui_state::UIStatePatch file;
            file.file_path = pdf;
            state.update_for_tab(kTab, file);
            brain.set_document_state(&state);
            brain.set_cache_key_source([](IPdfBridge*) { return QByteArray(32, 'k'); });
        }
        bool detect() {
            brain.auto_detect_full(&tab.bridge());
            return brain.wait_for_detection(120000) && !brain.tags().isEmpty();
        }
        // The command's failure, or an empty text when it did its work.
        QString run(CommandId id, const QVariantMap& payload) {
            QVariantMap p = payload;
            p.insert(QStringLiteral("tab_id"), kTab);
            const Signal s = test::command(id, p, TabId(kTab));
            const HandlerResult r = id == cmd::DOC_SAVE_AS ? documents.on_signal(s) : pages.on_signal(s);
            if (r.ok && id == cmd::DOC_SAVE_AS && !test::wait_for_save(documents, kTab))
                return QStringLiteral("the save never ended");
            return r.ok ? QString() : QStringLiteral("failed: ") + r.error;
        }
    };

    QString latex(const QString& name) {
        const QString tex =
            test::source_dir() + QStringLiteral("/tests/tagging/corpus/") + name + QStringLiteral(".tex");
        const QStringList args{QStringLiteral("-interaction=batchmode"), QStringLiteral("-halt-on-error"),
                               tex};
        if (!run_tool(QStringLiteral("pdflatex"), args, dir_.path())) return {};
        return dir_.filePath(name + QStringLiteral(".pdf"));
    }

    // The fixture of a row, made in the test's folder; empty when its maker is missing.
    QString fixture(const QString& kind) {
        QList<PageSpec> pages;
        if (kind == QLatin1String("theorems") || kind == QLatin1String("ams_paper")) return latex(kind);
        if (kind == QLatin1String("slides")) pages = slides();
        if (kind == QLatin1String("sections")) pages = sections();
        if (kind.startsWith(QLatin1String("report"))) pages = report();
        if (kind == QLatin1String("lists")) pages = lists();
        if (kind == QLatin1String("wrapped")) pages = wrapped_heading();
        if (kind == QLatin1String("table")) pages = ruled_table();
        if (kind == QLatin1String("diagram")) pages = diagram();
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        QString error;
        if (pages.isEmpty() || !test::make_pdf(path, pages, &error)) qWarning() << error;
        return path;
    }

private slots:
    void initTestCase() {
        python_ = test::start_python(test::shipped_module_dir());
        QVERIFY(dir_.isValid());
    }
    void cleanupTestCase() { python_.reset(); }

    void exportShowsTheDocumentsStructure_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("kinds");  // the structure types the row is about
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("slide titles at the same place on every slide")
            << "slides"
            << "^H\\d$" << QStringList{"H1@1 Why harbours silt up", "H1@2 Where the sand comes from",
                                       "H1@3 Measuring the flow",   "H1@4 What the dredgers found",
                                       "H1@5 Costs over ten years", "H1@6 What we propose"};
        QStringList sections;
        for (int i = 1; i <= 20; ++i) sections << QStringLiteral("H1@%1 Section %1").arg(i);
        QTest::newRow("section titles atop pages with a running foot and page number")
            << "sections"
            << "^(H\\d|Artifact|Span)$" << sections;
        QTest::newRow("page deleted and not saved")
            << "report-deleted"
            << "^H\\d$"
            << QStringList{"H1@1 1 Introduction", "H1@2 3 Method", "H1@3 4 Results", "H1@4 5 Discussion",
                           "H1@5 6 Conclusion"};
        QTest::newRow("page duplicated and saved under a new name")
            << "report-saved-as"
            << "^H\\d$"
            << QStringList{"H1@1 1 Introduction", "H1@2 2 Background", "H1@3 3 Method",    "H1@4 3 Method",
                           "H1@5 4 Results",      "H1@6 5 Discussion", "H1@7 6 Conclusion"};
        QTest::newRow("bulleted list with a list inside an item, and a numbered list")
            << "lists"
            << "^(L|LI)$"
            << QStringList{"L@1",
                           "  LI Apples from the north orchard",
                           "  LI Pears, in three kinds:",
                           "    L",
                           "      LI Conference",
                           "      LI Bosc",
                           "      LI Comice",
                           "  LI Plums, when the weather allows",
                           "L@1",
                           "  LI Wash the fruit in cold water.",
                           "  LI Sort it by size.",
                           "  LI Pack the crates."};
        QTest::newRow("section title wrapped onto a second line")
            << "wrapped"
            << "^H\\d$"
            << QStringList{"H1@1 1 Introduction",
                           "H1@1 2 Sediment moved under the breakwater in the winter storms"};
        QTest::newRow("column heads between the rules of a table")
            << "table"
            << "^(TR|TH)$"
            << QStringList{"TR", "  TH Site", "  TH Median grain (mm)", "  TH Samples", "TR", "TR",
                           "TR", "TR"};
        QTest::newRow("diagram whose labels stand side by side in boxes between two sections")
            << "diagram"
            << "^H\\d$" << QStringList{"H1@1 1 Instruments", "H1@1 2 Readings"};
        QTest::newRow(
            "paper with bold theorem heads, abstract label and small-capital authors, levels under its title")
            << "theorems"
            << "^H\\d$"
            << QStringList{"H1@1 Tides and the Settling of Fine Sand",
                           "H2@1 1 Introduction",
                           "H2@1 2 Settling under a tide",
                           "H3@2 2.1 Slack water",
                           "H2@2 3 Dredging intervals",
                           "H2@2 4 Conclusion"};
        QTest::newRow("AMS paper with small-capital section titles among bold theorem heads")
            << "ams_paper"
            << "^H\\d$"
            << QStringList{"H1@1 1. Introduction", "H1@1 2. Settling under a tide",
                           "H1@1 3. Dredging intervals", "H1@2 4. Conclusion", "H1@2 References"};
    }

    void exportShowsTheDocumentsStructure() {
        QFETCH(QString, kind);
        QFETCH(QString, kinds);
        QFETCH(QStringList, expected);
        const QString pdf = fixture(kind);
        if (pdf.isEmpty() || !QFile::exists(pdf)) QSKIP("the tool that makes this document is missing");
        Desk desk(pdf);
        QVERIFY(desk.tab.opened());
        QVERIFY(desk.detect());  // the document as it was opened; its tags are now in the caches
        if (kind == QLatin1String("report-deleted")) {
            QCOMPARE(desk.run(cmd::PAGE_DELETE, {{"page", 1}}), QString());
        } else if (kind == QLatin1String("report-saved-as")) {
            QCOMPARE(desk.run(cmd::PAGE_DUPLICATE, {{"page", 2}}), QString());
            QCOMPARE(desk.run(cmd::DOC_SAVE_AS, {{"path", dir_.filePath(QStringLiteral("report-copy.pdf"))}}),
                     QString());
        }
        if (kind.startsWith(QLatin1String("report-"))) QVERIFY(desk.detect());

        XmlExporterOptions options;
        options.pretty = true;
        options.include_ids = true;
        const QString xml_path = dir_.filePath(kind + QStringLiteral(".xml"));
        QString error;
        QVERIFY2(XmlExporter::export_to_file(desk.brain.tags(), options, xml_path, &error),
                 qPrintable(error));
        const QStringList outline = outline_of(xml_path, QRegularExpression(kinds), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(outline == expected, qPrintable(QStringLiteral("\n") + outline.join(QLatin1Char('\n'))));

        if (kind == QLatin1String("lists")) {
            // One list element per list (the inner one inside its item), and no bullet in any item's text.
            const QString html = HtmlExporter::export_to_html(desk.brain.tags(), HtmlExporterOptions()).html;
            QCOMPARE(html.count(QStringLiteral("<ul")), 2);
            QCOMPARE(html.count(QStringLiteral("<ol")), 1);
            QCOMPARE(html.count(QStringLiteral("<li>")), 9);
            QVERIFY2(!html.contains(QChar(0x2022)) && !html.contains(QChar(0x00b7)), qPrintable(html));
        }
    }

    // The copy of an edited document the run reads is written by the run, not by the window's thread, which
    // would stop answering while the engine writes a long document out.
    void editedDocumentIsCopiedOffTheWindowsThread() {
        auto bridge = std::make_unique<WatchedBridge>();
        WatchedBridge* watched = bridge.get();
        Desk desk(fixture(QStringLiteral("report")), std::move(bridge));
        QVERIFY(desk.tab.opened());
        QCOMPARE(desk.run(cmd::PAGE_DELETE, {{"page", 1}}), QString());
        const qsizetype before = watched->writers().size();
        QVERIFY(desk.detect());
        const QList<QThread*> writers = watched->writers().mid(before);
        QCOMPARE(writers.size(), 1);
        QVERIFY(writers.first() != QThread::currentThread());
        QStringList headings;
        for (const TagNode& tag : desk.brain.tags())
            if (tag.type.startsWith(QLatin1Char('H')))
                headings << QStringLiteral("%1 %2").arg(tag.page + 1).arg(tag.text);
        QCOMPARE(headings, (QStringList{"1 1 Introduction", "2 3 Method", "3 4 Results", "4 5 Discussion",
                                        "5 6 Conclusion"}));
    }
};

QTEST_GUILESS_MAIN(TestStructureDocuments)
#include "test_structure_documents.moc"
