// Fuzz-style run of the crop library's crop_pdf with clipping over a seed folder (kept seeds, generated
// fixtures, and their cut and mutated variants); clipping parses every content stream and form it reaches.
//
// Contract: for any bytes, crop_pdf returns either a PDF file's bytes or an Error with a message; no
// exception escapes, nothing crashes or hangs.
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <exception>

#include "crop.h"
#include "pdf_probe.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/seed_corpus.h"

using namespace pelmar::vantrel;
using namespace pelmar::test;

namespace {

// Mutants per seed: about 400 inputs in all, a second or two.
constexpr int kMutants = 64;

}  // namespace

class FuzzCropPdf : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString seeds = dir_.filePath(QStringLiteral("seeds"));
        QVERIFY(copy_seed_folder(kept_seed_folder(), seeds));
        const std::string fixture =
            vantrel::pdf_bytes({vantrel::page_with_rect(QRectF(100, 150, 50, 80)),
                                vantrel::page_with_rect(QRectF(300, 400, 20, 20), 90)});
        QVERIFY(write_file(QDir(seeds).filePath(QStringLiteral("fixture.pdf")),
                           QByteArray::fromStdString(fixture)));
        RawPage page;
        page.content = text_content("Clipped away", 500, 50) + " " + text_content("Kept", 120, 200) +
                       " q 0 0 1 rg 100 100 200 200 re f Q";
        QVERIFY(write_file(QDir(seeds).filePath(QStringLiteral("raw_text.pdf")), raw_pdf({page, page})));
    }

    void everyInputKeepsTheContract() {
        const QList<SeedInput> corpus = corpus_from_folder(dir_.filePath(QStringLiteral("seeds")), kMutants);
        QVERIFY(corpus.size() > 100);
        CropOptions options;
        options.bbox = BoundingBox{90, 90, 320, 320};
        options.clip = true;
        QElapsedTimer clock;
        clock.start();
        int cropped = 0;
        for (const SeedInput& seed : corpus) {
            try {
                const Result<std::string> result = crop_pdf(seed.bytes.toStdString(), options);
                if (result.ok()) {
                    QVERIFY2(result.value().rfind("%PDF-", 0) == 0, qPrintable(seed.name));
                    ++cropped;
                } else {
                    QVERIFY2(!result.error().display().empty(), qPrintable(seed.name));
                }
            } catch (const std::exception& e) {
                QFAIL(qPrintable(seed.name + QStringLiteral(": exception escaped: ") +
                                 QString::fromUtf8(e.what())));
            } catch (...) {
                QFAIL(qPrintable(seed.name + QStringLiteral(": unknown exception escaped")));
            }
        }
        // The unchanged seeds crop, so the run reached the content parser and not only the file checks.
        QVERIFY(cropped >= 5);
        qInfo("%lld inputs, %d cropped, %lld ms", qlonglong(corpus.size()), cropped,
              qlonglong(clock.elapsed()));
    }
};

QTEST_GUILESS_MAIN(FuzzCropPdf)
#include "fuzz_crop_pdf.moc"
