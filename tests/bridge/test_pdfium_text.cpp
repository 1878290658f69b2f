// PdfiumBridge text access: ranges, character queries, the visible font size and the colour lookup around a
// character.
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"

using namespace pelmar;

namespace {

// Closes a handle when the test function leaves, also on a failed check.
struct HandleGuard {
    // Held by reference, so the bridge must outlive the guard. The tests declare the bridge first,
    // and locals are destroyed in reverse order.
    PdfiumBridge& bridge;
    TextPageHandle handle;
    ~HandleGuard() { bridge.close_text_page(handle); }
};

}  // namespace

// The tests write PDFs with known text and compare the bridge's answers with that text, with the
// neutral values expected for bad input, or with figures measured by calling PDFium directly.
// Handles come from load_text_page and must go back through close_text_page, by HandleGuard or by
// hand where the moment of release matters.
class PdfiumTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Makes one letter-size page per entry; an empty entry makes a page without text. A null
    // string comes back when the file cannot be written.
    QString write(const QString& name, const QList<QByteArray>& contents) {
        QList<test::RawPage> pages;
        for (const QByteArray& content : contents) pages.append(test::RawPage{"[0 0 612 792]", content, ""});
        const QString p = dir_.filePath(name);
        return test::write_file(p, test::raw_pdf(pages)) ? p : QString();
    }

    // The bounds of the page's text objects, in page order, read straight from the engine.
    static QList<QRectF> text_object_bounds(const QString& path) {
        // PDFium is not thread-safe, so the lock covers the direct calls from loading the document
        // to closing it.
        engine::EngineLock lock;
        QList<QRectF> out;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(path.toUtf8().constData(), nullptr);
        FPDF_PAGE page = FPDF_LoadPage(doc, 0);
        for (int i = 0; i < FPDFPage_CountObjects(page); ++i) {
            // The object belongs to the page, so it is not released here and must not be used
            // after the page closes.
            FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
            float l = 0, b = 0, r = 0, t = 0;
            // PDF coordinates run upwards, so the rectangle's top() holds the lower edge and
            // bottom() the upper one.
            if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT && FPDFPageObj_GetBounds(object, &l, &b, &r, &t))
                out.append(QRectF(QPointF(l, b), QPointF(r, t)));
        }
        // The page is closed before the document it came from.
        FPDF_ClosePage(page);
        FPDF_CloseDocument(doc);
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void extractsRangesAndWholePages() {
        const QString p = write(QStringLiteral("hello.pdf"), {test::text_content("Hello", 72, 700), QByteArray()});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        HandleGuard guard{bridge, bridge.load_text_page(0)};
        QVERIFY(guard.handle);
        QCOMPARE(bridge.text_char_count(guard.handle), 5);
        QCOMPARE(bridge.text_extract(guard.handle), QStringLiteral("Hello"));
        // The arguments are start and count: three characters from index 2 of "Hello" are "llo".
        QCOMPARE(bridge.text_extract_range(guard.handle, 2, 3), QStringLiteral("llo"));
        // A zero count, a negative count and a start past the end all give an empty string.
        QCOMPARE(bridge.text_extract_range(guard.handle, 0, 0), QString());
        QCOMPARE(bridge.text_extract_range(guard.handle, 0, -5), QString());
        QCOMPARE(bridge.text_extract_range(guard.handle, 50, 3), QString());
        QCOMPARE(bridge.extract_text(0), QStringLiteral("Hello"));
        QCOMPARE(bridge.extract_text(1), QString());
        QCOMPARE(bridge.extract_text(-1), QString());
        QCOMPARE(bridge.extract_text(2), QString());

        HandleGuard empty{bridge, bridge.load_text_page(1)};
        // An empty page still has a valid handle with zero characters; a null handle means the
        // page does not exist.
        QVERIFY(empty.handle);
        QCOMPARE(bridge.text_char_count(empty.handle), 0);
        QCOMPARE(bridge.text_extract(empty.handle), QString());
        QCOMPARE(bridge.load_text_page(-1), nullptr);
        QCOMPARE(bridge.load_text_page(2), nullptr);
    }

    void answersCharacterQueries() {
        const QString p = write(QStringLiteral("chars.pdf"), {test::text_content("Hi", 72, 700, 20)});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        HandleGuard guard{bridge, bridge.load_text_page(0)};
        const TextPageHandle h = guard.handle;
        QCOMPARE(bridge.char_unicode(h, 0), quint32('H'));
        QCOMPARE(bridge.char_unicode(h, 1), quint32('i'));
        QCOMPARE(bridge.char_unicode(h, -1), quint32(0));
        // "Hi" has two characters, so index 2 is the first one past the end.
        QCOMPARE(bridge.char_unicode(h, 2), quint32(0));
        QVERIFY(bridge.char_font_family(h, 0).contains(QStringLiteral("Helvetica")));
        QCOMPARE(bridge.char_font_family(h, 2), QString());
        QCOMPARE(bridge.char_font_family(h, -1), QString());

        const QRectF box = bridge.char_box(h, 0);
        QVERIFY(box.width() > 0 && box.height() > 0);
        // The glyph's ink need not start exactly at the pen position of 72, hence the tolerance.
        QVERIFY(qAbs(box.left() - 72) < 3);
        QVERIFY(box.top() >= 699 && box.bottom() <= 720);  // y up: baseline 700, cap height of 20 pt
        QCOMPARE(bridge.char_box(h, 5), QRectF(0, 0, 0, 0));
        // The last two arguments are the search tolerances. The centre of the box must lead back
        // to its own character, and a point far from the text to -1.
        QCOMPARE(bridge.char_index_at(h, box.center().x(), box.center().y(), 1, 1), 0);
        QCOMPARE(bridge.char_index_at(h, 500, 100, 1, 1), -1);
    }

    // A holder may give its text page back after the document closed (or after another document opened): the
    // handle then answers neutrally and is released without touching engine objects of the old document.
    void textPageOutlivingItsDocumentIsReleasedSafely() {
        const QString p = write(QStringLiteral("outlive.pdf"), {test::text_content("Hi", 72, 700, 20)});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        // No guard here: the moment of release, after the document has gone, is what is being
        // tested.
        const TextPageHandle before_close = bridge.load_text_page(0);
        QVERIFY(before_close);
        QCOMPARE(bridge.char_unicode(before_close, 0), quint32('H'));
        bridge.close();
        // These are the same answers a null handle gets.
        QCOMPARE(bridge.text_char_count(before_close), 0);
        QCOMPARE(bridge.char_unicode(before_close, 0), quint32(0));
        QCOMPARE(bridge.char_color(before_close, 0), QColor(0, 0, 0, 255));
        bridge.close_text_page(before_close);

        QVERIFY(bridge.open(p));
        const TextPageHandle before_reopen = bridge.load_text_page(0);
        // Opening again without a close replaces the document, even from the same path, so the
        // earlier handle is stale.
        QVERIFY(bridge.open(p));
        QCOMPARE(bridge.text_extract(before_reopen), QString());
        bridge.close_text_page(before_reopen);
        // A new handle must work normally once the stale one has been given back.
        HandleGuard fresh{bridge, bridge.load_text_page(0)};
        QCOMPARE(bridge.char_unicode(fresh.handle, 1), quint32('i'));
    }

    void nullHandleGivesNeutralAnswers() {
        PdfiumBridge bridge;
        bridge.close_text_page(nullptr);
        QCOMPARE(bridge.text_char_count(nullptr), 0);
        QCOMPARE(bridge.char_box(nullptr, 0), QRectF(0, 0, 0, 0));
        QCOMPARE(bridge.char_unicode(nullptr, 0), quint32(0));
        QCOMPARE(bridge.char_index_at(nullptr, 1, 1, 1, 1), -1);
        QCOMPARE(bridge.char_font_family(nullptr, 0), QString());
        QCOMPARE(bridge.char_font_size(nullptr, 0), 0.0);
        QCOMPARE(bridge.char_font_flags(nullptr, 0), 0);
        // The neutral colour is opaque black, so the colour alone does not tell a failed query
        // from black text.
        QCOMPARE(bridge.char_color(nullptr, 0), QColor(0, 0, 0, 255));
        QCOMPARE(bridge.text_extract(nullptr), QString());
        QCOMPARE(bridge.text_extract_range(nullptr, 0, 3), QString());
    }

    // The size reported is the height of the character's box, except that a box under 1 point high
    // gives way to the engine's nominal size.
    void fontSizeIsTheVisibleBoxHeight() {
        // "H" set at size 1 and scaled 24x by the text matrix; "x" at a true size of 1 point (box below 1 pt).
        const QString p = write(QStringLiteral("sizes.pdf"),
                                {"BT /F1 1 Tf 24 0 0 24 72 500 Tm (H) Tj ET BT /F1 1 Tf 1 0 0 1 72 300 Tm (x) Tj ET"});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        HandleGuard guard{bridge, bridge.load_text_page(0)};
        const TextPageHandle h = guard.handle;
        // Whitespace is stripped because the extracted text may hold a line break between the two
        // separately placed letters.
        QCOMPARE(bridge.text_extract(h).remove(QRegularExpression(QStringLiteral("\\s"))), QStringLiteral("Hx"));

        const QRectF big = bridge.char_box(h, 0);
        QVERIFY(big.height() > 10);
        // The nominal size of this H is 1, so reporting that instead would fail against a box more
        // than 10 points high.
        QCOMPARE(bridge.char_font_size(h, 0), big.height());

        // The position is looked up, not assumed to be 1, since separators may come between the
        // letters.
        const int x = bridge.text_extract(h).indexOf(QLatin1Char('x'));
        const QRectF small = bridge.char_box(h, x);
        QVERIFY(small.height() < 1.0);
        // Declared outside the block so that the value outlives the lock, which is released before
        // the bridge is asked again.
        double nominal = 0;
        {
            engine::EngineLock lock;
            FPDF_DOCUMENT doc = FPDF_LoadDocument(p.toUtf8().constData(), nullptr);
            FPDF_PAGE page = FPDF_LoadPage(doc, 0);
            FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
            nominal = FPDFText_GetFontSize(text, x);
            // Closed in the reverse of the order of loading: text page, page, document.
            FPDFText_ClosePage(text);
            FPDF_ClosePage(page);
            FPDF_CloseDocument(doc);
        }
        QVERIFY(nominal > 0);
        QCOMPARE(bridge.char_font_size(h, x), nominal);
    }

    void colourOfAPlainTextObjectIsItsFillColour() {
        const QString p = write(QStringLiteral("red.pdf"), {test::text_content("Red", 72, 700, 12, "1 0 0")});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        HandleGuard guard{bridge, bridge.load_text_page(0)};
        QCOMPARE(bridge.char_color(guard.handle, 0), QColor(255, 0, 0, 255));
        QCOMPARE(bridge.char_color(guard.handle, 1), QColor(255, 0, 0, 255));
    }

    // A big blue H (character 0) and a small green "." placed relative to the H's centre: the dot's bounds are
    // centred on it (gap < 0: the dot covers the centre) or start `gap` points to its right.
    void colourComesFromTheSmallestTextObjectNearTheCentre_data() {
        QTest::addColumn<double>("gap");
        QTest::addColumn<QColor>("expected");
        // A negative gap is a marker rather than a distance; its size is not used.
        QTest::newRow("smaller object over the centre wins") << -1.0 << QColor(0, 255, 0, 255);
        // This row and the next place the limit between 0.9 and 1.1 points. Beyond it the H's own
        // blue is expected.
        QTest::newRow("0.9 pt away still counts") << 0.9 << QColor(0, 255, 0, 255);
        QTest::newRow("1.1 pt away does not") << 1.1 << QColor(0, 0, 255, 255);
    }
    void colourComesFromTheSmallestTextObjectNearTheCentre() {
        QFETCH(double, gap);
        QFETCH(QColor, expected);
        // The H stays at (100, 400) in both files, so the centre measured in the first holds for
        // the second. Four decimals keep rounding well inside the 0.01 check below.
        auto content = [](double dot_x, double dot_y) {
            return QByteArray("BT 0 0 1 rg /F1 72 Tf 100 400 Td (H) Tj ET\nBT 0 1 0 rg /F1 12 Tf ") +
                   QByteArray::number(dot_x, 'f', 4) + ' ' + QByteArray::number(dot_y, 'f', 4) + " Td (.) Tj ET";
        };
        // Measure where the dot lands and where the H's centre is, then move the dot.
        const QString probe = write(QStringLiteral("probe.pdf"), {content(300, 100)});
        // Objects come in drawing order: the H is at index 0, the dot at index 1.
        const QList<QRectF> bounds = text_object_bounds(probe);
        QCOMPARE(bounds.size(), 2);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(probe));
        TextPageHandle h = bridge.load_text_page(0);
        const QPointF centre = bridge.char_box(h, 0).center();
        // Closed by hand, since the same bridge opens another file further down.
        bridge.close_text_page(h);

        const QRectF dot = bounds.at(1);
        // The rows rest on the dot being the smaller object by area, so that is checked first.
        QVERIFY(dot.width() * dot.height() < bounds.at(0).width() * bounds.at(0).height());
        // Shifts the dot's centre, or its left edge, to the wanted x. With a centre at 126, a left
        // edge at 302 and a gap of 0.9, dx is -175.1, which takes the edge to 126.9.
        const double dx = gap < 0 ? centre.x() - dot.center().x() : centre.x() + gap - dot.left();
        // Vertically the dot is centred in every row, leaving the horizontal gap as the sole
        // distance under test.
        const double dy = centre.y() - dot.center().y();
        const QString placed = write(QStringLiteral("placed.pdf"), {content(300 + dx, 100 + dy)});
        // The placement is measured again, so that a misplaced dot fails here and not as a wrong
        // colour below.
        const QRectF moved = text_object_bounds(placed).at(1);
        if (gap < 0)
            QVERIFY(moved.contains(centre));
        else
            QVERIFY(qAbs(moved.left() - (centre.x() + gap)) < 0.01);
        QVERIFY(bridge.open(placed));
        HandleGuard guard{bridge, bridge.load_text_page(0)};
        // Confirms that character 0 is still the H after the dot has moved next to it.
        QCOMPARE(bridge.char_unicode(guard.handle, 0), quint32('H'));
        QCOMPARE(bridge.char_color(guard.handle, 0), expected);
    }
};

QTEST_GUILESS_MAIN(PdfiumTextTest)
#include "test_pdfium_text.moc"
