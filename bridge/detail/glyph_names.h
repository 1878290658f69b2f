#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>

#include <memory>
#include <optional>

#include "bridge/detail/file_objects.h"

// Glyph names as the Adobe glyph list gives them their characters, and the simple fonts of a file whose codes
// say nothing of their characters except through such names.
//
// The engine reads a simple font's character codes as Unicode through its /ToUnicode map or its encoding;
// for a Type 3 font without /ToUnicode it has neither, and it answers the code itself (marking the character
// as having no trusted Unicode). Other viewers read the glyph names of the font's /Differences instead, so a
// font whose glyphs are named /L /o /r /e /m copies as "Lorem". The functions are pure; NamedCodeFonts reads
// the file's objects. Any thread.
namespace pelmar::detail {

// The character the glyph name stands for: a name of the list's Latin, punctuation and symbol part ("A",
// "eacute", "quotedblleft", "fi"), "uniXXXX" or "uXXXX" to "uXXXXXX" (hexadecimal), each also with a suffix
// after a dot ("a.sc"). 0 for any other name, a ligature of several names ("f_f") included.
char32_t unicode_of_glyph_name(const QByteArray& name);

// One simple font of a page without /ToUnicode whose /Encoding has /Differences: its codes' glyph names.
struct NamedCodes {
    QHash<int, QByteArray> names;  // code (0..255) to glyph name
};

// The fonts NamedCodes describes of a document's pages, read from its file's own objects (file_objects.h):
// page, its /Resources (inherited from the page tree when the page has none), their /Font and those of the
// form objects the page draws directly, each font and its /Encoding. Each font object is read once per
// document and remembered, a font that is not such a font or cannot be read too; so is each page's answer. A
// file that cannot be read gives no fonts, once. Threads: any; one instance per document.
class NamedCodeFonts {
public:
    explicit NamedCodeFonts(std::shared_ptr<FileObjects> file);

    // The fonts of page `page` (0-based, the file's page order); empty when the file or the page cannot be
    // read (no password is tried beyond the empty one). Reads the file the first time (FileObjects: never
    // while holding the engine lock).
    QList<NamedCodes> of_page(int page);
    // What of_page answered for `page` before; nothing when it has not been asked yet. Never reads the file.
    std::optional<QList<NamedCodes>> known(int page);

private:
    std::optional<NamedCodes> font(const PdfValue& entry);
    void collect(const PdfValue& resources, QList<NamedCodes>& out, int depth);

    const std::shared_ptr<FileObjects> file_;
    QMutex mutex_;  // guards the two tables, never held while the file is read
    QHash<ObjectRef, std::optional<NamedCodes>> fonts_;
    QHash<int, QList<NamedCodes>> pages_;
};

// The character code `code` stands for in `fonts` when every font that names the code gives it the same
// listed character; 0 when none does or they disagree.
char32_t unicode_by_names(const QList<NamedCodes>& fonts, int code);

}  // namespace pelmar::detail
