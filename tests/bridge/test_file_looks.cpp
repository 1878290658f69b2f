// A file's own appearance given to an annotation as content: its drawing lands on the annotation's rectangle
// as viewers place that appearance (box carried by the matrix, then fitted onto the rectangle), clipped to
// its box; and only appearances that draw by their own operators are read from a file.
#include <QTest>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "bridge/detail/file_looks.h"
#include "bridge/pdfium/engine_api.h"
#include "tests/bridge/raw_pdf.h"

using pelmar::detail::FileLook;
using pelmar::detail::FileLooks;
using pelmar::detail::FileObjects;
using pelmar::detail::placed_look;

namespace test = pelmar::test;

namespace {

// The matrix of the first `cm` of `content`; identity when there is none.
QTransform first_cm(const QByteArray& content) {
    static const QRegularExpression cm(QStringLiteral("([-0-9. ]+) cm"));
    const QStringList n = cm.match(QString::fromLatin1(content)).captured(1).split(' ', Qt::SkipEmptyParts);
    if (n.size() != 6) return {};
    return QTransform(n[0].toDouble(), n[1].toDouble(), n[2].toDouble(), n[3].toDouble(), n[4].toDouble(),
                      n[5].toDouble());
}

bool near(const QPointF& a, const QPointF& b) {
    return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3;
}

}  // namespace

class TestFileLooks : public QObject {
    Q_OBJECT
private slots:
    void lookLandsOnTheRectangle_data() {
        QTest::addColumn<QRectF>("bbox");
        QTest::addColumn<QTransform>("matrix");
        QTest::addColumn<QRectF>("onto");
        // Each case: where the box's corner (left, bottom) and (right, top) land.
        QTest::addColumn<QPointF>("low");
        QTest::addColumn<QPointF>("high");
        QTest::newRow("box at the origin, moved")
            << QRectF(0, 0, 30, 30) << QTransform() << QRectF(310, 310, 30, 30) << QPointF(310, 310)
            << QPointF(340, 340);
        QTest::newRow("box in page space, in place")
            << QRectF(95, 395, 210, 110) << QTransform() << QRectF(95, 395, 210, 110) << QPointF(95, 395)
            << QPointF(305, 505);
        QTest::newRow("box fitted to a larger rectangle")
            << QRectF(0, 0, 200, 150) << QTransform() << QRectF(100, 550, 400, 300) << QPointF(100, 550)
            << QPointF(500, 850);
        // Turned a quarter: the box's lower left lands on the rectangle's lower right.
        QTest::newRow("box turned by its matrix")
            << QRectF(0, 0, 20, 10) << QTransform(0, 1, -1, 0, 0, 0) << QRectF(100, 100, 10, 20)
            << QPointF(110, 100) << QPointF(100, 120);
    }
    void lookLandsOnTheRectangle() {
        QFETCH(QRectF, bbox);
        QFETCH(QTransform, matrix);
        QFETCH(QRectF, onto);
        QFETCH(QPointF, low);
        QFETCH(QPointF, high);
        FileLook look;
        look.bbox = bbox;
        look.matrix = matrix;
        look.content = "0 0 1 rg 1 1 m 15 29 l 29 1 l h f";
        const QByteArray placed = placed_look(look, onto);
        QVERIFY(placed.contains(look.content));
        const QTransform m = first_cm(placed);
        const QPointF got_low = m.map(bbox.topLeft()), got_high = m.map(bbox.bottomRight());
        QVERIFY2(near(got_low, low) && near(got_high, high), qPrintable(QStringLiteral("(%1, %2) (%3, %4)")
                                                                            .arg(got_low.x())
                                                                            .arg(got_low.y())
                                                                            .arg(got_high.x())
                                                                            .arg(got_high.y())));
        // Clipped to its own box, in its own space.
        QVERIFY(placed.contains(" re W n"));
    }

    // A caret drawing with its own operators is read with its content; of a stamp whose appearance needs a
    // font only its place is.
    void onlyLooksWithoutResourcesAreRead() {
        QTemporaryDir dir;
        test::RawPage page;
        const QByteArray caret = "0 0 1 rg 1 1 m 15 29 l 29 1 l h f";
        const QByteArray stamp = "BT /F9 24 Tf 10 20 Td (APPROVED) Tj ET";
        page.extra = "/Annots [5 0 R 7 0 R]";
        const QList<QByteArray> objects{
            "<< /Type /Annot /Subtype /Caret /Rect [300 300 330 330] /NM (caret-1) /AP << /N 6 0 R >> >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] /Length " + QByteArray::number(caret.size()) +
                " >>\nstream\n" + caret + "\nendstream",
            "<< /Type /Annot /Subtype /Stamp /Rect [350 200 500 260] /AP << /N 8 0 R >> >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 150 60] /Resources << /Font << /F9 << /Type /Font "
            "/Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >> /Length " +
                QByteArray::number(stamp.size()) + " >>\nstream\n" + stamp + "\nendstream"};
        const QString pdf = dir.filePath("looks.pdf");
        QVERIFY(test::write_file(pdf, test::raw_pdf({page}, {}, objects)));
        FileObjects file(pdf);
        const FileLooks looks = FileLooks::read(file);
        QCOMPARE(looks.looks().size(), 2);
        const FileLook* found = looks.find(0, FPDF_ANNOT_CARET, QRectF(300, 300, 30, 30), "caret-1", true);
        QVERIFY(found);
        QCOMPARE(found->content, caret);
        QCOMPARE(found->bbox, QRectF(0, 0, 30, 30));
        QVERIFY(!found->needs_resources);
        // The stamp is known by its place only: the file itself draws it.
        const FileLook* stamp_look =
            looks.find(0, FPDF_ANNOT_STAMP, QRectF(350, 200, 150, 60), QString(), true);
        QVERIFY(stamp_look);
        QVERIFY(stamp_look->needs_resources);
        QVERIFY(stamp_look->content.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileLooks)
#include "test_file_looks.moc"
