// PdfiumBridge documents, pages and rendering: sizes to the pixel, MediaBox origins, box repair, metadata, bad
// input that must leave the bridge closed and reusable.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

// Runs PdfiumBridge against small PDFs written into a temporary directory and compares sizes,
// pixels, boxes, strings and error kinds with values worked out by hand. Qt Test calls
// initTestCase first, and it writes the two-page document that many of the tests open; the others
// write a file of their own, mostly through raw(). Each test creates its own bridge, so the
// directory and that one path are the only state they share. The box repair test is the exception
// to going through a bridge: it takes the engine lock and calls PDFium directly.
class PdfiumDocumentsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set once in initTestCase and only read afterwards. The bad-input test also derives its
    // truncated and encrypted files from it.
    QString letter_;  // two Letter pages, a red box on the first

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Returns an empty path when the file cannot be written, so the caller's check on opening it
    // fails there. The two empty arguments leave out catalog entries and extra objects.
    // Data-driven tests pass the same name for each row, so a row overwrites the file of the row
    // before it.
    QString raw(const QString& name, const QList<test::RawPage>& pages, const QByteArray& info = {}) {
        const QString p = path(name);
        if (!test::write_file(p, test::raw_pdf(pages, {}, {}, info))) return {};
        return p;
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so none of them runs with an
    // empty letter_.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        letter_ = path(QStringLiteral("letter.pdf"));
        test::PageSpec first;
        first.rects.append(test::FilledRect{QRectF(300, 100, 100, 50), QColor(255, 0, 0)});
        first.text.append(test::TextRun{QStringLiteral("Hello")});
        test::PageSpec second;
        second.text.append(test::TextRun{QStringLiteral("Second")});
        QString error;
        QVERIFY2(test::make_pdf(letter_, {first, second}, &error), qPrintable(error));
    }

    // PDF units are points with y upwards, image rows run downwards, so a point's row is 792 - y.
    // The middle of the red box, (350, 125), is therefore read at row 667.
    void rendersLetterPageAtOnePixelPerPoint() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        const QImage image = bridge.render_page(0, 1.0f);
        QCOMPARE(image.size(), QSize(612, 792));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
        // The red box spans x 300..400 and y 100..150 (y up), so image rows 642..692.
        QCOMPARE(image.pixelColor(350, 667), QColor(255, 0, 0));
        // Same row as the box but 50 pixels right of its edge at x 400, so the fill must have
        // ended.
        QCOMPARE(image.pixelColor(450, 667), QColor(Qt::white));
        // Both pixel coordinates double with the scale: (350, 667) becomes (700, 1334).
        const QImage doubled = bridge.render_page(0, 2.0f);
        QCOMPARE(doubled.size(), QSize(1224, 1584));
        QCOMPARE(doubled.pixelColor(700, 1334), QColor(255, 0, 0));
    }

    // A render asked to give up partway ends without an image (the engine is free again); one never asked draws
    // what the plain render draws, the page's annotations included.
    void aRenderGivenUpPartwayEndsWithoutAnImage() {
        // Many boxes, so the engine's drawing comes in several pieces.
        test::PageSpec busy;
        // Lays out 20 columns by 30 rows. The last box starts at x 20 + 19 * 28 = 552 and y 20 +
        // 29 * 24 = 716, so all 600 stay inside a 612 x 792 page without touching each other.
        for (int i = 0; i < 600; ++i)
            busy.rects.append(test::FilledRect{QRectF(20 + (i % 20) * 28, 20 + (i / 20) * 24, 20, 18),
                                               QColor((i * 7) % 256, 90, 255 - (i * 7) % 256)});
        const QString file = path(QStringLiteral("busy.pdf"));
        QVERIFY(test::make_pdf(file, {busy}));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(file));
        // Drawn before the square exists, for the comparison further down. Point (200, 150) lies
        // in box 106 (column 6, x 188..208; row 5, y 140..158), coloured (230, 90, 25), so a green
        // fill over it must change the pixel.
        const QImage bare = bridge.render_page(0, 1.0f);
        Annotation square;
        square.type = QStringLiteral("Square");
        square.rect = QRectF(100, 100, 200, 100);
        square.color = QColor(255, 0, 0);
        square.interior = QColor(0, 255, 0);
        // Changes the open document, so the renders from here on include the square.
        QVERIFY(bridge.apply_annotation(0, square));

        int asked = 0;
        // The callback answers false the first time and true from the second call on. A null image
        // together with asked > 1 shows that the question is put again after the first go-ahead,
        // not just once at the start.
        QVERIFY(bridge.render_page_unless(0, 1.0f, QRect(), [&] { return ++asked > 1; }).isNull());
        QVERIFY2(asked > 1, "asked only before the drawing");
        // Also shows that the bridge still renders normally after an abandoned render. The empty
        // QRect passed to render_page_unless stands for the whole page, so both images must be
        // identical.
        const QImage whole = bridge.render_page(0, 1.0f);
        QCOMPARE(bridge.render_page_unless(0, 1.0f, QRect(), [] { return false; }), whole);
        // The square's fill is drawn over the boxes in both.
        QVERIFY(whole.pixelColor(200, 792 - 150) != bare.pixelColor(200, 792 - 150));
        // With a region given, the interruptible render must match render_page_region for the same
        // rectangle and scale.
        const QRect region(100, 200, 300, 300);
        QCOMPARE(bridge.render_page_unless(0, 2.0f, region, [] { return false; }),
                 bridge.render_page_region(0, 2.0f, region));
    }

    // At scale 0.5 the page measures 297.65 x 420.95 pixels. Truncation gives 297 x 420, where
    // rounding would give 298 x 421.
    void truncatesFractionalPixelSizes() {
        const QString a4 = raw(QStringLiteral("a4.pdf"), {test::RawPage{"[0 0 595.3 841.9]", "", ""}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(a4));
        QCOMPARE(bridge.render_page(0, 0.5f).size(), QSize(297, 420));
    }

    // The document has pages 0 and 1, so page 2 is the first index past the end. At scale 0.001
    // the page is 0.612 x 0.792 pixels, which truncates to an image of no size, so a positive
    // scale can be refused too.
    void refusesUnusableRenderRequests_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<float>("scale");
        QTest::newRow("scale 0") << 0 << 0.0f;
        QTest::newRow("negative scale") << 0 << -1.0f;
        QTest::newRow("page -1") << -1 << 1.0f;
        QTest::newRow("page = count") << 2 << 1.0f;
        QTest::newRow("too small for the scale") << 0 << 0.001f;
    }
    void refusesUnusableRenderRequests() {
        QFETCH(int, page);
        QFETCH(float, scale);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QVERIFY(bridge.render_page(page, scale).isNull());
    }

    // A closed bridge and an index out of range both give the size (-1, -1), so a caller can tell
    // a failure from a real page without asking for the count first.
    void reportsPageSizesAndCounts() {
        PdfiumBridge bridge;
        QCOMPARE(bridge.page_count(), 0);
        QCOMPARE(bridge.page_size(0), QSizeF(-1, -1));
        QVERIFY(bridge.open(letter_));
        QCOMPARE(bridge.page_count(), 2);
        QCOMPARE(bridge.page_size(1), QSizeF(612, 792));
        QCOMPARE(bridge.page_size(-1), QSizeF(-1, -1));
        QCOMPARE(bridge.page_size(2), QSizeF(-1, -1));
    }

    // The origin is the smaller x and the smaller y of the box, whichever corner is written first:
    // [712 992 100 200] still gives (100, 200).
    void reportsMediaBoxOrigin_data() {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("shifted") << QByteArray("[100 200 712 992]") << QPointF(100, 200);
        QTest::newRow("at zero") << QByteArray("[0 0 612 792]") << QPointF(0, 0);
        QTest::newRow("corners swapped") << QByteArray("[712 992 100 200]") << QPointF(100, 200);
    }
    void reportsMediaBoxOrigin() {
        QFETCH(QByteArray, box);
        QFETCH(QPointF, origin);
        const QString p = raw(QStringLiteral("origin.pdf"), {test::RawPage{box, "", ""}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QCOMPARE(bridge.page_media_origin(0), origin);
        // The file has a single page, so 1 and -1 are both out of range. The answer (0, 0) is the
        // same as for a page whose box starts at zero, so it cannot serve as an error signal.
        QCOMPARE(bridge.page_media_origin(1), QPointF(0, 0));
        QCOMPARE(bridge.page_media_origin(-1), QPointF(0, 0));
    }

    // Page 0 has its MediaBox corners reversed and a CropBox and TrimBox that disagree with it;
    // page 1 has a MediaBox alone. Both must end with all four other boxes equal to the MediaBox
    // in normal order, so existing boxes are overwritten and absent ones added.
    void sanitizeSetsEveryBoxToTheNormalisedMediaBox() {
        const QString p = raw(QStringLiteral("reversed.pdf"),
                              {test::RawPage{"[612 792 0 0]", "", "/CropBox [10 10 20 20] /TrimBox [1 1 2 2]"},
                               test::RawPage{"[0 0 300 400]", "", ""}});
        // PDFium is called directly below, so the test has to hold the engine itself. It keeps the
        // lock to the end of the function, which means sanitize_page_boxes runs with the lock
        // already held.
        engine::EngineLock lock;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(p.toUtf8().constData(), nullptr);
        QVERIFY(doc);
        PdfiumBridge::sanitize_page_boxes(doc, FPDF_GetPageCount(doc));
        using Getter = FPDF_BOOL (*)(FPDF_PAGE, float*, float*, float*, float*);
        // The four getters share one signature, so one loop can check them all. They return false
        // when a page has no such box; ArtBox and BleedBox are in neither source page, so success
        // proves that the repair wrote them.
        const QList<QPair<const char*, Getter>> getters = {{"CropBox", &FPDFPage_GetCropBox},
                                                           {"ArtBox", &FPDFPage_GetArtBox},
                                                           {"BleedBox", &FPDFPage_GetBleedBox},
                                                           {"TrimBox", &FPDFPage_GetTrimBox}};
        const QList<QRectF> expected = {QRectF(0, 0, 612, 792), QRectF(0, 0, 300, 400)};
        for (int i = 0; i < 2; ++i) {
            // Loaded after the repair, so the boxes read back are those now stored in the
            // document.
            FPDF_PAGE page = FPDF_LoadPage(doc, i);
            QVERIFY(page);
            for (const auto& [box, get] : getters) {
                float l = -1, b = -1, r = -1, t = -1;
                QVERIFY2(get(page, &l, &b, &r, &t), box);
                // PDF gives left, bottom, right, top. With (left, bottom) as the first corner the
                // rectangle keeps y upwards and gets a positive height.
                QCOMPARE(QRectF(QPointF(l, b), QPointF(r, t)), expected.at(i));
            }
            // A page has to be closed before the document that owns it.
            FPDF_ClosePage(page);
        }
        FPDF_CloseDocument(doc);
        PdfiumBridge::sanitize_page_boxes(nullptr, 3);  // ignored
    }

    // The unicode row is UTF-16BE behind the byte order mark FEFF: 00C9 is É, 0074 is t and 00E9
    // is é. An empty title and an absent one both read as an empty string, and a document with
    // only an author does not borrow that as its title.
    void readsTitleFromMetadata_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::newRow("titled") << QByteArray("<< /Title (Annual Report) >>") << QStringLiteral("Annual Report")
                                << QString();
        QTest::newRow("unicode") << QByteArray("<< /Title <FEFF00C9007400E9> >>") << QStringLiteral("Été")
                                 << QString();
        QTest::newRow("empty title") << QByteArray("<< /Title () >>") << QString() << QString();
        QTest::newRow("no title") << QByteArray("<< /Author (X) >>") << QString() << QStringLiteral("X");
        QTest::newRow("no info") << QByteArray() << QString() << QString();
    }
    void readsTitleFromMetadata() {
        QFETCH(QByteArray, info);
        QFETCH(QString, title);
        QFETCH(QString, author);
        const QString p = raw(QStringLiteral("title.pdf"), {test::RawPage{}}, info);
        PdfiumBridge bridge;
        // Asked before opening: a closed bridge has no title.
        QCOMPARE(bridge.document_title(), QString());
        QVERIFY(bridge.open(p));
        QCOMPARE(bridge.document_title(), title);
        QCOMPARE(bridge.document_author(), author);
        QCOMPARE(bridge.document_info(QStringLiteral("Author")), author);
    }

    // The kind selects the branch that prepares the file and also names it. "missing" has no
    // branch, so nothing is written and the path stays absent.
    void badInputFailsOpenAndLeavesBridgeReusable_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<pelmar::FailureKind>("failure");
        using pelmar::FailureKind;
        QTest::newRow("missing file") << "missing"
                                      << "file not found" << FailureKind::NotFound;
        QTest::newRow("not a PDF") << "text"
                                   << "not a PDF file or damaged" << FailureKind::NotPdf;
        QTest::newRow("empty file") << "empty"
                                    << "not a PDF file or damaged" << FailureKind::NotPdf;
        QTest::newRow("truncated PDF") << "truncated"
                                       << "not a PDF file or damaged" << FailureKind::NotPdf;
        QTest::newRow("password-protected") << "encrypted"
                                            << "password-protected" << FailureKind::Password;
        QTest::newRow("empty path") << "empty-path"
                                    << "file not found" << FailureKind::NotFound;
    }
    void badInputFailsOpenAndLeavesBridgeReusable() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(pelmar::FailureKind, failure);
        QString bad = path(kind + QStringLiteral(".pdf"));
        QFile letter(letter_);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        const QByteArray good = letter.readAll();
        if (kind == QLatin1String("text")) {
            QVERIFY(test::write_file(bad, "Just some words, no PDF here.\n"));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(test::write_file(bad, QByteArray()));
        } else if (kind == QLatin1String("truncated")) {
            // The first quarter keeps the start of the file but loses the end, where a PDF has its
            // trailer.
            QVERIFY(test::write_file(bad, good.left(good.size() / 4)));
        } else if (kind == QLatin1String("encrypted")) {
            // Needs qpdf at this exact path. QProcess::execute returns a negative code when the
            // program cannot start or crashes, so the check for 0 covers that as well as qpdf's
            // own errors.
            const int rc = QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                                             {QStringLiteral("--encrypt"), QStringLiteral("user"),
                                              QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--"),
                                              letter_, bad});
            QCOMPARE(rc, 0);
        } else if (kind == QLatin1String("empty-path")) {
            bad.clear();
        }

        PdfiumBridge bridge;
        // A good document is open first, so the checks below prove that a failed open also drops
        // the previous document instead of keeping it.
        QVERIFY(bridge.open(letter_));
        const pelmar::Status opened = bridge.open_document(bad);
        QVERIFY(!opened.ok());
        QVERIFY(!bridge.is_open());
        QCOMPARE(opened.reason(), error);
        QCOMPARE(opened.error().kind(), failure);
        QCOMPARE(bridge.page_count(), 0);
        QVERIFY(bridge.render_page(0, 1.0f).isNull());
        QVERIFY(bridge.current_path().isEmpty());

        // The bool form must fail for the same input. The next open then succeeds on this same
        // bridge, with no close or reset in between.
        QVERIFY(!bridge.open(bad));
        QVERIFY(bridge.open_document(letter_).ok());
        QVERIFY(bridge.is_open());
        QCOMPARE(bridge.page_count(), 2);
    }

    // The first round sees a bridge that was never opened, the second one that was opened and
    // closed. Both must give the same answers.
    void closedBridgeAnswersNeutrally() {
        PdfiumBridge bridge;
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!bridge.is_open());
            QCOMPARE(bridge.page_count(), 0);
            QCOMPARE(bridge.page_size(0), QSizeF(-1, -1));
            QCOMPARE(bridge.page_media_origin(0), QPointF(0, 0));
            QVERIFY(bridge.render_page(0, 1.0f).isNull());
            QVERIFY(bridge.document_title().isEmpty());
            QVERIFY(bridge.extract_text(0).isEmpty());
            QCOMPARE(bridge.load_text_page(0), nullptr);
            QVERIFY(bridge.get_links(0).isEmpty());
            QVERIFY(bridge.get_all_links().isEmpty());
            QVERIFY(bridge.get_bookmarks().isEmpty());
            QVERIFY(bridge.current_path().isEmpty());
            QVERIFY(bridge.open(letter_));
            QCOMPARE(bridge.current_path(), letter_);
            bridge.close();
            bridge.close();  // a second close changes nothing
        }
    }

    // Edits are refused with no document open and with one open. "Hello" really is on the page, so
    // the second refusal is not a failed match, and comparing the text at the end shows that no
    // refused call changed the page.
    void engineCannotEditTextSoEditsReportFailure() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.capabilities().edit);
        QVERIFY(!bridge.edit_text(0, QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(bridge.open(letter_));
        const QString before = bridge.extract_text(0);
        QVERIFY(!bridge.edit_text(0, QStringLiteral("Hello"), QStringLiteral("Bye")));
        QVERIFY(!bridge.insert_text(0, 72, 72, QStringLiteral("x"), QStringLiteral("Helvetica"), 12, false, false));
        QVERIFY(!bridge.delete_text_range(0, 0, 1));
        QVERIFY(!bridge.replace_text_range(0, 0, 1, QStringLiteral("y"), QStringLiteral("Helvetica"), 12));
        QVERIFY(!bridge.insert_char(0, 0, u'z'));
        QCOMPARE(bridge.extract_text(0), before);
    }

    void describesItself() {
        PdfiumBridge bridge;
        QCOMPARE(bridge.name(), QStringLiteral("pdfium"));
        QCOMPARE(bridge.version(), QStringLiteral("pdfium"));
        QVERIFY(bridge.is_thread_safe());
        const BridgeCapabilities caps = bridge.capabilities();
        QVERIFY(caps.render && caps.text && caps.search && caps.annotate && caps.merge && caps.split);
        QVERIFY(!caps.edit && !caps.compare);
        QVERIFY(caps.extra_1 && caps.extra_2 && caps.extra_3);
        // Search is an announced capability, yet with no document open it simply finds nothing.
        QVERIFY(bridge.search(QStringLiteral("Hello")).isEmpty());
        // Compare is not supported and returns a result with identical false but no differing
        // pages, so identical alone does not say that a difference was found.
        const CompareResult result = bridge.compare(letter_, CompareMode::Text);
        QVERIFY(!result.identical && result.differing_pages == 0 && result.pages.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, which is enough for drawing into a QImage, so the
// test needs no display.
QTEST_GUILESS_MAIN(PdfiumDocumentsTest)
#include "test_pdfium_documents.moc"
