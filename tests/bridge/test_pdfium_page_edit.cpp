// PdfiumBridge page-list editing: insert, delete (repeated indices), rotate, move, crop.
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

namespace {

// The page order as the numbers the fixture printed on them ("Page 3" -> 2); -1 for a blank page.
QList<int> order(PdfiumBridge& bridge) {
    QList<int> out;
    for (int i = 0; i < bridge.page_count(); ++i) {
        // The text is trimmed first because leading whitespace would defeat the prefix test below.
        const QString text = bridge.extract_text(i).trimmed();
        // "Page " is five characters long, so mid(5) leaves the printed number: "Page 3" gives 3,
        // then index 2.
        out << (text.startsWith(QLatin1String("Page ")) ? text.mid(5).toInt() - 1 : -1);
    }
    return out;
}

}  // namespace

// The tests build small PDFs in dir_, edit them through a fresh PdfiumBridge and check the outcome
// in one of two ways: through the bridge's own answers, chiefly order(), or by saving and reading
// the page dictionaries back with QpdfJson. Page indices are zero-based throughout, while the
// fixture prints them one-based.
class PdfiumPageEditTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The file for a given count is written once and then shared by later tests, so tests must
    // save their edits under another name. A failed write yields an empty path.
    QString numbered(int count) {
        const QString p = dir_.filePath(QStringLiteral("numbered-%1.pdf").arg(count));
        if (!QFile::exists(p) && !test::make_numbered_pdf(p, count)) return {};
        return p;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void deletesPagesNamedBeforeTheCall_data() {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QList<int>>("left");
        // Indices mean positions before the call. Deleting one after another with shifting
        // positions would remove pages 1, 5 and 3 here and leave {0, 2, 4} instead of {0, 3, 5}.
        QTest::newRow("set in any order") << QList<int>{1, 4, 2} << QList<int>{0, 3, 5};
        // Without removing duplicates, index 1 would hit pages 1, 2 and 3 in turn and leave {0, 4,
        // 5}.
        QTest::newRow("repeated index deletes one page") << QList<int>{1, 1, 1} << QList<int>{0, 2, 3, 4, 5};
        QTest::newRow("repeats mixed in") << QList<int>{5, 0, 5, 0} << QList<int>{1, 2, 3, 4};
        // With six pages, 6 is the first index past the end. The call still reports true although
        // no page goes.
        QTest::newRow("out of range skipped") << QList<int>{7, -1, 6} << QList<int>{0, 1, 2, 3, 4, 5};
    }
    void deletesPagesNamedBeforeTheCall() {
        QFETCH(QList<int>, pages);
        QFETCH(QList<int>, left);
        PdfiumBridge bridge;
        QVERIFY(!bridge.delete_pages(pages));
        QVERIFY(bridge.open(numbered(6)));
        QVERIFY(bridge.delete_pages(pages));
        QCOMPARE(order(bridge), left);
        // An empty list is refused, unlike a list whose indices are all out of range.
        QVERIFY(!bridge.delete_pages({}));
    }

    void deletesOnePage() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.delete_page(0));
        QVERIFY(bridge.open(numbered(3)));
        // Here a bad index makes the call fail, where delete_pages skips it and succeeds. With
        // three pages, 3 is the first invalid index.
        QVERIFY(!bridge.delete_page(3));
        QVERIFY(!bridge.delete_page(-1));
        QCOMPARE(bridge.page_count(), 3);
        QVERIFY(bridge.delete_page(1));
        QCOMPARE(order(bridge), (QList<int>{0, 2}));
    }

    void setsAbsoluteNormalisedRotation_data() {
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<int>("rotation");
        QTest::newRow("-90 is 270") << QList<int>{-90} << 270;
        QTest::newRow("360 is 0") << QList<int>{360} << 0;
        QTest::newRow("450 is 90") << QList<int>{450} << 90;
        // -450 plus two full turns (720) is 270; a plain remainder would leave -90.
        QTest::newRow("-450 is 270") << QList<int>{-450} << 270;
        // Adding the turns would give 180.
        QTest::newRow("absolute, not added") << QList<int>{90, 90} << 90;
        // The 45 is refused, so the 180 from the first call must survive it.
        QTest::newRow("not a quarter turn changes nothing") << QList<int>{180, 45} << 180;
    }
    void setsAbsoluteNormalisedRotation() {
        QFETCH(QList<int>, calls);
        QFETCH(int, rotation);
        PdfiumBridge bridge;
        QVERIFY(!bridge.rotate_page(0, 90));
        QVERIFY(bridge.open(numbered(2)));
        // The expected result follows from the angle itself: a multiple of 90, negative ones
        // included, is accepted (-450 % 90 is 0), while 45 is not.
        for (int degrees : calls) QCOMPARE(bridge.rotate_page(1, degrees), degrees % 90 == 0);
        QVERIFY(!bridge.rotate_page(2, 90));
        const QString out = dir_.filePath(QStringLiteral("rotated.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // A missing /Rotate reads as 0, so the 360 row passes whether the key is written as 0 or
        // left out.
        QCOMPARE(json.page(1).value("/Rotate").toInt(0), rotation);
        // The neighbouring page must keep its rotation, which shows the index was honoured.
        QCOMPARE(json.page(0).value("/Rotate").toInt(0), 0);
    }

    void movesAPageToItsTargetIndex_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("expected");
        // The target is the page's index in the finished list. Counting it before the page is
        // taken out would put page 0 ahead of page 3, giving {1, 2, 0, 3, 4}.
        QTest::newRow("forward") << 5 << 0 << 3 << true << QList<int>{1, 2, 3, 0, 4};
        QTest::newRow("to the front") << 5 << 4 << 0 << true << QList<int>{4, 0, 1, 2, 3};
        QTest::newRow("same place") << 5 << 2 << 2 << true << QList<int>{0, 1, 2, 3, 4};
        // A target equal to the page count is refused; insert_page and copy_page append in that
        // case.
        QTest::newRow("target past the end") << 5 << 0 << 5 << false << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("negative source") << 5 << -1 << 2 << false << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("three pages, first to last") << 3 << 0 << 2 << true << QList<int>{1, 2, 0};
        QTest::newRow("three pages, last to middle") << 3 << 2 << 1 << true << QList<int>{0, 2, 1};
        QTest::newRow("one page onto itself") << 1 << 0 << 0 << true << QList<int>{0};
        QTest::newRow("one page, nowhere to go") << 1 << 0 << 1 << false << QList<int>{0};
    }
    void copiesAPageWithinTheDocument() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.copy_page(0, 0));
        // With no document open the rotation is -1, which cannot be mistaken for an upright page's
        // 0.
        QCOMPARE(bridge.page_rotation(0), -1);
        QVERIFY(bridge.open(numbered(3)));
        // The page gets a rotation and an annotation before it is copied, so the checks below can
        // tell whether the copy carries both.
        QVERIFY(bridge.rotate_page(1, 270));
        Annotation note;
        note.type = QStringLiteral("Square");
        note.rect = QRectF(100, 100, 50, 40);
        QVERIFY(bridge.annotate(1, note));
        // The copy goes in front of index 0 and pushes the original from index 1 to index 2, which
        // is why indices 0 and 2 are compared below.
        QVERIFY(bridge.copy_page(1, 0));
        QCOMPARE(order(bridge), (QList<int>{1, 0, 1, 2}));
        QCOMPARE(bridge.page_rotation(0), 270);
        QCOMPARE(bridge.page_rotation(2), 270);
        QCOMPARE(bridge.page_rotation(1), 0);
        QCOMPARE(bridge.get_annotations(0).size(), 1);
        // After the first copy, index 3 holds the fixture's page 2, so that is the page appended.
        QVERIFY(bridge.copy_page(3, 99));  // past the end: appended
        QCOMPARE(order(bridge), (QList<int>{1, 0, 1, 2, 2}));
        // The document now has five pages, so 5 is just past the end. A bad source is refused,
        // whereas a target past the end is not.
        QVERIFY(!bridge.copy_page(5, 0));
        QVERIFY(!bridge.copy_page(-1, 0));
        QCOMPARE(bridge.page_count(), 5);
        // The copy is a page of its own: changing it leaves the original alone.
        QVERIFY(bridge.delete_annotation(0, bridge.get_annotations(0).first().id));
        // The original sits at index 2 since the copy was put in front of it.
        QCOMPARE(bridge.get_annotations(2).size(), 1);
    }

    // Qt Test pairs this with its _data function by name, so the test standing between them does
    // no harm.
    void movesAPageToItsTargetIndex() {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, result);
        QFETCH(QList<int>, expected);
        PdfiumBridge bridge;
        // Moving a page onto itself succeeds in an open document, so this failure comes from
        // having none open.
        QVERIFY(!bridge.move_page(0, 0));
        QVERIFY(bridge.open(numbered(count)));
        QCOMPARE(bridge.move_page(from, to), result);
        QCOMPARE(order(bridge), expected);
    }

    void insertsBlankPages() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.insert_page(0, 612, 792));
        QVERIFY(bridge.open(numbered(2)));
        QVERIFY(bridge.insert_page(0, 612, 792));
        QVERIFY(bridge.insert_page(99, 300, 400));  // past the end appends
        QCOMPARE(order(bridge), (QList<int>{-1, 0, 1, -1}));
        QCOMPARE(bridge.page_size(0), QSizeF(612, 792));
        QCOMPARE(bridge.page_size(3), QSizeF(300, 400));
        QVERIFY(!bridge.insert_page(0, 0, 792));
    }

    void cropsToAMediaBoxRelativeRectangle_data() {
        QTest::addColumn<QByteArray>("media");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("result");
        // The rectangle is x, y, width, height from the MediaBox's lower-left corner; the box is
        // left, bottom, right, top in page coordinates. For the letter row, 36 + 540 = 576 and 36
        // + 720 = 756.
        QTest::addColumn<QList<double>>("box");
        QTest::newRow("letter") << QByteArray("[0 0 612 792]") << QRectF(36, 36, 540, 720) << true
                                << QList<double>{36, 36, 576, 756};
        // The MediaBox origin is added: 100 + 10 = 110 and 200 + 10 = 210, then 100 more each way
        // gives 210 and 310.
        QTest::newRow("shifted MediaBox") << QByteArray("[100 200 712 992]") << QRectF(10, 10, 100, 100)
                                          << true << QList<double>{110, 210, 210, 310};
        QTest::newRow("too narrow") << QByteArray("[0 0 612 792]") << QRectF(0, 0, 0.5, 100) << false
                                    << QList<double>{0, 0, 612, 792};
        QTest::newRow("negative height") << QByteArray("[0 0 612 792]") << QRectF(0, 0, 100, -100) << false
                                         << QList<double>{0, 0, 612, 792};
    }
    void cropsToAMediaBoxRelativeRectangle() {
        QFETCH(QByteArray, media);
        QFETCH(QRectF, rect);
        QFETCH(bool, result);
        QFETCH(QList<double>, box);
        // Rows reuse this name, so the file is rewritten with the row's own MediaBox before it is
        // opened.
        const QString p = dir_.filePath(QStringLiteral("crop-src.pdf"));
        QVERIFY(test::write_file(p, test::raw_pdf({test::RawPage{media, "", ""}})));
        PdfiumBridge bridge;
        QVERIFY(!bridge.crop_page(0, rect, CropBoxes::CropOnly));
        QVERIFY(bridge.open(p));
        QCOMPARE(bridge.crop_page(0, rect, CropBoxes::CropOnly), result);
        // This refused call comes before the save, so a change it made by mistake would show in
        // the file.
        QVERIFY(!bridge.crop_page(1, rect, CropBoxes::CropOnly));
        const QString out = dir_.filePath(QStringLiteral("cropped.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // The MediaBox keeps the content outside the crop; only the CropBox changes.
        QList<double> media_numbers;
        // Dropping the first and last byte removes the brackets: "[100 200 712 992]" becomes 100,
        // 200, 712, 992.
        for (const QByteArray& n : media.mid(1, media.size() - 2).split(' ')) media_numbers << n.toDouble();
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), media_numbers);
        if (result) QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/CropBox")), box);
    }

    // A second crop works inside the first: its rectangle is relative to what the page shows.
    void secondCropIsInsideTheFirst() {
        const QString p = dir_.filePath(QStringLiteral("crop-twice.pdf"));
        QVERIFY(test::write_file(p, test::raw_pdf({test::RawPage{"[100 200 712 992]", "", ""}})));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(bridge.crop_page(0, QRectF(10, 10, 300, 300), CropBoxes::CropOnly));
        // Size and origin now describe the crop, 110 210 410 510, and no longer the MediaBox.
        QCOMPARE(bridge.page_size(0), QSizeF(300, 300));
        QCOMPARE(bridge.page_media_origin(0), QPointF(110, 210));
        QVERIFY(bridge.crop_page(0, QRectF(50, 50, 100, 100), CropBoxes::CropOnly));
        const QString out = dir_.filePath(QStringLiteral("cropped-twice.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        // 110 + 50 = 160 and 210 + 50 = 260, plus 100 each way. Measured from the MediaBox the
        // result would be 150 250 250 350.
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/CropBox")), (QList<double>{160, 260, 260, 360}));
    }

    // Asked for both boxes, the MediaBox shrinks to the crop as well (offset MediaBox, so the shift shows).
    void cropOfBothBoxesShrinksTheMediaBox() {
        const QString p = dir_.filePath(QStringLiteral("crop-both.pdf"));
        QVERIFY(test::write_file(p, test::raw_pdf({test::RawPage{"[100 200 712 992]", "", ""}})));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        // The refused crop runs first on the same page; had it moved a box, the numbers checked
        // below would be off.
        QVERIFY(!bridge.crop_page(0, QRectF(10, 10, 0.5, 300), CropBoxes::CropAndMedia));
        QVERIFY(bridge.crop_page(0, QRectF(10, 20, 300, 400), CropBoxes::CropAndMedia));
        QCOMPARE(bridge.page_size(0), QSizeF(300, 400));
        const QString out = dir_.filePath(QStringLiteral("cropped-both.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // 100 + 10 = 110 and 200 + 20 = 220, then 110 + 300 = 410 and 220 + 400 = 620.
        const QList<double> box{110, 220, 410, 620};
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/CropBox")), box);
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), box);
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(PdfiumPageEditTest)
#include "test_pdfium_page_edit.moc"
