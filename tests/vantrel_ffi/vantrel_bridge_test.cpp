// The program's wrapper of the auto-crop library: argument checks before the call, corner order, results.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "bridge/vantrel/vantrel_bridge.h"
#include "pdf_probe.h"
#include "stderr_capture.h"

using pelmar::bridges::VantrelBridge;
using namespace pelmar::test;
using namespace pelmar::test::vantrel;

namespace {

// Reads the whole file as raw bytes, zero bytes included, for crop_boxes to parse.
std::string read_bytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    return std::string(data.constData(), std::size_t(data.size()));
}

}  // namespace

// The tests call crop_page with real files and judge it by its return value, the /CropBox entries
// in the written file and what appears on standard error.
class VantrelBridgeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // A two-page PDF made in initTestCase before the other tests run. They share it, so a test
    // that overwrites its input must work on a copy.
    QString input_;

private slots:
    void initTestCase()
    {
        input_ = dir_.filePath(QStringLiteral("in.pdf"));
        QVERIFY(make_numbered_pdf(input_, 2));
        QVERIFY(VantrelBridge().is_available());
    }

    void refusesBadArgumentsWithoutCallingTheLibrary_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QRectF>("box");
        // The path rows use this valid box and the box rows use valid paths, so each row has just
        // one reason to be refused.
        const QRectF good(50, 100, 400, 500);
        QTest::newRow("box half a point wide") << QStringLiteral("in.pdf") << QStringLiteral("out.pdf") << QRectF(50, 100, 0.5, 500);
        QTest::newRow("box half a point high") << QStringLiteral("in.pdf") << QStringLiteral("out.pdf") << QRectF(50, 100, 400, 0.5);
        QTest::newRow("box of negative width") << QStringLiteral("in.pdf") << QStringLiteral("out.pdf") << QRectF(50, 100, -40, 500);
        // Comparisons with NaN are false, so a check written only as "width too small" would let
        // this row through.
        QTest::newRow("box with NaN width") << QStringLiteral("in.pdf") << QStringLiteral("out.pdf") << QRectF(50, 100, std::nan(""), 500);
        QTest::newRow("missing input") << QStringLiteral("missing.pdf") << QStringLiteral("out.pdf") << good;
        QTest::newRow("empty input") << QString() << QStringLiteral("out.pdf") << good;
        QTest::newRow("empty output") << QStringLiteral("in.pdf") << QString() << good;
    }
    void refusesBadArgumentsWithoutCallingTheLibrary()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QRectF, box);
        // An empty name is passed on as it is, because filePath would turn it into the path of the
        // directory.
        const QString in = input.isEmpty() ? QString() : dir_.filePath(input);
        const QString out = output.isEmpty() ? QString() : dir_.filePath(output);
        // Removes any output left by an earlier row, so the existence check below speaks for this
        // call alone.
        QFile::remove(dir_.filePath(QStringLiteral("out.pdf")));
        // The capture has to start before the call, and the silence it checks has meaning because
        // reportsLibraryFailure shows that a failing library call does print.
        StderrCapture err;
        QVERIFY(!VantrelBridge().crop_page(in, out, box));
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("out.pdf"))));
        QCOMPARE(err.text(), QString());  // the library, had it run, would have said why it failed
    }

    void handsTopEdgeFirstCornersToTheLibrary()
    {
        const QString out = dir_.filePath(QStringLiteral("corners.pdf"));
        QVERIFY(VantrelBridge().crop_page(input_, out, QRectF(50, 100, 400, 600)));
        const auto boxes = crop_boxes(read_bytes(out));
        QCOMPARE(boxes.size(), 2);
        // The rectangle runs from x 50 to 450 and y 100 to 700, and the stored corners are (50,
        // 700) and (450, 100), with the larger y first. Both pages must carry the box, and the
        // test for its presence comes before it is dereferenced.
        for (const auto& box : boxes)
            QVERIFY2(box && near(*box, {50, 700, 450, 100}, 1e-6), box ? qPrintable(describe(*box)) : "none");
    }

    // Input and output are the same path, so the source must have been read before it is
    // overwritten. The box of 10 plus 200 gives 210, again with the upper edge first.
    void cropsAFileOntoItself()
    {
        const QString path = dir_.filePath(QStringLiteral("self.pdf"));
        QVERIFY(QFile::copy(input_, path));
        QVERIFY(VantrelBridge().crop_page(path, path, QRectF(10, 10, 200, 200)));
        QVERIFY(near(*crop_boxes(read_bytes(path))[0], {10, 210, 210, 10}, 1e-6));
    }

    // The arguments are valid here, so the call passes the wrapper's checks and fails on the
    // content; it must then leave a message and no output file.
    void reportsLibraryFailure()
    {
        const QString junk = dir_.filePath(QStringLiteral("junk.pdf"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a pdf");
        f.close();
        StderrCapture err;
        QVERIFY(!VantrelBridge().crop_page(junk, dir_.filePath(QStringLiteral("never.pdf")), QRectF(0, 0, 100, 100)));
        QVERIFY(err.text().startsWith(QStringLiteral("[vantrel_ffi] crop failed: ")));
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("never.pdf"))));
    }
};

QTEST_GUILESS_MAIN(VantrelBridgeTest)
#include "vantrel_bridge_test.moc"
