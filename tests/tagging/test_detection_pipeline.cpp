// The detection pipeline over a scripted inspector and real fixture PDFs: the report example end to end,
// colour boxes that make call-outs, failures, cancellation and progress.
#include "tests/tagging/detection_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/xml_exporter.h"
#include "bridge/pdfium_bridge.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;

namespace {

struct Report {
    PipelineStage stage;
    int current;
    int total;
    QString message;
    bool operator==(const Report&) const = default;
};

// The bridge must already be open, since its path and page count are read here once. The context
// keeps a plain pointer to the bridge, and the callback one to the report list, so both must
// outlive the run.
PipelineContext context_for(PdfiumBridge& bridge, QList<Report>* reports = nullptr) {
    PipelineContext ctx;
    ctx.bridge = &bridge;
    ctx.pdf_path = bridge.current_path();
    ctx.page_count = bridge.page_count();
    if (reports) {
        ctx.on_progress = [reports](PipelineStage s, int c, int t, const QString& m) {
            reports->append({s, c, t, m});
        };
    }
    return ctx;
}

QStringList types_of(const QList<TagNode>& tags) {
    QStringList out;
    for (const TagNode& t : tags) out << t.type;
    return out;
}

}  // namespace

// One Python interpreter and two fixture PDFs, made before the first test, serve the whole class.
// Because the interpreter is shared, a test that reads text sets the inspector's script itself
// before calling run.
class TestDetectionPipeline : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    QString two_pages_;
    QString shaded_;

private slots:
    void initTestCase() {
        python_ = test::start_python(test::scripted_module_dir());
        two_pages_ = dir_.filePath("two.pdf");
        QVERIFY(test::make_numbered_pdf(two_pages_, 2));
        // A pale-blue box behind a paragraph, drawn before the text.
        test::PageSpec page;
        // The box covers x 60 to 460 and y 560 to 680, so the text starting at (72, 640) lies
        // inside it.
        page.rects = {{QRectF(60, 560, 400, 120), QColor(200, 225, 255)}};
        page.text = {{QStringLiteral("Shaded paragraph inside the box."), 72, 640, 10}};
        shaded_ = dir_.filePath("shaded.pdf");
        QVERIFY(test::make_pdf(shaded_, {page}));
    }
    void cleanupTestCase() { python_.reset(); }

    void reportExampleEndToEnd() {
        test::script_report_document();
        PdfiumBridge bridge;
        QVERIFY(bridge.open(two_pages_));
        QList<Report> reports;
        PipelineContext ctx = context_for(bridge, &reports);
        DetectionPipeline pipeline;
        QVERIFY2(pipeline.run(ctx), qPrintable(ctx.error));
        QCOMPARE(ctx.stage, PipelineStage::Done);
        // Levels follow the document's faces: the 20 pt title, on the first page alone, ranks above the 16 pt
        // face, whose numbered "2. Methods" then heads a section one level below it, and "Results" in that
        // same face shares its level.
        QCOMPARE(types_of(ctx.tags), (QStringList{"H1", "P", "H2", "H2"}));
        QCOMPARE(ctx.tags[0].text, QStringLiteral("INTRODUCTION"));
        QCOMPARE(ctx.blocks[0].confidence, 1.0);
        QCOMPARE(ctx.tags[1].text, QStringLiteral("Body text first part continues here."));
        QCOMPARE(ctx.blocks[1].nodes.size(), 2);
        // A numbered section in a larger face than the body heads a section of its number's level, under
        // the title.
        QCOMPARE(ctx.tags[2].text, QStringLiteral("2. Methods"));
        QVERIFY(ctx.blocks[2].starts_with_number);
        QCOMPARE(ctx.blocks[2].level, 2);
        QCOMPARE(ctx.tags[3].text, QStringLiteral("Results"));
        QVERIFY(qAbs(ctx.blocks[3].confidence - 0.55) < 1e-9);
        QCOMPARE(ctx.histogram.level_sizes(), (QList<double>{20, 16}));
        QCOMPARE(ctx.records.size(), 4);
        QCOMPARE(ctx.inserted_count, 4);
        // Three of the four tags are headings; the paragraph gets no entry in the table of
        // contents.
        QCOMPARE(ctx.toc.size(), 3);
        QCOMPARE(ctx.toc[0].id, QStringLiteral("heading-0-0"));
        QCOMPARE(ctx.pages_processed, 2);
        QCOMPARE(ctx.tag_count, 4);

        XmlExporterOptions tree;
        tree.mode = XmlExporterOptions::Mode::HtmlLike;
        const QString xml = XmlExporter::export_to_xml(ctx.tags, tree).xml;
        // The names are searched without a closing bracket so that attributes do not matter. The
        // second search starts at the body, so an earlier chapter does not count, and a missing
        // one gives -1, which fails.
        const qsizetype body = xml.indexOf(QStringLiteral("<body"));
        QVERIFY(body >= 0);
        QVERIFY(xml.indexOf(QStringLiteral("<chapter"), body) > body);

        // The first four stages count pages, here 2, while structure counts to 3 and semantic and
        // export to 1. Semantic reports 0 of 1 twice with a new message, and the table stage
        // reaches 2 of 2 before its closing report, so a full count does not yet mean that a stage
        // is over.
        const QList<Report> expected{
            {PipelineStage::Provider, 0, 2, "Reading text"},
            {PipelineStage::Provider, 2, 2, "Provider done"},
            {PipelineStage::Color, 0, 2, "Detecting colors"},
            {PipelineStage::Color, 2, 2, "Color done"},
            {PipelineStage::Detection, 0, 2, "Detecting blocks"},
            {PipelineStage::Detection, 2, 2, "Detection done"},
            {PipelineStage::Table, 0, 2, "Detecting tables"},
            {PipelineStage::Table, 2, 2, "Tables: 2 pages"},
            {PipelineStage::Table, 2, 2, "Table done"},
            {PipelineStage::Structure, 0, 3, "Building structure"},
            {PipelineStage::Structure, 3, 3, "Structure done"},
            {PipelineStage::Semantic, 0, 1, "Splitting sections"},
            {PipelineStage::Semantic, 0, 1, "Building TOC"},
            {PipelineStage::Semantic, 1, 1, "Semantic done"},
            {PipelineStage::Export, 0, 1, "Converting to tags"},
            {PipelineStage::Export, 1, 1, "Export done"},
        };
        // Checked before the loop, which indexes both lists by the expected length; a failed
        // comparison leaves the test, so a short list is not read past its end.
        QCOMPARE(reports.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(reports[i] == expected[i], qPrintable(reports[i].message));
    }

    // The page is rendered small enough for the bridge to draw it (about half a pixel per point), so the
    // pale-blue box is found and the paragraph inside it becomes a call-out.
    void shadedParagraphBecomesACallout() {
        // The text comes from this script and the colour from the rendered page, so the words,
        // position and size repeat those drawn in initTestCase; elsewhere the paragraph could fall
        // outside the box.
        test::script_runs(QStringLiteral("('Shaded paragraph inside the box.', 72, 640, 10)"));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(shaded_));
        PipelineContext ctx = context_for(bridge);
        DetectionPipeline pipeline;
        QVERIFY2(pipeline.run(ctx), qPrintable(ctx.error));
        QCOMPARE(ctx.color_box_count, 1);
        QCOMPARE(ctx.color_callout_count, 1);
        const ColorBox& box = ctx.color_boxes_for(0).boxes.first();
        // At about half a pixel per point one pixel covers 2 pt, so the left edge may be off by
        // about three pixels and the width by about four.
        QVERIFY2(qAbs(box.rect.x() - 60) < 6 && qAbs(box.rect.width() - 400) < 8,
                 qPrintable(QString::number(box.rect.x())));
        QCOMPARE(types_of(ctx.tags), QStringList{"Callout"});
    }

    void renderScaleFitsTheWorkingSize_data() {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<float>("scale");
        QTest::newRow("letter") << QSizeF(612, 792) << 0.5f;
        QTest::newRow("small card") << QSizeF(200, 250) << 0.8f;
        QTest::newRow("tiny") << QSizeF(100, 100) << 1.0f;
        // Large pages are rendered within the same pixel budget (0.25 MP), not at half their size in points.
        QTest::newRow("poster") << QSizeF(2384, 3370) << 0.1764f;
        // The root of 250,000 is 500, and 500 / 14,400 gives 0.0347, so this square page is drawn
        // at about 500 x 500 pixels.
        QTest::newRow("14,400 pt page") << QSizeF(14400, 14400) << 0.0347f;
        QTest::newRow("no size") << QSizeF(-1, -1) << 0.5f;
    }
    void renderScaleFitsTheWorkingSize() {
        QFETCH(QSizeF, page);
        QFETCH(float, scale);
        const float got = color_render_scale(page, ColorBoxOptions{});
        QVERIFY2(qAbs(got - scale) < 0.0005f, qPrintable(QString::number(got)));
        // A scale of 0.5 or more passes whatever the pixel count; below that the budget has to
        // hold, with 0.1% left for rounding. The row without a size has no area to check.
        if (page.width() > 0)
            QVERIFY(page.width() * got * page.height() * got <= 250000.0 * 1.001 || got >= 0.5f);
    }

    // With both path and bridge missing, the path's error is the one reported. The same context is
    // then run again, so its first error has to give way to the second. Both attempts count as
    // runs, neither as completed.
    void pathIsTestedBeforeTheBridge() {
        DetectionPipeline pipeline;
        PipelineContext ctx;
        QVERIFY(!pipeline.run(ctx));
        QCOMPARE(ctx.error, QStringLiteral("empty pdf_path"));
        QCOMPARE(ctx.stage, PipelineStage::Failed);
        ctx.pdf_path = two_pages_;
        QVERIFY(!pipeline.run(ctx));
        QCOMPARE(ctx.error, QStringLiteral("null bridge"));
        QCOMPARE(pipeline.runs, 2);
        QCOMPARE(pipeline.completed_runs, 0);
    }

    // A document that opens can still fail the run when the provider returns no nodes. The
    // provider gives no reason here, so the error ends after its prefix, and its timing is marked
    // done all the same.
    void providerWithoutNodesFails() {
        test::script_runs(QString());
        PdfiumBridge bridge;
        QVERIFY(bridge.open(two_pages_));
        PipelineContext ctx = context_for(bridge);
        QVERIFY(!DetectionPipeline().run(ctx));
        QCOMPARE(ctx.error, QStringLiteral("provider failed: "));
        QCOMPARE(ctx.stage, PipelineStage::Failed);
        QVERIFY(ctx.provider_timing.done);
    }

    // The text read tests the flag too: a cancelled run keeps nothing of it and goes no further.
    void cancelledRunStopsInTheProvider() {
        test::script_report_document();
        PdfiumBridge bridge;
        QVERIFY(bridge.open(two_pages_));
        PipelineContext ctx = context_for(bridge);
        // The flag is raised before the run begins. Cancellation returns false as a failure does
        // but leaves the error empty, so a caller has to look at the stage to tell the two apart.
        ctx.cancel = std::make_shared<std::atomic<int>>(1);
        QVERIFY(!DetectionPipeline().run(ctx));
        QCOMPARE(ctx.stage, PipelineStage::Cancelled);
        QVERIFY(ctx.error.isEmpty());
        QVERIFY(ctx.doc.nodes.isEmpty());
        QVERIFY(ctx.blocks.isEmpty());
    }

    // The bridge is never opened and the path names no fixture; they are set to get past the
    // checks at the start of run. With the seven stages off, an empty result still counts as a
    // completed run.
    void everyStageOffSucceedsEmpty() {
        PdfiumBridge bridge;
        PipelineContext ctx;
        ctx.bridge = &bridge;
        ctx.pdf_path = QStringLiteral("unused.pdf");
        DetectionPipeline pipeline;
        pipeline.run_provider = pipeline.run_color = pipeline.run_detection = pipeline.run_table = false;
        pipeline.run_structure = pipeline.run_semantic = pipeline.run_export = false;
        QVERIFY(pipeline.run(ctx));
        QCOMPARE(ctx.stage, PipelineStage::Done);
        QVERIFY(ctx.tags.isEmpty());
        QCOMPARE(pipeline.completed_runs, 1);
    }

    void pipelineCallbackComesFirst() {
        QStringList order;
        DetectionPipeline pipeline;
        pipeline.on_progress = [&](PipelineStage, int, int, const QString& m) { order << "pipeline " + m; };
        PipelineContext ctx;
        ctx.on_progress = [&](PipelineStage, int, int, const QString& m) { order << "context " + m; };
        // Called without a run: reporting by itself moves the context's stage to the one reported.
        pipeline.emit_progress(ctx, PipelineStage::Table, 1, 2, QStringLiteral("x"));
        QCOMPARE(order, (QStringList{"pipeline x", "context x"}));
        QCOMPARE(ctx.stage, PipelineStage::Table);
    }

    // Pages count from 0, the last one is included, and -1 stands for the document's end. Of ten
    // pages, a start at 12 is pulled back to 9, which yields the last page rather than an empty
    // range; -3 to 15 becomes 0 to 9.
    void pageRangeIsClamped_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("whole document") << 0 << -1 << 0 << 9;
        QTest::newRow("first after the end") << 12 << -1 << 9 << 9;
        QTest::newRow("negative first") << -3 << 15 << 0 << 9;
        QTest::newRow("inner range") << 3 << 5 << 3 << 5;
    }
    void pageRangeIsClamped() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, from);
        QFETCH(int, to);
        PipelineContext ctx;
        ctx.page_count = 10;
        ctx.first_page = first;
        ctx.last_page = last;
        QCOMPARE(ctx.page_range().first, from);
        QCOMPARE(ctx.page_range().last, to);
    }
};

QTEST_GUILESS_MAIN(TestDetectionPipeline)
#include "test_detection_pipeline.moc"
