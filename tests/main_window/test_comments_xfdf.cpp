// The XFDF reader takes a comment file all or nothing: one bad entry refuses the whole file and says which
// line is at fault; annotations of kinds it does not import are named, not an error. What the writer writes
// the reader reads back unchanged.
#include <QTest>

#include "ui/main_window/comments_xfdf.h"

using namespace pelmar::ui::main_window;

namespace {

QByteArray file_with(const QByteArray& annots) {
    return "<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">\n<annots>\n" + annots +
           "\n</annots>\n</xfdf>\n";
}

// Page numbers count from 0, so page 1 is the last page of the two-page document these tests
// assume.
const QByteArray kGood =
    "<text page=\"1\" rect=\"10,20,34,44\" title=\"Al\"><contents>Fine</contents></text>";

}  // namespace

class TestCommentsXfdf : public QObject {
    Q_OBJECT
private slots:
    // The reason column holds only a fragment of the expected message, so the rest of the wording
    // can change without breaking the rows.
    void badFilesAreRefusedWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not XML") << QByteArray("Dear Jenny, this is a letter.") << "not an XFDF file";
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><html/>") << "not an XFDF file";
        // The wrapper's opening lines take 72 bytes, so cutting at 120 leaves 48 bytes of the
        // annotation and ends inside its contents tag. The root element has been read by then, so
        // the error names a line and does not call the file something other than XFDF.
        QTest::newRow("cut short") << file_with(kGood).left(120) << "Line";
        // The valid entry comes first, so the reader has already met a good comment when it
        // reaches the bad one, and must still return none.
        QTest::newRow("page past the end")
            << file_with(kGood + "\n<text page=\"2\" rect=\"1,1,30,30\"/>") << "page \"2\"";
        QTest::newRow("negative page")
            << file_with("<text page=\"-1\" rect=\"1,1,30,30\"/>") << "page \"-1\"";
        QTest::newRow("three numbers") << file_with("<text page=\"0\" rect=\"1,1,30\"/>") << "rectangle";
        // The width is 1.5 - 1 = 0.5, not zero: a sliver this thin is refused too.
        QTest::newRow("no area") << file_with("<text page=\"0\" rect=\"1,1,1.5,30\"/>") << "rectangle";
        // Qt's text-to-double conversion accepts "nan" as a number, so a check that the conversion
        // succeeded is not enough to refuse it.
        QTest::newRow("not a number") << file_with("<text page=\"0\" rect=\"1,1,nan,30\"/>") << "rectangle";
        QTest::newRow("bad colour") << file_with("<text page=\"0\" rect=\"1,1,30,30\" color=\"#12\"/>")
                                    << "colour";
        QTest::newRow("opacity above 1")
            << file_with("<text page=\"0\" rect=\"1,1,30,30\" opacity=\"2\"/>") << "opacity";
        QTest::newRow("unknown element") << file_with("<script>alert(1)</script>") << "unknown element";
    }
    void badFilesAreRefusedWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The second argument is the document's page count: with 2, pages 0 and 1 are valid.
        const XfdfRead read = read_xfdf(bytes, 2);
        QVERIFY2(read.error.contains(reason), qPrintable(read.error));
        QVERIFY(read.comments.isEmpty());
    }

    // A highlight is a known annotation kind, so its element name goes into the skipped list and
    // the good comment beside it is kept. An element of no known kind, like the script row above,
    // fails the whole file.
    void otherKindsAreNamedNotRefused() {
        const XfdfRead read = read_xfdf(
            file_with(kGood + "\n<highlight page=\"0\" rect=\"1,1,30,30\" coords=\"1,1,30,1,1,30,30,30\"/>"),
            2);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.comments.size(), 1);
        QCOMPARE(read.skipped, QStringList{"highlight"});
    }

    void whatIsWrittenIsReadBack() {
        XfdfComment note;
        note.page = 1;
        note.rect = QRectF(QPointF(300, 500), QPointF(324, 524));
        note.color = QColor(255, 204, 0);
        note.opacity = 0.75;
        // Quotes, angle brackets and the ampersand below all have a meaning in XML, so they
        // survive the round trip only if the writer escapes them. The line break in the contents
        // must come back as well.
        note.author = QStringLiteral("Peggy \"Q\" <Sydney>");
        note.contents = QStringLiteral("Sales <up> & costs (down);\nsee July's typo.");
        // The box copies the note and then changes kind and page, so both kinds carry the same
        // awkward text. Page 1 is written before page 0, and the comparison by index below needs
        // the file's order kept, not sorted by page.
        XfdfComment box = note;
        box.kind = XfdfComment::Kind::TextBox;
        box.page = 0;
        const XfdfRead read = read_xfdf(write_xfdf({note, box}, QStringLiteral("letter.pdf")), 2);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.comments.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const XfdfComment& want = i == 0 ? note : box;
            const XfdfComment& got = read.comments[i];
            QCOMPARE(int(got.kind), int(want.kind));
            QCOMPARE(got.page, want.page);
            QCOMPARE(got.rect, want.rect);
            QCOMPARE(got.color, want.color);
            QCOMPARE(got.opacity, want.opacity);
            QCOMPARE(got.author, want.author);
            QCOMPARE(got.contents, want.contents);
        }
    }
};

// Colours and rectangles need no window system, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestCommentsXfdf)
#include "test_comments_xfdf.moc"
