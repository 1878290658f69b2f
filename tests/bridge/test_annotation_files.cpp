// Whether a document can hold annotations is told from the files its pages came from, without loading a page.
// The answer "none" must never hide one: whatever way a file stores its pages (an update appended to it,
// pages packed into a compressed object stream, names written with #xx escapes, encryption), the bridge
// either says the document may hold annotations or every page's list really is empty.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "bridge/detail/object_stream.h"
#include "bridge/detail/source_files.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"

namespace {

using pelmar::test::pdf_of_objects;

const QByteArray kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R";
const QByteArray kContent = "<< /Length 21 >>\nstream\n0 0 1 rg 9 9 9 9 re f\nendstream";
const QByteArray kSquare = "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] /F 4 >>";

// The objects of a file of one page; `page_keys` go into its dictionary, `extra` are objects 5, 6, ...
QList<QByteArray> one_page_objects(const QByteArray& page_keys = {}, const QList<QByteArray>& extra = {}) {
    return QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             kPage + page_keys + " >>", kContent} +
           extra;
}

QByteArray one_page(const QByteArray& page_keys = {}, const QList<QByteArray>& extra = {}) {
    return pdf_of_objects(one_page_objects(page_keys, extra));
}

// The same file with its catalog, page tree and page packed in an object stream written as `form` says.
QByteArray one_page_packed(const QByteArray& page_keys = {}, const QList<QByteArray>& extra = {},
                           const pelmar::test::ObjectStreamForm& form = {}) {
    return pelmar::test::pdf_with_object_stream(one_page_objects(page_keys, extra), 3, form);
}

// `bytes` in rows of four behind the tag of the predictor that leaves a row as it is: what a stream with
// /DecodeParms << /Predictor 10 /Columns 4 >> holds before it is deflated.
QByteArray in_predictor_rows(const QByteArray& bytes) {
    QByteArray rows;
    for (qsizetype at = 0; at < bytes.size(); at += 4) rows += '\0' + bytes.mid(at, 4).leftJustified(4, ' ');
    return rows;
}

// `pdf` with an update appended, as a program that saves incrementally writes it: the page replaced by one
// that lists a new square annotation.
QByteArray with_update_adding_a_square(const QByteArray& pdf) {
    const QRegularExpressionMatch last = QRegularExpression("startxref\\s+(\\d+)\\s+%%EOF\\s*$").match(pdf);
    Q_ASSERT(last.hasMatch());
    QByteArray out = pdf;
    const qsizetype page_at = out.size();
    out += "3 0 obj\n" + kPage + " /Annots [5 0 R] >>\nendobj\n";
    const qsizetype square_at = out.size();
    out += "5 0 obj\n" + kSquare + "\nendobj\n";
    const qsizetype xref_at = out.size();
    out += "xref\n3 1\n" + QByteArray::number(page_at).rightJustified(10, '0') + " 00000 n \n5 1\n" +
           QByteArray::number(square_at).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R /Prev " + last.captured(1).toLatin1() + " >>\nstartxref\n" +
           QByteArray::number(xref_at) + "\n%%EOF\n";
    return out;
}

// The file at `path` rewritten by the qpdf program with `arguments` placed before the file names.
bool through_qpdf(const QString& path, const QStringList& arguments) {
    const QString out = path + QStringLiteral(".qpdf");
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments + QStringList{path, out});
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return false;
    return QFile::remove(path) && QFile::rename(out, path);
}

int annotations_in(pelmar::PdfiumBridge& bridge) {
    int count = 0;
    for (int page = 0; page < bridge.page_count(); ++page) count += int(bridge.get_annotations(page).size());
    return count;
}

}  // namespace

class TestAnnotationFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) QSKIP("qpdf is missing");
    }

    void aDocumentIsSaidToHoldNoAnnotationsOnlyWhenItHoldsNone_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QStringList>("qpdf");  // arguments of a rewrite by qpdf, none: none
        QTest::addColumn<int>("annotations");
        QTest::addColumn<bool>("absent");
        const QByteArray plain = one_page();
        const QByteArray annotated = one_page(" /Annots [5 0 R]", {kSquare});
        const QStringList object_streams{QStringLiteral("--object-streams=generate")};
        const QStringList encrypted{QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                    QStringLiteral("256"), QStringLiteral("--")};
        QTest::newRow("no annotation list") << plain << QStringList() << 0 << true;
        QTest::newRow("a square") << annotated << QStringList() << 1 << false;
        QTest::newRow("the list's name written with escapes")
            << one_page(" /Ann#6Fts [5 0 R]", {kSquare}) << QStringList() << 1 << false;
        QTest::newRow("a square added by an appended update")
            << with_update_adding_a_square(plain) << QStringList() << 1 << false;
        QTest::newRow("a square, pages in an object stream") << annotated << object_streams << 1 << false;
        QTest::newRow("no annotation list, pages in an object stream")
            << plain << object_streams << 0 << true;
        QTest::newRow("the list's name written with escapes, in an object stream")
            << one_page_packed(" /Ann#6Fts [5 0 R]", {kSquare}) << QStringList() << 1 << false;
        QTest::newRow("no annotation list, packed by hand")
            << one_page_packed() << QStringList() << 0 << true;
        QTest::newRow("no annotation list, packed with the length in an object of its own")
            << one_page_packed({}, {}, {.length_referenced = true}) << QStringList() << 0 << true;
        QTest::newRow("a square, packed with the length in an object of its own")
            << one_page_packed(" /Annots [5 0 R]", {kSquare}, {.length_referenced = true}) << QStringList()
            << 1 << false;
        QTest::newRow("a square, encrypted") << annotated << encrypted << 1 << false;
        QTest::newRow("no annotation list, encrypted") << plain << encrypted << 0 << true;
        // An encrypted file's object streams are encrypted too: not vouched for.
        QTest::newRow("a square, encrypted, pages in an object stream")
            << annotated << object_streams + encrypted << 1 << false;
        QTest::newRow("no annotation list, encrypted, pages in an object stream")
            << plain << object_streams + encrypted << 0 << false;
    }
    void aDocumentIsSaidToHoldNoAnnotationsOnlyWhenItHoldsNone() {
        QFETCH(QByteArray, pdf);
        QFETCH(QStringList, qpdf);
        QFETCH(int, annotations);
        QFETCH(bool, absent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(pelmar::test::write_file(path, pdf));
        if (!qpdf.isEmpty()) QVERIFY(through_qpdf(path, qpdf));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        QCOMPARE(annotations_in(bridge), annotations);
        QCOMPARE(bridge.annotations_absent(), absent);
    }

    // Annotations that reach the document after it was opened, from a tool or with another file's pages.
    void annotationsMadeOrImportedAreNotDeniedLater() {
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        const QString annotated = dir.filePath(QStringLiteral("annotated.pdf"));
        QVERIFY(pelmar::test::write_file(plain, one_page()));
        QVERIFY(pelmar::test::write_file(annotated, one_page(" /Annots [5 0 R]", {kSquare})));

        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(plain));
        QVERIFY(bridge.annotations_absent());
        QVERIFY(bridge.insert_pdf_at(plain, 1));
        QVERIFY(bridge.annotations_absent());
        QVERIFY(bridge.insert_pdf_at(annotated, 0));
        QVERIFY(!bridge.annotations_absent());
        QCOMPARE(annotations_in(bridge), 1);

        QVERIFY(bridge.open(plain));
        QVERIFY(bridge.annotations_absent());
        pelmar::Annotation square;
        square.type = QStringLiteral("Square");
        square.rect = QRectF(100, 100, 50, 50);
        square.color = Qt::red;
        QVERIFY(bridge.apply_annotation(0, square));
        QVERIFY(!bridge.annotations_absent());
        QCOMPARE(annotations_in(bridge), 1);

        bridge.close();
        QVERIFY(!bridge.annotations_absent());
    }

    // Both questions a file answers (may a page hold an annotation, may a picture be masked) come from one
    // read of it: the file rewritten after the first question does not change the second answer. A read
    // stopped at the first question's key still leaves the second to be found.
    void oneReadOfAFileAnswersBothQuestions_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("rewritten");  // the file after the first question; empty: as it was
        QTest::addColumn<bool>("annotations_first");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<bool>("unmasked");
        const QByteArray plain = one_page();
        const QByteArray both = one_page(" /Annots [5 0 R] /SMask 6 0 R", {kSquare});
        QTest::newRow("annotations asked first") << plain << both << true << true << true;
        QTest::newRow("masks asked first") << plain << both << false << true << true;
        QTest::newRow("a mask after the annotation list")
            << one_page(" /Annots [5 0 R]", {kSquare, "<< /SMask 7 0 R >>"}) << QByteArray() << true << false
            << false;
        QTest::newRow("an annotation list after a mask")
            << one_page(" /Mask [0 9] /Annots [5 0 R]", {kSquare}) << QByteArray() << false << false << false;
    }
    void oneReadOfAFileAnswersBothQuestions() {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, rewritten);
        QFETCH(bool, annotations_first);
        QFETCH(bool, absent);
        QFETCH(bool, unmasked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(pelmar::test::write_file(path, pdf));
        pelmar::detail::SourceFiles files;
        files.reset(path);
        if (annotations_first)
            QCOMPARE(files.annotations_absent(), absent);
        else
            QCOMPARE(files.pictures_unmasked(), unmasked);
        if (!rewritten.isEmpty()) QVERIFY(pelmar::test::write_file(path, rewritten));
        QCOMPARE(files.annotations_absent(), absent);
        QCOMPARE(files.pictures_unmasked(), unmasked);
    }

    // The list's name is found as a whole name however it is spelt; a longer or shorter name is another.
    // An object stream is searched when it is read for sure; one that is not (unusual, damaged or hostile)
    // may hold an annotation list, and answering so takes no more memory than kMostInflated. Every stream
    // here holds a page without one, so a reader that took a damaged stream at its word would answer "none".
    void anObjectStreamIsSearchedOnlyWhenReadForSure_data() {
        using pelmar::test::ObjectStreamForm;
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("may_hold");
        const QByteArray plain = one_page_packed();
        const QByteArray packed_objects =
            "1 0 2 34 3 0 "
            "<< /Type /Catalog /Pages 2 0 R >>\n";  // the start of the stream's text
        QTest::newRow("read whole") << plain << false;
        QTest::newRow("an annotation list inside") << one_page_packed(" /Annots [5 0 R]", {kSquare}) << true;
        QTest::newRow("the list's name escaped inside")
            << one_page_packed(" /#41nnots [5 0 R]", {kSquare}) << true;
        QTest::newRow("encrypted") << one_page_packed({}, {}, {.trailer_extra = "/Encrypt 9 0 R"}) << true;
        QTest::newRow("deflated twice")
            << one_page_packed({}, {},
                               {.keys = "/Filter [/FlateDecode /FlateDecode]",
                                .stored = pelmar::test::deflated(pelmar::test::deflated(packed_objects))})
            << true;
        QTest::newRow("a predictor")
            << one_page_packed({}, {},
                               {.keys = "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 4 >>",
                                .stored = pelmar::test::deflated(in_predictor_rows(packed_objects))})
            << true;
        QTest::newRow("another filter")
            << one_page_packed({}, {}, {.keys = "/Filter /ASCIIHexDecode"}) << true;
        QTest::newRow("a length longer than the stream")
            << one_page_packed({}, {}, {.length_change = 9}) << true;
        QTest::newRow("a length shorter than the stream")
            << one_page_packed({}, {}, {.length_change = -9}) << true;
        QTest::newRow("truncated in the stream")
            << plain.left(plain.indexOf("stream\n", plain.indexOf("/ObjStm")) + 20) << true;
        QTest::newRow("not deflated") << one_page_packed({}, {}, {.stored = packed_objects}) << true;
        // A length kept in an object of its own is not looked up: the data is taken to the first "endstream".
        const QByteArray deflated_objects = pelmar::test::deflated(packed_objects);
        QTest::newRow("the length in an object of its own")
            << one_page_packed({}, {}, {.length_referenced = true}) << false;
        QTest::newRow("the length in an object of its own, an annotation list inside")
            << one_page_packed(" /Annots [5 0 R]", {kSquare}, {.length_referenced = true}) << true;
        QTest::newRow("the length in an object of its own, \"endstream\" in the data")
            << one_page_packed({}, {},
                               {.stored = deflated_objects.left(9) + "endstream" + deflated_objects.mid(9),
                                .length_referenced = true})
            << true;
        QTest::newRow("the length in an object of its own, more after the data")
            << one_page_packed({}, {}, {.stored = deflated_objects + " 42", .length_referenced = true})
            << true;
        QTest::newRow("the length in an object of its own, not compressed")
            << one_page_packed({}, {}, {.keys = {}, .stored = packed_objects, .length_referenced = true})
            << true;
        QTest::newRow("inflating past the most")
            << one_page_packed(
                   {}, {},
                   {.stored = pelmar::test::deflated(
                        packed_objects + QByteArray(pelmar::detail::ObjectStream::kMostInflated, ' '))})
            << true;
    }
    void anObjectStreamIsSearchedOnlyWhenReadForSure() {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, may_hold);
        QCOMPARE(pelmar::detail::SourceFiles::may_hold_annotations(pdf), may_hold);
    }

    void theAnnotationListIsFoundAsAWholeName_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("may_hold");
        QTest::newRow("listed") << QByteArray("<< /Type /Page /Annots [5 0 R] >>") << true;
        QTest::newRow("listed, no spaces") << QByteArray("<</Annots[5 0 R]>>") << true;
        QTest::newRow("escaped letter") << QByteArray("<< /Ann#6fts 7 0 R >>") << true;
        QTest::newRow("escaped first letter") << QByteArray("<< /#41nnots 7 0 R >>") << true;
        QTest::newRow("object stream") << QByteArray("<< /Type /ObjStm /N 3 /First 20 >>") << true;
        QTest::newRow("at the very end") << QByteArray("/Annots") << true;
        QTest::newRow("a shorter name") << QByteArray("<< /Type /Annot /Subtype /Link >>") << false;
        QTest::newRow("a longer name") << QByteArray("<< /AnnotsX 1 /ObjStms 2 >>") << false;
        QTest::newRow("cut short at the end") << QByteArray("/Ann") << false;
        QTest::newRow("no names") << QByteArray("%PDF-1.7 1 0 obj 42 endobj") << false;
    }
    void theAnnotationListIsFoundAsAWholeName() {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, may_hold);
        QCOMPARE(pelmar::detail::SourceFiles::may_hold_annotations(pdf), may_hold);
    }
};

QTEST_GUILESS_MAIN(TestAnnotationFiles)
#include "test_annotation_files.moc"
