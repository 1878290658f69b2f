// Font metrics and the width of shown text, on font dictionaries built with the object model.
#include <QTest>

#include <qpdf/QPDF.hh>

#include <chrono>

#include "content_filter/font_metrics.h"

using namespace pelmar::vantrel;

namespace {

// Parses any PDF object from its text form; the tests also use it for arrays.
QPDFObjectHandle dict(const std::string& text)
{
    return QPDFObjectHandle::parse(text);
}

}  // namespace

// The first cases parse small font dictionaries of each kind and look up widths by character code.
// The measuring cases skip parsing and fill in FontMetrics by hand, so a failure there points at
// the arithmetic. Widths are in thousandths of the font size.
class FontMetricsTest : public QObject {
    Q_OBJECT

private:
    QPDF pdf_;

private slots:
    void initTestCase() { pdf_.emptyPDF(); }

    // /Widths is indexed from /FirstChar, so 250, 333 and 500 belong to codes 32, 33 and 34. Code
    // 65 lies past the list and takes /MissingWidth, where an explicit 0 is honoured. The
    // descriptor has no /Descent, so that falls back to -200.
    void readsSimpleFontWidths()
    {
        // Made indirect so that the parser has to follow a reference to reach the descriptor.
        QPDFObjectHandle descriptor = pdf_.makeIndirectObject(dict("<< /Type /FontDescriptor /MissingWidth 0 /Ascent 718 >>"));
        QPDFObjectHandle font = dict("<< /Type /Font /Subtype /Type1 /FirstChar 32 /Widths [250 333 500] >>");
        font.replaceKey("/FontDescriptor", descriptor);
        auto m = parse_type1_font(pdf_, font);
        QVERIFY(m);
        QCOMPARE(m->width_of(32), 250.0);
        QCOMPARE(m->width_of(33), 333.0);
        QCOMPARE(m->width_of(34), 500.0);
        QCOMPARE(m->width_of(65), 0.0);
        QCOMPARE(m->ascent, 718.0);
        QCOMPARE(m->descent, -200.0);
        QCOMPARE(m->bytes_per_code, 1u);
        QVERIFY(!m->multi_byte);
    }

    // Without /Widths there is no result at all. With it, the remaining entries are optional:
    // /FirstChar counts as 0, the default width as 500, and ascent and descent as 800 and -200.
    void simpleFontNeedsWidths()
    {
        QVERIFY(!parse_type1_font(pdf_, dict("<< /Type /Font /Subtype /Type1 /FirstChar 32 >>")));
        auto bare = parse_type1_font(pdf_, dict("<< /Subtype /TrueType /Widths [1 (x) 3] >>"));
        QVERIFY(bare);
        QCOMPARE(bare->default_width, 500.0);
        QCOMPARE(bare->ascent, 800.0);
        QCOMPARE(bare->descent, -200.0);
        QCOMPARE(bare->width_of(0), 1.0);
        QCOMPARE(bare->width_of(1), 500.0);  // the string takes its code but stores nothing
        QCOMPARE(bare->width_of(2), 3.0);
    }

    void readsCidFontWidths()
    {
        // /W mixes two forms. 1 [500 600] lists widths for consecutive codes from 1, and 10 20 700
        // gives one width to the whole range 10 to 20, both ends included.
        QPDFObjectHandle descendant = pdf_.makeIndirectObject(dict("<< /Type /Font /Subtype /CIDFontType2 /W [1 [500 600] 10 20 700] >>"));
        QPDFObjectHandle font = dict("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
        font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{descendant}));
        auto m = parse_type0_font(pdf_, font);
        QVERIFY(m);
        QCOMPARE(m->width_of(1), 500.0);
        QCOMPARE(m->width_of(2), 600.0);
        QCOMPARE(m->width_of(10), 700.0);
        QCOMPARE(m->width_of(20), 700.0);
        // Codes 3 and 21 fall outside both entries and take 1000, the default when /DW is absent.
        QCOMPARE(m->width_of(21), 1000.0);
        QCOMPARE(m->width_of(3), 1000.0);
        QVERIFY(m->multi_byte);
        QCOMPARE(m->bytes_per_code, 2u);
        QVERIFY(!m->vertical);

        QPDFObjectHandle vertical = dict("<< /Subtype /Type0 /Encoding /Identity-V >>");
        vertical.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{descendant}));
        QVERIFY(parse_type0_font(pdf_, vertical)->vertical);

        // The descendant is the same valid one as before, so the encoding alone causes the
        // refusal.
        QPDFObjectHandle gbk = dict("<< /Subtype /Type0 /Encoding /GBK-EUC-H >>");
        gbk.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{descendant}));
        QVERIFY(!parse_type0_font(pdf_, gbk));
        // Refused for its empty descendant list. A missing /Encoding is no obstacle, as the font
        // in the next test shows.
        QVERIFY(!parse_type0_font(pdf_, dict("<< /Subtype /Type0 /DescendantFonts [] >>")));
    }

    // A /DW of 0 is treated as not set, so the descriptor's /MissingWidth of 400 becomes the
    // default. Both nested dictionaries are direct objects here.
    void zeroDefaultWidthFallsBackToMissingWidth()
    {
        QPDFObjectHandle font = dict("<< /Subtype /Type0 /DescendantFonts [ << /DW 0 /FontDescriptor << /MissingWidth 400 >> >> ] >>");
        auto m = parse_type0_font(pdf_, font);
        QVERIFY(m);
        QCOMPARE(m->default_width, 400.0);
    }

    void laterWidthEntriesReplaceEarlierOnes()
    {
        CodeWidths widths;
        // 0..100 is set to 500, then 50 and 51 are overwritten with 700 and 710, and 90..200 with
        // 800. The malformed triple -1 5 (x) must not stop the parser from reading 7 [1] after it.
        parse_cid_widths(dict("[0 100 500 50 [700 710] 90 200 800 -1 5 (x) 7 [1]]").getArrayAsVector(), widths);
        QCOMPARE(*widths.find(49), 500.0);
        QCOMPARE(*widths.find(50), 700.0);
        QCOMPARE(*widths.find(51), 710.0);
        // Code 52 still has 500, so overwriting the middle of a range keeps the part behind it.
        QCOMPARE(*widths.find(52), 500.0);
        QCOMPARE(*widths.find(89), 500.0);
        QCOMPARE(*widths.find(90), 800.0);
        QCOMPARE(*widths.find(200), 800.0);
        QCOMPARE(*widths.find(7), 1.0);
        // No entry covers 201, and find() reports that as an empty result without substituting a
        // default.
        QVERIFY(!widths.find(201));
    }

    void hostileWidthRangeStaysSmall()
    {
        // A range over the whole code space, twice, overlapping: one stored run each, answered instantly.
        const auto start = std::chrono::steady_clock::now();
        CodeWidths widths;
        // The second range splits the first and the third replaces its last code, leaving 0..999,
        // 1000..4000000000, 4000000001..4294967294 and 4294967295: four runs. The last code is the
        // largest 32-bit value, so stepping past it would wrap to 0. It is also written once as a
        // real number, which must be accepted.
        parse_cid_widths(dict("[0 4294967295 500 1000 4000000000 250 4294967295.0 4294967295 9]").getArrayAsVector(), widths);
        QVERIFY(widths.run_count() <= 4);
        QCOMPARE(*widths.find(0), 500.0);
        QCOMPARE(*widths.find(999), 500.0);
        QCOMPARE(*widths.find(3000000000u), 250.0);
        QCOMPARE(*widths.find(4000000001u), 500.0);
        QCOMPARE(*widths.find(4294967295u), 9.0);
        // Storing a width per code would mean billions of entries and could not finish within this
        // limit.
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
    }

    // The box from 0 to 750 gives each code a width of 750, and without a box the width is 500.
    // The parser returns a plain value, so there is no failure case to check.
    void type3UsesFontBoxWidth()
    {
        FontMetrics boxed = parse_type3_font(pdf_, dict("<< /Subtype /Type3 /FontBBox [0 0 750 750] >>"));
        QCOMPARE(boxed.width_of(0), 750.0);
        QCOMPARE(boxed.width_of(255), 750.0);
        QCOMPARE(boxed.default_width, 750.0);
        FontMetrics plain = parse_type3_font(pdf_, dict("<< /Subtype /Type3 >>"));
        QCOMPARE(plain.width_of(65), 500.0);
        QCOMPARE(plain.default_width, 500.0);
    }

    void measuresShownText_data()
    {
        QTest::addColumn<bool>("multi_byte");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("tc");
        QTest::addColumn<double>("tw");
        QTest::addColumn<double>("expected");
        // Eight characters of 500 at size 10 give 40, character spacing adds 8 * 1, and the single
        // space adds 2, which makes 50.
        QTest::newRow("spacing and one space") << false << QByteArray("abc defg") << 10.0 << 1.0 << 2.0 << 50.0;
        QTest::newRow("two-byte codes") << true << QByteArray("\0A\0B", 4) << 10.0 << 0.0 << 0.0 << 10.0;
        // Three bytes hold one whole two-byte code, worth 5; the leftover byte adds nothing.
        QTest::newRow("short last code dropped") << true << QByteArray("\0A\0", 3) << 10.0 << 0.0 << 0.0 << 5.0;
        // The code is 32, but word spacing applies to single-byte codes, so the 7 is not added.
        QTest::newRow("no word spacing in two-byte fonts") << true << QByteArray("\0 ", 2) << 10.0 << 0.0 << 7.0 << 5.0;
        QTest::newRow("empty") << false << QByteArray() << 10.0 << 1.0 << 2.0 << 0.0;
    }
    void measuresShownText()
    {
        QFETCH(bool, multi_byte);
        QFETCH(QByteArray, bytes);
        QFETCH(double, size);
        QFETCH(double, tc);
        QFETCH(double, tw);
        QFETCH(double, expected);
        FontMetrics m;
        m.default_width = 500;
        m.multi_byte = multi_byte;
        m.bytes_per_code = multi_byte ? 2 : 1;
        // The last field is the horizontal scale as a factor, where 1 means 100 percent.
        const TextState state{size, tc, tw, 1};
        QCOMPARE(measure_text_displacement(std::string_view(bytes.constData(), bytes.size()), m, state), expected);
        // Four bytes occur in the two-byte row alone. Codes are read high byte first, so 00 41 00
        // 42 becomes 0x41 and 0x42.
        if (multi_byte && bytes.size() == 4)
            QCOMPARE(decode_text_codes(std::string_view(bytes.constData(), 4), m), (std::vector<std::uint32_t>{0x41, 0x42}));
    }

    void measuresTextArrays()
    {
        FontMetrics m;
        m.default_width = 500;
        const TextState state{10, 0, 0, 1};
        // Numbers in the array are subtracted in thousandths of the size, so -500 widens the text:
        // 5 + 5 + 5 = 15.
        QCOMPARE(measure_text_from_array(dict("[(A) -500 (B)]").getArrayAsVector(), m, state), 15.0);
        QCOMPARE(measure_text_from_array({}, m, state), 0.0);
        // A non-string operand gives an empty result, which callers can tell apart from a width of
        // zero.
        QVERIFY(!measure_text_from_string(QPDFObjectHandle::newInteger(3), m, state));
        // Two characters measure 10 at full scale, and the factor 0.5 halves that to 5.
        QCOMPARE(*measure_text_from_string(QPDFObjectHandle::newString("AB"), m, TextState{10, 0, 0, 0.5}), 5.0);
    }
};

QTEST_GUILESS_MAIN(FontMetricsTest)
#include "font_metrics_test.moc"
