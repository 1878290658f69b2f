#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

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

// How pdf_with_object_stream writes its object stream; the defaults write it as PDF writers do. The others
// make a damaged or unusual one.
struct ObjectStreamForm {
    QByteArray keys = "/Filter /FlateDecode";  // entries besides /Type, /N, /First and /Length
    std::optional<QByteArray> stored = std::nullopt;  // the stream's data; none: the objects deflated
    qsizetype length_change = 0;               // added to the true /Length
    bool length_referenced = false;            // /Length kept in an object of its own, after the stream
    QByteArray trailer_extra = {};             // more entries of the cross-reference stream's dictionary
};

// The file's bytes for objects numbered 1, 2, ... in list order (object 1 is the catalog), the first `packed`
// of them in one object stream (object n + 1) and the rest plain, with a cross-reference stream (object n +
// 2).
QByteArray pdf_with_object_stream(const QList<QByteArray>& bodies, int packed,
                                  const ObjectStreamForm& form = {});

// `bytes` deflated (zlib's format, as /FlateDecode stores them).
QByteArray deflated(const QByteArray& bytes);

// Writes `bytes` to `path`, replacing it; true on success.
bool write_file(const QString& path, const QByteArray& bytes);

// A content stream drawing `text` with /F1 at `size` from (x, y) in colour r g b (0..1).
QByteArray text_content(const QByteArray& text, double x, double y, double size = 12, const QByteArray& rgb = "0 0 0");

}  // namespace pelmar::test
