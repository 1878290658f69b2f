/*
 * Finds a query in text regardless of how its spacing is laid out, and reports each match as a
 * range of the original text. Source and query are folded by the same walk, so both lose the same
 * units and turn each run of spaces into one. For the source, the index behind every folded unit
 * is ktoo, which lets a hit in the folded text be mapped back.
 */
#include "bridge/searchable_text.h"

namespace pelmar::searchable_text {
namespace {

bool reads_as_space(char16_t u) {
    return u == 0x0009 || u == 0x000A || u == 0x000D || u == 0x0020 || is_typographic_space(u);
}

// Walks `source` once, handing each kept folded unit and its source index to `keep`.
template <typename Keep>
void walk(const QString& source, bool fold_case, Keep keep) {
    bool in_space = false;
    for (int i = 0; i < source.size(); ++i) {
        const char16_t u = source.at(i).unicode();
        // Leaves in_space as it was, so spaces on both sides of a dropped unit still fold to one.
        if (is_line_end_hyphen(u)) continue;
        if (reads_as_space(u)) {
            if (!in_space) keep(u' ', i);
            in_space = true;
            continue;
        }
        in_space = false;
        keep(fold_case ? QChar(u).toLower().unicode() : u, i);
    }
}

}  // namespace

bool is_typographic_space(char16_t unit) {
    switch (unit) {
        case 0x00A0:
        case 0x00B0:
        case 0x2002:
        case 0x2003:
        case 0x2004:
        case 0x2005:
        case 0x2006:
        case 0x2009:
        case 0x200A:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return false;
    }
}

bool is_line_end_hyphen(char16_t unit) {
    return unit == 0x0002 || unit == 0xFFFE;
}

Folded fold(const QString& source, bool fold_case) {
    Folded f;
    f.text.reserve(source.size());
    f.origin.reserve(source.size() + 1);
    walk(source, fold_case, [&f](char16_t u, int i) {
        f.text.append(QChar(u));
        f.origin.append(i);
    });
    // One entry past the text, so the folded end position also maps to a source index, even for an
    // empty source.
    f.origin.append(int(source.size()));
    return f;
}

QString fold_text(const QString& source, bool fold_case) {
    QString text;
    text.reserve(source.size());
    walk(source, fold_case, [&text](char16_t u, int) { text.append(QChar(u)); });
    return text;
}

QString fold_query(const QString& query, bool fold_case) {
    return fold_text(query, fold_case);
}

bool is_word_character(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    return c.isLetterOrNumber();
}

QList<Match> find_all(const QString& source, const QString& query, bool case_sensitive, bool whole_words) {
    QList<Match> matches;
    const QString needle = fold_query(query, !case_sensitive);
    if (needle.isEmpty() || source.isEmpty()) return matches;
    const Folded hay = fold(source, !case_sensitive);
    const qsizetype m = needle.size();
    // Stepping by one lets matches overlap: "aa" in "aaa" is found at 0 and 1.
    for (qsizetype s = hay.text.indexOf(needle); s >= 0; s = hay.text.indexOf(needle, s + 1)) {
        const qsizetype e = s + m;
        if (whole_words) {
            if (s > 0 && is_word_character(hay.text.at(s - 1))) continue;
            if (e < hay.text.size() && is_word_character(hay.text.at(e))) continue;
        }
        const int first = hay.origin.at(s);
        // Measured from the last matched unit, so units dropped inside the match count but those
        // after it do not. With two spaces in "ab  cd", the query "b c" has origins 1, 2 and 4,
        // giving start 1 and length 4.
        matches.append({first, hay.origin.at(e - 1) + 1 - first});
    }
    return matches;
}

}  // namespace pelmar::searchable_text
