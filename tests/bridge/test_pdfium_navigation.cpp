// PdfiumBridge links and outline: link kinds and destinations, the flat pre-order outline with parent indices,
// and outlines crafted to loop or nest without end.
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"

using namespace pelmar;

namespace {

// Writes links and outlines by hand as PDF objects and checks what PdfiumBridge reads back from
// them. The helpers assemble dictionaries as text, and test::page_object and test::extra_object
// turn indices into the object numbers that references need. The link tests share one file built
// in initTestCase, where a link's position in the page's annotation list is also its row on the
// page. The outline tests each write their own three-page file through outline_pdf, some with
// references that form cycles or a very long chain.
QByteArray ref(int object) { return QByteArray::number(object) + " 0 R"; }

// A link annotation (direct dictionary) in row `row` of the page, so no two links overlap.
QByteArray link_at(int row, const QByteArray& target, bool reversed = false) {
    // Rows are 40 points apart and 30 high, which leaves a gap of 10: row 0 covers y 700..730, row
    // 1 covers 660..690. Reversing swaps only the x values, so the rectangle starts at its right
    // edge.
    const QByteArray y0 = QByteArray::number(700 - row * 40), y1 = QByteArray::number(730 - row * 40);
    const QByteArray rect = reversed ? "[300 " + y0 + " 100 " + y1 + "]" : "[100 " + y0 + " 300 " + y1 + "]";
    return "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] " + target + " >>";
}

// The text goes into a PDF literal string unescaped, so it must not contain a backslash or
// unbalanced parentheses.
QByteArray uri(const QByteArray& text) { return "/A << /S /URI /URI (" + text + ") >>"; }

}  // namespace

class PdfiumNavigationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString links_;

    // Gives an empty path when writing fails, so the test stops at its check on opening the file.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString p = dir_.filePath(name);
        return test::write_file(p, bytes) ? p : QString();
    }

    // Three pages whose outline is built from `items` (extra objects from index 1; index 0 is the root with
    // /First first and /Last last, given as extra-object indices).
    QString outline_pdf(const QString& name, int first, int last, const QList<QByteArray>& items) {
        // The 3 passed to extra_object is the page count and must match the three pages given to
        // raw_pdf below; otherwise the references would point at the wrong objects. The root goes
        // in first, which is why the items start at index 1.
        QList<QByteArray> objects{"<< /Type /Outlines /First " + ref(test::extra_object(3, first)) + " /Last " +
                                  ref(test::extra_object(3, last)) + " >>"};
        objects << items;
        return write(name, test::raw_pdf({{}, {}, {}}, "/Outlines " + ref(test::extra_object(3, 0)), objects));
    }
    // Reference to an outline object by its index: item(0) is the root, item(1) the first entry of
    // `items`.
    static QByteArray item(int index) { return ref(test::extra_object(3, index)); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Index 2, so the third page; the expected dest_page is 2 as well.
        const QByteArray page2 = ref(test::page_object(2));
        // The order matters: the tests look links up by index and work out the rectangle from that
        // same index, so each row number has to equal the position in this list.
        const QList<QByteArray> annots = {
            link_at(0, uri("HTTPS://Example.com/Path")),
            link_at(1, uri("MailTo:Someone@Example.com")),
            link_at(2, uri("file:///tmp/report.pdf")),
            link_at(3, uri("ftp://files.example.com/x")),
            link_at(4, uri("")),
            link_at(5, "/A << /S /GoTo /D [" + page2 + " /XYZ 72 700 0] >>"),
            link_at(6, "/A << /S /GoTo /D [" + page2 + " /Fit] >>"),
            link_at(7, "/A << /S /Launch /F (tools/run.pdf) >>"),
            link_at(8, "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>"),
            link_at(9, "/Dest [" + page2 + " /XYZ 10 10 0]"),
            link_at(10, uri("http://reversed.example.com"), true),
            link_at(11, "/A << /S /JavaScript /JS (app.alert(1)) >>"),
        };
        test::RawPage first;
        first.extra = "/Annots [" + annots.join(' ') + "]";
        test::RawPage second;
        // The highlight stands between two links, so the listing has to skip it and go on. It also
        // overlaps the second link, as row 5 starts at y 500.
        second.extra = "/Annots [" + link_at(0, uri("http://a.example.com")) +
                       " << /Type /Annot /Subtype /Highlight /Rect [100 500 300 520] /QuadPoints [100 520 300 520 "
                       "100 500 300 500] >> " +
                       link_at(5, uri("http://b.example.com")) + "]";
        links_ = write(QStringLiteral("links.pdf"), test::raw_pdf({first, second, {}}));
    }

    // Schemes are matched without regard to case, but the address is returned as written. Kind 3
    // covers both a file address and a go-to in another document. A link with no usable action is
    // still listed, with kind 0; that includes the one with a bare /Dest, whose page is not
    // reported. Index 10 is left out here because its rectangle is reversed and has its own test.
    void readsLinkKindsAndTargets_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("dest_page");
        QTest::addColumn<QPointF>("dest_point");
        QTest::newRow("https in capitals") << 0 << 1 << "HTTPS://Example.com/Path" << -1 << QPointF();
        QTest::newRow("mailto mixed case") << 1 << 4 << "MailTo:Someone@Example.com" << -1 << QPointF();
        QTest::newRow("file scheme") << 2 << 3 << "file:///tmp/report.pdf" << -1 << QPointF();
        QTest::newRow("ftp scheme") << 3 << 1 << "ftp://files.example.com/x" << -1 << QPointF();
        QTest::newRow("empty uri") << 4 << 0 << "" << -1 << QPointF();
        QTest::newRow("go-to xyz") << 5 << 2 << "" << 2 << QPointF(72, 700);
        // /Fit names no position, so the point is (0, 0), the same as for a link with no
        // destination. Only dest_page tells the two apart.
        QTest::newRow("go-to fit page") << 6 << 2 << "" << 2 << QPointF(0, 0);
        QTest::newRow("launch") << 7 << 5 << "tools/run.pdf" << -1 << QPointF();
        QTest::newRow("remote go-to") << 8 << 3 << "other.pdf" << -1 << QPointF();
        QTest::newRow("destination without action") << 9 << 0 << "" << -1 << QPointF();
        QTest::newRow("unmapped action") << 11 << 0 << "" << -1 << QPointF();
    }
    void readsLinkKindsAndTargets() {
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(QString, uri);
        QFETCH(int, dest_page);
        QFETCH(QPointF, dest_point);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(links_));
        const QList<Link> links = bridge.get_links(0);
        // Links of kind 0 count too, which keeps index and row in step.
        QCOMPARE(links.size(), 12);
        const Link& link = links.at(index);
        QCOMPARE(link.page, 0);
        QCOMPARE(link.kind, kind);
        QCOMPARE(link.uri, uri);
        QCOMPARE(link.dest_page, dest_page);
        QCOMPARE(link.dest_point, dest_point);
        // Page coordinates with y upwards, so the rectangle starts at its lower edge: index 5
        // gives 700 - 200 = 500.
        QCOMPARE(link.rect, QRectF(100, 700 - index * 40, 200, 30));
        // link_at writes no colour, so the blue is supplied on reading.
        QCOMPARE(link.color, QColor(0, 0, 255));
    }

    void reversedLinkRectangleHasPositiveWidth() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(links_));
        // Copied, because the list returned by get_links is a temporary. Row 10 starts at y 700 -
        // 400 = 300, and the written x values 300 and 100 must come back as x 100 and width 200.
        const Link link = bridge.get_links(0).at(10);
        QCOMPARE(link.rect, QRectF(100, 300, 200, 30));
        QCOMPARE(link.kind, 1);
    }

    void listsOnlyLinkAnnotationsPageByPage() {
        PdfiumBridge bridge;
        QVERIFY(bridge.get_all_links().isEmpty());
        QVERIFY(bridge.open(links_));
        const QList<Link> second = bridge.get_links(1);
        QCOMPARE(second.size(), 2);
        QCOMPARE(second.at(0).uri, QStringLiteral("http://a.example.com"));
        QCOMPARE(second.at(1).uri, QStringLiteral("http://b.example.com"));
        QCOMPARE(second.at(1).page, 1);
        QVERIFY(bridge.get_links(2).isEmpty());
        QVERIFY(bridge.get_links(-1).isEmpty());
        QVERIFY(bridge.get_links(3).isEmpty());
        // 12 links on the first page, 2 on the second and none on the third.
        QCOMPARE(bridge.get_all_links().size(), 14);
    }

    // The objects are numbered in the same order as the expected list, but item indices start at 1
    // and list positions at 0: A1a is item 3, position 2, and its parent is position 1, A1.
    // Top-level entries have parent -1.
    void outlineIsFlatPreOrderWithParentIndices() {
        // A (A1 (A1a), A2), B
        const QString p = outline_pdf(
            QStringLiteral("outline.pdf"), 1, 5,
            {"<< /Title (A) /Parent " + item(0) + " /First " + item(2) + " /Last " + item(4) + " /Next " + item(5) +
                 " /Dest [" + ref(test::page_object(0)) + " /XYZ 10 20 0] >>",
             "<< /Title (A1) /Parent " + item(1) + " /First " + item(3) + " /Last " + item(3) + " /Next " + item(4) +
                 " /Dest [" + ref(test::page_object(1)) + " /Fit] >>",
             "<< /Title (A1a) /Parent " + item(2) + " >>",
             "<< /Title <FEFF00C4003200B7> /Parent " + item(1) + " /Prev " + item(2) + " /Dest [" +
                 ref(test::page_object(2)) + " /XYZ 72 700 0] >>",
             "<< /Title (B) /Parent " + item(0) + " /Prev " + item(1) + " /Dest [" + item(0) + " /Fit] >>"});
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const QList<Bookmark> marks = bridge.get_bookmarks();
        QCOMPARE(marks.size(), 5);
        const QStringList titles = {"A", "A1", "A1a", QStringLiteral("Ä2·"), "B"};
        const QList<int> parents = {-1, 0, 1, 0, -1};
        // A1a has no destination and reads as page 0, just like a real target on the first page. B
        // has one that points at the outline root instead of a page, and reads as -1.
        const QList<int> pages = {0, 1, 0, 2, -1};
        const QList<QPointF> points = {{10, 20}, {0, 0}, {0, 0}, {72, 700}, {0, 0}};
        for (int i = 0; i < marks.size(); ++i) {
            QCOMPARE(marks.at(i).title, titles.at(i));
            QCOMPARE(marks.at(i).parent, parents.at(i));
            QCOMPARE(marks.at(i).page, pages.at(i));
            QCOMPARE(QPointF(marks.at(i).x, marks.at(i).y), points.at(i));
            // The nesting is expressed by the parent index alone; children stays empty.
            QVERIFY(marks.at(i).children.isEmpty());
            QVERIFY(marks.at(i).flag);
        }
        // The outline can be read but not changed through the bridge: the three calls fail and the
        // count stays at 5.
        QVERIFY(!bridge.set_bookmark(Bookmark{}));
        QVERIFY(!bridge.remove_bookmark(0));
        QVERIFY(!bridge.clear_bookmarks());
        QCOMPARE(bridge.get_bookmarks().size(), 5);
    }

    void documentWithoutOutlineHasNoBookmarks() {
        PdfiumBridge bridge;
        QVERIFY(bridge.get_bookmarks().isEmpty());
        QVERIFY(bridge.open(links_));
        QVERIFY(bridge.get_bookmarks().isEmpty());
    }

    // Each entry is listed once, at its first visit, and meeting it again ends only that branch.
    // In the second row X names itself as first child; that is skipped, and the walk still goes on
    // to its sibling Y.
    void loopingOutlineTerminates_data() {
        QTest::addColumn<QList<QByteArray>>("items");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("siblings loop back")
            << QList<QByteArray>{"<< /Title (X) /Parent " + item(0) + " /Next " + item(2) + " >>",
                                 "<< /Title (Y) /Parent " + item(0) + " /Next " + item(1) + " >>"}
            << QStringList{"X", "Y"};
        QTest::newRow("child is its own parent")
            << QList<QByteArray>{"<< /Title (X) /Parent " + item(0) + " /First " + item(1) + " /Next " + item(2) +
                                     " >>",
                                 "<< /Title (Y) /Parent " + item(0) + " >>"}
            << QStringList{"X", "Y"};
        QTest::newRow("grandchild points back to the top")
            << QList<QByteArray>{"<< /Title (X) /Parent " + item(0) + " /First " + item(2) + " >>",
                                 "<< /Title (X1) /Parent " + item(1) + " /First " + item(1) + " /Next " + item(1) +
                                     " >>"}
            << QStringList{"X", "X1"};
    }
    void loopingOutlineTerminates() {
        QFETCH(QList<QByteArray>, items);
        QFETCH(QStringList, titles);
        // The root names item 1 as both first and last, although some rows have a second top-level
        // entry. Y is still expected, so siblings are found through /Next and not bounded by
        // /Last.
        const QString p = outline_pdf(QStringLiteral("loop.pdf"), 1, 1, items);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QStringList got;
        for (const Bookmark& mark : bridge.get_bookmarks()) got << mark.title;
        QCOMPARE(got, titles);
    }

    // Builds one chain in which each entry is the only child of the one before. With 5000 levels
    // the file goes far beyond the cap, so a result of 256 comes from the cut and not from the end
    // of the data.
    void deeplyNestedOutlineIsCutAtTheDepthCap() {
        constexpr int kLevels = 5000;
        QList<QByteArray> items;
        for (int i = 1; i <= kLevels; ++i) {
            QByteArray body = "<< /Title (L" + QByteArray::number(i) + ") /Parent " + item(i - 1);
            // The last level gets no child, so the chain ends without a dangling reference.
            if (i < kLevels) body += " /First " + item(i + 1) + " /Last " + item(i + 1);
            items << body + " >>";
        }
        const QString p = outline_pdf(QStringLiteral("deep.pdf"), 1, 1, items);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const QList<Bookmark> marks = bridge.get_bookmarks();
        QCOMPARE(marks.size(), 256);
        // With 256 entries the last has index 255 and its parent 254. Titles count from 1, so it
        // is L256. The deeper levels are dropped while the rest of the outline stays usable.
        QCOMPARE(marks.last().parent, 254);
        QCOMPARE(marks.last().title, QStringLiteral("L256"));
    }
};

QTEST_GUILESS_MAIN(PdfiumNavigationTest)
#include "test_pdfium_navigation.moc"
