// Content filtering against a clip box: keep/drop rules, diagnostics, page-level rewriting, and an end-to-end clip.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "content_filter/filter.h"
#include "crop.h"
#include "pdf_ops/page_content.h"
#include "pdf_probe.h"
#include "stderr_capture.h"

using namespace pelmar::vantrel;
using namespace pelmar::test::vantrel;

namespace {

// Corners are x0, y0, x1, y1 in points with the origin at the bottom left. The filter tests expect
// a margin of 200 around the box, so against this one content survives from -200 to 812 across and
// from -200 to 992 up.
const BoundingBox kLetter{0, 0, 612, 792};

std::string stream_text(QPDFObjectHandle stream)
{
    // Undoes the general-purpose filters such as Flate, so the tests compare operators whether or
    // not the stream was compressed.
    auto data = stream.getStreamData(qpdf_dl_generalized);
    // The size is passed explicitly because stream data may hold NUL bytes.
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string write(QPDF& pdf, bool compress)
{
    QPDFWriter writer(pdf);
    // The memory target has to be chosen before write(), and the buffer can be fetched only after
    // it.
    writer.setOutputMemory();
    writer.setCompressStreams(compress);
    writer.write();
    // getBuffer() hands ownership to the caller, hence the unique_ptr; the bytes are copied into
    // the string before it is released.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A Letter page with a blue square, a near and a far image, a text object inside and an orphaned text run far
// outside. The second page shares the first one's content stream but has a page large enough to show everything.
std::string clip_fixture(bool compress)
{
    QPDF pdf;
    pdf.emptyPDF();
    auto image = [&](const char* data) {
        // Two by two samples of 8-bit gray make 4 bytes. The length is given because the data
        // starts with a NUL, which would end a plain C string at once.
        QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf, std::string(data, 4));
        s.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(2));
        s.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(2));
        s.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        s.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        return s;
    };
    // One width for each code from 32 to 126, matching /FirstChar 32: 32 + 95 - 1 = 126.
    std::string widths = "[";
    for (int i = 0; i < 95; ++i)
        widths += " 600";
    widths += " ]";
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /Widths " + widths + " >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> /Font << >> >>");
    resources.getKey("/XObject").replaceKey("/ImNear", image("\x00\x80\x80\x00"));
    resources.getKey("/XObject").replaceKey("/ImFar", image("\x00\x00\x00\x00"));
    resources.getKey("/Font").replaceKey("/F1", font);
    // newStream() creates an indirect object, so both pages below refer to one stream. The
    // matrices place the unit-square images at 150..200 and 2000..2050 on both axes. The last line
    // sets its font and position outside BT/ET, which makes (Far) an orphaned run at 1500, 1500.
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, std::string(
        "q 0 0 1 rg 100 100 200 200 re f Q\n"
        "q 50 0 0 50 150 150 cm /ImNear Do Q\n"
        "q 50 0 0 50 2000 2000 cm /ImFar Do Q\n"
        "BT /F1 12 Tf 120 400 Td (Inside) Tj ET\n"
        "/F1 12 Tf 1 0 0 1 1500 1500 Tm (Far) Tj\n"));
    // The second media box encloses the image at 2000 and the text at 1500, so any loss there
    // means that clipping page 0 leaked into the shared stream.
    for (const char* media : {"[0 0 612 792]", "[0 0 3000 3000]"}) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse(media));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        // Passing false appends the page, which makes the Letter page index 0 and the large one
        // index 1.
        pdf.addPage(page, false);
    }
    return write(pdf, compress);
}

std::string page_content(const std::string& bytes, int index)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from the caller's buffer without copying it, so bytes must outlive pdf; here pdf
    // ends with the function.
    pdf.processMemoryFile("out", bytes.data(), bytes.size());
    QPDFObjectHandle page = pdf.getAllPages().at(index);
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::string out;
    // /Contents may be one stream or an array of streams. The parts are joined without a
    // separator, which is enough for the substring searches made on the result.
    if (contents.isArray()) {
        for (auto s : contents.getArrayAsVector())
            out += stream_text(s);
    } else {
        out = stream_text(contents);
    }
    return out;
}

// The 72-dpi rendering of `box` on page `index`: the page box rendered whole, then cut down to `box`.
QImage render_region(const std::string& bytes, int index, const BoundingBox& box)
{
    // poppler keeps pointing into bytes, so the string must stay alive as long as the document
    // does.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
    if (!doc)
        return {};
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    poppler::rectf shown = page->page_rect(poppler::crop_box);
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    // At 72 dpi one pixel equals one point, which lets box coordinates serve as pixel offsets
    // below.
    poppler::image image = renderer.render_page(page.get(), 72, 72);
    // This QImage borrows the pixels of the poppler image. The copy() at the end makes the result
    // own its data, so it can outlive both.
    QImage whole(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                 image.bytes_per_row(), QImage::Format_ARGB32);
    // Offsets are taken from the corner of the page's crop box, so the same box can be cut from
    // pages with different crop boxes.
    const int left = int(box.x0 - shown.x());
    // PDF y grows upward and image rows grow downward, so the top row comes from y1. For the box
    // 50, 50, 400, 500 on an uncropped Letter page, left is 50 and top is 792 - 500 = 292, and the
    // cut is 350 by 450 pixels.
    const int top = int(shown.y() + shown.height() - box.y1);
    return whole.copy(left, top, int(box.width()), int(box.height()));
}

}  // namespace

// Most cases call filter_content_stream() on a short content string and check the returned data or
// the stderr log. The later ones go up a level, first to filter_page_content() on pages that share
// a stream, then to crop_pdf() on a complete file.
class FilterTest : public QObject {
    Q_OBJECT

private:
    // Owns the objects behind resources_ and each stream made by stream(), so it has to live as
    // long as those handles are used.
    QPDF pdf_;
    QPDFObjectHandle resources_;

    QPDFObjectHandle stream(const std::string& text) { return QPDFObjectHandle::newStream(&pdf_, text); }

private slots:
    // Qt Test runs this once before the other slots, which all rely on the /Im resource set up
    // here.
    void initTestCase()
    {
        pdf_.emptyPDF();
        resources_ = QPDFObjectHandle::parse("<< /XObject << >> >>");
        QPDFObjectHandle im = QPDFObjectHandle::newStream(&pdf_, std::string("\0", 1));
        // The subtype is what marks /Im as an image. Its sample data is a dummy, since the
        // placement of an image follows from the matrix in the content stream.
        im.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        resources_.getKey("/XObject").replaceKey("/Im", im);
    }

    // A row's flag tells whether its content must come through untouched. The rows probe both
    // sides of the 200-point margin around Letter, plus content that stays at any distance.
    void keepsWhatMeetsTheWidenedBox_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("kept");
        QTest::newRow("image far away") << "q 50 0 0 50 1000 1000 cm /Im Do Q" << false;
        // Starts at 800, which is 188 past the right edge at 612 and so inside the margin.
        QTest::newRow("image within tolerance") << "q 50 0 0 50 800 100 cm /Im Do Q" << true;
        // 612 + 200 = 812, so the image shares just an edge with the widened box; touching counts
        // as meeting it.
        QTest::newRow("image touching the tolerance") << "q 50 0 0 50 812 100 cm /Im Do Q" << true;
        // Spans -300 to -201 and misses the widened left edge at -200 by one point. Vertically it
        // reaches -150 and does overlap, so x alone decides.
        QTest::newRow("path left of the tolerance") << "-300 -300 99 150 re f" << false;
        // One point wider than the row above, so it ends exactly on -200 and stays.
        QTest::newRow("path touching the tolerance") << "-300 -300 100 150 re f" << true;
        // A complete BT/ET object is kept however far away it lies, unlike the orphaned text run
        // in the end-to-end fixture.
        QTest::newRow("text object far away") << "BT 5000 5000 Td (x) Tj ET" << true;
        // A horizontal line has a bounding box of zero height; it must stay even though it lies
        // far outside.
        QTest::newRow("horizontal rule far away") << "3000 3000 m 4000 3000 l S" << true;
        // W n paints nothing but narrows the clip for what follows, so removing it could make
        // later content show up.
        QTest::newRow("clipping path far away") << "3000 3000 10 10 re W n" << true;
    }
    void keepsWhatMeetsTheWidenedBox()
    {
        QFETCH(QString, content);
        QFETCH(bool, kept);
        // The added diagonal lies inside the box, so each row has something that must survive.
        const std::string text = content.toStdString() + "\n0 0 m 10 10 l S\n";
        StderrCapture quiet;
        auto out = filter_content_stream(pdf_, stream(text), resources_, kLetter);
        QVERIFY(out.ok());
        // Data equal to the input means nothing was removed. Once something goes, the stream is
        // written out again without it, so the comparison turns false.
        QCOMPARE(out.value().data == text, kept);
        QVERIFY(out.value().updates.empty());
        if (!kept)  // what stays is the rest, q/Q intact
            QVERIFY(out.value().data.find("10 10 l") != std::string::npos);
    }

    // The box widens to 900..1200, so the square at 0..10 is dropped. Of the four operators q, re,
    // f and Q, the two that draw go and the q/Q pair stays, because removing one half would upset
    // the graphics state stack.
    void droppingLeavesStateBalanced()
    {
        StderrCapture err;
        auto out = filter_content_stream(pdf_, stream("q 0 0 10 10 re f Q"), resources_, BoundingBox{1000, 1000, 1100, 1100});
        QVERIFY(out.ok());
        QCOMPARE(QString::fromStdString(out.value().data), QStringLiteral("q\nQ\n"));
        // Component numbers start at 0 and the leading q takes the first, so the path is number 1.
        QVERIFY(err.text().contains(QStringLiteral("[DEBUG] Component 1 (Path): bbox=(0.0,0.0,10.0,10.0)\n")));
        QVERIFY(err.text().contains(QStringLiteral("[DEBUG] Filtered to 2 operations (2 removed)\n")));
    }

    // Each row pairs a content stream that loses nothing with the full log expected for it. The
    // wording and order of the log lines are therefore part of what is tested.
    void keepsDataAsDecodedWhenNothingGoes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("lines");  // expected stderr, exactly
        // The double space and the comment would not survive being parsed and written out again,
        // so this row shows that the decoded bytes are returned themselves.
        QTest::newRow("all inside") << QByteArray("0  0 m\n10 10 l S  % comment\n")
                                    << "[DEBUG] Content stream has 3 operations\n"
                                       "[DEBUG] BT: 0, ET: 0, Text ops: 0\n"
                                       "[DEBUG] Op[0]: 'm'\n[DEBUG] Op[1]: 'l'\n[DEBUG] Op[2]: 'S'\n"
                                       "[DEBUG] Parsed into 1 components\n"
                                       "[DEBUG] Component 0 (Path): bbox=(0.0,0.0,10.0,10.0)\n"
                                       "[DEBUG] Filtered to 3 operations (0 removed)\n"
                                       "[DEBUG] No operations removed - keeping original content stream\n";
        // With no font set, the stray Tj cannot be measured, so it is kept as a component of its
        // own. That gives two components here: one operator, then the q Q pair.
        QTest::newRow("starts with text") << QByteArray("(a) Tj q Q")
                                          << "[DEBUG] Content stream has 3 operations\n"
                                             "[WARNING] Stream starts with text operator 'Tj' without BT!\n"
                                             "[WARNING] This is invalid PDF - text operators should be inside BT/ET blocks\n"
                                             "[DEBUG] BT: 0, ET: 0, Text ops: 1\n"
                                             "[DEBUG] Op[0]: 'Tj'\n[DEBUG] Op[1]: 'q'\n[DEBUG] Op[2]: 'Q'\n"
                                             "[WARNING] Orphaned 'Tj' encountered without active font - keeping in stream\n"
                                             "[DEBUG] Parsed into 2 components\n"
                                             "[DEBUG] Component 0 (GraphicsState): 1 ops\n"
                                             "[DEBUG] Component 1 (GraphicsState): 2 ops\n"
                                             "[DEBUG] Filtered to 3 operations (0 removed)\n"
                                             "[DEBUG] No operations removed - keeping original content stream\n";
        // A lone operator gets its operands logged in place of the BT/ET counts. /Fx is absent
        // from resources_, so it has no bounding box and is kept.
        QTest::newRow("single XObject") << QByteArray("/Fx Do")
                                        << "[DEBUG] Content stream has 1 operations\n"
                                           "[DEBUG] Single op: 'Do', operands: [/Fx]\n"
                                           "[DEBUG] First operand is Name: Fx\n"
                                           "[DEBUG] Parsed into 1 components\n"
                                           "[DEBUG] Component 0 (FormXObject): no bbox\n"
                                           "[DEBUG] Filtered to 1 operations (0 removed)\n"
                                           "[DEBUG] No operations removed - keeping original content stream\n";
        QTest::newRow("empty") << QByteArray("")
                               << "[DEBUG] Content stream has 0 operations\n"
                                  "[DEBUG] Parsed into 0 components\n"
                                  "[DEBUG] Filtered to 0 operations (0 removed)\n"
                                  "[DEBUG] No operations removed - keeping original content stream\n";
        // Twelve operators get the summary counts but no Op[n] lines, whereas the three-operator
        // rows list each one.
        QTest::newRow("eleven operations") << QByteArray("q q q q q q Q Q Q Q Q Q")
                                           << "[DEBUG] Content stream has 12 operations\n"
                                              "[DEBUG] BT: 0, ET: 0, Text ops: 0\n"
                                              "[DEBUG] Parsed into 1 components\n"
                                              "[DEBUG] Component 0 (GraphicsState): 12 ops\n"
                                              "[DEBUG] Filtered to 12 operations (0 removed)\n"
                                              "[DEBUG] No operations removed - keeping original content stream\n";
        // Content that cannot be parsed is not an error: the call succeeds, returns the bytes as
        // they were and logs nothing.
        QTest::newRow("unparseable") << QByteArray("0 0 m (unterminated") << QString();
        QTest::newRow("single x operator") << QByteArray("x") << QString();
    }
    void keepsDataAsDecodedWhenNothingGoes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, lines);
        const std::string text(content.constData(), std::size_t(content.size()));
        StderrCapture err;
        auto out = filter_content_stream(pdf_, stream(text), resources_, kLetter);
        QVERIFY(out.ok());
        QCOMPARE(out.value().data, text);
        // Compares the whole log, so an extra, missing or reordered line fails the row.
        QCOMPARE(err.text(), lines);
    }

    void undecodableStreamIsAnError()
    {
        QPDFObjectHandle s = stream("abc");
        // The dictionary now claims a filter that qpdf does not decode at this level, while the
        // data remains plain text, so decoding must fail.
        s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
        auto out = filter_content_stream(pdf_, s, resources_, kLetter);
        QVERIFY(!out.ok());
        QCOMPARE(out.error().kind(), ErrorKind::PdfParse);
        // rfind with position 0 is a starts-with test; the rest of the message is left open
        // because it carries the cause.
        QVERIFY(out.error().message().rfind("Failed to decompress content stream: ", 0) == 0);
    }

    // Pages 0 and 1 share a stream directly and page 2 reaches it through an indirect array.
    // Filtering pages 0 and 2 must give each its own copy, since editing the shared objects in
    // place would alter page 1 as well.
    void rewritesOnlyTheClippedPage()
    {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle shared = QPDFObjectHandle::newStream(&pdf, std::string("q 0 0 10 10 re f Q\n5000 5000 10 10 re f\n"));
        QPDFObjectHandle pages[3];
        for (int i = 0; i < 3; ++i) {
            pages[i] = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
            pdf.addPage(pages[i], false);
        }
        pages[0].replaceKey("/Contents", shared);
        pages[1].replaceKey("/Contents", shared);
        // The integer is not a stream; it checks that such an entry is carried over at its place
        // in the array.
        QPDFObjectHandle shared_array = pdf.makeIndirectObject(QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{shared, QPDFObjectHandle::newInteger(7)}));
        pages[2].replaceKey("/Contents", shared_array);
        StderrCapture quiet;
        QVERIFY(filter_page_content(pdf, pages[0], kLetter).ok());
        QVERIFY(filter_page_content(pdf, pages[2], kLetter).ok());
        // The rewritten form puts each operator on its own line after its operands, and the square
        // at 5000 is gone.
        QCOMPARE(stream_text(pages[0].getKey("/Contents")), std::string("q\n0 0 10 10 re\nf\nQ\n"));
        QCOMPARE(stream_text(pages[1].getKey("/Contents")), std::string("q 0 0 10 10 re f Q\n5000 5000 10 10 re f\n"));
        QCOMPARE(stream_text(shared), std::string("q 0 0 10 10 re f Q\n5000 5000 10 10 re f\n"));
        // The array page got its own array: the direct entry stays, the stream entry is a filtered copy.
        QPDFObjectHandle own = pages[2].getKey("/Contents");
        QVERIFY(!own.isIndirect());
        QCOMPARE(own.getArrayNItems(), 2);
        QCOMPARE(stream_text(own.getArrayItem(0)), std::string("q\n0 0 10 10 re\nf\nQ\n"));
        QCOMPARE(own.getArrayItem(1).getIntValue(), 7ll);
        // The original array still refers to the original stream, so another page using that array
        // would not change.
        QCOMPARE(shared_array.getArrayItem(0).getObjGen(), shared.getObjGen());

        // A page without /Contents is a success and gains no such key, while a /Contents of the
        // wrong type is reported as an error.
        QPDFObjectHandle bare = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        QVERIFY(filter_page_content(pdf, bare, kLetter).ok());
        QVERIFY(!bare.hasKey("/Contents"));
        bare.replaceKey("/Contents", QPDFObjectHandle::newInteger(3));
        QCOMPARE(filter_page_content(pdf, bare, kLetter).error().message(), std::string("Contents is not a reference or array"));
    }

    void clipsEndToEnd_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("compressed content") << true;
        QTest::newRow("uncompressed content") << false;
    }
    void clipsEndToEnd()
    {
        QFETCH(bool, compressed);
        const std::string input = clip_fixture(compressed);
        // Widened by 200 this covers -150..600 by -150..700. The square, the near image and
        // (Inside) meet it, while the far image at 2000 and the (Far) run at 1500 do not.
        const BoundingBox clip{50, 50, 400, 500};
        CropOptions options;
        // Keys are zero-based page indexes. Page 1 gets its full media box, so nothing on it may
        // be dropped.
        options.page_bboxes = std::map<std::size_t, BoundingBox>{{0, clip}, {1, BoundingBox{0, 0, 3000, 3000}}};
        options.clip = true;
        StderrCapture quiet;
        auto out = crop_pdf(input, options);
        QVERIFY2(out.ok(), out.ok() ? "" : out.error().display().c_str());

        const std::string first = page_content(out.value(), 0);
        QVERIFY(first.find("/ImFar Do") == std::string::npos);
        QVERIFY(first.find("(Far) Tj") == std::string::npos);
        // The loop variable doubles as the failure message, so a failing run names the missing
        // piece.
        for (const char* kept : {"/ImNear Do", "(Inside) Tj", "100 100 200 200 re", "q", "Q"})
            QVERIFY2(first.find(kept) != std::string::npos, kept);
        // The page that shares the stream still has everything.
        const std::string second = page_content(out.value(), 1);
        QVERIFY(second.find("/ImFar Do") != std::string::npos);
        QVERIFY(second.find("(Far) Tj") != std::string::npos);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clipped.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(out.value().data(), qint64(out.value().size()));
        // Closing flushes the buffered bytes to disk before another process reads the file.
        f.close();
        QProcess check;
        // Needs the qpdf command at this path. Its --check mode exits with 0 only when it reports
        // neither errors nor warnings.
        check.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--check"), path});
        // Also false when the program cannot be started, so a missing tool fails here and not at
        // the exit code.
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitCode(), 0);

        // Both renderings are cut to the same region of page 0. What was dropped lies outside that
        // region, so the pixels must be identical.
        const QImage before = render_region(input, 0, clip);
        const QImage after = render_region(out.value(), 0, clip);
        // Two null images compare equal, so without this check a failed load on both sides would
        // pass.
        QVERIFY(!before.isNull());
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == before);
    }
};

// Runs without a GUI application, which QImage does not need. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FilterTest)
#include "filter_test.moc"
