#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Glyph names as the Adobe glyph list gives them their characters, and the simple fonts of a file whose codes
// say nothing of their characters except through such names.
//
// The engine reads a simple font's character codes as Unicode through its /ToUnicode map or its encoding;
// for a Type 3 font without /ToUnicode it has neither, and it answers the code itself (marking the character
// as having no trusted Unicode). Other viewers read the glyph names of the font's /Differences instead, so a
// font whose glyphs are named /L /o /r /e /m copies as "Lorem". Pure functions, any thread.
namespace pelmar::detail {

// The character the glyph name stands for: a name of the list's Latin, punctuation and symbol part ("A",
// "eacute", "quotedblleft", "fi"), "uniXXXX" or "uXXXX" to "uXXXXXX" (hexadecimal), each also with a suffix
// after a dot ("a.sc"). 0 for any other name, a ligature of several names ("f_f") included.
char32_t unicode_of_glyph_name(const QByteArray& name);

// One simple font of a page without /ToUnicode whose /Encoding has /Differences: its codes' glyph names.
struct NamedCodes {
    QHash<int, QByteArray> names;  // code (0..255) to glyph name
};

// The fonts of page `page` (0-based, the file's page order) of the PDF at `path` that NamedCodes describes:
// those of its resources and of the form objects it draws directly. Read by the qpdf program
// (qpdf_program()); empty when the file or the page cannot be read (no password is tried beyond the empty
// one). Reads the whole file: not for the GUI thread on a large file.
QList<NamedCodes> named_code_fonts(const QString& path, int page);

// The character code `code` stands for in `fonts` when every font that names the code gives it the same
// listed character; 0 when none does or they disagree.
char32_t unicode_by_names(const QList<NamedCodes>& fonts, int code);

}  // namespace pelmar::detail
