#include "tests/bridge/raw_pdf.h"

#include <QFile>

namespace pelmar::test {

int page_object(int page_index) { return 3 + 2 * page_index; }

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
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " /Root 1 0 R";
    if (info_number) out += " /Info " + QByteArray::number(info_number) + " 0 R";
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray text_content(const QByteArray& text, double x, double y, double size, const QByteArray& rgb) {
    return "BT " + rgb + " rg /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " +
           QByteArray::number(y) + " Td (" + text + ") Tj ET";
}

}  // namespace pelmar::test
