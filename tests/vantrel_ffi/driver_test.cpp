// The crop driver: choice of box per page, page selection, measurement, margins, MediaBox limits and errors.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include "crop.h"
#include "pdf_document.h"
#include "pdf_ops/page_boxes.h"
#include "pdf_probe.h"
#include "stderr_capture.h"

using namespace pelmar::vantrel;
using namespace pelmar::test;
using namespace pelmar::test::vantrel;

namespace {

// A Letter page with a mark at (100, 150)-(150, 230).
PageSpec marked_page(int rotate = 0)
{
    // QRectF takes width and height, so the far corner is (100 + 50, 150 + 80). The measuring
    // tests below expect exactly these corners.
    return page_with_rect(QRectF(100, 150, 50, 80), rotate);
}

// The pages are identical, so differences between their crop boxes can come only from the options.
std::string marked_pdf(int pages)
{
    QList<PageSpec> specs;
    for (int i = 0; i < pages; ++i)
        specs.append(marked_page());
    return pdf_bytes(specs);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The initialisers save the old state before the body overwrites it. had_ is needed because
    // qgetenv returns an empty array both for an unset variable and for one set to nothing.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // A variable that was not set before is removed again instead of being left behind empty.
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

}  // namespace

// Tests the crop driver from outside: a small PDF is built in memory, crop_pdf runs on it with
// some options, and the crop boxes are read back from the bytes it returns. Boxes are compared in
// page space, so a rotated page or a shifted MediaBox must lead to the same coordinates as a plain
// page. Log text captured from stderr is checked where the result alone can't show which path was
// taken. readsMediaBox skips the driver and asks get_page_dimensions about a loaded document.
class DriverTest : public QObject {
    Q_OBJECT

private:
    // Holds the fake tools and is deleted together with the test object.
    QTemporaryDir dir_;

    // Writes an executable shell script into dir_ and returns its path, to stand in for an
    // external program.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body);
        // Closing flushes the text and releases the file; a script still open for writing may be
        // refused execution or be read incomplete.
        f.close();
        // A newly written file has no execute permission, and without it the script could not be
        // started by its path.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void picksTheMostSpecificBoxPerPage()
    {
        const std::string input = marked_pdf(4);
        CropOptions options;
        options.bbox = BoundingBox{1, 2, 300, 400};
        options.bbox_odd = BoundingBox{11, 12, 310, 410};
        // The map is keyed from zero, so entry 0 is the first page, while odd and even count pages
        // from one. Index 2 is therefore the third page and takes bbox_odd.
        options.page_bboxes = std::map<std::size_t, BoundingBox>{{0, BoundingBox{21, 22, 320, 420}}};
        auto out = crop_pdf(input, options);
        QVERIFY(out.ok());
        const auto boxes = crop_boxes(out.value());
        QCOMPARE(boxes.size(), 4);
        QVERIFY(near(*boxes[0], {21, 22, 320, 420}, 1e-6));  // per-page entry wins
        QVERIFY(near(*boxes[1], {1, 2, 300, 400}, 1e-6));    // second page: no bbox_even, so bbox
        QVERIFY(near(*boxes[2], {11, 12, 310, 410}, 1e-6));  // third page: bbox_odd
        QVERIFY(near(*boxes[3], {1, 2, 300, 400}, 1e-6));
    }

    void keepsOnlyPagesInRange_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("kind");  // 0 single, 1 range, 2 list
        QTest::addColumn<QList<int>>("args");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("removal_lines");
        // The range is zero-based and includes both ends, so 1..1 keeps the second page. The log
        // mixes the two countings: removed pages are listed from one as [1, 3, 4], kept ones from
        // zero as [1].
        QTest::newRow("range 1..1 of 4") << 4 << 1 << QList<int>{1, 1} << 1
                                         << QStringLiteral("[DEBUG] Removing 3 pages not in range: [1, 3, 4]\n"
                                                           "[DEBUG] Pages to keep (0-indexed): [1]\n"
                                                           "[DEBUG] Page count before deletion: 4\n"
                                                           "[DEBUG] Page count after deletion: 1\n");
        // Index 5 doesn't exist among three pages, so nothing is kept. That still counts as
        // success, with a document of zero pages.
        QTest::newRow("single past the end") << 3 << 0 << QList<int>{5} << 0
                                             << QStringLiteral("[DEBUG] Removing 3 pages not in range: [1, 2, 3]\n");
        // The log repeats the list as it was given, but page index 2 is kept once.
        QTest::newRow("list with a duplicate") << 4 << 2 << QList<int>{2, 2} << 1
                                               << QStringLiteral("[DEBUG] Pages to keep (0-indexed): [2, 2]\n");
        // An end beyond the last page is accepted. An empty removal_lines tells the test that no
        // removal may be logged at all.
        QTest::newRow("range covering everything") << 2 << 1 << QList<int>{0, 9} << 2 << QString();
    }
    void keepsOnlyPagesInRange()
    {
        QFETCH(int, pages);
        QFETCH(int, kind);
        QFETCH(QList<int>, args);
        QFETCH(int, remaining);
        QFETCH(QString, removal_lines);
        const std::string input = marked_pdf(pages);
        CropOptions options;
        options.bbox = BoundingBox{10, 20, 300, 400};
        if (kind == 0)
            options.page_range = PageRange::single(args[0]);
        else if (kind == 1)
            options.page_range = PageRange::range(args[0], args[1]);
        else
            options.page_range = PageRange::list({std::size_t(args[0]), std::size_t(args[1])});
        // Has to exist before crop_pdf runs, since it can only hold what is written to stderr
        // during its lifetime.
        StderrCapture err;
        auto out = crop_pdf(input, options);
        QVERIFY(out.ok());
        QCOMPARE(page_count(out.value()), remaining);
        // Checks that cropping still applies to the pages left over. With no pages left the loop
        // has nothing to check, and the page count above carries the row.
        for (const auto& box : crop_boxes(out.value()))
            QVERIFY(box && near(*box, {10, 20, 300, 400}, 1e-6));
        if (removal_lines.isEmpty())
            QVERIFY(!err.text().contains(QStringLiteral("Removing")));
        else
            QVERIFY2(err.text().contains(removal_lines), qPrintable(err.text()));
    }

    void measurementFailureNamesTheOneBasedPage()
    {
        QList<PageSpec> specs;
        // Index 3 is the one page without content, so measuring must fail there although the other
        // five pages would succeed.
        for (int i = 0; i < 6; ++i)
            specs.append(i == 3 ? PageSpec{} : marked_page());
        const std::string input = pdf_bytes(specs);
        CropOptions options;
        options.bbox_method = BBoxMethod::Rendering;
        auto out = crop_pdf(input, options);
        QVERIFY(!out.ok());
        QCOMPARE(out.error().kind(), ErrorKind::PdfParse);
        // The outer message counts from one and the wrapped measurement error from zero, so page 4
        // and page 3 name the same page.
        QCOMPARE(QString::fromStdString(out.error().display()),
                 QStringLiteral("PDF parsing error: Failed to detect bbox for page 4: No content found on page 3"));
    }

    // The rotations share one expected box, because margins are added in unrotated page space. If
    // they followed the displayed page, unequal margins would land on other sides at 90 and 270
    // degrees.
    void measuredBoxGetsMarginsInPageSpace_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("upright") << 0;
        QTest::newRow("turned 90") << 90;
        QTest::newRow("turned 270") << 270;
    }
    void measuredBoxGetsMarginsInPageSpace()
    {
        QFETCH(int, rotate);
        const std::string input = pdf_bytes({marked_page(rotate), marked_page(rotate), marked_page(rotate)});
        CropOptions options;
        options.bbox_method = BBoxMethod::Rendering;
        // The order is left, top, right, bottom. The mark (100,150)-(150,230) grows to 100 - 10,
        // 150 - 40, 150 + 30 and 230 + 20, which is (90,110)-(180,250). Four different values make
        // a swapped side show up.
        options.margins = Margins{10, 20, 30, 40};
        // Clipping is requested on purpose, to show below that a measured box skips it, once for
        // each of the three pages.
        options.clip = true;
        options.verbose = true;
        StderrCapture err;
        auto out = crop_pdf(input, options);
        QVERIFY2(out.ok(), out.ok() ? "" : out.error().display().c_str());
        for (const auto& box : crop_boxes(out.value()))
            QVERIFY2(box && near(*box, {90, 110, 180, 250}, 1.0), box ? qPrintable(describe(*box)) : "no box");
        // A measured box is never clipped against.
        QCOMPARE(err.text().count(QStringLiteral("  Skipping clipping (auto-detected bbox - fast track)\n")), 3);
        QVERIFY(err.text().contains(QStringLiteral("Processing all 3 pages\n")));
    }

    void measuresWithGhostscriptAndFallsBack()
    {
        const std::string input = marked_pdf(6);
        {
            // Each concurrent measurement gets its own copy of the file.
            const QString gs = script(QStringLiteral("fake-gs"),
                                      "for a in \"$@\"; do last=\"$a\"; done\n"
                                      "[ -s \"$last\" ] || exit 3\n"
                                      "echo '%%HiResBoundingBox: 36.5 40 500 700.25' >&2\n");
            // The override lasts until the end of this block, so it covers the crop_pdf call and
            // is undone before the next block sets its own.
            ScopedEnv env("VANTREL_FFI_GS", gs.toUtf8());
            CropOptions options;
            options.bbox_method = BBoxMethod::Ghostscript;
            auto out = crop_pdf(input, options);
            QVERIFY2(out.ok(), out.ok() ? "" : out.error().display().c_str());
            const auto boxes = crop_boxes(out.value());
            QCOMPARE(boxes.size(), 6);
            for (const auto& box : boxes)
                QVERIFY(box && near(*box, {36.5, 40, 500, 700.25}, 1e-4));
        }
        {
            // Nothing creates this file, so starting the tool must fail.
            ScopedEnv env("VANTREL_FFI_GS", dir_.filePath(QStringLiteral("missing-gs")).toUtf8());
            CropOptions options;
            options.bbox_method = BBoxMethod::GhostscriptThenRendering;
            options.verbose = true;
            StderrCapture err;
            auto out = crop_pdf(input, options);
            QVERIFY(out.ok());
            // This is the mark itself, not the box the fake script reported, so the result must
            // come from rendering.
            for (const auto& box : crop_boxes(out.value()))
                QVERIFY(box && near(*box, {100, 150, 150, 230}, 1.0));
            // Matches just the start of the message, so further text after "not found." doesn't
            // matter.
            QVERIFY(err.text().contains(
                QStringLiteral("  Ghostscript unavailable (External tool error: Ghostscript not found.")));
        }
    }

    // The mark keeps its page-space coordinates in each row, whatever the rotation or MediaBox
    // origin. With the MediaBox starting at (50,60), a box counted from its corner would come out
    // as (50,90)-(100,170) and fail.
    void placesGhostscriptBoxInPageSpace_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("media_box");
        QTest::newRow("upright") << 0 << QString();
        QTest::newRow("turned 90") << 90 << QString();
        QTest::newRow("turned 180") << 180 << QString();
        QTest::newRow("media box not at the origin") << 0 << QStringLiteral("[50 60 662 852]");
        QTest::newRow("turned 270, media box not at the origin") << 270 << QStringLiteral("[50 60 662 852]");
    }
    void placesGhostscriptBoxInPageSpace()
    {
        QFETCH(int, rotate);
        QFETCH(QString, media_box);
        std::string input = pdf_bytes({marked_page(rotate)});
        if (!media_box.isEmpty())
            input = with_page_key(input, "/MediaBox", [&](int) { return media_box.toStdString(); });
        // Runs a real Ghostscript, so this test needs one installed at exactly this path.
        ScopedEnv env("VANTREL_FFI_GS", "/usr/bin/gs");
        CropOptions options;
        options.bbox_method = BBoxMethod::Ghostscript;
        auto out = crop_pdf(input, options);
        QVERIFY2(out.ok(), out.ok() ? "" : out.error().display().c_str());
        const auto box = crop_boxes(out.value())[0];
        QVERIFY2(box && near(*box, {100, 150, 150, 230}, 1.0), box ? qPrintable(describe(*box)) : "none");
    }

    // The given box surrounds the mark with room on all sides, so getting the mark's own box back
    // proves that the content was measured and the given box not simply written.
    void shrinksGivenBoxToContentWhenAsked()
    {
        const std::string input = marked_pdf(2);
        CropOptions options;
        options.bbox = BoundingBox{50, 50, 400, 500};
        options.detect_within = true;
        auto out = crop_pdf(input, options);
        QVERIFY(out.ok());
        for (const auto& box : crop_boxes(out.value()))
            QVERIFY(box && near(*box, {100, 150, 150, 230}, 1.0));
    }

    void limitsToMediaBoxAndRejectsEmptyBoxes_data()
    {
        QTest::addColumn<BoundingBox>("given");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<BoundingBox>("written");
        // Left greater than right is accepted and written unchanged, whereas a width of zero is
        // refused below.
        QTest::newRow("inverted x kept as given") << BoundingBox{300, 20, 10, 400} << true << BoundingBox{300, 20, 10, 400};
        // Each edge is pulled in to the 612 by 792 page.
        QTest::newRow("beyond every edge") << BoundingBox{-50, -50, 700, 900} << true << BoundingBox{0, 0, 612, 792};
        // The left edge at 700 lies beyond the page's right edge at 612, so limiting leaves no
        // area and the box is refused.
        QTest::newRow("wholly right of the page") << BoundingBox{700, 0, 800, 792} << false << BoundingBox{};
        QTest::newRow("zero width") << BoundingBox{100, 0, 100, 792} << false << BoundingBox{};
        QTest::newRow("not a number") << BoundingBox{10, std::nan(""), 100, 700} << false << BoundingBox{};
    }
    void limitsToMediaBoxAndRejectsEmptyBoxes()
    {
        QFETCH(BoundingBox, given);
        QFETCH(bool, ok);
        QFETCH(BoundingBox, written);
        CropOptions options;
        options.bbox = given;
        auto out = crop_pdf(marked_pdf(1), options);
        QCOMPARE(out.ok(), ok);
        // The failing rows carry a default box in written, which is not looked at; for them the
        // error kind is compared instead.
        if (ok)
            QVERIFY(near(*crop_boxes(out.value())[0], written, 1e-6));
        else
            QCOMPARE(out.error().kind(), ErrorKind::InvalidBoundingBox);
    }

    // The limits are the MediaBox's own corners. If only its size of 612 by 792 were used, the
    // result would wrongly begin at (0,0).
    void limitsToAMediaBoxAwayFromTheOrigin()
    {
        const std::string input =
            with_page_key(marked_pdf(1), "/MediaBox", [](int) { return std::string("[50 60 662 852]"); });
        CropOptions options;
        options.bbox = BoundingBox{0, 0, 700, 900};
        auto out = crop_pdf(input, options);
        QVERIFY(out.ok());
        QVERIFY(near(*crop_boxes(out.value())[0], {50, 60, 662, 852}, 1e-6));
    }

    void readsMediaBox_data()
    {
        QTest::addColumn<QString>("media_box");  // empty: take the fixture's own; "null": remove it
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("error");
        QTest::newRow("integers") << QString() << 0 << true << 612.0 << QString();
        QTest::newRow("a real") << QStringLiteral("[0 0 612.5 792]") << 0 << true << 612.5 << QString();
        // Width is right minus left without reordering: 0 - 612 gives -612.
        QTest::newRow("right to left") << QStringLiteral("[612 0 0 792]") << 0 << true << -612.0 << QString();
        QTest::newRow("five numbers") << QStringLiteral("[0 0 612 792 1]") << 0 << false << 0.0
                                      << QStringLiteral("PDF parsing error: MediaBox has wrong length: 5");
        // The error names the edge at fault, here the third number. Reals are accepted as well, as
        // the 612.5 row shows, although the text speaks of Integer.
        QTest::newRow("a name inside") << QStringLiteral("[0 0 /Wide 792]") << 0 << false << 0.0
                                       << QStringLiteral("PDF parsing error: invalid MediaBox right: expected Integer, found name");
        QTest::newRow("missing everywhere") << QStringLiteral("null") << 0 << false << 0.0
                                            << QStringLiteral("PDF parsing error: MediaBox not found: no /MediaBox on the page or its parents");
        // The index is zero-based and appears in the message unchanged.
        QTest::newRow("page past the end") << QString() << 7 << false << 0.0
                                           << QStringLiteral("Invalid page: page 7 not found");
    }
    void readsMediaBox()
    {
        QFETCH(QString, media_box);
        QFETCH(int, index);
        QFETCH(bool, ok);
        QFETCH(double, width);
        QFETCH(QString, error);
        std::string input = marked_pdf(1);
        if (!media_box.isEmpty())
            input = with_page_key(input, "/MediaBox", [&](int) { return media_box.toStdString(); });
        auto doc = load_document(input);
        QVERIFY(doc.ok());
        auto dims = get_page_dimensions(*doc.value(), static_cast<std::size_t>(index));
        QCOMPARE(dims.ok(), ok);
        if (ok) {
            QCOMPARE(dims.value().first, width);
            // The height is fixed here because the rows that succeed all keep 792; a new row with
            // another height would need a column for it.
            QCOMPARE(dims.value().second, 792.0);
        } else {
            QCOMPARE(QString::fromStdString(dims.error().display()), error);
        }
    }

    void unreadableInputIsALibraryError()
    {
        StderrCapture err;
        // The header looks like a PDF but no objects or cross-reference table follow, so loading
        // fails before the default options matter.
        auto out = crop_pdf("%PDF-1.4\nnonsense", CropOptions{});
        QVERIFY(!out.ok());
        QCOMPARE(out.error().kind(), ErrorKind::PdfLibrary);
        QCOMPARE(err.text(), QString());  // the object model's warnings stay inside
    }
};

// Provides main with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(DriverTest)
#include "driver_test.moc"
