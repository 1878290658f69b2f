#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

// The reading of a PDF file's own objects, one object at a time, with libqpdf: built as a module of its own
// (libpelmar_object_reader, loaded on the first need) so that the PDF library is not loaded at every start.
// The program's side is file_objects.h, which keeps one opened file per document.
namespace pelmar::detail {

// One PDF object as the file holds it: its direct parts whole, the objects it refers to as references (read
// them on their own), a stream as its dictionary only. A value of the file that cannot be read is Null.
struct PdfValue {
    enum class Kind { Null, Boolean, Number, Name, String, Array, Dictionary, Stream, Reference };
    Kind kind = Kind::Null;
    double number = 0;             // Number; Boolean: 1 or 0
    QByteArray text;               // Name (without its slash) or String (its bytes, decrypted)
    QString unicode;               // String: its text, read as a text string (UTF-16 with its mark, else
                                   // PDFDocEncoding), as viewers show a /NM or a /Contents
    int object = 0;                // Reference: the object's number
    int generation = 0;            // Reference: its generation
    std::vector<QByteArray> keys;  // Dictionary, Stream: the entries' names without the slash
    std::vector<PdfValue> items;   // Array: its elements; Dictionary, Stream: the values of `keys`

    bool is(Kind wanted) const { return kind == wanted; }
    bool is_dictionary() const { return kind == Kind::Dictionary || kind == Kind::Stream; }
    // The entry `key` (without the slash) of a dictionary or stream; null when there is none.
    const PdfValue* entry(const char* key) const {
        if (!is_dictionary()) return nullptr;
        for (size_t i = 0; i < keys.size() && i < items.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// An object written out plainly in a file (not in an object stream), and where it starts.
struct PlainObject {
    int number = 0;
    int generation = 0;
    qint64 offset = 0;
};

// One file opened by the module; only the module reads inside it.
struct ObjectFile;
// One file opened by the module to copy its pages from.
struct PageSource;

// Pages of one source for a copy: `pages` (0-based, in order, repeats allowed), or every page.
struct PagesOf {
    PageSource* source = nullptr;
    std::vector<int> pages;
    bool every_page = false;
};

// The module's table, returned by its one exported entry. A file is used by one thread at a time (the
// program's side holds a mutex per file); different files may be read at once.
struct ObjectReader {
    // Opens the PDF at `path` with the empty password and reads its cross-reference data, no object yet
    // (qpdf's repairs allowed, as the engine reads damaged files too). Null, with qpdf's words in `error`,
    // when it cannot; the file stays open until close.
    ObjectFile* (*open)(const QString& path, QString* error);
    // The same for a file that is to be read through, object after object (a saved copy being settled): its
    // bytes are read into memory first, unless it is very large, so that each object's reading is no read of
    // the disk.
    ObjectFile* (*open_whole)(const QString& path, QString* error);
    void (*close)(ObjectFile* file);
    // The file's trailer dictionary.
    PdfValue (*trailer)(ObjectFile* file);
    // Object `number` of generation `generation`; Null when the file has no such object or it cannot be read.
    PdfValue (*object)(ObjectFile* file, int number, int generation);
    // The data of stream `number` `generation` with its filters undone (those every reader knows: Flate, LZW,
    // ASCII hex and 85, run length); false in `decoded` (and no data) when it is no stream, cannot be read,
    // or keeps a filter such as a picture's.
    QByteArray (*stream_data)(ObjectFile* file, int number, int generation, bool* decoded);

    // The file's objects in the form of qpdf's JSON (version 2), for the clean-up of a saved copy, which
    // compares and rewrites objects in that form. The objects `ids` (number, generation) as the JSON of the
    // whole file holds them, in one JSON object: under "obj:N G R", {"value": ...}, or for a stream
    // {"stream":
    // {"dict": ...}} with, when `stream_data`, its data as stored (decrypted, not decoded) in "data". An
    // object the file lacks or cannot read is left out. The id (0, 0) stands for the trailer, which the JSON
    // holds under "trailer" as {"value": ...}.
    QByteArray (*json_entries)(ObjectFile* file, const std::vector<std::pair<int, int>>& ids,
                               bool stream_data);
    // The header of that JSON: its version, the file's PDF version and highest object number.
    QByteArray (*json_header)(ObjectFile* file);
    // The objects a clean-up looks at, by number and generation: each page, its /Annots when that is an
    // object of its own, and each annotation it lists as an object of its own (with its pop-up), but for
    // those another file of the document holds alike: only those among `unlike` (the objects found unlike
    // that file's, unlike_objects) are taken; the pages are walked without reading the other file. Empty when
    // the file cannot be read.
    std::vector<std::pair<int, int>> (*annotated_objects)(ObjectFile* file,
                                                          const std::vector<std::pair<int, int>>& unlike);
    // Of the objects `ids` (number, generation) of `file`, those `other` (a file numbered as this one) does
    // not hold alike as qpdf writes the two out (a stream: the same data as stored, the same dictionary but
    // for its /Length), in their order. With `rounding`, an object is also alike where it differs only as the
    // engine's writing again of what it read makes it differ: a number by the engine's rounding (43.0920029
    // becomes 43.092003), a stream by how its data is compressed. All of `ids` when either file cannot be
    // read.
    std::vector<std::pair<int, int>> (*unlike_objects)(ObjectFile* file,
                                                       const std::vector<std::pair<int, int>>& ids,
                                                       ObjectFile* other, bool rounding);
    // Writes the PDF at `input` (read whole, as by open_whole), updated by the JSON file `update` (the form
    // above), to `output`, as qpdf's --update-from-json does. Why not (qpdf's words; a warning counts, one of
    // the reading too), or an empty string.
    QString (*write_updated)(const QString& input, const QString& update, const QString& output);
    // Where each object written out plainly (not in an object stream) starts in the file, as its latest
    // cross-reference data gives it; empty when the file cannot be read.
    std::vector<PlainObject> (*plain_offsets)(ObjectFile* file);

    // The writers below do in the process what the qpdf program does with the same options, and answer why
    // they wrote nothing usable (qpdf's words, the first line), or an empty string. Each writes a new file at
    // `output`; a failed one may leave part of it there.

    // The PDF at `input` opened as the source of copies of its pages (read whole, as by open_whole): it is
    // read once for every file of pages taken from it. Null, with qpdf's words in `error`, when it cannot be
    // read; it stays open until close_pages.
    PageSource* (*open_pages)(const QString& input, QString* error);
    // The pages of `parts`, part after part, as "qpdf --empty --object-streams=disable --pages <input> 1,3
    // <other input> --" copies them: boxes and inherited entries kept, annotations with everything they
    // refer to, form fields with their widgets (a repeated page's fields renamed), the form's defaults as the
    // first source with a form has them. Warnings about the inputs do not count: the pages were written. "no
    // such page" for a page a source lacks, "no pages" when there is none. `page_count` (when given) gets
    // the number of pages written.
    QString (*copy_pages)(const std::vector<PagesOf>& parts, const QString& output, int* page_count);
    void (*close_pages)(PageSource* source);
    // The PDF at `input` whole and without encryption, mended as qpdf mends what it reads ("qpdf --decrypt"),
    // opened with the empty password only. `mended` tells whether qpdf warned (it repaired something).
    // `given_up` (when given) is asked as the file is written: true stops the writing ("given up").
    QString (*write_repaired)(const QString& input, const QString& output, const std::function<bool()>& given_up,
                              bool* mended);
    // The PDF at `input` in qpdf's QDF form without object streams ("qpdf --qdf --object-streams=disable");
    // a warning counts as a failure.
    QString (*write_qdf)(const QString& input, const QString& output);
};

inline constexpr char kObjectReaderEntry[] = "pelmar_object_reader";

// The most by which the engine's writing again of a number it read changes it, relative to the number (or to
// 1 below it): it keeps numbers as single-precision floats, so 43.0920029 comes back as 43.092003.
inline constexpr double kEngineRounding = 1e-6;

}  // namespace pelmar::detail
