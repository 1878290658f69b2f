// Content measurement: by rasterising a page and by Ghostscript's bbox device (real and scripted).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ghostscript.h"
#include "pdf_probe.h"
#include "process.h"
#include "render_bbox.h"

using namespace pelmar::vantrel;
using namespace pelmar::test;
using namespace pelmar::test::vantrel;

// Each test builds its PDF bytes in memory and hands them to one of the measuring functions, or
// runs a program directly. The expected box follows from the rectangle drawn: QRectF(100, 150, 50,
// 80) spans x 100 to 150 and y 150 to 230. Functions ending in _data supply the rows for the test
// of the same name.
class MeasureTest : public QObject {
    Q_OBJECT

private:
    // Holds the scripts written by fake_gs and the logs they leave beside themselves.
    QTemporaryDir dir_;

    // A stand-in for Ghostscript: records its arguments and whether the PDF it was given exists, writes
    // `stderr_text` to its standard error and exits with `exit_code`.
    QString fake_gs(const QString& name, const QByteArray& stderr_text, int exit_code = 0) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        // The log path is built from $0, so the script finds its own directory whatever the
        // working directory is; fake_gs_log reads the same name with ".args" added.
        f.write("log=\"$(dirname \"$0\")/" + name.toUtf8() + ".args\"\n");
        f.write("for a in \"$@\"; do echo \"$a\" >> \"$log\"; done\n");
        // After this loop `last` holds the final argument, which is where the PDF path is
        // expected.
        f.write("for a in \"$@\"; do last=\"$a\"; done\n");
        // The -s test needs a file that exists and is not empty, so an empty copy is logged as
        // absent too.
        f.write("if [ -s \"$last\" ]; then echo present >> \"$log\"; else echo absent >> \"$log\"; fi\n");
        // Passing the text as an argument to '%s' keeps the percent signs of "%%BoundingBox" from
        // being read as a format. The text sits in single quotes, so it must not contain one
        // itself.
        f.write("printf '%s' '" + stderr_text + "' >&2\n");
        f.write("exit " + QByteArray::number(exit_code) + "\n");
        // Closing writes out the buffered script and ends write access; Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // One entry per logged line: the arguments in order, then present or absent. A script that
    // never ran has no log and gives an empty list, which the size check in the caller then
    // reports.
    QStringList fake_gs_log(const QString& name) {
        QFile f(dir_.filePath(name + ".args"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void findsMarksInPageSpace_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("media_box");
        QTest::addColumn<BoundingBox>("expected");
        // Every row expects this same box, because neither the page's rotation nor the origin of
        // its media box may shift the result.
        const BoundingBox mark{100, 150, 150, 230};
        QTest::newRow("upright") << 0 << QString() << mark;
        QTest::newRow("turned 90") << 90 << QString() << mark;
        QTest::newRow("turned 180") << 180 << QString() << mark;
        QTest::newRow("turned 270") << 270 << QString() << mark;
        // This is still a 612 by 792 page (662 - 50 and 852 - 60), only with its lower-left corner
        // at (50, 60).
        QTest::newRow("media box not at the origin") << 0 << QStringLiteral("[50 60 662 852]") << mark;
        QTest::newRow("turned 90, media box not at the origin")
            << 90 << QStringLiteral("[50 60 662 852]") << mark;
    }
    void findsMarksInPageSpace() {
        QFETCH(int, rotate);
        QFETCH(QString, media_box);
        QFETCH(BoundingBox, expected);
        std::string bytes = pdf_bytes({page_with_rect(QRectF(100, 150, 50, 80), rotate)});
        QVERIFY(!bytes.empty());
        // The media box is replaced after the page has been generated, so the drawn rectangle
        // keeps its coordinates and only the page frame moves.
        if (!media_box.isEmpty())
            bytes = with_page_key(bytes, "/MediaBox", [&](int) { return media_box.toStdString(); });
        auto box = detect_bbox_by_rendering(bytes, 0, 72.0f);
        QVERIFY2(box.ok(), box.ok() ? "" : box.error().display().c_str());
        // Edges found in a raster are only as fine as its pixels, hence a tolerance of one point
        // per coordinate.
        QVERIFY2(near(box.value(), expected, 1.0), qPrintable(describe(box.value())));
    }

    // The rows sit on both sides of the limit: 250 in all channels is paper, while 249 in blue
    // alone, with red and green at 255, already makes a mark.
    void countsOnlyMarksBelowTheWhiteThreshold_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("content");
        QTest::newRow("pale grey 250 is paper") << QColor(250, 250, 250) << false;
        QTest::newRow("blue 249 is a mark") << QColor(255, 255, 249) << true;
        QTest::newRow("black is a mark") << QColor(0, 0, 0) << true;
    }
    void countsOnlyMarksBelowTheWhiteThreshold() {
        QFETCH(QColor, color);
        QFETCH(bool, content);
        const std::string bytes = pdf_bytes({page_with_rect(QRectF(200, 200, 100, 100), 0, color)});
        auto box = detect_bbox_by_rendering(bytes, 0, std::nullopt);
        QCOMPARE(box.ok(), content);
        // A page without marks has to fail with its own error kind, and the message carries the
        // 0-based page index.
        if (!content) {
            QCOMPARE(box.error().kind(), ErrorKind::NoContent);
            QCOMPARE(QString::fromStdString(box.error().display()),
                     QStringLiteral("No content found on page 0"));
        }
    }

    void rejectsPagePastTheEnd() {
        const std::string bytes =
            pdf_bytes({page_with_rect(QRectF(10, 10, 10, 10)), page_with_rect(QRectF(10, 10, 10, 10)),
                       page_with_rect(QRectF(10, 10, 10, 10))});
        // With three pages the valid indices are 0 to 2, so 3 is the first one past the end.
        auto box = detect_bbox_by_rendering(bytes, 3, 72.0f);
        QVERIFY(!box.ok());
        QCOMPARE(box.error().kind(), ErrorKind::InvalidPage);
        QCOMPARE(box.error().message(), std::string("page 3 not found"));
        // Bytes that are no PDF must be told apart from a bad page number, though the index 0 is
        // harmless here.
        auto garbage = detect_bbox_by_rendering("not a pdf", 0, 72.0f);
        QVERIFY(!garbage.ok());
        QCOMPARE(garbage.error().kind(), ErrorKind::PdfParse);
    }

    void shrinksRegionToTheMarksInside_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<BoundingBox>("expected");
        // The rectangle spans 100 to 500 and 100 to 700, which lies wholly within the region of 72
        // to 540 and 72 to 720.
        QTest::newRow("marks inside") << 0 << false << BoundingBox{100, 100, 500, 700};
        QTest::newRow("marks inside, turned 90") << 90 << false << BoundingBox{100, 100, 500, 700};
        QTest::newRow("blank page keeps the region") << 0 << true << BoundingBox{72, 72, 540, 720};
    }
    void shrinksRegionToTheMarksInside() {
        QFETCH(int, rotate);
        QFETCH(bool, blank);
        QFETCH(BoundingBox, expected);
        PageSpec page =
            page_with_rect(QRectF(100, 100, 400, 600), rotate, blank ? QColor(Qt::white) : QColor(Qt::black));
        // It spans 10 to 30 on both axes, short of the region's start at 72. On the blank row it
        // is the page's only dark mark, so that row shows that emptiness is judged inside the
        // region and not over the whole page.
        page.rects.append(FilledRect{QRectF(10, 10, 20, 20), Qt::black});  // outside the region: ignored
        const std::string bytes = pdf_bytes({page});
        auto box = detect_bbox_within_region(bytes, 0, BoundingBox{72, 72, 540, 720});
        QVERIFY(box.ok());
        // A tolerance of 0 demands the region back unchanged when nothing was found in it.
        QVERIFY2(near(box.value(), expected, blank ? 0.0 : 1.0), qPrintable(describe(box.value())));
    }

    // The two pages carry different rectangles, so measuring the wrong page would give 10 to 20
    // instead of the expected box. This test needs a working /usr/bin/gs.
    void realGhostscriptMeasuresThePage() {
        const std::string bytes =
            pdf_bytes({page_with_rect(QRectF(10, 10, 10, 10)), page_with_rect(QRectF(100, 150, 50, 80))});
        auto box = detect_bbox_gs(bytes, 1, "/usr/bin/gs");
        QVERIFY2(box.ok(), box.ok() ? "" : box.error().display().c_str());
        QVERIFY2(near(box.value(), BoundingBox{100, 150, 150, 230}, 1.0), qPrintable(describe(box.value())));
    }

    // Each row gives the text and exit code of the fake program and either the box or the full
    // error text expected from them.
    void readsGhostscriptOutput_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<BoundingBox>("expected");
        QTest::addColumn<QString>("error");
        // Fills the column on failing rows, where the box is not compared.
        const BoundingBox none;
        QTest::newRow("hi-res line preferred")
            << QByteArray("%%BoundingBox: 36 36 576 756\n%%HiResBoundingBox: 36.12 36.5 575.9 755.25\n") << 0
            << true << BoundingBox{36.12, 36.5, 575.9, 755.25} << QString();
        // The carriage return before the newline must not spoil the last value.
        QTest::newRow("plain line alone") << QByteArray("%%BoundingBox: 36 36 576 756\r\n") << 0 << true
                                          << BoundingBox{36, 36, 576, 756} << QString();
        // All zeros parse as four numbers but fail the box check, since left must be strictly less
        // than right; the result is an invalid box and not a missing one.
        QTest::newRow("blank page") << QByteArray("%%HiResBoundingBox: 0 0 0 0\n") << 0 << false << none
                                    << QStringLiteral(
                                           "Invalid bounding box: left (0) must be less than right (0)");
        QTest::newRow("three values") << QByteArray("%%HiResBoundingBox: 1 2 3\n") << 0 << false << none
                                      << QStringLiteral("Invalid bounding box: expected 4 values, got 3");
        QTest::newRow("not a number")
            << QByteArray("%%BoundingBox: 1 x 3 4\n") << 0 << false << none
            << QStringLiteral("Invalid bounding box: invalid bottom value: invalid float literal");
        // The marker is found within the line but does not start it, so the error differs from
        // that of output with no box line at all.
        QTest::newRow("indented line") << QByteArray("  %%BoundingBox: 36 36 576 756\n") << 0 << false << none
                                       << QStringLiteral("Invalid bounding box: missing prefix");
        QTest::newRow("no box line") << QByteArray("GPL Ghostscript\n") << 0 << false << none
                                     << QStringLiteral("No content found on page 1");
        QTest::newRow("failing run")
            << QByteArray("Error: /undefined\n") << 1 << false << none
            << QStringLiteral("External tool error: Ghostscript exited with status: exit code 1");
    }
    void readsGhostscriptOutput() {
        QFETCH(QByteArray, output);
        QFETCH(int, exit_code);
        QFETCH(bool, ok);
        QFETCH(BoundingBox, expected);
        QFETCH(QString, error);
        // The scripts append to their logs, so each row takes a name of its own from the hash of
        // its tag; a shared name would mix the arguments of several runs.
        const QString name = QStringLiteral("gs_%1").arg(QString::number(qHash(QTest::currentDataTag())));
        const QString gs = fake_gs(name, output, exit_code);
        const std::string bytes = pdf_bytes({page_with_rect(QRectF(10, 10, 10, 10))});

        auto box = detect_bbox_gs(bytes, 1, gs.toStdString());
        QCOMPARE(box.ok(), ok);
        // These numbers are read from text and not measured, so they must agree almost exactly.
        if (ok)
            QVERIFY2(near(box.value(), expected, 1e-9), qPrintable(describe(box.value())));
        else
            QCOMPARE(QString::fromStdString(box.error().display()), error);

        // The arguments are fixed and the private copy existed during the run and is gone afterwards.
        const QStringList args = fake_gs_log(name);
        // Eight arguments plus the line saying whether the PDF was there.
        QCOMPARE(args.size(), 9);
        // Page index 1 becomes page 2 for both first and last page, as Ghostscript counts from 1.
        QCOMPARE(args.mid(0, 7), (QStringList{"-sDEVICE=bbox", "-dBATCH", "-dNOPAUSE", "-dSAFER",
                                              "-dFirstPage=2", "-dLastPage=2", "-q"}));
        QCOMPARE(args.at(8), QStringLiteral("present"));
        const QFileInfo copy(args.at(7));
        QVERIFY(copy.isAbsolute());
        QVERIFY(!copy.exists());
        QVERIFY(!copy.dir().exists());
    }

    // A Ghostscript run that hangs is killed at the time limit and the measurement fails with the reason.
    void slowGhostscriptIsStoppedAtTheTimeLimit() {
        const QString gs = dir_.filePath(QStringLiteral("gs_hangs"));
        QFile f(gs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // With exec, sleep takes over the shell's process, so killing the started process ends the
        // sleep as well.
        f.write("#!/bin/sh\nexec sleep 30\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QElapsedTimer clock;
        clock.start();
        auto box =
            detect_bbox_gs(pdf_bytes({page_with_rect(QRectF(10, 10, 10, 10))}), 0, gs.toStdString(), 300);
        QVERIFY(!box.ok());
        QCOMPARE(box.error().kind(), ErrorKind::ExternalTool);
        QVERIFY2(box.error().message().find("timed out") != std::string::npos, box.error().message().c_str());
        // The bound is far below the 30 seconds of the sleep, so waiting for the child to finish
        // cannot pass.
        QVERIFY(clock.elapsed() < 10000);
    }

    // A child that floods its standard error cannot make the library hold all of it.
    void capturedMessagesAreCapped() {
        RunLimits limits;
        limits.max_standard_error = 4096;
        // The shell exits with 3 only after head has ended, so the code shows that the cap
        // shortens the kept text, 4096 of 3000000 bytes, without cutting the run short.
        auto run = run_program("/bin/sh", {"-c", "head -c 3000000 /dev/zero >&2; exit 3"}, limits);
        QVERIFY(run.ok());
        QCOMPARE(run.value().exit_code, 3);
        QCOMPARE(run.value().standard_error.size(), std::size_t(4096));
    }

    // The bytes are a bare header with no pages, yet the error must be about the missing program.
    // Calling rfind with position 0 tests for a prefix, so the text after the first line is left
    // open.
    void reportsMissingGhostscript() {
        auto box = detect_bbox_gs("%PDF-1.4", 0, dir_.filePath(QStringLiteral("no-such-gs")).toStdString());
        QVERIFY(!box.ok());
        QCOMPARE(box.error().kind(), ErrorKind::ExternalTool);
        QVERIFY(box.error().message().rfind("Ghostscript not found. Please install Ghostscript:\n", 0) == 0);
    }
};

QTEST_GUILESS_MAIN(MeasureTest)
#include "measure_test.moc"
