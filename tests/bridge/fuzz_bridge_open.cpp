// Fuzz-style run of the bridge over a seed folder (kept seeds, generated fixtures, and their cut and mutated
// variants), each input opened through one reused bridge.
//
// Contract: for any bytes, open_document either fails with a non-empty reason or gives a document whose page
// count is not negative and whose first page yields its text and a render (null, or the page's size at the
// scale asked), and a document said to hold no annotation gives none on its first page; nothing crashes, hangs
// or throws, and the bridge opens the next input as if new.
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/seed_corpus.h"

using namespace pelmar;

namespace {

// Mutants per seed: about 400 inputs in all, a second or two.
constexpr int kMutants = 64;
// Longest side of the page-1 render in pixels; a mutated MediaBox must not ask for a gigantic image.
constexpr double kRenderSide = 400.0;

}  // namespace

class FuzzBridgeOpen : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString seeds = dir_.filePath(QStringLiteral("seeds"));
        QVERIFY(test::copy_seed_folder(test::kept_seed_folder(), seeds));
        QVERIFY(
            test::make_pdf(QDir(seeds).filePath(QStringLiteral("fixture.pdf")),
                           {{{612, 792}, {{QStringLiteral("Hello page one")}}, {{QRectF(100, 100, 50, 80)}}},
                            {{300, 400}, {{QStringLiteral("Second"), 20, 300}}, {}, 90}}));
        test::RawPage annotated;
        annotated.content = test::text_content("Annotated", 72, 700);
        annotated.extra = "/Annots [5 0 R]";
        QVERIFY(test::write_file(QDir(seeds).filePath(QStringLiteral("raw_annotated.pdf")),
                                 test::raw_pdf({annotated}, "/Outlines 6 0 R",
                                               {"<< /Type /Annot /Subtype /Highlight /Rect [70 690 160 710] "
                                                "/QuadPoints [70 710 160 710 70 690 160 690] /C [1 1 0] >>",
                                                "<< /Type /Outlines /Count 0 >>"})));
        // The same page packed in a compressed object stream, which the annotation question inflates.
        QVERIFY(test::write_file(
            QDir(seeds).filePath(QStringLiteral("raw_packed.pdf")),
            test::pdf_with_object_stream(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                 "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>"},
                3)));
    }

    void everyInputKeepsTheContract() {
        const QList<test::SeedInput> corpus =
            test::corpus_from_folder(dir_.filePath(QStringLiteral("seeds")), kMutants);
        QVERIFY(corpus.size() > 100);
        const QString input = dir_.filePath(QStringLiteral("input.pdf"));
        PdfiumBridge bridge;
        QElapsedTimer clock;
        clock.start();
        int opened = 0;
        for (const test::SeedInput& seed : corpus) {
            QVERIFY(test::write_file(input, seed.bytes));
            const Status status = bridge.open_document(input);
            if (!status) {
                QVERIFY2(!status.reason().isEmpty(), qPrintable(seed.name));
                QVERIFY2(!bridge.is_open(), qPrintable(seed.name));
                continue;
            }
            ++opened;
            const int pages = bridge.page_count();
            QVERIFY2(pages >= 0, qPrintable(seed.name));
            if (pages == 0) continue;
            bridge.extract_text(0);
            if (bridge.annotations_absent())
                QVERIFY2(bridge.get_annotations(0).isEmpty(), qPrintable(seed.name));
            const QSizeF size = bridge.page_size(0);
            const double side = std::max(size.width(), size.height());
            if (!(side > 0) || !std::isfinite(side)) continue;
            const float scale = float(std::min(1.0, kRenderSide / side));
            const QImage image = bridge.render_page(0, scale);
            if (!image.isNull()) {
                QVERIFY2(image.width() == int(float(size.width()) * scale) &&
                             image.height() == int(float(size.height()) * scale),
                         qPrintable(seed.name));
            }
        }
        // The unchanged seeds open, so the run reached the engine's page code and not only its file checks.
        QVERIFY(opened >= 5);
        qInfo("%lld inputs, %d opened, %lld ms", qlonglong(corpus.size()), opened,
              qlonglong(clock.elapsed()));
    }
};

QTEST_GUILESS_MAIN(FuzzBridgeOpen)
#include "fuzz_bridge_open.moc"
