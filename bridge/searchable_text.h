#pragma once

#include <QList>
#include <QString>

// A page's text as search compares it, shared by the viewer's text layer (which finds and places the hits)
// and the document cache's full-text index (which only tells which pages can hold a query), so both read one
// text alike. Pure functions, any thread.
//
// The engine's page text differs from what a reader sees in three ways that a search must undo:
// - it marks a hyphen that breaks a word at a line end with U+0002 (per character) or U+FFFE (whole-text
//   read), with no line break after it: the word reads joined, "com-/piler" as "compiler";
// - it separates words with generated spaces and lines with generated "\r\n": any run of white space reads as
//   one space, so "virtual function" is found across a line break;
// - typographic spaces (no-break, en, em, thin, ...) and the degree sign read as a plain space.
// Case folding, when asked, lower-cases each UTF-16 unit on its own, so the folded text keeps one unit per
// source unit it was made from.
namespace pelmar::searchable_text {

// The unit that stands for one character of a text page (its code as IPdfBridge::char_unicode reports it) in
// the text search reads: the low 16 bits of the code, a code of 0 as a space. One unit per character, so a
// position in such a text is a character index of the page.
inline QChar character_unit(quint32 unicode) {
    const auto unit = char16_t(unicode & 0xFFFF);
    return unit == 0 ? QChar(u' ') : QChar(unit);
}

// The folded form of a text and, for each folded unit, the index of the source unit it came from; `origin`
// has one more entry than `text`: the source length, so a match [s, e) covers source [origin[s],
// origin[e - 1] + 1).
struct Folded {
    QString text;
    QList<int> origin;
};

// Whether `unit` reads as a plain space: no-break, en, em, thin, hair and ideographic spaces and their kin,
// and the degree sign.
bool is_typographic_space(char16_t unit);
// Whether `unit` is the engine's mark of a hyphen that breaks a word at a line end.
bool is_line_end_hyphen(char16_t unit);
// `source` folded as described above; `fold_case` lower-cases too.
Folded fold(const QString& source, bool fold_case);
// Only the folded text of fold() (cheaper: no origin list).
QString fold_text(const QString& source, bool fold_case);
// The query as it is compared: folded like page text, so "a  b" finds "a b" and a leading or trailing
// space stays one space.
QString fold_query(const QString& query, bool fold_case);
// A neighbour that keeps a whole-word match from standing alone: ASCII letters and digits, and letters or
// numbers beyond ASCII.
bool is_word_character(QChar c);

// One occurrence in the source text: first unit and unit count (a match that spans a line-end hyphen or a
// collapsed line break covers those units too).
struct Match {
    int start = 0;
    int length = 0;
};

// Every occurrence of `query` in `source`, overlapping ones included, in ascending order. `whole_words`
// keeps a match only when no word character touches it on either side. An empty query (or one that folds to
// nothing) finds nothing.
QList<Match> find_all(const QString& source, const QString& query, bool case_sensitive, bool whole_words);

}  // namespace pelmar::searchable_text
