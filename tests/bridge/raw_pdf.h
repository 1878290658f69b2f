#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Hand-written PDF files for bridge tests that need structures Ghostscript does not make: MediaBoxes away from
// the origin or reversed, link annotations with every action kind, outlines (looping ones included),
// annotations with given colours and appearances. The writer computes object offsets and the cross-reference
// table, so the files are well-formed.
//
// Object numbers are fixed: 1 catalog, 2 page tree, then page i is object 3 + 2i and its content stream 4 + 2i;
// extra objects follow from 3 + 2n in list order (see page_object and extra_object).
namespace pelmar::test {

struct RawPage {
    QByteArray media_box = "[0 0 612 792]";
    QByteArray content;  // page content stream (uncompressed)
    QByteArray extra;    // further page-dictionary entries, e.g. "/Annots [...] /Rotate 90"
};

// Font resource every page carries: /F1 is Helvetica, /F2 Times-Roman.
inline constexpr const char* kRawFonts =
    "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >>";

int page_object(int page_index);
int extra_object(int page_count, int index);

// The file's bytes. `catalog_extra` goes into the catalog (e.g. "/Outlines 9 0 R"); `info`, when not empty, is
// the body of an information dictionary that the trailer names.
QByteArray raw_pdf(const QList<RawPage>& pages, const QByteArray& catalog_extra = {},
                   const QList<QByteArray>& extra_objects = {}, const QByteArray& info = {});

// The file's bytes for objects numbered 1, 2, ... in list order (object 1 is the catalog), with their
// cross-reference table; `info_number`, when not 0, is the object the trailer names as information dictionary.
QByteArray pdf_of_objects(const QList<QByteArray>& bodies, int info_number = 0);

// Writes `bytes` to `path`, replacing it; true on success.
bool write_file(const QString& path, const QByteArray& bytes);

// A content stream drawing `text` with /F1 at `size` from (x, y) in colour r g b (0..1).
QByteArray text_content(const QByteArray& text, double x, double y, double size = 12, const QByteArray& rgb = "0 0 0");

}  // namespace pelmar::test
