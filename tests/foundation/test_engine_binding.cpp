// The fetched engine, called through our own declarations: open a generated PDF, read its text and render it.
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium/engine.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

// The tests share one generated two-page PDF and nothing else: each takes the engine lock, loads
// the file for itself and closes what it opened, so they can run in any order.
class EngineBindingTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the test functions and skips them if a check here fails, so
    // they can take the file at path_ for granted.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("known.pdf"));
        test::PageSpec first;
        first.text.append(test::TextRun{QStringLiteral("Hello Pelmar"), 72, 700, 24});
        first.rects.append(test::FilledRect{QRectF(300, 100, 100, 50), QColor(255, 0, 0)});
        test::PageSpec second;
        second.text.append(test::TextRun{QStringLiteral("Second page")});
        QString error;
        QVERIFY2(test::make_pdf(path_, {first, second}, &error), qPrintable(error));
    }

    void opensAndCountsPages() {
        engine::EngineLock lock;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(path_.toUtf8().constData(), nullptr);
        QVERIFY(doc);
        QCOMPARE(FPDF_GetPageCount(doc), 2);
        // Page sizes come back in points: 612 x 792 is US Letter, which is what a PageSpec gives
        // when no size is set.
        FS_SIZEF size{};
        QVERIFY(FPDF_GetPageSizeByIndexF(doc, 0, &size));
        QCOMPARE(qRound(size.width), 612);
        QCOMPARE(qRound(size.height), 792);
        FPDF_CloseDocument(doc);
    }

    void readsTextOfFirstPage() {
        engine::EngineLock lock;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(path_.toUtf8().constData(), nullptr);
        QVERIFY(doc);
        FPDF_PAGE page = FPDF_LoadPage(doc, 0);
        FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
        const int n = FPDFText_CountChars(text);
        // FPDFText_GetText ends its output with a zero unit, hence room for n + 1. Its result
        // counts that zero too: for 12 characters it returns 13, and 12 go into the string.
        QVector<unsigned short> buffer(n + 1);
        const int written = FPDFText_GetText(text, 0, n, buffer.data());
        // The qMax matters when nothing was written: 0 - 1 would pass -1, which tells fromUtf16 to
        // look for a terminator itself instead of taking no characters.
        const QString content = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.constData()),
                                                   qMax(0, written - 1));
        QCOMPARE(content.trimmed(), QStringLiteral("Hello Pelmar"));
        QCOMPARE(qRound(FPDFText_GetFontSize(text, 0)), 24);
        // The origin is the baseline start of the glyph in page space, so it should match the 72,
        // 700 the text was placed at, give or take half a point.
        double x = 0, y = 0;
        QVERIFY(FPDFText_GetCharOrigin(text, 0, &x, &y));
        QVERIFY(qAbs(x - 72) < 0.5);
        QVERIFY(qAbs(y - 700) < 0.5);
        // Handles are closed from the inside out: the text page belongs to the page, and the page
        // to the document.
        FPDFText_ClosePage(text);
        FPDF_ClosePage(page);
        FPDF_CloseDocument(doc);
    }

    void rendersKnownPixels() {
        engine::EngineLock lock;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(path_.toUtf8().constData(), nullptr);
        QVERIFY(doc);
        FPDF_PAGE page = FPDF_LoadPage(doc, 0);
        // One pixel per point. Format_RGB32 lies in memory as B, G, R, unused on a little-endian
        // machine, which is the BGRx layout named below.
        QImage image(612, 792, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The bitmap wraps the image's own memory instead of copying it, so the image must outlive
        // the bitmap and the drawing is in it at once.
        FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRx, image.bits(),
                                                 int(image.bytesPerLine()));
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, image.width(), image.height(), 0, FPDF_ANNOT);
        FPDFBitmap_Destroy(bitmap);
        FPDF_ClosePage(page);
        FPDF_CloseDocument(doc);

        // The red box spans x 300..400 and y 100..150 in PDF points (y up), so rows 642..692 in the image.
        QCOMPARE(image.pixelColor(350, 667), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
        QCOMPARE(image.pixelColor(450, 667), QColor(Qt::white));
        // The 24 pt line starts at (72, 700): dark pixels must appear in its band, none above it.
        int dark_in_band = 0, dark_above = 0;
        // The baseline at y 700 is row 792 - 700 = 92, and 24 pt capitals rise less than 24 rows
        // from there, so rows 70 to 93 hold them.
        for (int y = 70; y < 94; ++y)
            for (int x = 72; x < 250; ++x)
                if (qGray(image.pixel(x, y)) < 100) ++dark_in_band;
        for (int y = 20; y < 60; ++y)
            for (int x = 72; x < 250; ++x)
                if (qGray(image.pixel(x, y)) < 100) ++dark_above;
        QVERIFY2(dark_in_band > 200, qPrintable(QString::number(dark_in_band)));
        QCOMPARE(dark_above, 0);
    }

    void rejectsFileThatIsNotPdf() {
        const QString bogus = dir_.filePath(QStringLiteral("bogus.pdf"));
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a pdf");
        // Closing flushes the text to disk before the engine reads the file by its path.
        f.close();
        engine::EngineLock lock;
        QVERIFY(!FPDF_LoadDocument(bogus.toUtf8().constData(), nullptr));
        // The error code is that of the latest engine call, so it is read right after the failed
        // load, still under the lock.
        QCOMPARE(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_FORMAT));
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_GUILESS_MAIN(EngineBindingTest)
#include "test_engine_binding.moc"
