#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// A one-page PDF written byte by byte whose text is set in fonts with the names real books use
// ("CenturySchL-Ital", "NimbusRomNo9L-Medi"), which the PostScript fixtures cannot produce (Ghostscript
// renames its fonts). The fonts are not embedded; each may carry a font descriptor with flags and an italic
// angle, so the style must come from the name or from the descriptor. Standard fonts' metrics stand in for
// the glyphs.
namespace pelmar::test {

struct NamedFontRun {
    QByteArray font;  // /BaseFont, e.g. "CenturySchL-Ital"
    QByteArray text;  // plain ASCII without parentheses or backslashes
    double x = 72;
    double y = 700;
    double size = 12;
    int flags = 32;             // the descriptor's /Flags (32: non-symbolic)
    double italic_angle = 0.0;  // the descriptor's /ItalicAngle
};

// One page: its runs and raw content-stream operators put before them (for a page that is slow to read).
struct NamedFontPage {
    QList<NamedFontRun> runs;
    QByteArray filler;
};

inline bool write_named_font_pdf(const QString& path, const QList<NamedFontPage>& pages) {
    // Objects: 1 catalog, 2 page tree, then per page: page, contents, and a font + descriptor pair per run.
    QList<QByteArray> objects(2);
    QByteArray kids;
    for (const NamedFontPage& page : pages) {
        const int page_object = int(objects.size()) + 1;
        kids += QByteArray::number(page_object) + " 0 R ";
        QByteArray fonts;
        QByteArray content = page.filler;
        QList<QByteArray> font_objects;
        for (int i = 0; i < page.runs.size(); ++i) {
            const NamedFontRun& r = page.runs[i];
            const int font_object = page_object + 2 + 2 * i;
            fonts += "/F" + QByteArray::number(i) + " " + QByteArray::number(font_object) + " 0 R ";
            content += "BT /F" + QByteArray::number(i) + " " + QByteArray::number(r.size) + " Tf " +
                       QByteArray::number(r.x) + " " + QByteArray::number(r.y) + " Td (" + r.text +
                       ") Tj ET\n";
            font_objects << "<< /Type /Font /Subtype /Type1 /BaseFont /" + r.font +
                                " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
                                QByteArray(95 * 4, ' ').replace("    ", "500 ") + "] /FontDescriptor " +
                                QByteArray::number(font_object + 1) + " 0 R >>";
            font_objects << "<< /Type /FontDescriptor /FontName /" + r.font + " /Flags " +
                                QByteArray::number(r.flags) + " /FontBBox [0 -200 1000 900] /ItalicAngle " +
                                QByteArray::number(r.italic_angle) +
                                " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>";
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
                       ">> >> /Contents " + QByteArray::number(page_object + 1) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "endstream";
        objects << font_objects;
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size();
}

inline bool write_named_font_pdf(const QString& path, const QList<NamedFontRun>& runs) {
    return write_named_font_pdf(path, QList<NamedFontPage>{NamedFontPage{runs, {}}});
}

}  // namespace pelmar::test
