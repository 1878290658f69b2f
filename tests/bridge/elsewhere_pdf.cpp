/*
 * Builds, for the tests, PDF files of the kind other programs leave behind: a filled-in form with
 * XFA data, files with foreign text before the header or without a header, fonts with unusual text
 * mappings, and encrypted files made by the qpdf tool. The hand-written ones fill a list of object
 * bodies that pdf_of_objects turns into a file. Entry i of that list is object i + 1, so a
 * reference such as "6 0 R" means entry 5, and inserting an entry shifts every later reference.
 * The form's rectangles are shared by its drawing code and by the list of expected fields.
 */
#include "tests/bridge/elsewhere_pdf.h"

#include <QFile>
#include <QProcess>

#include <algorithm>

#include "tests/bridge/raw_pdf.h"

namespace pelmar::test {

namespace {

// /Length counts the data alone; the line break before "endstream" is not part of it. Extra `keys`
// land inside the dictionary.
QByteArray stream(const QByteArray& data, const QByteArray& keys = {}) {
    return "<< /Length " + QByteArray::number(data.size()) + " " + keys + " >>\nstream\n" + data +
           "\nendstream";
}

// Fixed notation with two decimals, because PDF syntax has no exponents. 150 becomes "150.00".
QByteArray number(double v) {
    return QByteArray::number(v, 'f', 2);
}

// With y pointing up, the smaller y that QRectF calls top is the lower edge, so this order gives
// lower left, then upper right. kName becomes [150.00 690.00 350.00 714.00].
QByteArray rect_array(const QRectF& r) {
    return "[" + number(r.left()) + " " + number(r.top()) + " " + number(r.right()) + " " +
           number(r.bottom()) + "]";
}

// An appearance stream of a field `size` points large drawing `body`, with Helvetica as /Helv.
QByteArray appearance(const QSizeF& size, const QByteArray& body) {
    // The box starts at 0 0, so `body` draws in the field's own coordinates, wherever the field
    // sits on the page. The font is fixed as object 6, which ties this helper to lists that keep
    // Helvetica in entry 5.
    return stream(body, "/Type /XObject /Subtype /Form /BBox [0 0 " + number(size.width()) + " " +
                            number(size.height()) + "] /Resources << /Font << /Helv 6 0 R >> >>");
}

QByteArray border(const QSizeF& size) {
    return "0.4 0.4 0.4 RG 1 w 0.5 0.5 " + number(size.width() - 1) + " " + number(size.height() - 1) +
           " re S\n";
}

// The fields' rectangles (y up); the radio group's three buttons sit side by side from kRadio.
const QRectF kName(150, 690, 200, 24);
// 180 points wide for six cells of 30 each; the comb drawing below relies on this.
const QRectF kCode(150, 640, 180, 24);
const QRectF kColours(150, 540, 150, 80);
const QRectF kCountry(150, 490, 150, 24);
const QRectF kAgree(150, 440, 18, 18);
const QRectF kRadio(150, 390, 18, 18);
// Each button is 18 wide, which leaves 22 points before the next one for its letter.
constexpr double kRadioStep = 40;

// All labels form one text object: BT opens it in the first line and ET closes it in the last. Tm
// sets an absolute position each time, so no label depends on the one before.
QByteArray labels() {
    QByteArray out = "BT /F1 12 Tf 0 g\n";
    const QList<std::pair<QRectF, QByteArray>> rows{{kName, "Name:"},       {kCode, "Code:"},
                                                    {kColours, "Colours:"}, {kCountry, "Country:"},
                                                    {kAgree, "I agree:"},   {kRadio, "Size:"}};
    // bottom() is the larger y and thus the upper edge. The baseline lies 16 points below it, for
    // kName at 714 - 16 = 698, which puts the label of the tall list box beside its first row.
    for (const auto& [r, text] : rows)
        out += "1 0 0 1 72 " + number(r.bottom() - 16) + " Tm (" + text + ") Tj\n";
    // The letters stand 4 points to the right of their buttons, at x = 172, 212 and 252.
    out += "1 0 0 1 " + number(kRadio.left() + 22) + " " + number(kRadio.top() + 4) + " Tm (S) Tj\n";
    out += "1 0 0 1 " + number(kRadio.left() + kRadioStep + 22) + " " + number(kRadio.top() + 4) +
           " Tm (M) Tj\n";
    out += "1 0 0 1 " + number(kRadio.left() + 2 * kRadioStep + 22) + " " + number(kRadio.top() + 4) +
           " Tm (L) Tj\nET";
    return out;
}

// A circle of radius r about (c, c) as four Bézier arcs.
QByteArray circle(double c, double r) {
    // Control points at this share of the radius from the ends of a quarter arc bring a Bézier
    // curve very close to a true circle.
    const double k = 0.5523 * r;
    auto p = [](double x, double y) { return number(x) + " " + number(y) + " "; };
    // Starts at the rightmost point and runs counter-clockwise back to it. No paint operator is
    // added, so the caller appends "S" for a ring or "f" for a disc.
    return p(c + r, c) + "m " + p(c + r, c + k) + p(c + k, c + r) + p(c, c + r) + "c " + p(c - k, c + r) +
           p(c - r, c + k) + p(c - r, c) + "c " + p(c - r, c - k) + p(c - k, c - r) + p(c, c - r) + "c " +
           p(c + k, c - r) + p(c + r, c - k) + p(c + r, c) + "c ";
}

}  // namespace

// The text is what can be seen on the page, not the stored value: the list box shows all four
// options although only two are chosen. Check box and radio group show no text of their own. Size
// uses the second button's rectangle, since M is the chosen one.
QList<ShownField> xfa_form_fields() {
    return {{QStringLiteral("Name"), kName, QStringLiteral("Jenny Hollis")},
            {QStringLiteral("Code"), kCode, QStringLiteral("AB1234")},
            {QStringLiteral("Colours"), kColours, QStringLiteral("Red Green Blue Yellow")},
            {QStringLiteral("Country"), kCountry, QStringLiteral("Norway")},
            {QStringLiteral("Agree"), kAgree, QString()},
            {QStringLiteral("Size"), kRadio.translated(kRadioStep, 0), QString()}};
}

QByteArray xfa_form_pdf() {
    // Creates all 25 entries empty so that they can be assigned by index.
    QList<QByteArray> o(25);
    o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
    o[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 6 0 R >> >> "
        "/Annots [9 0 R 11 0 R 13 0 R 15 0 R 17 0 R 21 0 R 22 0 R 23 0 R] >>";
    // /Fields names the radio group's parent, object 20, while the page's /Annots lists its three
    // buttons 21 to 23. The parent has no rectangle and is not drawn itself.
    o[3] =
        "<< /Fields [9 0 R 11 0 R 13 0 R 15 0 R 17 0 R 20 0 R] "
        "/DR << /Font << /Helv 6 0 R /ZaDb 7 0 R >> >> /DA (/Helv 0 Tf 0 g) /XFA 8 0 R >>";
    o[4] = stream(labels());
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
    // The data part repeats the values of the form fields, so both descriptions of the form agree.
    // Colours has no value in it.
    o[7] = stream(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n"
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">\n"
        "<subform name=\"form1\" layout=\"tb\"><field name=\"Name\"/><field name=\"Code\"/>"
        "<field name=\"Colours\"/><field name=\"Country\"/><field name=\"Agree\"/>"
        "<exclGroup name=\"Size\"/></subform>\n</template>\n"
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
        "<Name>Jenny Hollis</Name><Code>AB1234</Code><Country>Norway</Country><Agree>Yes</Agree>"
        "<Size>M</Size></form1></xfa:data></xfa:datasets>\n</xdp:xdp>\n");

    // Text field.
    o[8] =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Jenny Hollis) /DA (/Helv 12 Tf 0 g) /F 4 "
        "/P 3 0 R /Rect " +
        rect_array(kName) + " /MK << /BC [0.4 0.4 0.4] >> /AP << /N 10 0 R >> >>";
    o[9] = appearance(kName.size(), "/Tx BMC q " + border(kName.size()) +
                                        "BT /Helv 12 Tf 0 g 4 7 Td (Jenny Hollis) Tj ET Q EMC");
    // Comb field: six cells of 30 points.
    QByteArray comb = "/Tx BMC q " + border(kCode.size()) + "0.4 0.4 0.4 RG\n";
    // Five separators at x = 30, 60, 90, 120 and 150 divide the six cells.
    for (int i = 1; i < 6; ++i) comb += number(30 * i) + " 0 m " + number(30 * i) + " 24 l S\n";
    comb += "BT /Helv 14 Tf 0 g 10 7 Td ";
    // Td moves relative to the start of the current line, not to the end of the last glyph. The
    // characters therefore begin at x = 10, 40 and so on up to 160, whatever their widths.
    for (char c : QByteArray("AB1234")) comb += "(" + QByteArray(1, c) + ") Tj 30 0 Td ";
    comb += "ET Q EMC";
    // /MaxLen is also the number of cells in a comb field, so it has to match the six cells drawn
    // above.
    o[10] =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Code) /Ff 25165824 /MaxLen 6 /V (AB1234) "
        "/DA (/Helv 14 Tf 0 g) /F 4 /P 3 0 R /Rect " +
        rect_array(kCode) + " /MK << /BC [0.4 0.4 0.4] >> /AP << /N 12 0 R >> >>";
    o[11] = appearance(kCode.size(), comb);
    // List box, Green and Yellow chosen: their rows on a blue band.
    QByteArray list = "/Tx BMC q " + border(kColours.size()) +
                      "0.6 0.75 0.95 rg 1 41 148 18 re f 1 5 148 18 re f\n"
                      "BT /Helv 12 Tf 0 g 4 64 Td (Red) Tj 0 -18 Td (Green) Tj 0 -18 Td (Blue) Tj 0 -18 Td "
                      "(Yellow) Tj ET Q EMC";
    // /I counts from zero into /Opt, so 1 and 3 are Green and Yellow and must agree with /V. The
    // rows' baselines are at 64, 46, 28 and 10; the bands from 41 to 59 and from 5 to 23 lie
    // behind the second and the fourth.
    o[12] =
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (Colours) /Ff 2097152 /Opt [(Red) (Green) (Blue) "
        "(Yellow)] "
        "/V [(Green) (Yellow)] /I [1 3] /DA (/Helv 12 Tf 0 g) /F 4 /P 3 0 R /Rect " +
        rect_array(kColours) + " /MK << /BC [0.4 0.4 0.4] >> /AP << /N 14 0 R >> >>";
    o[13] = appearance(kColours.size(), list);
    // Combo box.
    o[14] =
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (Country) /Ff 131072 /Opt [(Denmark) (Norway) (Sweden)] "
        "/V (Norway) /DA (/Helv 12 Tf 0 g) /F 4 /P 3 0 R /Rect " +
        rect_array(kCountry) + " /MK << /BC [0.4 0.4 0.4] >> /AP << /N 16 0 R >> >>";
    o[15] = appearance(kCountry.size(), "/Tx BMC q " + border(kCountry.size()) +
                                            "BT /Helv 12 Tf 0 g 4 7 Td (Norway) Tj ET Q EMC");
    // Check box, checked: a cross in its frame.
    o[16] =
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) /F 4 "
        "/P 3 0 R /Rect " +
        rect_array(kAgree) +
        " /MK << /BC [0.4 0.4 0.4] /CA (8) >> /AP << /N << /Yes 18 0 R /Off 19 0 R >> >> >>";
    // /AS picks the appearance by name: /Yes leads to this stream, object 18, with two crossing
    // diagonals in the frame, and /Off to the next one with the frame alone.
    o[17] = appearance(kAgree.size(), border(kAgree.size()) + "0 0 0 RG 2 w 4 4 m 14 14 l S 4 14 m 14 4 l S");
    o[18] = appearance(kAgree.size(), border(kAgree.size()));
    // Radio group: S, M (chosen), L.
    o[19] = "<< /FT /Btn /T (Size) /Ff 49152 /V /M /DA (/ZaDb 0 Tf 0 g) /Kids [21 0 R 22 0 R 23 0 R] >>";
    const QList<QByteArray> states{"S", "M", "L"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray state = states.at(i);
        // Each button names its "on" state after its own letter, and the group's /V holds the
        // chosen letter. Only M has its letter as /AS; the others are Off. All three share the
        // drawings in objects 24 and 25.
        o[20 + i] = "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /F 4 /P 3 0 R /Rect " +
                    rect_array(kRadio.translated(kRadioStep * i, 0)) + " /AS /" +
                    (state == "M" ? state : "Off") + " /MK << /BC [0.4 0.4 0.4] /CA (l) >> /AP << /N << /" +
                    state + " 24 0 R /Off 25 0 R >> >> >>";
    }
    // The ring of radius 8.5 with a 1-point line just fills the 18-point box. It is stroked before
    // the path of the inner dot begins, so that "f" fills only the dot.
    o[23] = appearance(kRadio.size(), "0.4 0.4 0.4 RG 1 w " + circle(9, 8.5) + "S 0 g " + circle(9, 4) + "f");
    o[24] = appearance(kRadio.size(), "0.4 0.4 0.4 RG 1 w " + circle(9, 8.5) + "S");
    return pdf_of_objects(o);
}

namespace {

// Repeats comment lines until the text is at least 1100 bytes long. The PDF header then lies
// beyond the first 1024 bytes, where a reader that searches only that far does not find it.
QByteArray spooler_job_header() {
    QByteArray job = "\x1B%-12345X@PJL JOB NAME=\"Quarterly report\"\r\n";
    for (int i = 0; job.size() < 1100; ++i)
        job += "@PJL COMMENT \"spooled for the second floor printer, copy " + QByteArray::number(i + 1) +
               "\"\r\n";
    return job + "@PJL ENTER LANGUAGE=PDF\r\n";
}

}  // namespace

QByteArray spooled_pdf() {
    RawPage page;
    page.content = text_content("Quarterly report, page one.", 72, 700, 24);
    return spooler_job_header() + raw_pdf({page});
}

// The pages are numbered in digits, "page 1.", so a single page from here does not carry the same
// text as the overload without an argument, which says "page one."
QByteArray spooled_pdf(int pages) {
    QList<RawPage> report;
    for (int i = 0; i < pages; ++i) {
        RawPage page;
        page.content = text_content("Quarterly report, page " + QByteArray::number(i + 1) + ".", 72, 700, 24);
        report << page;
    }
    return spooler_job_header() + raw_pdf(report);
}

QByteArray headerless_pdf() {
    QList<RawPage> letter;
    for (const char* text : {"Quarterly report, page one.", "Quarterly report, page two."}) {
        RawPage page;
        page.content = text_content(text, 72, 700, 24);
        letter << page;
    }
    QByteArray pdf = raw_pdf(letter);
    // Everything up to and including the first line break is the header line. The mail banner
    // takes its place below, and its size entry still counts the complete file with the header.
    const qsizetype header_end = pdf.indexOf('\n') + 1;
    QByteArray banner =
        "X-Scanned-By: mail gateway; no virus found\r\nX-Original-Size: " + QByteArray::number(pdf.size()) +
        "\r\n\r\n";
    return banner + pdf.mid(header_end);
}

// Breaks off inside the first object, so the file has no pages, no cross-reference table and no
// trailer to recover from.
QByteArray spooled_wreck_pdf() {
    return spooler_job_header() + "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Cat";
}

// Returns false with qpdf's own message in `error`, which may be null, if the tool fails or needs
// more than 30 seconds. With an empty user password the finished file is also altered afterwards.
bool write_aes256_pdf(const QString& source, const QString& out, const QByteArray& user_password,
                      QString* error) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("/usr/bin/qpdf"),
               {QStringLiteral("--encrypt"), QString::fromLatin1(user_password),
                QStringLiteral("owner-of-it"), QStringLiteral("256"), QStringLiteral("--"), source, out});
    // qpdf ends with a non-zero code for mere warnings too, so a source it has to complain about
    // also counts as a failure.
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(qpdf.readAllStandardError());
        return false;
    }
    if (!user_password.isEmpty()) return true;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    // AES-256 encryption keeps a second, encrypted copy of the permissions. Changing only the
    // plain /P leaves the two in disagreement.
    const qsizetype at = bytes.indexOf("/P -4 ");
    if (at < 0) {
        if (error) *error = QStringLiteral("qpdf wrote no /P -4");
        return false;
    }
    // Both texts are six bytes long, so no later byte moves and the file's offsets remain valid.
    bytes.replace(at, 6, "/P -3 ");
    return write_file(out, bytes);
}

// The code 0001 maps to the surrogate pair D842 DFB7, which is the single character U+20BB7. One
// glyph on the page thus yields two UTF-16 units, which must not be split or counted as two
// characters.
QByteArray astral_text_pdf() {
    const QByteArray cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "1 beginbfchar\n<0001> <D842DFB7>\nendbfchar\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    QList<QByteArray> o;
    o << "<< /Type /Catalog /Pages 2 0 R >>"
      << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
         "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F3 5 0 R >> >> >>"
      << stream("BT /F1 24 Tf 72 700 Td (Signed by Yoshida ) Tj /F3 24 Tf <0001> Tj ET")
      << "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-H /DescendantFonts [6 0 R] "
         "/ToUnicode 7 0 R >>"
      << "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 >>"
      << stream(cmap)
      << "<< /Type /FontDescriptor /FontName /SimSun /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
         "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>";
    return pdf_of_objects(o);
}

// The same text as in astral_text_pdf, but the last character is drawn by a Type 3 font. Its codes
// are one byte long, hence the range 00 to FF and the mapping of 41, the letter A in the content
// stream.
QByteArray astral_drawn_text_pdf() {
    const QByteArray cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
        "1 beginbfchar\n<41> <D842DFB7>\nendbfchar\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    QList<QByteArray> o;
    o << "<< /Type /Catalog /Pages 2 0 R >>"
      << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
         "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F3 5 0 R >> >> >>"
      << stream("BT /F1 24 Tf 72 700 Td (Signed by Yoshida ) Tj /F3 24 Tf (A) Tj ET")
      << "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/CharProcs << /kichi 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /kichi] >> "
         "/FirstChar 65 /LastChar 65 /Widths [1000] /ToUnicode 6 0 R >>"
      << stream(cmap) << stream("1000 0 0 0 900 900 d1 0 0 900 900 re f");
    return pdf_of_objects(o);
}

// The font has no /ToUnicode map, so the glyph names in /Differences are what leads from a code to
// its letter. Taking the codes for characters gives wrong text: "a" is stored as 69, which is "E"
// in ASCII.
QByteArray glyph_named_type3_pdf() {
    const QByteArray text = "Lorem ipsum dolor sit amet";
    QByteArray letters;
    for (char c : text)
        if (c != ' ' && !letters.contains(c)) letters += c;
    std::sort(letters.begin(), letters.end());
    // Letters move down by 28, so "L" becomes 48 and "u", the highest one here, 89. The codes go
    // unescaped into a PDF string, so the text must not contain D, E or x, which would turn into a
    // parenthesis or a backslash.
    auto code = [](char c) { return c == ' ' ? 32 : c - 28; };
    QByteArray differences = "[32 /space";
    QByteArray procs = "<< /space 7 0 R";
    for (char c : letters) {
        differences += " " + QByteArray::number(code(c)) + " /" + QByteArray(1, c);
        procs += " /" + QByteArray(1, c) + " 6 0 R";
    }
    differences += "]";
    procs += " >>";
    QByteArray shown;
    for (char c : text) shown += char(code(c));
    QByteArray widths;
    // One width for each code from 32 to 100, 69 in all. The count has to match /FirstChar and
    // /LastChar below.
    for (int i = 32; i <= 100; ++i) widths += " 600";
    QList<QByteArray> o;
    o << "<< /Type /Catalog /Pages 2 0 R >>"
      << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /T3 5 0 R >> >> >>"
      << stream("BT /T3 24 Tf 72 700 Td (" + shown + ") Tj ET")
      << "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/CharProcs " +
             procs + " /Encoding << /Type /Encoding /Differences " + differences +
             " >> /FirstChar 32 /LastChar 100 /Widths [" + widths + "] >>"
      // Every letter is drawn as a block: what the glyphs look like does not matter to what they are called.
      << stream("600 0 0 0 500 700 d1 0 0 500 700 re f") << stream("600 0 0 0 0 0 d1");
    return pdf_of_objects(o);
}

}  // namespace pelmar::test
