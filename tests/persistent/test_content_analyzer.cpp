// Page classification by the content analyser. Each sample is built pixel by pixel so that its white ratio,
// colour count and luma entropy are known exactly.
#include <QTest>

#include "core/persistent/analysis/content_analyzer.h"

using namespace pelmar::core::persistent::analysis;

// Feeds small generated images to ContentAnalyzer::analyze and checks the page type, the quality
// and the measured figures that come back. The classification table gives a white count, a colour
// count and a spread per row; sample() turns them into pixels, and the test compares the answer
// with the rest of the row. Neighbouring rows differ little, so that a shifted limit changes an
// expected type. The tests share no state and can run in any order.
Q_DECLARE_METATYPE(ContentType)

namespace {

// A 100 x 100 image (10,000 pixels): `white` pixels of pure white, the rest cycling through `colours`
// distinct non-white colours. `spread` chooses colours across the luma range (high entropy) or within a few
// grey levels.
QImage sample(int white, int colours, bool spread) {
    // A new QImage holds undefined pixels, but no fill is needed: the loop writes all 10,000. For
    // every colour to appear, 10000 - white must be at least `colours`, and `colours` must not be
    // 0 unless the image is all white.
    QImage image(100, 100, QImage::Format_ARGB32);
    for (int i = 0; i < 10000; ++i) {
        QRgb px = qRgb(255, 255, 255);
        if (i >= white) {
            const int c = (i - white) % colours;
            // Both formulas give distinct colours for the counts used here. With spread, red
            // repeats after 200 but blue then moves by 5: c = 0 gives (0, 0, 0) and c = 200 gives
            // (0, 0, 5), which holds up to 8,000 colours. White adds one more to the total, so
            // 4095 here means 4096 colours in the image.
            px = spread ? qRgb(c % 200, (c * 7) % 200, (c / 200) * 5 % 200) : qRgb(c % 60, c / 60, 0);
        }
        image.setPixel(i % 100, i / 100, px);
    }
    return image;
}

}  // namespace

class ContentAnalyzerTest : public QObject {
    Q_OBJECT

private slots:
    void tooSmallOrNullGivesDefault_data() {
        QTest::addColumn<QImage>("image");
        QTest::newRow("null") << QImage();
        QTest::newRow("1 x 500") << QImage(1, 500, QImage::Format_RGB32);
        QTest::newRow("500 x 1") << QImage(500, 1, QImage::Format_RGB32);
    }
    void tooSmallOrNullGivesDefault() {
        QFETCH(QImage, image);
        const AnalysisResult r = ContentAnalyzer::analyze(image);
        QVERIFY(!r.valid);
        QCOMPARE(r.type, ContentType::Unknown);
        QCOMPARE(r.quality, 85);
    }

    void classification_data() {
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("colours");
        QTest::addColumn<bool>("spread");
        QTest::addColumn<ContentType>("type");
        QTest::addColumn<int>("quality");
        QTest::newRow("blank") << 10000 << 1 << false << ContentType::Unknown << 85;
        QTest::newRow("0.9995 white, 3 colours") << 9995 << 2 << false << ContentType::Unknown << 85;
        QTest::newRow("0.9995 white, 5 colours") << 9995 << 4 << false << ContentType::TextOnly << 95;
        QTest::newRow("0.9 white, 40 colours") << 9000 << 39 << false << ContentType::TextOnly << 95;
        QTest::newRow("0.35 white, 4096 colours") << 3500 << 4095 << true << ContentType::ImageHeavy << 75;
        QTest::newRow("0.35 white, 4095 colours")
            << 3500 << 4094 << true << ContentType::TextWithImages << 85;
        QTest::newRow("0.36 white, 6400 colours")
            << 3600 << 6399 << true << ContentType::TextWithImages << 85;
        // Red stays below 60 and green below 4, so the dark half covers only about twenty grey
        // levels: entropy is at most about 1 + 0.5 x log2(20), or 3.2 bits.
        QTest::newRow("0.5 white, 200 colours, low entropy")
            << 5000 << 199 << false << ContentType::Scanned << 90;
        // Entropy is still low here, so the colour count, 257 against 200, is what separates this
        // row from the Scanned one.
        QTest::newRow("0.5 white, 257 colours") << 5000 << 256 << false << ContentType::TextWithImages << 85;
    }
    void classification() {
        QFETCH(int, white);
        QFETCH(int, colours);
        QFETCH(bool, spread);
        QFETCH(ContentType, type);
        QFETCH(int, quality);
        const AnalysisResult r = ContentAnalyzer::analyze(sample(white, colours, spread));
        QCOMPARE(r.type, type);
        QCOMPARE(r.quality, quality);
        // Quality 85 belongs to Unknown and to TextWithImages alike, so only the type and this
        // flag tell a default answer from a real one.
        QCOMPARE(r.valid, type != ContentType::Unknown);
        if (r.valid) QCOMPARE(r.white_ratio, white / 10000.0);
    }

    void highEntropyMidWhiteIsMixed() {
        // 0.36 white and 200 colours spread over the luma range: entropy above 4.5 bits.
        const AnalysisResult r = ContentAnalyzer::analyze(sample(3600, 199, true));
        // The split between white and the rest gives 0.94 bits; the other 0.64 of the pixels must
        // add over 3.56, which takes more than 47 equally filled grey levels.
        QVERIFY(r.entropy > 4.5);
        QCOMPARE(r.type, ContentType::TextWithImages);
        QCOMPARE(r.quality, 85);
    }

    void whiteThresholdIs240() {
        QImage light(4, 4, QImage::Format_RGB32);
        light.fill(qRgb(240, 240, 240));
        QVERIFY(!ContentAnalyzer::analyze(light).valid);  // counts as fully white: blank
        QImage almost(4, 4, QImage::Format_RGB32);
        // One channel below 240 is enough to lose the white status. The luma of this colour is
        // about 250, so a test on luma would wrongly count it.
        almost.fill(qRgb(239, 255, 255));
        const AnalysisResult r = ContentAnalyzer::analyze(almost);
        QCOMPARE(r.white_ratio, 0.0);
    }

    void largeImagesAreSampledAt128() {
        QImage wide(129, 10, QImage::Format_RGB32);
        wide.fill(Qt::black);
        for (int x = 0; x < 129; x += 2) wide.setPixel(x, 0, qRgb(255, 255, 255));
        const AnalysisResult r = ContentAnalyzer::analyze(wide);
        QVERIFY(r.valid);
        // Scaled to 128 x 128, the white row becomes about one thirteenth of the sample.
        QVERIFY(r.white_ratio > 0.02 && r.white_ratio < 0.1);
    }

    void transparencyIsSeenAndCountsAsAColour() {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(qRgba(0, 0, 0, 255));
        // Both colours are black and differ in alpha alone, so a count that ignored alpha would
        // give 1. The format must be ARGB32, as RGB32 keeps no alpha.
        image.setPixel(1, 1, qRgba(0, 0, 0, 0));
        const AnalysisResult r = ContentAnalyzer::analyze(image);
        QVERIFY(r.has_alpha);
        QCOMPARE(r.unique_colors, 2);
    }

    void names() {
        QCOMPARE(ContentAnalyzer::type_name(ContentType::Scanned), "Scanned");
        // Numbers cast into the enum must fall back to a name, not be used as an index unchecked.
        QCOMPARE(ContentAnalyzer::type_name(static_cast<ContentType>(7)), "Unknown");
        QCOMPARE(ContentAnalyzer::error_name(AnalysisError::NoHistogram), "NoHistogram");
        QCOMPARE(ContentAnalyzer::error_name(static_cast<AnalysisError>(-1)), "Unknown");
        QCOMPARE(QString::fromLatin1(lcCA().categoryName()), QStringLiteral("pelmar.persistent.analysis"));
    }
};

QTEST_GUILESS_MAIN(ContentAnalyzerTest)
#include "test_content_analyzer.moc"
