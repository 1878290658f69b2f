// PdfiumBridge annotations: writing and reading back each type, ids, colour sources, MediaBox-relative
// coordinates in both directions, ink strokes, and removal by position and by type.
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include "bridge/detail/annotation_styles.h"
#include "bridge/pdfium/engine_api.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

namespace {

// The decoded data of the stream `ref` ("N 0 R") of the PDF at `path`, as qpdf reads it.
QByteArray stream_data(const QString& path, const QString& ref) {
    QProcess qpdf;
    // qpdf wants the bare object number, so "12 0 R" is cut at its first space to "12". The lone
    // "--" closes the options before the file's path.
    qpdf.start(QStringLiteral("/usr/bin/qpdf"),
               {QStringLiteral("--show-object=") + ref.section(QLatin1Char(' '), 0, 0),
                QStringLiteral("--filtered-stream-data"), QStringLiteral("--"), path});
    // A run that fails or takes longer than 30 seconds gives the same empty array as a stream
    // without data, so a caller that compares two drawings must first make sure the new one is not
    // empty.
    return qpdf.waitForFinished(30000) && qpdf.exitCode() == 0 ? qpdf.readAllStandardOutput() : QByteArray();
}

// Sets only the type, place, colour and opacity. The other fields keep the defaults of Annotation,
// and a test that needs contents, points or an author sets them on the result. The rectangle is x,
// y, width and height relative to the page's MediaBox, with y growing upwards. The type goes to
// the bridge as given, aliases and unknown names included.
Annotation make(const QString& type, const QRectF& rect, const QColor& color = QColor(255, 255, 0),
                int alpha = 255) {
    Annotation a;
    a.type = type;
    a.rect = rect;
    a.color = color;
    a.alpha = alpha;
    return a;
}

// The line width a saved annotation gives: its /Border array's third number, else its /BS dictionary's /W,
// else 1.
double saved_width(const QJsonObject& annot) {
    // Works on the annotation before and after a save alike, so a width that moves from one
    // notation to the other still compares equal: "/Border [0 0 2.5]" gives 2.5, "/BS << /W 3 >>"
    // without a /Border gives 3. A /Border with fewer than three numbers counts as none and the
    // search goes on to /BS.
    const QList<double> border = test::QpdfJson::numbers(annot.value("/Border"));
    if (border.size() >= 3) return border[2];
    const QJsonValue w = annot.value("/BS").toObject().value("/W");
    return w.isDouble() ? w.toDouble() : 1.0;
}

// Compares with a tolerance of 0.01 point, because the engine keeps coordinates as floats and a
// rectangle seldom comes back bit for bit. Position and size are compared, not the far edges,
// which may therefore differ by almost 0.02.
bool same_rect(const QRectF& a, const QRectF& b) {
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01 && qAbs(a.width() - b.width()) < 0.01 &&
           qAbs(a.height() - b.height()) < 0.01;
}

// Builds the dictionary text of one annotation, fit both for writing straight into a page's
// /Annots list and as the body of an object of its own. The subtype comes without its slash and
// the rectangle with its brackets. /Rect names two corners, so "[100 100 300 150]" is what the
// tests look up as QRectF(100, 100, 200, 50).
QByteArray annot(const QByteArray& subtype, const QByteArray& rect, const QByteArray& extra = {}) {
    return "<< /Type /Annot /Subtype /" + subtype + " /Rect " + rect + " " + extra + " >>";
}

// An appearance stream object drawing `stream` in a 100 x 50 box.
QByteArray appearance_object(const QByteArray& stream) {
    // /Length counts the bytes of the drawing alone, not the line breaks set around it; a wrong
    // count would make the stream unreadable at its end. The box has the size of the /Rect values
    // used with it, such as [100 100 200 150], so the drawing is shown unscaled.
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length " + QByteArray::number(stream.size()) +
           " >>\nstream\n" + stream + "\nendstream";
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name
// ending in _data adds. The tests share only the temporary directory and the letter file; each one
// that needs a bridge opens its own, so none depends on the order of the others. Rows of one test
// write the same file names again, one after another.
class PdfiumAnnotationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // A PDF of three pages of 612 x 792 points, made once for the whole run. Many tests open it,
    // so a test must save under another name: annotations written back into it would upset the
    // counts the others expect.
    QString letter_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Reads the table without the engine, straight from the file's objects. The FileObjects ends
    // with this function, so the returned table is used after its source is gone.
    static detail::AnnotationStyles styles_of(const QString& pdf) {
        detail::FileObjects file(pdf);
        return detail::AnnotationStyles::read(file);
    }

    // Returns an empty path when the file cannot be written. The objects in `extra` get the
    // numbers test::extra_object(page count, index), so a reference written into a page must be
    // made with the same page count as the list given here, or it points at another object.
    QString raw(const QString& name, const QList<test::RawPage>& pages, const QList<QByteArray>& extra = {}) {
        const QString p = path(name);
        return test::write_file(p, test::raw_pdf(pages, {}, extra)) ? p : QString();
    }

private slots:
    // Qt Test calls this before the first test and runs none of them if it fails, so the tests may
    // rely on the directory and the letter file.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        letter_ = path(QStringLiteral("letter.pdf"));
        QVERIFY(test::make_numbered_pdf(letter_, 3));
    }

    // Line endings and border widths are read from the file and found for an engine annotation by its page,
    // subtype, rectangle and /NM, never by its index: an entry fits only what it describes, one with an
    // appearance is not read, and once pages have moved a description that two pages give different styles
    // fits nothing rather than the wrong one.
    void fileStylesAreFoundByWhatTheAnnotationIs() {
        using detail::LineEnding;
        // The document has two pages, hence the 2: ref(0) to ref(3) name the four annotations in
        // the order they are handed to raw() below.
        auto ref = [](int index) { return QByteArray::number(test::extra_object(2, index)) + " 0 R"; };
        test::RawPage first, second;
        // The first three annotations lie on page 0 and the fourth on page 1. The first and the
        // fourth share one rectangle, [100 100 300 150] once its corners are put in order, and
        // differ in their line endings, so only the page can tell them apart.
        first.extra = "/Annots [" + ref(0) + " " + ref(1) + " " + ref(2) + "]";
        second.extra = "/Annots [" + ref(3) + "]";
        const QString p = raw(QStringLiteral("styles.pdf"), {first, second},
                              {annot("Line", "[300 150 100 100]", "/L [110 120 290 130] /LE [/OpenArrow /Circle] "
                                                                  "/Border [0 0 2]"),
                               annot("Line", "[100 200 300 250]", "/L [110 220 290 230] /NM (n1) /BS << /W 3 >>"),
                               annot("Line", "[100 300 300 350]", "/L [110 320 290 330] /LE [/Square /Square] "
                                                                  "/AP << >>"),
                               annot("Line", "[100 100 300 150]", "/L [110 120 290 130] /LE [/Square /Slash]")});
        QVERIFY(!p.isEmpty());
        const detail::AnnotationStyles styles = styles_of(p);
        // Four annotations are in the file, but the third has an /AP and is left out, even though
        // that /AP is empty.
        QCOMPARE(styles.entries().size(), 3);
        const QRectF low(100, 100, 200, 50), named(100, 200, 200, 50), drawn(100, 300, 200, 50);

        // The arguments are page, subtype, rectangle, name and whether the pages still stand as
        // the file had them. The first Line's /Rect is written with its corners reversed, "[300
        // 150 100 100]", and must be found by the ordered rectangle. Its /Border width of 2 is not
        // part of the style, unlike the /BS width of the named Line further down.
        const std::optional<detail::AnnotationStyle> own = styles.find(0, FPDF_ANNOT_LINE, low, {}, true);
        QVERIFY(own);
        QVERIFY(own->start == LineEnding::OpenArrow && own->end == LineEnding::Circle && !own->width);
        // The same rectangle asked for on page 1 gives the fourth Line, with the square and slash
        // endings: while the pages are in the file's order, the page decides.
        const std::optional<detail::AnnotationStyle> other = styles.find(1, FPDF_ANNOT_LINE, low, {}, true);
        QVERIFY(other);
        QVERIFY(other->start == LineEnding::Square && other->end == LineEnding::Slash);
        // With the pages no longer as read, the page number proves nothing. The rectangle then
        // fits the Lines of both pages, whose endings differ, so neither is chosen.
        QVERIFY(!styles.find(0, FPDF_ANNOT_LINE, low, {}, false));
        // Three near misses: the right place with another subtype, an entry that has a name asked
        // for without one, and the same entry asked for under a wrong name. A rectangle alone is
        // not enough where the file gives an /NM.
        QVERIFY(!styles.find(0, FPDF_ANNOT_POLYLINE, low, {}, true));
        QVERIFY(!styles.find(0, FPDF_ANNOT_LINE, named, {}, true));
        QVERIFY(!styles.find(0, FPDF_ANNOT_LINE, named, QStringLiteral("n2"), true));
        // The named Line was on page 0 and is asked for on page 1 with the order given up. Its
        // name and rectangle fit a single entry, so it is found wherever its page has gone.
        const std::optional<detail::AnnotationStyle> by_name =
            styles.find(1, FPDF_ANNOT_LINE, named, QStringLiteral("n1"), false);
        QVERIFY(by_name && by_name->width && qFuzzyCompare(*by_name->width, 3.0));
        QVERIFY(!styles.find(0, FPDF_ANNOT_LINE, drawn, {}, true));
        // A file that cannot be read gives an empty table rather than a failure, so a caller needs
        // no separate case for it.
        QVERIFY(styles_of(path(QStringLiteral("missing.pdf"))).entries().isEmpty());
    }

    // Dash patterns come from a dashed border style (its /D, or the default [3] without one) or from the dash
    // array that ends /Border; a solid border style and a plain /Border give none.
    void fileStylesReadDashPatterns_data() {
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<QList<double>>("dashes");
        // The letter D has two meanings here: "/S /D" says the border is dashed, while "/D [3 2]"
        // gives the pattern, 3 points drawn and 2 left out.
        QTest::newRow("dashed border style")
            << QByteArray("/BS << /W 2 /S /D /D [3 2] >>") << QList<double>{3, 2};
        QTest::newRow("dashed border style, no /D") << QByteArray("/BS << /S /D >>") << QList<double>{3};
        // The pattern alone does not make a dashed line: /S says solid, so the /D beside it is
        // ignored.
        QTest::newRow("solid border style") << QByteArray("/BS << /W 2 /S /S /D [3 2] >>") << QList<double>{};
        QTest::newRow("border array with dashes")
            << QByteArray("/Border [0 0 1 [4 1 2]]") << QList<double>{4, 1, 2};
        // A /BS that says nothing of dashes still takes the place of /Border, whose [4 1] must not
        // come through.
        QTest::newRow("border style wins over border array")
            << QByteArray("/BS << /W 1 >> /Border [0 0 1 [4 1]]") << QList<double>{};
        // One negative length drops the whole pattern; the valid 3 before it is not kept.
        QTest::newRow("negative dash") << QByteArray("/Border [0 0 1 [3 -2]]") << QList<double>{};
    }
    void fileStylesReadDashPatterns() {
        QFETCH(QByteArray, style);
        QFETCH(QList<double>, dashes);
        test::RawPage page;
        page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
        const QString p = raw(QStringLiteral("dashes.pdf"), {page},
                              {annot("Line", "[100 100 300 150]", "/L [110 120 290 130] " + style)});
        QVERIFY(!p.isEmpty());
        const detail::AnnotationStyles styles = styles_of(p);
        const std::optional<detail::AnnotationStyle> found =
            styles.find(0, FPDF_ANNOT_LINE, QRectF(100, 100, 200, 50), {}, true);
        // An annotation without an entry and an entry without dashes both compare as an empty
        // list, so a failing row tells of the pattern, not of whether the table holds the
        // annotation.
        QCOMPARE(found ? found->dashes : QList<double>{}, dashes);
    }

    // Squares, circles and inks are the engine's to draw unless their stroke is dashed: the table holds them
    // only then (with their dashes), so that a solid one is never taken from the engine.
    void fileStylesHoldEngineShapesOnlyWhenDashed_data() {
        QTest::addColumn<QByteArray>("subtype");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<QList<double>>("dashes");
        QTest::newRow("square, dashed border style without /D")
            << QByteArray("Square") << FPDF_ANNOT_SQUARE << QByteArray("/BS << /W 2 /S /D >>") << QList<double>{3};
        QTest::newRow("square, solid border style")
            << QByteArray("Square") << FPDF_ANNOT_SQUARE << QByteArray("/BS << /W 2 >>") << QList<double>{};
        QTest::newRow("circle, dashed border array") << QByteArray("Circle") << FPDF_ANNOT_CIRCLE
                                                     << QByteArray("/Border [0 0 2 [4 2]]") << QList<double>{4, 2};
        QTest::newRow("ink, dashed border style")
            << QByteArray("Ink") << FPDF_ANNOT_INK
            << QByteArray("/InkList [[110 110 290 140]] /BS << /S /D /D [5 1] >>") << QList<double>{5, 1};
        QTest::newRow("ink, plain border array")
            << QByteArray("Ink") << FPDF_ANNOT_INK << QByteArray("/InkList [[110 110 290 140]] /Border [0 0 3]")
            << QList<double>{};
    }
    void fileStylesHoldEngineShapesOnlyWhenDashed() {
        QFETCH(QByteArray, subtype);
        QFETCH(int, kind);
        QFETCH(QByteArray, style);
        QFETCH(QList<double>, dashes);
        test::RawPage page;
        page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
        // Every row gets the same border and interior colours, so an entry's colours can be
        // compared below whatever its subtype.
        const QString p = raw(QStringLiteral("shapes.pdf"), {page},
                              {annot(subtype, "[100 100 300 150]", style + " /C [0 0 1] /IC [0.5]")});
        QVERIFY(!p.isEmpty());
        const detail::AnnotationStyles styles = styles_of(p);
        // The count tells "no entry" from "an entry without dashes": a solid shape must be absent
        // altogether, since an entry would have it drawn from the table instead of by the engine.
        QCOMPARE(styles.entries().size(), dashes.isEmpty() ? 0 : 1);
        // An ink by the bounds of its strokes, which the engine keeps while it grows /Rect.
        const QRectF rect = kind == FPDF_ANNOT_INK ? QRectF(110, 110, 180, 30) : QRectF(100, 100, 200, 50);
        const std::optional<detail::AnnotationStyle> found = styles.find(0, kind, rect, {}, true);
        QCOMPARE(found ? found->dashes : QList<double>{}, dashes);
        // Its colours too: the engine answers none for an annotation with the appearance it made up.
        if (found) {
            // /C has three numbers and is RGB: [0 0 1] is pure blue. /IC has one and is a grey:
            // 0.5 of 255 is 127.5, rounded up to 128 in each channel.
            QCOMPARE(found->color.rgb(), qRgb(0, 0, 255));
            QCOMPARE(found->interior.rgb(), qRgb(128, 128, 128));
        }
    }

    // A document's style table follows its page list and our own moves: a file whose pages were imported has
    // its styles read too (whether the document's own were read already or not), found once the pages are no
    // longer as read; an annotation our editing moved finds its style at its new rectangle, whether the move
    // came before the table was read or after.
    void styleSourceFollowsImportsAndMoves_data() {
        QTest::addColumn<bool>("read_first");
        QTest::newRow("changes after the read") << true;
        QTest::newRow("changes before the read") << false;
    }
    void styleSourceFollowsImportsAndMoves() {
        QFETCH(bool, read_first);
        // Writes a file of one page holding one annotation, which is the first extra object of a
        // document with one page.
        auto one_page = [&](const QString& name, const QByteArray& annotation) {
            test::RawPage page;
            page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
            return raw(name, {page}, {annotation});
        };
        const QString own = one_page(QStringLiteral("own.pdf"),
                                     annot("Square", "[100 100 300 150]", "/BS << /W 4 /S /D /D [6 2] >>"));
        const QString other = one_page(QStringLiteral("other.pdf"),
                                       annot("Line", "[40 600 280 660]", "/L [60 630 260 630] /LE [/Circle /Slash] "
                                                                         "/BS << /W 4 >>"));
        QVERIFY(!own.isEmpty() && !other.isEmpty());
        // The moved square keeps its size and drops 80 points. The line is /Rect [40 600 280 660]
        // given as a corner and a size, 240 by 60.
        const QRectF square(100, 100, 200, 50), moved(100, 20, 200, 50), line(40, 600, 240, 60);
        detail::AnnotationStyleSource source;
        // The source shares ownership of the file's objects, which therefore stay alive for as
        // long as the read needs them.
        source.reset(std::make_shared<detail::FileObjects>(own));
        // The window's thread waits for the read only briefly: asked again until it ends.
        auto table = [&] {
            // A null answer means that the read has not ended yet, so the loop asks again for up
            // to 10 seconds. If no table comes in that time the lambda returns null, and the
            // checks on its result fail instead of hanging.
            std::shared_ptr<const detail::AnnotationStyles> read;
            QElapsedTimer clock;
            clock.start();
            while (!(read = source.table(detail::AnnotationStyleSource::kWaitForRead, 0)) && clock.elapsed() < 10000) {
            }
            return read;
        };
        // In the first row the table is complete, with the square alone, before the move and the
        // import are reported; in the second both are reported before anything was asked for. The
        // expectations below are the same for both rows.
        if (read_first) QVERIFY(table() && table()->entries().size() == 1);
        // The move names the annotation by page, subtype, old rectangle and new rectangle. It has
        // no /NM, so the old rectangle is what links it to its entry in the file.
        source.moved({0, FPDF_ANNOT_SQUARE, square, moved, {}, true});
        source.imported(other);
        const std::shared_ptr<const detail::AnnotationStyles> styles = table();
        QVERIFY(styles);
        // From the import on, the lookups pass false: the page list is no longer the one the file
        // had, and the square must be found by its new rectangle.
        const std::optional<detail::AnnotationStyle> at_new_place =
            styles->find(0, FPDF_ANNOT_SQUARE, moved, {}, false);
        QVERIFY(at_new_place && at_new_place->dashes == (QList<double>{6, 2}));
        // Entries of the imported file are in the same table, with its line endings and its /BS
        // width. That the line was on page 0 of its own file does not matter to a lookup that no
        // longer trusts page numbers.
        const std::optional<detail::AnnotationStyle> imported = styles->find(1, FPDF_ANNOT_LINE, line, {}, false);
        QVERIFY(imported && imported->width && qFuzzyCompare(*imported->width, 4.0));
        QVERIFY(imported->start == detail::LineEnding::Circle && imported->end == detail::LineEnding::Slash);
        // Not on a page of the file's own order.
        QVERIFY(!styles->find(0, FPDF_ANNOT_LINE, line, {}, true));
    }

    void writesAndReadsBackEachType_data() {
        // The first column is the name given when writing, the second the one reported when
        // reading. They differ for aliases, such as "Sticky" read as "Text", and for names outside
        // the writing table, which are written as a Highlight.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("read_as");
        QTest::newRow("Highlight") << "Highlight"
                                   << "Highlight";
        QTest::newRow("Underline") << "Underline"
                                   << "Underline";
        QTest::newRow("StrikeOut") << "StrikeOut"
                                   << "StrikeOut";
        QTest::newRow("Squiggly") << "Squiggly"
                                  << "Squiggly";
        QTest::newRow("Text") << "Text"
                              << "Text";
        QTest::newRow("Sticky") << "Sticky"
                                << "Text";
        QTest::newRow("FreeText") << "FreeText"
                                  << "FreeText";
        QTest::newRow("Ink") << "Ink"
                             << "Ink";
        QTest::newRow("Square") << "Square"
                                << "Square";
        QTest::newRow("rect") << "rect"
                              << "Square";
        QTest::newRow("Circle") << "Circle"
                                << "Circle";
        QTest::newRow("ellipse") << "ellipse"
                                 << "Circle";
        QTest::newRow("Stamp") << "Stamp"
                               << "Stamp";
        QTest::newRow("unknown name") << "Note"
                                      << "Highlight";
        // Names of subtypes the reader hides or the engine cannot make are outside the writing table.
        QTest::newRow("Link") << "Link"
                              << "Highlight";
        QTest::newRow("Popup") << "Popup"
                               << "Highlight";
        QTest::newRow("FileAttachment") << "FileAttachment"
                                        << "Highlight";
        QTest::newRow("Widget") << "Widget"
                                << "Highlight";
        QTest::newRow("Caret") << "Caret"
                               << "Highlight";
        QTest::newRow("PolyLine") << "PolyLine"
                                  << "Highlight";
        QTest::newRow("Redact") << "Redact"
                                << "Highlight";
        QTest::newRow("empty name") << ""
                                    << "Highlight";
    }
    void writesAndReadsBackEachType() {
        QFETCH(QString, type);
        QFETCH(QString, read_as);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        // The three colour channels all differ, so two of them swapped on the way in or out would
        // show. Page 1 is used rather than 0 so that a wrong page number shows as well.
        Annotation a = make(type, QRectF(100, 200, 150, 40), QColor(10, 120, 250), 200);
        a.contents = QStringLiteral("note text");
        QVERIFY(bridge.annotate(1, a));
        const QList<Annotation> read = bridge.get_annotations(1);
        QCOMPARE(read.size(), 1);
        const Annotation& r = read.first();
        QCOMPARE(r.type, read_as);
        QCOMPARE(r.page, 1);
        // The id is not compared with a fixed number: callers may rely only on its not being
        // negative and on its naming this annotation.
        QVERIFY(r.id >= 0);
        QVERIFY2(same_rect(r.rect, a.rect), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                           .arg(r.rect.x())
                                                           .arg(r.rect.y())
                                                           .arg(r.rect.width())
                                                           .arg(r.rect.height())));
        QCOMPARE(r.color, QColor(10, 120, 250));
        // A text box is drawn from its default appearance, which has no opacity: its text stays readable.
        QCOMPARE(r.alpha, read_as == "FreeText" ? 255 : 200);
        QCOMPARE(r.contents, QStringLiteral("note text"));
        // An author left empty is filled in on writing. The subject becomes the name the caller
        // gave, not the subtype it was turned into: "rect" reads back as type "Square" with the
        // subject "rect".
        QCOMPARE(r.author, QStringLiteral("Pelmar"));
        QCOMPARE(r.subject, type);
        QCOMPARE(r.modified, qint64(0));
        // A highlight has one quadrilateral in the file, but one that only repeats its rectangle
        // is not reported as quads.
        QVERIFY(r.quads.isEmpty());
        QVERIFY(bridge.get_annotations(0).isEmpty());
    }

    // The engine creates no Polygon annotations: the write reports failure and leaves the page alone.
    void typesTheEngineCannotCreateAreRefused() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        // Unlike a name the writing table does not know, a Polygon is not turned into a Highlight:
        // the caller gets false and must not show an annotation that the document does not hold.
        QVERIFY(!bridge.annotate(0, make(QStringLiteral("Polygon"), QRectF(100, 100, 50, 50))));
        QVERIFY(bridge.get_annotations(0).isEmpty());
    }

    // Nor Line annotations: a line is written as ink carrying its stroke (drawn as the viewer draws a line
    // with only a rectangle, upper left to lower right), an arrow adds its two head strokes.
    void linesAndArrowsAreWrittenAsInk_data() {
        // The numbers are points per stroke. A line is one stroke of 2 points; an arrow is its
        // shaft and two head strokes, {2, 2, 2}, 6 points in all.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<int>>("strokes");
        QTest::newRow("line") << "Line" << QList<int>{2};
        QTest::newRow("arrow") << "arrow" << QList<int>{2, 2, 2};
    }
    void linesAndArrowsAreWrittenAsInk() {
        QFETCH(QString, type);
        QFETCH(QList<int>, strokes);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QVERIFY(bridge.annotate(0, make(type, QRectF(100, 100, 50, 50))));
        const QList<Annotation> read = bridge.get_annotations(0);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].type, QString("Ink"));
        QCOMPARE(read[0].stroke_lengths, strokes);
        // With y growing upwards, the upper left corner of the rectangle (100, 100, 50, 50) is
        // (100, 150) and the lower right one (150, 100). Only the first stroke is compared, as the
        // head strokes of an arrow follow it.
        QCOMPARE(read[0].points.mid(0, 2), (QList<QPointF>{{100, 150}, {150, 100}}));
    }

    void savedHighlightCarriesQuadPointsAuthorAndSubject() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Highlight"), QRectF(100, 100, 200, 50))));
        // The second annotation brings an author and a subject of its own, which must be saved as
        // given instead of the values filled in for the first.
        Annotation explicit_author = make(QStringLiteral("Square"), QRectF(50, 500, 20, 20));
        explicit_author.author = QStringLiteral("Ann");
        explicit_author.subject = QStringLiteral("Box");
        QVERIFY(bridge.annotate(0, explicit_author));
        const QString out = path(QStringLiteral("highlight.pdf"));
        QVERIFY(bridge.save(out));

        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 2);
        const QJsonObject& h = annots.at(0);
        QCOMPARE(h.value("/Subtype").toString(), QStringLiteral("/Highlight"));
        // Quadrilateral order: left bottom, right bottom, left top, right top.
        QCOMPARE(test::QpdfJson::numbers(h.value("/QuadPoints")),
                 (QList<double>{100, 100, 300, 100, 100, 150, 300, 150}));
        QCOMPARE(test::QpdfJson::numbers(h.value("/Rect")), (QList<double>{100, 100, 300, 150}));
        // The "u:" is how qpdf's JSON marks a text string; it is not part of the text in the file.
        QCOMPARE(h.value("/T").toString(), QStringLiteral("u:Pelmar"));
        QCOMPARE(h.value("/Subj").toString(), QStringLiteral("u:Highlight"));
        QCOMPARE(test::QpdfJson::numbers(h.value("/C")), (QList<double>{1, 1, 0}));
        QCOMPARE(annots.at(1).value("/T").toString(), QStringLiteral("u:Ann"));
        QCOMPARE(annots.at(1).value("/Subj").toString(), QStringLiteral("u:Box"));
    }

    // An annotation read and written anew (an undone deletion does this) keeps its name, dates, subject,
    // colour and line width, whichever way the file gives the width.
    void rewrittenAnnotationKeepsNameDatesSubjectAndWidth_data() {
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<QByteArray>("look");
        // The strokes run from (100, 300) to (300, 380), and /Rect is 4 points larger on every
        // side. The border entry and the names are added by each row.
        const QByteArray ink = "/Subtype /Ink /Rect [96 296 304 384] /C [0 0 1] /InkList [[100 300 200 380 300 300]] ";
        // The appearance draws the same strokes measured from the corner (96, 296) of /Rect: the
        // point (100, 300) becomes (4, 4), (200, 380) becomes (104, 84) and (300, 300) becomes
        // (204, 4). Its box is therefore 208 by 88.
        QTest::newRow("ink with a border style and an appearance")
            << ink + "/BS << /W 3 >> /NM (ink-7f3a) /M (D:20240102030405Z) /CreationDate (D:20240101000000Z) "
                     "/Subj (Pen) /T (Reviewer)"
            << QByteArray("0 0 1 RG 3 w 4 4 m 104 84 l 204 4 l S");
        // The date carries a time zone and must come back as the same text, not converted to
        // another zone. This row has no /CreationDate and no appearance.
        QTest::newRow("ink with a border array")
            << ink + "/Border [0 0 2.5] /NM (ink-2) /M (D:20250102030405+01'00') /Subj (Pen) /T (Reviewer)" << QByteArray();
        QTest::newRow("filled square")
            << QByteArray("/Subtype /Square /Rect [100 100 300 300] /C [1 0 0] /IC [1 1 0] /Border [0 0 4] "
                          "/NM (box-1) /M (D:20240303000000Z) /Subj (Rectangle) /T (Ann)")
            << QByteArray();
    }
    void rewrittenAnnotationKeepsNameDatesSubjectAndWidth() {
        QFETCH(QByteArray, annotation);
        QFETCH(QByteArray, look);
        QList<QByteArray> extra;
        QByteArray body = "<< /Type /Annot " + annotation;
        // Only a row with a drawing gets an /AP and the object it refers to; for the others
        // `extra` stays empty and nothing refers to it.
        if (!look.isEmpty()) {
            body += " /AP << /N " + QByteArray::number(test::extra_object(1, 0)) + " 0 R >>";
            extra << "<< /Type /XObject /Subtype /Form /BBox [0 0 208 88] /Length " +
                         QByteArray::number(look.size()) + " >>\nstream\n" + look + "\nendstream";
        }
        const QString original = raw(QStringLiteral("kept.pdf"),
                                     {test::RawPage{"[0 0 612 792]", "", "/Annots [" + body + " >>]"}}, extra);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(original));
        // The record is all that is left of the annotation once it is deleted, so whatever
        // get_annotations leaves out of it would be lost to the one written from it.
        const Annotation record = bridge.get_annotations(0).first();
        QVERIFY(bridge.delete_annotation(0, record.id));
        QVERIFY(bridge.annotate(0, record));
        const QString saved = path(QStringLiteral("kept_saved.pdf"));
        QVERIFY(bridge.save(saved));

        const test::QpdfJson before(original), after(saved);
        QVERIFY2(before.ok() && after.ok(), qPrintable(before.error() + after.error()));
        const QJsonObject was = before.annotations(0).first(), is = after.annotations(0).first();
        // The values are compared as qpdf gives them. A key the file never had is absent on both
        // sides and compares equal, so the rewrite may not add a /CreationDate to an annotation
        // that had none.
        for (const char* key : {"/NM", "/M", "/CreationDate", "/Subj", "/T"})
            QVERIFY2(is.value(key) == was.value(key),
                     qPrintable(QStringLiteral("%1: %2 became %3")
                                    .arg(key, was.value(key).toString(), is.value(key).toString())));
        // Compared as a number because the rewritten annotation may give its width in the other
        // notation.
        QCOMPARE(saved_width(is), saved_width(was));
        QCOMPARE(test::QpdfJson::numbers(is.value("/C")), test::QpdfJson::numbers(was.value("/C")));
        QCOMPARE(test::QpdfJson::numbers(is.value("/IC")), test::QpdfJson::numbers(was.value("/IC")));
    }

    // The edges of the page decide what is written: a rectangle is first put in order, then cut to
    // the page, and refused when nothing of it is left.
    void normalisesAndClipsRectangles() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        // A negative width and height run back from (300, 250): x from 100 to 300 and y from 200
        // to 250, which is QRectF(100, 200, 200, 50).
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), QRectF(300, 250, -200, -50))));
        // This one ends at (800, 900), beyond the page's 612 by 792, and is cut to a width of 612
        // - 500 = 112 and a height of 792 - 700 = 92.
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), QRectF(500, 700, 300, 200))));
        // Four refusals: a rectangle wholly left of the page, one without width, and the page
        // numbers 3 and -1 of a document whose pages are 0 to 2. None may leave an annotation
        // behind, which the count below shows.
        QVERIFY(!bridge.annotate(0, make(QStringLiteral("Square"), QRectF(-300, 100, 200, 50))));
        QVERIFY(!bridge.annotate(0, make(QStringLiteral("Square"), QRectF(100, 100, 0, 50))));
        QVERIFY(!bridge.annotate(3, make(QStringLiteral("Square"), QRectF(100, 100, 10, 10))));
        QVERIFY(!bridge.annotate(-1, make(QStringLiteral("Square"), QRectF(100, 100, 10, 10))));
        const QList<Annotation> read = bridge.get_annotations(0);
        QCOMPARE(read.size(), 2);
        QVERIFY(same_rect(read.at(0).rect, QRectF(100, 200, 200, 50)));
        QVERIFY(same_rect(read.at(1).rect, QRectF(500, 700, 112, 92)));
    }

    // All the points of an ink stand in one list, and stroke_lengths says how many belong to each
    // stroke in turn. Without the lengths the strokes would run together into one line on reading
    // back.
    void writesInkStrokesAndReadsThemBackSeparately() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        Annotation single = make(QStringLiteral("Ink"), QRectF(100, 100, 100, 100));
        // A single point makes no stroke: the annotation is written all the same, but it reads
        // back without points.
        single.points = {QPointF(110, 110)};
        QVERIFY(bridge.annotate(0, single));
        Annotation three = make(QStringLiteral("Ink"), QRectF(100, 300, 100, 100));
        // No stroke lengths are given here, so the three points are one stroke and read back with
        // the length 3.
        three.points = {QPointF(110, 310), QPointF(150, 350), QPointF(190, 390)};
        QVERIFY(bridge.annotate(0, three));
        Annotation two_strokes = make(QStringLiteral("Ink"), QRectF(300, 300, 100, 100));
        two_strokes.points = {QPointF(310, 310), QPointF(320, 320), QPointF(330, 330), QPointF(380, 310),
                              QPointF(390, 320)};
        // 3 + 2 covers the five points exactly: the first stroke is points 0 to 2, the second
        // points 3 and 4.
        two_strokes.stroke_lengths = {3, 2};
        QVERIFY(bridge.annotate(0, two_strokes));

        const QList<Annotation> read = bridge.get_annotations(0);
        QCOMPARE(read.size(), 3);
        QVERIFY(read.at(0).points.isEmpty());
        QCOMPARE(read.at(1).points, three.points);
        QCOMPARE(read.at(1).stroke_lengths, QList<int>{3});
        QCOMPARE(read.at(2).points, two_strokes.points);
        QCOMPARE(read.at(2).stroke_lengths, (QList<int>{3, 2}));

        // Lengths that do not add up fall back to one stroke.
        Annotation bad = two_strokes;
        // 4 + 4 asks for eight points where there are five, so the lengths are dropped and all
        // five points become one stroke.
        bad.stroke_lengths = {4, 4};
        QVERIFY(bridge.annotate(1, bad));
        QCOMPARE(bridge.get_annotations(1).first().stroke_lengths, QList<int>{5});
    }

    void readsInkListPathsOfAnExistingFile() {
        // The /InkList holds two strokes of 2 and 3 points. They come back as one list of five
        // points with the lengths {2, 3}, the same form that writing takes.
        const QString p =
            raw(QStringLiteral("ink.pdf"),
                {test::RawPage{"[0 0 612 792]", "",
                               "/Annots [" +
                                   annot("Ink", "[0 0 200 200]",
                                         "/C [0 0 1] /InkList [[10 10 20 20] [100 100 110 120 130 140]]") +
                                   "]"}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const Annotation ink = bridge.get_annotations(0).first();
        QCOMPARE(ink.points, (QList<QPointF>{{10, 10}, {20, 20}, {100, 100}, {110, 120}, {130, 140}}));
        QCOMPARE(ink.stroke_lengths, (QList<int>{2, 3}));
        QCOMPARE(ink.color, QColor(0, 0, 255));
    }

    // An annotation keeps its id while others of its page are added or removed and while its page moves: ids
    // name annotations, not places. Each row changes the document of three pages whose page 1 holds two like
    // squares at one place, then reads where each square's id is found.
    void idsStayWithTheirAnnotations_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("page");  // where the squares are afterwards
        // The page number is the squares' index after the change: a page inserted or copied in
        // front pushes them from 1 to 2, and the page before them deleted draws them to 0.
        QTest::newRow("the first square deleted") << "delete first" << 1;
        QTest::newRow("another annotation added") << "add" << 1;
        QTest::newRow("a page inserted before") << "insert page" << 2;
        QTest::newRow("the page before deleted") << "delete page" << 0;
        QTest::newRow("the page moved to the end") << "move page" << 2;
        QTest::newRow("the page copied before itself") << "copy page" << 2;
    }
    void idsStayWithTheirAnnotations() {
        QFETCH(QString, change);
        QFETCH(int, page);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        // The two squares agree in type and rectangle, so place and subtype cannot tell them
        // apart. Their colours are the witness of which one an id really names.
        QVERIFY(bridge.annotate(1, make("Square", QRectF(100, 200, 150, 40), QColor(255, 0, 0))));
        QVERIFY(bridge.annotate(1, make("Square", QRectF(100, 200, 150, 40), QColor(0, 0, 255))));
        const QList<Annotation> before = bridge.get_annotations(1);
        QCOMPARE(before.size(), 2);
        const int red = before.at(0).id, blue = before.at(1).id;
        QVERIFY(red != blue);
        if (change == "delete first") QVERIFY(bridge.delete_annotation(1, red));
        if (change == "add") QVERIFY(bridge.annotate(1, make("Square", QRectF(10, 10, 20, 20))));
        if (change == "insert page") QVERIFY(bridge.insert_page(0, 612, 792));
        if (change == "delete page") QVERIFY(bridge.delete_page(0));
        if (change == "move page") QVERIFY(bridge.move_page(1, 2));
        // The copy takes index 1 and the page it was made from moves on to 2, so the ids read
        // before must be found on page 2.
        if (change == "copy page") QVERIFY(bridge.copy_page(1, 1));
        // Looked up by id rather than by position, because the order on the page is not what is
        // tested here. An id that is not found gives an invalid colour and fails the comparison.
        QHash<int, QColor> colour_of;
        for (const Annotation& a : bridge.get_annotations(page)) colour_of.insert(a.id, a.color);
        if (change != "delete first") QCOMPARE(colour_of.value(red), QColor(255, 0, 0));
        QCOMPARE(colour_of.value(blue), QColor(0, 0, 255));
        // What the id names is what a change by id changes.
        AnnotationChange recolour;
        recolour.color = QColor(0, 128, 0);
        QVERIFY(bridge.update_annotation(page, blue, recolour));
        // Holds in both directions: the blue square has turned green, and no other annotation of
        // the page has.
        for (const Annotation& a : bridge.get_annotations(page))
            QCOMPARE(a.color == QColor(0, 128, 0), a.id == blue);
        // A copy of the page holds other annotations, under ids of their own.
        if (change == "copy page")
            for (const Annotation& a : bridge.get_annotations(1)) QVERIFY(a.id != red && a.id != blue);
    }

    // A Line of the file and a dashed Square without /F (an object of its own), both moved, then their page
    // duplicated while a
    // deleted Square before them on the page is still kept for an undo: the saved copy of the page holds the
    // Line with its points where the moved one has them (the engine cannot move /L; the save carries it with
    // /Rect on both pages), the dashed Square without the /F 0 the engine wrote back while drawing it, and no
    // deleted Square.
    void duplicatedPageCarriesMovedPoints() {
        // The page lists the red Square and the Line written inside its /Annots, and the dashed
        // Square by reference.
        const QString p =
            raw(QStringLiteral("line.pdf"),
                {test::RawPage{"[0 0 612 792]", "",
                               "/Annots [" + annot("Square", "[10 10 50 50]", "/C [1 0 0] /F 4") + " " +
                                   annot("Line", "[60 600 300 700]", "/C [0 0 1] /F 4 /L [70 610 290 690]") +
                                   " " + QByteArray::number(test::extra_object(1, 0)) + " 0 R]"}},
                {annot("Square", "[300 300 380 360]", "/C [0 0 1] /BS << /W 2 /D [3 2] /S /D >>")});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        // Drawing comes first on purpose: it is what makes the engine write /F 0 into the dashed
        // Square, which the saved file must not show.
        QVERIFY(!bridge.render_page_with_annotations(0, 1.0f).isNull());
        const QList<Annotation> listed = bridge.get_annotations(0);
        QCOMPARE(listed.size(), 3);
        // Set aside, not deleted: the annotation can still be brought back, so the copy and the
        // save have to leave it out themselves.
        QVERIFY(bridge.set_aside_annotation(0, listed.at(0).id));
        AnnotationChange move;
        // The Line's /Rect was [60 600 300 700], so it moves by +40 and -100 at an unchanged size.
        // Its /L [70 610 290 690] must follow to [110 510 330 590], the values expected on both
        // pages.
        move.rect = QRectF(100, 500, 240, 100);
        QVERIFY(bridge.update_annotation(0, listed.at(1).id, move));
        move.rect = QRectF(320, 320, 80, 60);
        QVERIFY(bridge.update_annotation(0, listed.at(2).id, move));
        QVERIFY(bridge.copy_page(0, 1));
        const QString saved = path(QStringLiteral("line-saved.pdf"));
        QVERIFY(bridge.save(saved));

        const test::QpdfJson json(saved);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        for (int page = 0; page < 2; ++page) {
            const QString where = QStringLiteral("page %1").arg(page);
            const QList<QJsonObject> on_page = json.annotations(page);
            // Three annotations less the one set aside, on the original page and on its copy
            // alike.
            QCOMPARE(on_page.size(), 2);
            QCOMPARE(on_page[0].value("/Subtype").toString(), QStringLiteral("/Line"));
            QVERIFY2(test::QpdfJson::numbers(on_page[0].value("/L")) == (QList<double>{110, 510, 330, 590}),
                     qPrintable(where));
            QCOMPARE(on_page[1].value("/Subtype").toString(), QStringLiteral("/Square"));
            QVERIFY2(!on_page[1].contains("/F"), qPrintable(where));
            QVERIFY2(
                test::QpdfJson::numbers(on_page[1].value("/Rect")) == (QList<double>{320, 320, 400, 380}),
                qPrintable(where));
        }
    }

    // A note of the file with its pop-up, the note's dictionary an object of its own or written inside the
    // page's list: deleted (kept for an undo), the saved file holds neither the note nor its pop-up, and the
    // square beside it as the file has it; brought back, the saved file holds all three as the file has them.
    void deletedNoteLeavesWithItsPopup_data() {
        QTest::addColumn<bool>("listed");
        QTest::newRow("object of its own") << false;
        QTest::newRow("inside the page's list") << true;
    }
    void deletedNoteLeavesWithItsPopup() {
        QFETCH(bool, listed);
        auto ref = [](int i) { return QByteArray::number(test::extra_object(1, i)) + " 0 R"; };
        const QByteArray note = "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /C [1 1 0] /Contents "
                                "(hello) /Popup " +
                                ref(1) + " >>";
        // A note written inside the page's list has no object number, so the pop-up cannot point
        // back to it and its /Parent is null. The link from the note's /Popup is then the only tie
        // between the two.
        const QByteArray popup = "<< /Type /Annot /Subtype /Popup /Rect [130 100 300 200] /Parent " +
                                 (listed ? QByteArray("null") : ref(0)) + " >>";
        const QByteArray square = annot("Square", "[300 300 380 360]", "/C [0 0 1]");
        // When the note is written in the list, an empty dictionary takes its place among the
        // extra objects. The pop-up thus stays at index 1, where ref(1) points in both rows.
        const QString p = raw(QStringLiteral("note.pdf"),
                              {test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + (listed ? note : ref(0)) + " " + ref(1) + " " + square +
                                                 "]"}},
                              {listed ? QByteArray("<< >>") : note, popup});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(!bridge.render_page_with_annotations(0, 1.0f).isNull());
        // The note is found by its type. Pop-ups are not among the annotations the bridge lists,
        // so the caller never names the pop-up and the bridge must take it along with the note.
        int note_id = -1;
        for (const Annotation& a : bridge.get_annotations(0))
            if (a.type == QStringLiteral("Text")) note_id = a.id;
        QVERIFY(note_id >= 0);
        // The token, not the annotation's id, is what brings the note back, so the caller has to
        // keep it for as long as the deletion may be undone.
        const std::optional<qint64> token = bridge.set_aside_annotation(0, note_id);
        QVERIFY(token);
        const QString deleted = path(QStringLiteral("note-deleted.pdf"));
        QVERIFY(bridge.save(deleted));
        const test::QpdfJson opened(p), without(deleted);
        QVERIFY2(opened.ok() && without.ok(), qPrintable(opened.error() + without.error()));
        QCOMPARE(without.annotations(0).size(), 1);
        // Place 2 of the opened file is the square. Its whole dictionary is compared, so a key
        // added or lost by the drawing or the save would show.
        QCOMPARE(without.annotations(0).at(0), opened.annotations(0).at(2));

        QVERIFY(bridge.bring_back_annotation(0, *token));
        const QString back = path(QStringLiteral("note-back.pdf"));
        QVERIFY(bridge.save(back));
        const test::QpdfJson with(back);
        QVERIFY2(with.ok(), qPrintable(with.error()));
        const QList<QJsonObject> all = with.annotations(0);
        QCOMPARE(all.size(), 3);
        // All three are back in their old order: note, pop-up, square. The note had no /F, and
        // neither drawing the page nor setting the note aside may leave one on it.
        QCOMPARE(all.at(0).value("/Contents"), opened.annotations(0).at(0).value("/Contents"));
        QVERIFY2(!all.at(0).contains("/F"), QJsonDocument(all.at(0)).toJson().constData());
        QCOMPARE(all.at(1).value("/Subtype").toString(), QStringLiteral("/Popup"));
        QCOMPARE(all.at(2), opened.annotations(0).at(2));
    }

    // A new annotation never takes the id of one removed before, nor of one the file brought.
    void newIdsAreNeverGivenAgain() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QSet<int> given;
        // The page is empty again after every round, so ids taken from the annotation's place or
        // from the lowest free number would repeat in the second round. The set remembers all that
        // were seen.
        for (int round = 0; round < 3; ++round) {
            QVERIFY(bridge.annotate(0, make("Square", QRectF(100, 200, 150, 40))));
            const QList<Annotation> now = bridge.get_annotations(0);
            QCOMPARE(now.size(), 1);
            QVERIFY2(!given.contains(now.first().id), "an id was given again");
            given.insert(now.first().id);
            QVERIFY(bridge.delete_annotation(0, now.first().id));
        }
    }

    // The ids first given for a file hold the page in the upper bits and the place in the page's
    // /Annots in the lower 16. Links and pop-ups count as places although they are not listed.
    void idsCountEveryAnnotationOfThePage() {
        const QByteArray square = annot("Square", "[10 10 50 50]", "/C [1 0 0]");
        const QString p = raw(QStringLiteral("ids.pdf"),
                              {{},
                               {},
                               test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + annot("Link", "[0 0 5 5]") + " " + square + " " +
                                                 annot("Popup", "[0 0 5 5]") + " " + square + "]"}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const QList<Annotation> read = bridge.get_annotations(2);
        QCOMPARE(read.size(), 2);
        // On page 2 the squares are at places 1 and 3, after the link and the pop-up. 2 << 16 is
        // 131072, so their ids are 131073 and 131075.
        QCOMPARE(read.at(0).id, (2 << 16) | 1);
        QCOMPARE(read.at(1).id, 131075);
        QCOMPARE(bridge.get_all_annotations().size(), 2);
    }

    void colourFallsBackToAppearanceThenSubtypeDefault_data() {
        QTest::addColumn<QByteArray>("subtype");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("alpha");
        // /CA 0.6 is an opacity of 0.6 * 255 = 153. The later rows leave out /C and, step by step,
        // whatever else could give a colour.
        QTest::newRow("annotation colour")
            << QByteArray("Square") << QByteArray("/C [0 1 0] /CA 0.6") << QColor(0, 255, 0) << 153;
        QTest::newRow("interior colour")
            << QByteArray("Square") << QByteArray("/IC [0 0 1]") << QColor(0, 0, 255) << 255;
        QTest::newRow("square default") << QByteArray("Square") << QByteArray() << QColor(231, 76, 60) << 255;
        QTest::newRow("text default") << QByteArray("Text") << QByteArray() << QColor(255, 215, 0) << 255;
        QTest::newRow("underline default")
            << QByteArray("Underline") << QByteArray() << QColor(255, 0, 0) << 255;
        QTest::newRow("caret default") << QByteArray("Caret") << QByteArray() << QColor(0, 0, 0) << 255;
        // The file of this test has two pages, so the appearance is extra object 0 counted from 2;
        // both pages refer to the same one.
        QTest::newRow("appearance") << QByteArray("Square")
                                    << QByteArray("/AP << /N " +
                                                  QByteArray::number(test::extra_object(2, 0)) + " 0 R >>")
                                    << QColor(200, 20, 20) << 255;
    }
    void colourFallsBackToAppearanceThenSubtypeDefault() {
        QFETCH(QByteArray, subtype);
        QFETCH(QByteArray, extra);
        QFETCH(QColor, color);
        QFETCH(int, alpha);
        // The appearance paints its box red; the second page's MediaBox starts away from (0, 0).
        const QByteArray ap = appearance_object("0.784 0.078 0.078 rg 0 0 100 50 re f");
        // The second page is as large as the first, but its MediaBox starts at (100, 200). Its
        // /Rect [200 300 300 350] less that corner is (100, 100), so both pages must give the same
        // rectangle, 100 by 50. Its colour must be found too, although the appearance lies away
        // from the page's origin.
        const QString p = raw(QStringLiteral("colour.pdf"),
                              {test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + annot(subtype, "[100 100 200 150]", extra) + "]"},
                               test::RawPage{"[100 200 712 992]", "",
                                             "/Annots [" + annot(subtype, "[200 300 300 350]", extra) + "]"}},
                              {ap});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        for (int page = 0; page < 2; ++page) {
            const Annotation a = bridge.get_annotations(page).first();
            QCOMPARE(a.color, color);
            QCOMPARE(a.alpha, alpha);
            QVERIFY(same_rect(a.rect, QRectF(100, 100, 100, 50)));
        }
    }

    // A shape's fill: its /IC, or the fill its appearance paints (the engine reads no colour entry while an
    // appearance is there); the border colour is what the appearance strokes with, even when it sets the fill
    // colour first.
    void readsTheInteriorOfAFilledShape_data() {
        QTest::addColumn<QByteArray>("subtype");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("interior");
        const QByteArray ap = "/AP << /N " + QByteArray::number(test::extra_object(1, 0)) + " 0 R >>";
        QTest::newRow("square drawn filled")
            << QByteArray("Square") << "/C [1 0 0] /IC [1 1 0] " + ap << QColor(255, 0, 0) << QColor(255, 255, 0);
        QTest::newRow("circle drawn filled")
            << QByteArray("Circle") << "/C [1 0 0] /IC [1 1 0] " + ap << QColor(255, 0, 0) << QColor(255, 255, 0);
        QTest::newRow("interior colour without appearance")
            << QByteArray("Square") << QByteArray("/C [1 0 0] /IC [0 0 1]") << QColor(255, 0, 0) << QColor(0, 0, 255);
        // An invalid QColor stands for "no fill", which keeps it apart from a fill in black. An
        // Ink gives the same even with an /IC in the file, as the next row shows.
        QTest::newRow("not filled") << QByteArray("Square") << QByteArray("/C [1 0 0]") << QColor(255, 0, 0) << QColor();
        QTest::newRow("ink has no interior")
            << QByteArray("Ink") << QByteArray("/C [1 0 0] /IC [1 1 0] /InkList [[110 110 190 140]]") << QColor(255, 0, 0)
            << QColor();
    }
    void readsTheInteriorOfAFilledShape() {
        QFETCH(QByteArray, subtype);
        QFETCH(QByteArray, extra);
        QFETCH(QColor, color);
        QFETCH(QColor, interior);
        // "rg" sets the yellow fill, "RG" the red stroke, and "B" paints both. The 2 point line
        // around (1, 1) to (99, 49) just fills the 100 by 50 box. Rows without an /AP leave this
        // object in the file unused.
        const QByteArray ap = appearance_object("1 1 0 rg 1 0 0 RG 2 w 1 1 98 48 re B");
        const QString p = raw(QStringLiteral("filled.pdf"),
                              {test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + annot(subtype, "[100 100 200 150]", extra) + "]"}},
                              {ap});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const Annotation a = bridge.get_annotations(0).first();
        QCOMPARE(a.color, color);
        QCOMPARE(a.interior, interior);
    }

    // A square or circle written with a fill carries /IC and an appearance that fills it; one without a fill
    // carries neither.
    void writesTheFillOfAShape_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("interior");
        QTest::newRow("filled square") << "Square" << QColor(255, 255, 0);
        QTest::newRow("filled circle") << "Circle" << QColor(0, 128, 255);
        QTest::newRow("square without fill") << "Square" << QColor();
    }
    void writesTheFillOfAShape() {
        QFETCH(QString, type);
        QFETCH(QColor, interior);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        Annotation shape = make(type, QRectF(100, 100, 200, 100), QColor(255, 0, 0));
        shape.interior = interior;
        QVERIFY(bridge.apply_annotation(0, shape));
        // Read once from the open document and once more from the saved file by a second bridge:
        // the first alone would not show a fill that is lost in saving.
        QCOMPARE(bridge.get_annotations(0).first().interior, interior);
        const QString saved = path(QStringLiteral("fill_saved.pdf"));
        QVERIFY(bridge.save(saved));
        const test::QpdfJson json(saved);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QJsonObject written = json.annotations(0).first();
        if (interior.isValid()) {
            const QList<double> fill = test::QpdfJson::numbers(written.value("/IC"));
            const QList<double> wanted{interior.redF(), interior.greenF(), interior.blueF()};
            QCOMPARE(fill.size(), 3);
            // The file holds decimal fractions, such as 128 / 255 = 0.50196, which may be written
            // rounded; hence the tolerance. The colour read back from the file further down has to
            // be equal exactly.
            for (int i = 0; i < 3; ++i) QVERIFY2(qAbs(fill[i] - wanted[i]) < 0.005, qPrintable(QString::number(fill[i])));
        } else {
            QVERIFY(!written.contains("/IC"));
        }
        PdfiumBridge reread;
        QVERIFY(reread.open(saved));
        QCOMPARE(reread.get_annotations(0).first().interior, interior);
    }

    void coordinatesAreRelativeToTheMediaBoxBothWays() {
        // The MediaBox starts at (100, 200), so the /Rect [150 260 250 300] is read as (50, 60)
        // with a size of 100 by 40.
        const QString p =
            raw(QStringLiteral("origin.pdf"),
                {test::RawPage{"[100 200 712 992]", "",
                               "/Annots [" + annot("Square", "[150 260 250 300]", "/C [1 0 0]") + "]"}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const Annotation read = bridge.get_annotations(0).first();
        QVERIFY(same_rect(read.rect, QRectF(50, 60, 100, 40)));

        // Writing back what was read lands on the same spot; so do ink points.
        Annotation copy = read;
        QVERIFY(bridge.annotate(0, copy));
        Annotation ink = make(QStringLiteral("Ink"), QRectF(10, 10, 100, 100));
        ink.points = {QPointF(20, 20), QPointF(60, 80)};
        QVERIFY(bridge.annotate(0, ink));
        const QList<Annotation> all = bridge.get_annotations(0);
        QCOMPARE(all.size(), 3);
        QVERIFY(same_rect(all.at(1).rect, read.rect));
        QCOMPARE(all.at(2).points, ink.points);

        const QString out = path(QStringLiteral("origin-saved.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // The copy is the second annotation. Saved, it must have the original's file coordinates:
        // 50 + 100 = 150 and 60 + 200 = 260. A corner added twice or not at all would cancel out
        // in the reads above but not here.
        QCOMPARE(test::QpdfJson::numbers(json.annotations(0).at(1).value("/Rect")),
                 (QList<double>{150, 260, 250, 300}));

        // Clipping follows the MediaBox: a rectangle from (-20, -20) starts at its corner.
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), QRectF(-20, -20, 60, 60))));
        // The rectangle reaches from -20 to 40 in both directions; what lies before 0 is cut off,
        // which leaves 40 by 40.
        QVERIFY(same_rect(bridge.get_annotations(0).last().rect, QRectF(0, 0, 40, 40)));

        // Deleting by the rectangle that was read finds the annotation.
        QVERIFY(bridge.delete_annotation_at(0, read.rect, QStringLiteral("Square")));
        // Of the four annotations, the original and its copy lie on this rectangle. One call
        // removes one of them, not both.
        QCOMPARE(bridge.get_annotations(0).size(), 3);
    }

    void deletesOneAnnotationAtARectangle_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("removed");
        // Each edge may be off by less than 2 points: 1.9 still matches and 2.0 no longer does.
        // The type is compared by subtype, so "rect" finds a Square.
        QTest::newRow("1.9 pt off on every edge") << 1.9 << "Square" << true;
        QTest::newRow("2.0 pt off") << 2.0 << "Square" << false;
        QTest::newRow("empty type matches any") << 0.0 << "" << true;
        QTest::newRow("alias of the same subtype") << 0.0 << "rect" << true;
        QTest::newRow("other subtype") << 0.0 << "Circle" << false;
    }
    void deletesOneAnnotationAtARectangle() {
        QFETCH(double, offset);
        QFETCH(QString, type);
        QFETCH(bool, removed);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QVERIFY(
            bridge.annotate(0, make(QStringLiteral("Square"), QRectF(100, 100, 50, 50), QColor(255, 0, 0))));
        QVERIFY(
            bridge.annotate(0, make(QStringLiteral("Square"), QRectF(100, 100, 50, 50), QColor(0, 0, 255))));
        // Shifts all four edges by the offset, each in one direction: for 1.9, x runs from 101.9
        // to 148.1 and y from 98.1 to 151.9. A comparison that looked at the corner alone would
        // not notice an error in the size.
        const QRectF probe(100 + offset, 100 - offset, 50 - 2 * offset, 50 + 2 * offset);
        QCOMPARE(bridge.delete_annotation_at(0, probe, type), removed);
        const QList<Annotation> left = bridge.get_annotations(0);
        QCOMPARE(left.size(), removed ? 1 : 2);
        if (removed) QCOMPARE(left.first().color, QColor(255, 0, 0));  // the later one went
        QVERIFY(!bridge.delete_annotation_at(1, probe, type));
    }

    // Writing turns an unknown name into a Highlight, but deleting must not guess: a name that is
    // no known type matches nothing and gives false, as does a known type the page has none of.
    void deletesByTypeOnlyForKnownTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("left");
        // Two of the three annotations are Squares. Both go in one call, and the Circle between
        // them stays.
        QTest::newRow("Square") << "Square" << true << 1;
        QTest::newRow("alias") << "rect" << true << 1;
        QTest::newRow("none of that type") << "Highlight" << false << 3;
        QTest::newRow("Unknown never wipes the page") << "Unknown" << false << 3;
        QTest::newRow("unlisted name") << "Note" << false << 3;
        QTest::newRow("empty name") << "" << false << 3;
    }
    void deletesByTypeOnlyForKnownTypes() {
        QFETCH(QString, type);
        QFETCH(bool, result);
        QFETCH(int, left);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), QRectF(10, 10, 20, 20))));
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Circle"), QRectF(40, 10, 20, 20))));
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), QRectF(70, 10, 20, 20))));
        QCOMPARE(bridge.delete_annotations_by_type(0, type), result);
        QCOMPARE(bridge.get_annotations(0).size(), left);
    }

    void deletingByTypeNeverRemovesLinksPopupsOrFormFields_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("Link") << "Link";
        QTest::newRow("Popup") << "Popup";
        QTest::newRow("Widget") << "Widget";
    }
    void deletingByTypeNeverRemovesLinksPopupsOrFormFields() {
        QFETCH(QString, type);
        // The form field is indirect and listed by the form, as in a real form.
        const QByteArray widget_ref = QByteArray::number(test::extra_object(1, 0)) + " 0 R";
        const QString p = path(QStringLiteral("document-parts.pdf"));
        // Written without raw(), because that helper leaves the catalog alone and this file needs
        // an /AcroForm that lists the field.
        QVERIFY(test::write_file(
            p, test::raw_pdf({test::RawPage{"[0 0 612 792]", "",
                                            "/Annots [" +
                                                annot("Link", "[0 0 50 50]",
                                                      "/A << /S /URI /URI (https://example.org) >>") +
                                                " " + annot("Popup", "[60 0 90 50]") + " " + widget_ref +
                                                " " + annot("Square", "[200 0 250 50]") + "]"}},
                             "/AcroForm << /Fields [" + widget_ref + "] >>",
                             {annot("Widget", "[100 0 150 50]", "/FT /Tx /T (name)")})));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        // Returns false although the page holds an annotation of that subtype. The saved file is
        // then read with qpdf, since the bridge's own list leaves out links and pop-ups and could
        // not show their loss.
        QVERIFY(!bridge.delete_annotations_by_type(0, type));
        const QString out = path(QStringLiteral("document-parts-saved.pdf"));
        QVERIFY(bridge.save(out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.annotations(0).size(), 4);
    }

    // Two annotations on one rectangle: each id names its own, whatever the other carries.
    void updatesAndDeletesStackedAnnotationsById() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(letter_));
        const QRectF rect(100, 100, 80, 60);
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), rect, QColor(255, 0, 0))));
        QVERIFY(bridge.annotate(0, make(QStringLiteral("Square"), rect, QColor(0, 0, 255))));
        // The ids are taken before any change; everything after relies on them alone, as the
        // rectangle fits both squares.
        const int first = bridge.get_annotations(0).at(0).id;
        const int second = bridge.get_annotations(0).at(1).id;

        // Colour and place change in one call. The new /Rect is given by corners: 300 + 80 = 380
        // and 300 + 60 = 360.
        AnnotationChange change;
        change.color = QColor(0, 255, 0);
        change.rect = QRectF(300, 300, 80, 60);
        QVERIFY(bridge.update_annotation(0, first, change));
        const QString updated = path(QStringLiteral("stacked-updated.pdf"));
        QVERIFY(bridge.save(updated));
        const test::QpdfJson json(updated);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 2);
        QCOMPARE(test::QpdfJson::numbers(annots.at(0).value("/C")), (QList<double>{0, 1, 0}));
        QCOMPARE(test::QpdfJson::numbers(annots.at(0).value("/Rect")), (QList<double>{300, 300, 380, 360}));
        QCOMPARE(test::QpdfJson::numbers(annots.at(1).value("/C")), (QList<double>{0, 0, 1}));
        QCOMPARE(test::QpdfJson::numbers(annots.at(1).value("/Rect")), (QList<double>{100, 100, 180, 160}));

        QVERIFY(bridge.delete_annotation(0, first));
        const QList<Annotation> left = bridge.get_annotations(0);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().color, QColor(0, 0, 255));
        QVERIFY(same_rect(left.first().rect, rect));
        QCOMPARE(left.first().id, second);  // the other keeps its id
        QVERIFY(!bridge.delete_annotation(0, first));  // the deleted one's id names nothing any more
        QVERIFY(!bridge.update_annotation(1, second, change));  // nor does an id on another page
    }

    // Squares made elsewhere without /F and without an appearance: the engine hides each while the page is
    // drawn and writes its flags back as /F 0. The one the user moves is saved as the document holds it,
    // yet without an /F the file never had; the other is saved as the file has it.
    void savedEditKeepsTheFilesMissingFlags() {
        // Neither an /F nor an /AP: this is the case in which drawing the page makes the engine
        // write flags into the annotation.
        const QByteArray dashed = "/C [0 0 1] /BS << /W 2 /D [3 2] /S /D >>";
        const QString p = raw(QStringLiteral("no-flags.pdf"),
                              {test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + annot("Square", "[100 100 180 160]", dashed) +
                                                 " " + annot("Square", "[300 300 380 360]", dashed) + "]"}});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(!bridge.render_page_with_annotations(0, 1.0f).isNull());
        const QList<Annotation> listed = bridge.get_annotations(0);
        QCOMPARE(listed.size(), 2);
        AnnotationChange change;
        change.rect = QRectF(120, 120, 80, 60);
        QVERIFY(bridge.update_annotation(0, listed.at(0).id, change));
        // Drawn a second time after the move, so that the save meets flags written after the edit
        // as well as before it.
        QVERIFY(!bridge.render_page_with_annotations(0, 1.0f).isNull());
        const QString saved = path(QStringLiteral("no-flags-saved.pdf"));
        QVERIFY(bridge.save(saved));

        const test::QpdfJson json(saved), opened(p);
        QVERIFY2(json.ok() && opened.ok(), qPrintable(json.error() + opened.error()));
        const QList<QJsonObject> squares = json.annotations(0);
        QCOMPARE(squares.size(), 2);
        QVERIFY2(!squares[0].contains("/F"), QJsonDocument(squares[0]).toJson().constData());
        QCOMPARE(test::QpdfJson::numbers(squares[0].value("/Rect")), (QList<double>{120, 120, 200, 180}));
        // The untouched square is compared whole with the opened file, so the save may neither
        // leave the engine's /F 0 on it nor change any other key.
        QCOMPARE(squares[1], opened.annotations(0).at(1));
        // Nothing of ours or the engine's is on the moved one.
        for (const QString& key : squares[0].keys())
            QVERIFY2(!key.startsWith("/Pelmar") && !key.startsWith("/PDFIUM"), qPrintable(key));
    }

    void updateChangesOnlyWhatItIsAsked_data() {
        QTest::addColumn<QString>("changed_key");
        QTest::newRow("move") << "/Rect";
        QTest::newRow("recolour") << "/C";
        QTest::newRow("contents") << "/Contents";
    }
    void updateChangesOnlyWhatItIsAsked() {
        QFETCH(QString, changed_key);
        // A Square made elsewhere, with keys the editor does not model and an appearance stream.
        const QByteArray stream = "0 0 1 RG 3 w 1 1 78 58 re S";
        // The box is 80 by 60, the size of the square's /Rect [100 100 180 160].
        const QByteArray ap = "<< /Type /XObject /Subtype /Form /BBox [0 0 80 60] /Length " +
                              QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
        const QByteArray keys =
            "/C [0 0 1] /CA 1 /IC [1 1 0] /BS << /W 3 /D [4 2] /S /D >> /NM (square-1) "
            "/M (D:20240101120000Z) /F 4 /P " +
            QByteArray::number(test::page_object(0)) + " 0 R /Contents (old) /T (Someone) /AP << /N " +
            QByteArray::number(test::extra_object(1, 0)) + " 0 R >>";
        // The Square stands between two Circles, so it would show if an update took it out and put
        // it back at the end of the list.
        const QString p = raw(QStringLiteral("made-elsewhere.pdf"),
                              {test::RawPage{"[0 0 612 792]", "",
                                             "/Annots [" + annot("Circle", "[10 10 40 40]") + " " +
                                                 annot("Square", "[100 100 180 160]", keys) + " " +
                                                 annot("Circle", "[300 10 340 40]") + "]"}},
                              {ap});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        // The file is saved once before the change, and the two saved files are compared. What a
        // save itself does to the file is then the same on both sides and does not count as an
        // effect of the update.
        const QString before_path = path(QStringLiteral("made-elsewhere-before.pdf"));
        QVERIFY(bridge.save(before_path));
        const int id = bridge.get_annotations(0).at(1).id;

        AnnotationChange change;
        // One field is set in each row; a field left unset means "keep". The new rectangle has the
        // old size, so the existing appearance still fits and must be kept.
        if (changed_key == "/Rect") change.rect = QRectF(200, 200, 80, 60);
        if (changed_key == "/C") change.color = QColor(255, 0, 0);
        if (changed_key == "/Contents") change.contents = QStringLiteral("new");
        QVERIFY(bridge.update_annotation(0, id, change));
        const QString after_path = path(QStringLiteral("made-elsewhere-after.pdf"));
        QVERIFY(bridge.save(after_path));
        // The note that the user changed it leaves the saved file with the clean-up beside the save.
        QTRY_VERIFY_WITH_TIMEOUT(
            test::QpdfJson(after_path).ok() &&
                !test::QpdfJson(after_path).annotations(0).value(1).contains("/PelmarEdited"),
            20000);

        const test::QpdfJson before(before_path), after(after_path);
        QVERIFY2(before.ok() && after.ok(), qPrintable(before.error() + after.error()));
        QCOMPARE(after.annotations(0).size(), 3);
        QJsonObject old_square = before.annotations(0).at(1), new_square = after.annotations(0).at(1);
        QVERIFY(old_square.value("/NM") == new_square.value("/NM"));  // still in its place in the list
        // The key asked for must differ. It is then taken out of both dictionaries, so that the
        // comparison at the end covers every other key, among them /BS, /NM, /M and /P.
        QVERIFY(old_square.value(changed_key) != new_square.value(changed_key));
        old_square.remove(changed_key);
        new_square.remove(changed_key);
        if (changed_key == "/C") {
            // The old appearance painted the old colour; a new one draws the new colour.
            QVERIFY(new_square.contains("/AP"));
            const QByteArray old_drawing =
                stream_data(before_path, old_square.value("/AP").toObject().value("/N").toString());
            const QByteArray new_drawing =
                stream_data(after_path, new_square.value("/AP").toObject().value("/N").toString());
            // stream_data gives an empty array on failure, and that would also differ from the old
            // drawing; this line keeps a failed read from passing as a new appearance.
            QVERIFY(!new_drawing.isEmpty());
            QVERIFY(new_drawing != old_drawing);
            QCOMPARE(bridge.get_annotations(0).at(1).color, QColor(255, 0, 0));
            // Already compared by their drawings. The references are taken out because they may
            // name different objects.
            old_square.remove("/AP");
            new_square.remove("/AP");
        } else {
            // The same appearance, which a rewrite of the file may have given another object number.
            const QJsonObject old_ap =
                before.object(old_square.value("/AP").toObject().value("/N").toString());
            const QJsonObject new_ap =
                after.object(new_square.value("/AP").toObject().value("/N").toString());
            QCOMPARE(new_ap.value("/BBox"), old_ap.value("/BBox"));
            old_square.remove("/AP");
            new_square.remove("/AP");
        }
        QCOMPARE(new_square, old_square);
    }

    // With no document open, clearing everything succeeds, as there is nothing to clear, while
    // clearing one page fails for want of that page.
    void clearsAnnotations() {
        PdfiumBridge bridge;
        QVERIFY(bridge.clear_all_annotations());
        QVERIFY(!bridge.clear_annotations(0));
        QVERIFY(bridge.open(letter_));
        for (int page = 0; page < 3; ++page)
            QVERIFY(bridge.annotate(page, make(QStringLiteral("Highlight"), QRectF(10, 10, 20, 20))));
        QVERIFY(bridge.clear_annotations(1));
        QVERIFY(bridge.get_annotations(1).isEmpty());
        // Clearing a page that is already empty succeeds; false is kept for a page that does not
        // exist, such as page 3 of this document.
        QVERIFY(bridge.clear_annotations(1));
        QCOMPARE(bridge.get_all_annotations().size(), 2);
        QVERIFY(bridge.clear_all_annotations());
        QVERIFY(bridge.get_all_annotations().isEmpty());
        QVERIFY(!bridge.clear_annotations(3));
        // After everything was cleared the page takes new annotations as before.
        QVERIFY(bridge.apply_annotation(0, make(QStringLiteral("Underline"), QRectF(10, 10, 20, 20))));
        QCOMPARE(bridge.get_annotations(0).first().type, QStringLiteral("Underline"));
    }
};

// Starts the tests with a QCoreApplication and no window system, so they run on a machine without
// a display. A test added here must not need widgets or pixmaps.
QTEST_GUILESS_MAIN(PdfiumAnnotationsTest)
#include "test_pdfium_annotations.moc"
