// A page of photographs, with at most text and lines over them (a caption), gives its thumbnail, and its
// image on screen, from the photographs decoded no larger than they show, with the engine held only to read
// their bytes and draw what lies over them; any other page is drawn by the engine as before. The pictures are
// checked against poppler's drawing of the same page (pdftoppm), with our own engine's drawing as the measure
// of how near to it a faithful drawing comes, except where the programs differ over a picture that does not
// decode.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <cmath>

#include "bridge/detail/engine_util.h"
#include "bridge/detail/photo_page.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/engine_held_elsewhere.h"
#include "tests/bridge/raw_pdf.h"

namespace {

constexpr float kThumbnailScale = 0.25f;  // the thumbnail column's pixels per point

// A picture of smooth colour, as a JPEG file.
QByteArray photograph_jpeg(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x + y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

// The photograph as a progressive JPEG whose second scan names a component the frame does not have: its
// header reads as an 800 x 1100 colour picture, and only its decoding fails.
QByteArray undecodable_jpeg() {
    QImage image(QSize(800, 1100), QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image)) return {};
    const qsizetype first_scan = jpeg.indexOf("\xff\xda");
    const qsizetype second_scan = first_scan < 0 ? -1 : jpeg.indexOf("\xff\xda", first_scan + 2);
    if (second_scan < 0 || second_scan + 5 >= jpeg.size()) return {};
    jpeg[second_scan + 5] = char(99);  // after the marker, its length and its component count
    return jpeg;
}

// One A4 page with `content` drawing /Im0 (an 800 x 1100 photograph, JPEG in DeviceRGB, with `image_keys` in
// its dictionary; `jpeg_bytes` instead of the smooth picture when given) and /F1 (Helvetica); object 7 is a soft
// mask of the photograph's size, opaque only in its left half. The document has a layer switched off (object
// 8, /L0 in the page's properties). A `compressed` content stream is Flate-encoded, so none of its words
// shows in the file's bytes.
QByteArray photo_pdf(const QByteArray& content, const QByteArray& image_keys = QByteArray(),
                     const QByteArray& jpeg_bytes = QByteArray(), bool compressed = false) {
    const QByteArray jpeg = jpeg_bytes.isEmpty() ? photograph_jpeg(QSize(800, 1100)) : jpeg_bytes;
    const QByteArray stream =
        compressed ? qCompress(content).mid(4) : content;  // zlib's stream, not Qt's length
    return pelmar::test::pdf_of_objects({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 5 0 R >> "
        "/Font << /F1 6 0 R >> /Properties << /L0 8 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(stream.size()) + (compressed ? " /Filter /FlateDecode" : "") +
            " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 800 /Height 1100 /ColorSpace /DeviceRGB /BitsPerComponent "
        "8 "
        "/Filter /DCTDecode " +
            image_keys + " /Length " + QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 2 >>\nstream\n" + QByteArray("\xff\x00", 2) + "\nendstream",
        "<< /Type /OCG /Name (Hidden) >>",
    });
}

// The mean difference per channel (0..255) between two images of the same size.
double mean_difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// One A4 page (its dictionary with `page_keys` too) whose `content` draws /Im0, the smooth 800 x 1100 picture
// as a JPEG in DeviceRGB, or in DeviceGray when `gray`.
QByteArray view_pdf(const QByteArray& content, const QByteArray& page_keys, bool gray) {
    QImage picture(QSize(800, 1100), QImage::Format_RGB32);
    QPainter(&picture).drawImage(0, 0, QImage::fromData(photograph_jpeg(picture.size())));
    if (gray) picture = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return pelmar::test::pdf_of_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + page_keys +
            " /Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 800 /Height 1100 /ColorSpace " +
            QByteArray(gray ? "/DeviceGray" : "/DeviceRGB") +
            " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) +
            " >>\nstream\n" + jpeg + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// The share of pixels (0..1) where some channel differs by more than `tolerance` between two images of the
// same size.
double share_differing(const QImage& a, const QImage& b, int tolerance) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
                ++differing;
    }
    return double(differing) / (double(x.width()) * x.height());
}

// Poppler's drawing of `region` (the whole page when empty) of the file's first page at `scale`, cut to
// `size`.
QImage poppler_region(const QString& pdf, float scale, const QRect& region, QSize size) {
    const QString prefix = pdf + QStringLiteral(".view");
    QStringList arguments{QStringLiteral("-r"), QString::number(72.0 * scale), QStringLiteral("-singlefile"),
                          QStringLiteral("-png")};
    if (!region.isEmpty())
        arguments << QStringLiteral("-x") << QString::number(region.x()) << QStringLiteral("-y")
                  << QString::number(region.y()) << QStringLiteral("-W") << QString::number(region.width())
                  << QStringLiteral("-H") << QString::number(region.height());
    QProcess::execute(QStringLiteral("pdftoppm"), arguments << pdf << prefix);
    return QImage(prefix + QStringLiteral(".png")).copy(QRect(QPoint(0, 0), size));
}

// Why the bridge's drawing of `region` (the whole page when empty) of the file's first page at `scale` is
// further from pdftoppm's than a faithful drawing comes; empty when it is not. The picture's fine stripes
// resample a little differently in every program: no further from poppler than the engine is, but for half a
// step of mean difference and half a percent of pixels by more than 48, and within 3 steps and 3% where the
// engine is (at a thumbnail's size no program's stripes come that near another's).
QString unlike_poppler(pelmar::PdfiumBridge& bridge, const QString& pdf, float scale, const QRect& region) {
    const QImage shown = bridge.render_page_region(0, scale, region);
    if (shown.isNull()) return QStringLiteral("nothing drawn");
    const QImage poppler = poppler_region(pdf, scale, region, shown.size());
    const QImage engine = bridge.render_page_for_print(0, scale, region);
    if (poppler.size() != shown.size() || engine.size() != shown.size())
        return QStringLiteral("sizes differ: ours %1 x %2, pdftoppm %3 x %4, the engine %5 x %6")
            .arg(shown.width()).arg(shown.height()).arg(poppler.width()).arg(poppler.height())
            .arg(engine.width()).arg(engine.height());
    const double difference = mean_difference(shown, poppler);
    const double differing = share_differing(shown, poppler, 48);
    const double engine_difference = mean_difference(engine, poppler);
    const double engine_differing = share_differing(engine, poppler, 48);
    const double most_difference = engine_difference < 3.0 ? std::min(3.0, engine_difference + 0.5)
                                                           : engine_difference + 0.5;
    const double most_differing = engine_differing < 0.03 ? std::min(0.03, engine_differing + 0.005)
                                                         : engine_differing + 0.005;
    if (difference < most_difference && differing < most_differing) return {};
    return QStringLiteral("from pdftoppm: ours %1 mean, %2% of pixels by > 48; the engine %3, %4%")
        .arg(difference, 0, 'f', 2)
        .arg(differing * 100, 0, 'f', 3)
        .arg(engine_difference, 0, 'f', 2)
        .arg(engine_differing * 100, 0, 'f', 3);
}

// A white image of `size`.
QImage blank(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Poppler's drawing of the file's first page at the thumbnail scale, cut to `size`.
QImage poppler_page(const QString& pdf, QSize size) {
    const QString prefix = pdf + QStringLiteral(".poppler");
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QString::number(72.0 * kThumbnailScale), QStringLiteral("-singlefile"),
                       QStringLiteral("-png"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png")).copy(QRect(QPoint(0, 0), size));
}

}  // namespace

class TestPhotoThumbnails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) QSKIP("pdftoppm is missing");
    }

    // Which pages are drawn from their photographs: only those where nothing but text and lines would show
    // over them.
    void aPageIsDrawnFromItsPhotographsWhenOnlyTextAndLinesLieOverThem_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("from_photographs");
        QTest::newRow("one photograph filling the page") << QByteArray("q 595 0 0 842 0 0 cm /Im0 Do Q") << true;
        QTest::newRow("two photographs") << QByteArray("q 297 0 0 421 0 0 cm /Im0 Do Q q 297 0 0 421 298 421 cm /Im0 Do Q")
                                         << true;
        QTest::newRow("a photograph under a line of text")
            << QByteArray("q 595 0 0 842 0 0 cm /Im0 Do Q BT /F1 24 Tf 72 72 Td (Caption) Tj ET") << true;
        QTest::newRow("a photograph under a ruled line")
            << QByteArray("q 595 0 0 842 0 0 cm /Im0 Do Q 4 w 1 0 0 RG 50 60 m 545 60 l S") << true;
        QTest::newRow("a line of text under a photograph")
            << QByteArray("BT /F1 24 Tf 72 72 Td (Caption) Tj ET q 595 0 0 842 0 0 cm /Im0 Do Q") << false;
        QTest::newRow("a clipped photograph") << QByteArray("q 100 100 300 300 re W n 595 0 0 842 0 0 cm /Im0 Do Q")
                                              << false;
    }
    void aPageIsDrawnFromItsPhotographsWhenOnlyTextAndLinesLieOverThem() {
        QFETCH(QByteArray, content);
        QFETCH(bool, from_photographs);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("photo.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, photo_pdf(content)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        {
            pelmar::engine::EngineLock engine;
            pelmar::detail::EngineDocument document = pelmar::detail::EngineDocument::load(pdf);
            QVERIFY(document);
            pelmar::detail::EnginePage page(document.get(), 0);
            QCOMPARE(pelmar::detail::PhotoPage::read(page.get(), kThumbnailScale).has_value(), from_photographs);
        }
        // Either way the thumbnail shows the page as another program draws it.
        const QImage thumbnail = bridge.render_thumbnail(0, kThumbnailScale);
        QCOMPARE(thumbnail.size(), QSize(148, 210));
        const QImage poppler = poppler_page(pdf, thumbnail.size());
        QCOMPARE(poppler.size(), thumbnail.size());
        const double difference = mean_difference(thumbnail, poppler);
        QVERIFY2(difference < 12, qPrintable(QStringLiteral("mean difference %1").arg(difference)));
    }

    // A picture whose dictionary holds what the engine applies and does not report (a mask, an inverting
    // /Decode) is left to the engine, so its thumbnail shows what the page shows.
    void aMaskedOrInvertedPhotographIsDrawnAsThePageShowsIt_data() {
        QTest::addColumn<QByteArray>("image_keys");
        QTest::newRow("soft mask") << QByteArray("/SMask 7 0 R");
        QTest::newRow("colour-key mask") << QByteArray("/Mask [0 255 0 255 0 255]");
        QTest::newRow("inverting decode") << QByteArray("/Decode [1 0 1 0 1 0]");
    }
    void aMaskedOrInvertedPhotographIsDrawnAsThePageShowsIt() {
        QFETCH(QByteArray, image_keys);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("masked.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, photo_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", image_keys)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        const QImage thumbnail = bridge.render_thumbnail(0, kThumbnailScale);
        QCOMPARE(thumbnail.size(), QSize(148, 210));
        const double difference = mean_difference(thumbnail, poppler_page(pdf, thumbnail.size()));
        QVERIFY2(difference < 12,
                 qPrintable(QStringLiteral("mean difference %1 from pdftoppm").arg(difference)));
    }

    // A photograph in a layer switched off is not drawn, however it is put there: by its own /OC entry or by
    // the content's optional-content section (compressed, so only the engine reads it).
    void aPhotographInALayerSwitchedOffIsHiddenAsOnThePage_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("image_keys");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("the picture's own layer")
            << QByteArray("q 595 0 0 842 0 0 cm /Im0 Do Q") << QByteArray("/OC 8 0 R") << false;
        QTest::newRow("an optional-content section in compressed content")
            << QByteArray("/OC /L0 BDC q 595 0 0 842 0 0 cm /Im0 Do Q EMC") << QByteArray() << true;
    }
    void aPhotographInALayerSwitchedOffIsHiddenAsOnThePage() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, image_keys);
        QFETCH(bool, compressed);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("layered.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, photo_pdf(content, image_keys, QByteArray(), compressed)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        const QImage thumbnail = bridge.render_thumbnail(0, kThumbnailScale);
        QCOMPARE(thumbnail.size(), QSize(148, 210));
        const QImage poppler = poppler_page(pdf, thumbnail.size());
        QVERIFY2(mean_difference(poppler, blank(poppler.size())) < 1, "pdftoppm shows the hidden picture");
        const double difference = mean_difference(thumbnail, poppler);
        QVERIFY2(difference < 12,
                 qPrintable(QStringLiteral("mean difference %1 from pdftoppm").arg(difference)));
    }

    // A photograph whose header reads well but whose decoding fails is left to the engine: the thumbnail
    // shows the page as the page view draws it, rather than being missing. Here the page view is the
    // reference, not pdftoppm: the programs differ over a picture that does not decode (poppler leaves it
    // out, the engine paints its place black), and the icon must agree with the page beside it.
    void aPhotographThatFailsToDecodeIsDrawnByTheEngine() {
        const QByteArray jpeg = undecodable_jpeg();
        QVERIFY(!jpeg.isEmpty());
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("undecodable.pdf"));
        QVERIFY(
            pelmar::test::write_file(pdf, photo_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", QByteArray(), jpeg)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        const QImage thumbnail = bridge.render_thumbnail(0, kThumbnailScale);
        QCOMPARE(thumbnail.size(), QSize(148, 210));
        const double difference = mean_difference(thumbnail, bridge.render_page(0, kThumbnailScale));
        QVERIFY2(difference < 1,
                 qPrintable(QStringLiteral("mean difference %1 from the page").arg(difference)));
    }

    // A photograph that failed to decode once is not decoded in vain again before the engine draws it: the
    // page's next drawing, for the view or its thumbnail, goes to the engine at once, and looks the same.
    void aPhotographThatFailedToDecodeGoesToTheEngineAtOnceNextTime() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("undecodable.pdf"));
        QVERIFY(pelmar::test::write_file(
            pdf, photo_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", QByteArray(), undecodable_jpeg())));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QVERIFY(bridge.annotations_absent());
        const pelmar::IPdfBridge::Prepared first =
            bridge.prepare_page_unless(0, kThumbnailScale, QRect(), {});
        QVERIFY2(first.draw, "the engine drew the page the first time");
        QVERIFY(first.draw().isNull());
        const pelmar::IPdfBridge::Prepared again =
            bridge.prepare_page_unless(0, kThumbnailScale, QRect(), {});
        QVERIFY2(!again.draw, "the photograph is read to be decoded again");
        QVERIFY2(!bridge.prepare_thumbnail(0, kThumbnailScale).draw, "the thumbnail decodes it again");
        QCOMPARE(again.image.size(), QSize(148, 210));
        QVERIFY(mean_difference(again.image, bridge.render_page(0, kThumbnailScale)) < 1);

        // Another document's page of the same index is its own.
        const QString good = dir.filePath(QStringLiteral("view.pdf"));
        QVERIFY(
            pelmar::test::write_file(good, view_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", QByteArray(), false)));
        QVERIFY(bridge.open(good));
        QVERIFY(bridge.annotations_absent());
        QVERIFY(bridge.prepare_page_unless(0, kThumbnailScale, QRect(), {}).draw);
    }

    void keysThatMaskPicturesAreFoundAsWholeNames_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("may_mask");
        QTest::newRow("soft mask") << QByteArray("<< /SMask 7 0 R >>") << true;
        QTest::newRow("graphics state without a soft mask")
            << QByteArray("<< /SMask /None /CA 1 >>") << false;
        QTest::newRow("graphics state without a soft mask, no spaces")
            << QByteArray("<</SMask/None>>") << false;
        QTest::newRow("stencil or colour-key mask") << QByteArray("<</Mask[0 9]>>") << true;
        QTest::newRow("decode array") << QByteArray("<< /Decode [1 0] >>") << true;
        QTest::newRow("decode parameters only") << QByteArray("<< /DecodeParms << /K -1 >> >>") << false;
        QTest::newRow("a longer name") << QByteArray("<< /Masked true /SMaskInData 1 >>") << false;
        QTest::newRow("key at the very end") << QByteArray("/Mask") << true;
        QTest::newRow("a picture's layer") << QByteArray("<< /OC 8 0 R >>") << true;
        QTest::newRow("an optional-content section") << QByteArray("/OC /L0 BDC") << true;
        QTest::newRow("the document's layers only")
            << QByteArray("<< /OCProperties << /OCGs [8 0 R] >> >> << /Type /OCG /Name (A) >>") << false;
    }
    void keysThatMaskPicturesAreFoundAsWholeNames() {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, may_mask);
        QCOMPARE(pelmar::detail::PhotoFiles::may_mask_images(pdf), may_mask);
    }

    // A page of photographs on screen is drawn from them, and looks as poppler and our engine draw it: at
    // zooms below and above the picture's own resolution (800 x 1100 on A4: 134%), a tile of a page at a
    // high zoom, a turned page, a picture in part of the page on white, a gray picture. Measured beside
    // pdftoppm at the same resolution: the mean difference per channel (0-255), and the share of pixels where
    // a channel differs by more than 48; the engine's own drawing of the page is measured the same way.
    void aPageOfPhotographsOnScreenLooksAsOtherProgramsDrawIt_data() {
        QTest::addColumn<float>("scale");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("page_keys");
        QTest::addColumn<bool>("gray");
        const QByteArray filling("q 595 0 0 842 0 0 cm /Im0 Do Q");
        QTest::newRow("100%") << 1.0f << QRect() << filling << QByteArray() << false;
        QTest::newRow("50%") << 0.5f << QRect() << filling << QByteArray() << false;
        QTest::newRow("200%") << 2.0f << QRect() << filling << QByteArray() << false;
        QTest::newRow("400%") << 4.0f << QRect() << filling << QByteArray() << false;
        QTest::newRow("a tile at 400%")
            << 4.0f << QRect(1024, 1536, 512, 512) << filling << QByteArray() << false;
        QTest::newRow("turned a quarter") << 1.0f << QRect() << filling << QByteArray("/Rotate 90") << false;
        QTest::newRow("a picture in part of the page")
            << 1.5f << QRect() << QByteArray("q 297.3 0 0 411.7 100.4 200.6 cm /Im0 Do Q") << QByteArray()
            << false;
        QTest::newRow("a gray picture") << 1.0f << QRect() << filling << QByteArray() << true;
        QTest::newRow("a picture mirrored, in part of the page")
            << 0.75f << QRect() << QByteArray("q -297.3 0 0 411.7 397.7 200.6 cm /Im0 Do Q") << QByteArray()
            << false;
        QTest::newRow("a picture upside down")
            << 0.5f << QRect() << QByteArray("q 595 0 0 -842 0 842 cm /Im0 Do Q") << QByteArray() << false;
        const QByteArray captioned =
            filling + " BT /F1 28 Tf 0 0 0.6 rg 40 30 Td (Photograph 1: the harbour at dusk) Tj ET";
        QTest::newRow("a caption over the picture") << 1.0f << QRect() << captioned << QByteArray() << false;
        QTest::newRow("a caption over the picture, a tile at 400%")
            << 4.0f << QRect(0, 3072, 512, 296) << captioned << QByteArray() << false;
        QTest::newRow("a caption over the picture, turned a quarter")
            << 0.5f << QRect() << captioned << QByteArray("/Rotate 90") << false;
    }
    void aPageOfPhotographsOnScreenLooksAsOtherProgramsDrawIt() {
        QFETCH(float, scale);
        QFETCH(QRect, region);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, page_keys);
        QFETCH(bool, gray);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, view_pdf(content, page_keys, gray)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        // As the load does right after the open: the document's files are read, so their pictures are known
        // to be unmasked.
        QVERIFY(bridge.annotations_absent());
        // Each row's picture decoded for its own zoom, not taken from the row before.
        pelmar::detail::DecodedPictures::shared().clear();
        const QString unlike = unlike_poppler(bridge, pdf, scale, region);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    }

    // A picture drawn again (its page at a smaller zoom after a larger one, the next tile of it, its thumbnail
    // after the page) is drawn from its decode kept from the first drawing, and looks as pdftoppm draws it at
    // the second zoom as closely as a decode of its own does; a larger zoom than the decode serves decodes it
    // again.
    void aPictureDrawnAgainIsNotDecodedAgain_data() {
        QTest::addColumn<float>("first_scale");
        QTest::addColumn<QRect>("first_region");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<bool>("decoded_again");
        QTest::newRow("back to 100% from 400%") << 4.0f << QRect() << 1.0f << QRect() << false;
        QTest::newRow("the next tile at 400%")
            << 4.0f << QRect(1024, 1536, 512, 512) << 4.0f << QRect(512, 1536, 512, 512) << false;
        QTest::newRow("the thumbnail after the page") << 1.0f << QRect() << kThumbnailScale << QRect() << false;
        QTest::newRow("400% after 50%") << 0.5f << QRect() << 4.0f << QRect() << true;
    }
    void aPictureDrawnAgainIsNotDecodedAgain() {
        QFETCH(float, first_scale);
        QFETCH(QRect, first_region);
        QFETCH(float, scale);
        QFETCH(QRect, region);
        QFETCH(bool, decoded_again);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, view_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", QByteArray(), false)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QVERIFY(bridge.annotations_absent());
        pelmar::detail::DecodedPictures& decoded = pelmar::detail::DecodedPictures::shared();
        decoded.clear();
        QVERIFY(!bridge.render_page_region(0, first_scale, first_region).isNull());
        const quint64 decodes = decoded.decodes();
        QVERIFY(decoded.bytes() > 0);
        const pelmar::IPdfBridge::Prepared again = bridge.prepare_page_unless(0, scale, region, {});
        QVERIFY2(again.draw, "the engine drew the page");
        QVERIFY(!again.draw().isNull());
        QCOMPARE(decoded.decodes() - decodes, quint64(decoded_again ? 1 : 0));
        const QString unlike = unlike_poppler(bridge, pdf, scale, region);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        // Let go with the rest of what renders leave behind once the window is still.
        decoded.clear();
        QCOMPARE(decoded.bytes(), qint64(0));
    }

    // The same drawing of a page on screen holds the engine only to read the pictures: it draws them while
    // another thread has the engine.
    void aPageOfPhotographsOnScreenIsDrawnWhileTheEngineIsBusyElsewhere() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
        QVERIFY(
            pelmar::test::write_file(pdf, view_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q", QByteArray(), false)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QVERIFY(bridge.annotations_absent());
        const pelmar::IPdfBridge::Prepared prepared = bridge.prepare_page_unless(0, 2.0f, QRect(), {});
        QVERIFY2(prepared.draw, "the engine drew the page");
        pelmar::test::EngineHeldElsewhere busy(30000);
        QVERIFY(busy.taken());
        const QImage drawn = prepared.draw();
        QVERIFY2(!busy.let_go(), "the photographs were drawn only once the engine came free");
        QCOMPARE(drawn.size(), QSize(1190, 1684));
    }

    // The photographs are decoded and drawn with the engine held by another thread all along (a page on screen
    // rendering): a thumbnail holds the engine only to read their bytes, so such a render never waits behind a
    // decode.
    void aPageOfPhotographsIsDrawnWhileTheEngineIsBusyElsewhere() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("photo.pdf"));
        QVERIFY(pelmar::test::write_file(pdf, photo_pdf("q 595 0 0 842 0 0 cm /Im0 Do Q")));
        std::optional<pelmar::detail::PhotoPage> photographs;
        {
            pelmar::engine::EngineLock engine;
            pelmar::detail::EngineDocument document = pelmar::detail::EngineDocument::load(pdf);
            QVERIFY(document);
            pelmar::detail::EnginePage page(document.get(), 0);
            photographs = pelmar::detail::PhotoPage::read(page.get(), kThumbnailScale);
        }
        QVERIFY(photographs);
        pelmar::test::EngineHeldElsewhere busy(30000);
        QVERIFY(busy.taken());
        const QImage drawn = photographs->draw();
        QVERIFY2(!busy.let_go(), "the photographs were drawn only once the engine came free");
        QCOMPARE(drawn.size(), QSize(148, 210));
        QVERIFY(mean_difference(drawn, poppler_page(pdf, drawn.size())) < 12);
    }
};

QTEST_GUILESS_MAIN(TestPhotoThumbnails)
#include "test_photo_thumbnails.moc"
