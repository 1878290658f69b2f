/*
 * Assembles PDF bytes by hand with predictable object numbers: body i becomes object i + 1, and
 * the first body must be the catalog, since both writers name object 1 as /Root. raw_pdf lays out
 * page bodies and hands them to pdf_of_objects, which ends with a plain cross-reference table;
 * pdf_with_object_stream packs the leading bodies and ends with a cross-reference stream. Both
 * record an object's offset just before appending it.
 */
#include "tests/bridge/raw_pdf.h"

#include <QFile>

namespace pelmar::test {

// Objects 1 and 2 are the catalog and page tree, then each page takes two numbers: page 0 is
// object 3 with its content in 4, page 1 is 5 with 6.
int page_object(int page_index) { return 3 + 2 * page_index; }

// Extras follow the last page's content: with one page, extra 0 is object 5. raw_pdf must append
// bodies in this same order.
int extra_object(int page_count, int index) { return 3 + 2 * page_count + index; }

QByteArray raw_pdf(const QList<RawPage>& pages, const QByteArray& catalog_extra, const QList<QByteArray>& extra_objects,
                   const QByteArray& info) {
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>";
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i) kids += QByteArray::number(page_object(i)) + " 0 R ";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    for (int i = 0; i < pages.size(); ++i) {
        const RawPage& page = pages.at(i);
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox " + page.media_box + " " + kRawFonts + " /Contents " +
                      QByteArray::number(page_object(i) + 1) + " 0 R " + page.extra + " >>";
        bodies << "<< /Length " + QByteArray::number(page.content.size()) + " >>\nstream\n" + page.content +
                      "\nendstream";
    }
    bodies << extra_objects;
    // The info dictionary goes last so it shifts no other number; 0 means none.
    int info_number = 0;
    if (!info.isEmpty()) {
        bodies << info;
        info_number = int(bodies.size());
    }

    return pdf_of_objects(bodies, info_number);
}

QByteArray pdf_of_objects(const QList<QByteArray>& bodies, int info_number) {
    QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    for (int i = 0; i < bodies.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + bodies.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry must be exactly 20 bytes, hence the padding and the space before the newline.
    // The header takes 15 bytes, so object 1 gets 0000000015.
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " /Root 1 0 R";
    if (info_number) out += " /Info " + QByteArray::number(info_number) + " 0 R";
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray deflated(const QByteArray& bytes) {
    return qCompress(bytes).mid(4);  // without Qt's length prefix
}

QByteArray pdf_with_object_stream(const QList<QByteArray>& bodies, int packed, const ObjectStreamForm& form) {
    // With four bodies the object stream is 5 and the cross-reference stream 6; a referenced
    // length takes 6 and moves the latter to 7.
    const int stream_number = int(bodies.size()) + 1;
    const int length_number = form.length_referenced ? stream_number + 1 : 0;
    const int xref_number = stream_number + (form.length_referenced ? 2 : 1);
    QByteArray header, objects;
    for (int i = 0; i < packed; ++i) {
        // Each pair gives an object's number and its offset counted from /First, which is the
        // header's size.
        header += QByteArray::number(i + 1) + " " + QByteArray::number(objects.size()) + " ";
        objects += bodies.at(i) + "\n";
    }
    // Stored bytes replace the compressed data as they are, while /N and /First still describe the
    // given bodies.
    const QByteArray data = form.stored.value_or(deflated(header + objects));

    QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // Indexed by object number; packed objects keep -1, which is never written because their
    // entries name the stream instead.
    QList<qsizetype> offsets(xref_number + 1, -1);
    for (int i = packed; i < bodies.size(); ++i) {
        offsets[i + 1] = out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + bodies.at(i) + "\nendobj\n";
    }
    offsets[stream_number] = out.size();
    const QByteArray length = QByteArray::number(data.size() + form.length_change);
    out += QByteArray::number(stream_number) + " 0 obj\n<< /Type /ObjStm /N " + QByteArray::number(packed) +
           " /First " + QByteArray::number(header.size()) + " /Length " +
           (length_number ? QByteArray::number(length_number) + " 0 R" : length) + " " + form.keys +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    if (length_number) {
        offsets[length_number] = out.size();
        out += QByteArray::number(length_number) + " 0 obj\n" + length + "\nendobj\n";
    }
    // Taken before the table is built, because the cross-reference stream lists itself too.
    offsets[xref_number] = out.size();
    // Each entry: its type (0 free, 1 at an offset, 2 in the object stream), 4 bytes, 2 bytes.
    QByteArray table;
    // Seven bytes a row, high byte first, matching /W [1 4 2]: offset 300 is stored as 0, 0, 1,
    // 44.
    const auto entry = [&table](int type, qsizetype field, int second) {
        table += char(type);
        for (int shift = 24; shift >= 0; shift -= 8) table += char((field >> shift) & 0xff);
        table += char((second >> 8) & 0xff);
        table += char(second & 0xff);
    };
    entry(0, 0, 0xffff);
    for (int number = 1; number <= xref_number; ++number) {
        // With three of four bodies packed, object 2 becomes type 2, stream 5, index 1.
        if (number <= packed)
            entry(2, stream_number, number - 1);
        else
            entry(1, offsets[number], 0);
    }
    out += QByteArray::number(xref_number) + " 0 obj\n<< /Type /XRef /Size " +
           QByteArray::number(xref_number + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
           QByteArray::number(table.size()) + " " + form.trailer_extra + " >>\nstream\n" + table +
           "\nendstream\nendobj\n";
    out += "startxref\n" + QByteArray::number(offsets[xref_number]) + "\n%%EOF\n";
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The text is placed unescaped in a literal string, so a backslash or unbalanced parenthesis must
// arrive already escaped.
QByteArray text_content(const QByteArray& text, double x, double y, double size, const QByteArray& rgb) {
    return "BT " + rgb + " rg /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " +
           QByteArray::number(y) + " Td (" + text + ") Tj ET";
}

}  // namespace pelmar::test
