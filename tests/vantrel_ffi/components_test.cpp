// Content-stream components and XObject placement boxes.
#include <QTest>

#include <qpdf/QPDF.hh>

#include "content_filter/components.h"
#include "content_filter/xobjects.h"
#include "pdf_probe.h"
#include "stderr_capture.h"

using namespace pelmar::vantrel;
using namespace pelmar::test::vantrel;

namespace {

// Ten significant digits in 'g' form drop trailing zeros and rounding noise: a computed
// 20.000000000001 prints as 20, so the expected strings can hold plain numbers.
QString number(double v)
{
    return QString::number(v, 'g', 10);
}

// "Kind[op,op](x0,y0,x1,y1)" per component, separated by blanks; the box part only when there is one.
QString describe(const std::vector<ContentComponent>& components)
{
    // Indexed by the integer value of c.kind, so the names must stand in the order of the
    // enumerators. Reordering the enum would mislabel parts, and a kind beyond these six would
    // read past the end of the array.
    static const char* const kNames[] = {"Path", "Image", "Form", "Text", "Orphan", "State"};
    QStringList parts;
    for (const ContentComponent& c : components) {
        QStringList ops;
        for (const Operation& op : c.operations)
            ops << QString::fromStdString(op.op);
        QString part = QString::fromLatin1(kNames[int(c.kind)]) + '[' + ops.join(',') + ']';
        if (c.box)
            part += '(' + number(c.box->x0) + ',' + number(c.box->y0) + ',' + number(c.box->x1) + ',' +
                    number(c.box->y1) + ')';
        parts << part;
    }
    return parts.join(' ');
}

}  // namespace

// Checks how a content stream is cut into components: a short stream is parsed, its operations go
// through parse_into_components, and the result is compared as one string, so that grouping,
// operator order and boxes are tested together. initTestCase must run first, as Qt Test ensures,
// because it fills the pdf_ and resources_ that the other slots share, and the XObject and font
// names in the streams refer to its entries. The last two slots call the XObject lookups and the
// image placement directly.
class ComponentsTest : public QObject {
    Q_OBJECT

private:
    // Owns the streams and indirect fonts that resources_ refers to. Being declared first, it is
    // destroyed after resources_.
    QPDF pdf_;
    QPDFObjectHandle resources_;

    // A stream that fails to parse gives an empty list, which prints as an empty string. No test
    // expects that, so a parse failure shows up as a mismatch.
    std::vector<ContentComponent> components(const QString& stream, bool with_resources = true)
    {
        auto ops = parse_operations(stream.toStdString());
        if (!ops)
            return {};
        return parse_into_components(pdf_, *ops, with_resources ? resources_ : QPDFObjectHandle::newNull());
    }

    // Makes a stream object, since QPDFObjectHandle::parse can only give the dictionary. The
    // drawing inside is a filler; the tests depend on the dictionary keys.
    QPDFObjectHandle xobject(const std::string& dict)
    {
        QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_, std::string("0 0 m 1 1 l S"));
        QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
        // Adds the keys one by one to the dictionary newStream made, so entries already in it stay
        // unless dict names them too.
        for (const auto& key : d.getKeys())
            s.getDict().replaceKey(key, d.getKey(key));
        return s;
    }

private slots:
    void initTestCase()
    {
        // Has to come first: the streams and indirect objects below are created inside this
        // document.
        pdf_.emptyPDF();
        resources_ = QPDFObjectHandle::parse("<< /XObject << >> /Font << >> >>");
        // The handle shares the dictionary inside resources_, so entries added through it appear
        // there without being written back.
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        xobjects.replaceKey("/Im1", xobject("<< /Subtype /Image /Width 1 /Height 1 >>"));
        // The Matrix doubles the 100 by 50 BBox and shifts it by 10, giving (10,10)-(210,110)
        // before the CTM applies. The expected boxes for Fm1 start from that.
        xobjects.replaceKey("/Fm1", xobject("<< /Subtype /Form /BBox [0 0 100 50] /Matrix [2 0 0 2 10 10] >>"));
        xobjects.replaceKey("/Fm2", xobject("<< /Subtype /Form /BBox [0.0 0.0 100.0 50.0] /Matrix [1 0 0 1] >>"));
        xobjects.replaceKey("/Fm3", xobject("<< /Subtype /Form /BBox [0 0 100 50 1] >>"));
        xobjects.replaceKey("/Fm4", xobject("<< /Subtype /Form >>"));
        xobjects.replaceKey("/Ps1", xobject("<< /Subtype /PS >>"));
        // With Widths empty, each glyph takes MissingWidth: 500/1000 at size 10 is 5 units, so
        // (AAAA) is 20 wide. The descriptor has no Ascent or Descent, and the expected boxes then
        // run from -0.2 to 0.8 of the font size.
        QPDFObjectHandle font = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /FirstChar 0 /Widths [] /FontDescriptor << /MissingWidth 500 >> >>"));
        resources_.getKey("/Font").replaceKey("/F1", font);
        // Ascent and Descent of zero would give a box without height; the test expects it to be
        // 0.1 high instead.
        QPDFObjectHandle flat = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Subtype /Type1 /Widths [] /FontDescriptor << /MissingWidth 500 /Ascent 0 /Descent 0 >> >>"));
        resources_.getKey("/Font").replaceKey("/Flat", flat);
        // In vertical writing <0001> is one two-byte code. At size 10 its box is 10 wide, centred
        // on the origin from -5 to 5, and runs down from 0 to -10.
        QPDFObjectHandle tall = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [ << /DW 1000 /FontDescriptor << /Ascent 880 /Descent -120 >> >> ] >>"));
        resources_.getKey("/Font").replaceKey("/V1", tall);
    }

    // Neighbouring state operators share one State component, while a path runs from its first
    // construction operator to the one that paints or ends it. The coordinates expected are those
    // after the CTM.
    void splitsStreams_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("expected");
        QTest::newRow("state around a path") << "q 1 0 0 RG 0 0 m 100 0 l 100 100 l S Q"
                                             << "State[q,RG] Path[m,l,l,S](0,0,100,100) State[Q]";
        // Both points have y = 50, so the extent has no height and no box is given, although the
        // stroke would be visible.
        QTest::newRow("flat line has no box") << "0 50 m 200 50 l S" << "Path[m,l,S]";
        QTest::newRow("two subpaths") << "10 20 m 30 40 l 50 60 m 70 80 l S" << "Path[m,l,m,l,S](10,20,70,80)";
        QTest::newRow("two rectangles") << "0 0 10 10 re 500 500 10 10 re f" << "Path[re,re,f](0,0,510,510)";
        QTest::newRow("clipping path") << "0 0 100 100 re W n" << "Path[re,W,n](0,0,100,100)";
        // The CTM doubles the points (10,10), (20,10) and (20,30), so the box is (20,20)-(40,60);
        // h adds no new point.
        QTest::newRow("close returns to start") << "2 0 0 2 0 0 cm 10 10 m 20 10 l 20 30 l h S"
                                                << "State[cm] Path[m,l,l,h,S](20,20,40,60)";
        QTest::newRow("text object stays whole") << "BT /F1 12 Tf 72 700 Td (Hello) Tj ET" << "Text[BT,Tf,Td,Tj,ET]";
        // A second BT ends the open text object, which is kept as it is, without an ET being
        // added.
        QTest::newRow("text object without ET") << "BT (a) Tj BT (b) Tj ET" << "Text[BT,Tj] Text[BT,Tj,ET]";
        QTest::newRow("stream ends in text") << "BT (a) Tj" << "Text[BT,Tj]";
        // The points would span a box, but a path that is never painted or ended gets none.
        QTest::newRow("unfinished path is kept") << "q 0 0 m 10 10 l" << "State[q] Path[m,l]";
        QTest::newRow("stray ET") << "ET" << "Text[ET]";
        // The colour operator is moved behind the path it interrupts, so the output order differs
        // from the stream here.
        QTest::newRow("state inside a path comes after it") << "0 0 m 10 10 l 1 0 0 RG S" << "Path[m,l,S](0,0,10,10) State[RG]";
        QTest::newRow("image") << "q 100 0 0 50 20 30 cm /Im1 Do Q" << "State[q,cm] Image[Do](20,30,120,80) State[Q]";
        // An image fills the unit square. Here x' = 200 - 100y and y' = 50 + 100x, which gives x
        // from 100 to 200 and y from 50 to 150.
        QTest::newRow("image turned a quarter") << "0 100 -100 0 200 50 cm /Im1 Do" << "State[cm] Image[Do](100,50,200,150)";
        QTest::newRow("image squashed flat") << "0 0 0 50 10 10 cm /Im1 Do" << "State[cm] Image[Do]";
        QTest::newRow("form") << "1 0 0 1 100 200 cm /Fm1 Do" << "State[cm] Form[Do](110,210,310,310)";
        // The flip maps y to 792 - y, so Fm1's span of 10 to 110 becomes 682 to 782, with the
        // lower value first again.
        QTest::newRow("form flipped") << "1 0 0 -1 0 792 cm /Fm1 Do" << "State[cm] Form[Do](10,682,210,782)";
        QTest::newRow("form with real BBox and short Matrix") << "/Fm2 Do" << "Form[Do](0,0,100,50)";
        QTest::newRow("form with five-entry BBox") << "/Fm3 Do" << "Form[Do]";
        QTest::newRow("form without BBox") << "/Fm4 Do" << "Form[Do]";
        // Whatever is not an image, including a name missing from the resources, is reported as a
        // Form without a box.
        QTest::newRow("PostScript XObject") << "/Ps1 Do" << "Form[Do]";
        QTest::newRow("unknown XObject") << "/Nope Do" << "Form[Do]";
        QTest::newRow("Do without a name") << "5 Do" << "State[Do]";
        QTest::newRow("orphaned text measured") << "/F1 10 Tf (AAAA) Tj" << "State[Tf] Orphan[Tj](0,-2,20,8)";
        QTest::newRow("orphaned text of flat font") << "/Flat 10 Tf (AAAA) Tj" << "State[Tf] Orphan[Tj](0,0,20,0.1)";
        QTest::newRow("orphaned vertical text") << "/V1 10 Tf <0001> Tj" << "State[Tf] Orphan[Tj](-5,-10,5,0)";
        QTest::newRow("orphaned empty string") << "/F1 10 Tf () Tj" << "State[Tf] Orphan[Tj]";
        // A is 5 wide, -500 moves on by another 5 (500/1000 at size 10) and B adds 5, so the box
        // runs from 100 to 115.
        QTest::newRow("orphaned text array") << "/F1 10 Tf 100 100 Td [(A) -500 (B)] TJ" << "State[Tf,Td] Orphan[TJ](100,98,115,108)";
        QTest::newRow("orphaned text after Tj moves on") << "/F1 10 Tf (AAAA) Tj (A) Tj" << "State[Tf] Orphan[Tj](0,-2,20,8) Orphan[Tj](20,-2,25,8)";
        // Text that can't be measured becomes a State component of its own and is not merged with
        // the Tf before it.
        QTest::newRow("orphaned text with unknown font") << "/Zz 10 Tf (A) Tj" << "State[Tf] State[Tj]";
        QTest::newRow("orphaned text of wrong operand") << "/F1 10 Tf 5 Tj" << "State[Tf] State[Tj]";
        // BI, ID and EI join the surrounding state run; no Image component is made for inline
        // data.
        QTest::newRow("inline image") << "q BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q" << "State[q,BI,ID,EI,Q]";
    }
    void splitsStreams()
    {
        QFETCH(QString, stream);
        QFETCH(QString, expected);
        StderrCapture quiet;  // debug lines are checked elsewhere
        QCOMPARE(describe(components(stream)), expected);
    }

    // With null resources even /Im1 counts as a Form without a box, and text without a font stays
    // in the stream as State, with a warning.
    void withoutResourcesNothingIsClassified()
    {
        StderrCapture err;
        QCOMPARE(describe(components("100 0 0 50 20 30 cm /Im1 Do (Hi) Tj", false)), QStringLiteral("State[cm] Form[Do] State[Tj]"));
        QVERIFY(err.text().contains(
            QStringLiteral("[WARNING] Orphaned 'Tj' encountered without active font - keeping in stream\n")));
    }

    void tracksMatricesAndTextState()
    {
        StderrCapture err;
        // The second-last cm has too few numbers for a matrix and Tz has no operand at all. The
        // components are dropped, since this call is made for the debug lines.
        components("2 0 0 2 0 0 cm 1 0 0 1 100 0 cm 0 0 m 1 1 l S 1 0 0 5 cm /F1 9.5 Tf 72 700 Td Tz");
        QVERIFY(err.text().contains(QStringLiteral("[DEBUG] Tf outside BT/ET: font size = 9.5\n")));
        QVERIFY(err.text().contains(QStringLiteral("[DEBUG] Td outside BT/ET: pos = (72.0, 700.0)\n")));
        // cm with five numbers changes nothing: the path still maps through [2 0 0 2 200 0].
        QCOMPARE(describe(components("2 0 0 2 0 0 cm 1 0 0 1 100 0 cm 1 0 0 1 5 cm 0 0 m 10 10 l S")),
                 QStringLiteral("State[cm,cm,cm] Path[m,l,S](200,0,220,20)"));
        // The later cm applies to the points first: (0,0) and (1,1) become (50,50) and (150,150),
        // then the flip turns y into 742 and 642.
        QCOMPARE(describe(components("1 0 0 -1 0 792 cm 100 0 0 100 50 50 cm 0 0 m 1 1 l S")),
                 QStringLiteral("State[cm,cm] Path[m,l,S](50,642,150,742)"));
        // Tz scales the next measured text, BT resets it while the font size stays.
        QCOMPARE(describe(components("/F1 10 Tf 50 Tz (AAAA) Tj BT ET (AAAA) Tj")),
                 QStringLiteral("State[Tf,Tz] Orphan[Tj](0,-2,10,8) Text[BT,ET] Orphan[Tj](0,-2,20,8)"));
        // q/Q restore the CTM.
        QCOMPARE(describe(components("q 2 0 0 2 0 0 cm Q 0 0 m 10 10 l S")),
                 QStringLiteral("State[q,cm,Q] Path[m,l,S](0,0,10,10)"));
    }

    // Names are passed without the leading slash, unlike the dictionary keys.
    void looksUpXObjects()
    {
        QCOMPARE(get_xobject_type(pdf_, resources_, "Im1"), XObjectType::Image);
        QCOMPARE(get_xobject_type(pdf_, resources_, "Fm1"), XObjectType::Form);
        QCOMPARE(get_xobject_type(pdf_, resources_, "Ps1"), XObjectType::Other);
        QCOMPARE(get_xobject_type(pdf_, resources_, "none"), XObjectType::Other);
        QPDFObjectHandle indirect = QPDFObjectHandle::parse("<< >>");
        // The shallow copy gives the indirect object a dictionary of its own, so the one in
        // resources_ stays direct for the checks that follow. Behind a reference, Im1 is expected
        // to come out as Other.
        indirect.replaceKey("/XObject", pdf_.makeIndirectObject(resources_.getKey("/XObject").shallowCopy()));
        QCOMPARE(get_xobject_type(pdf_, indirect, "Im1"), XObjectType::Other);

        auto missing = get_xobject_object_id(resources_, "Nope");
        QVERIFY(!missing.ok());
        QCOMPARE(missing.error().kind(), ErrorKind::PdfParse);
        QCOMPARE(missing.error().message(), std::string("XObject Nope not found in Resources"));
        // Resources without an /XObject entry are a different kind of error from a name missing
        // inside that dictionary.
        QCOMPARE(get_xobject_object_id(QPDFObjectHandle::parse("<< >>"), "Im1").error().kind(), ErrorKind::PdfLibrary);
        QVERIFY(get_xobject_object_id(resources_, "Fm1").ok());
    }

    void placesImagesByTheirMatrix()
    {
        QVERIFY(near(*calculate_image_bbox(Matrix{100, 0, 0, 50, 20, 30}), {20, 30, 120, 80}, 1e-9));
        // A matrix that squashes the unit square to a point or a line yields no box, the same rule
        // the stream tests show for a flattened image.
        QVERIFY(!calculate_image_bbox(Matrix{0, 0, 0, 0, 5, 5}));
        QVERIFY(!calculate_image_bbox(Matrix{0, 0, 0, 50, 10, 10}));
    }
};

QTEST_GUILESS_MAIN(ComponentsTest)
#include "components_test.moc"
