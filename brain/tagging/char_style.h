#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

// One positioned character with its style, as a FormattedNode (and each of its raw lines) carries it.
// Plain value record.
namespace pelmar::brain::tagging {

struct CharStyle {
    char16_t ch = 0;  // one UTF-16 code unit; 0 means the record carries no character
    QRectF bbox;      // x, y, width, height in PDF points, y upwards; "placed" when width and height are > 0
    QString font_family;
    double font_size = 0.0;  // 0 or less: no size known
    bool is_bold = false;
    bool is_italic = false;
    QColor color;   // invalid when unknown
    int index = 0;  // the character's index on its page
};

}  // namespace pelmar::brain::tagging
