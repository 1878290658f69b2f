#pragma once

#include <QChar>

// Character classes the detectors share: ASCII by its own ranges, everything from U+0080 up by its Unicode
// category, so that the rules do not depend on the locale.
namespace pelmar::brain::tagging {

inline bool is_letter_char(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    return c.isLetter();
}

inline bool is_upper_letter_char(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return u >= u'A' && u <= u'Z';
    return c.category() == QChar::Letter_Uppercase;
}

inline bool is_decimal_digit_char(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return u >= u'0' && u <= u'9';
    return c.category() == QChar::Number_DecimalDigit;
}

}  // namespace pelmar::brain::tagging
