#pragma once

#include <QString>

// Character and word counts of block texts. White space is what QChar::isSpace accepts (tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0 and the other Unicode spaces).
namespace pelmar::brain::tagging {

// Characters that are not white space.
int count_non_space_chars(const QString& text);
// Runs of characters that are not white space.
int count_words(const QString& text);

}  // namespace pelmar::brain::tagging
