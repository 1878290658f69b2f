#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QtGlobal>

// The formatted text node of the tagging store, reduced to what the marked-text extraction fills and reads.
// The tagging store's own record (brain/tagging/) takes the same names and replaces this header; until then
// the markup handler builds on these fields only. Plain values, copied by value.
namespace pelmar::brain::tagging {

// One character of a node with its style. Geometry in PDF points, y up.
struct CharStyle {
    quint16 ch = 0;  // one UTF-16 code unit; 0 means no character
    QRectF bbox;
    QString font_family;
    double font_size = 0.0;  // 0 or less: no size known
    bool is_bold = false;
    bool is_italic = false;
    QColor color;
    int index = -1;  // the character's index in its page's text
};

// One block of text of a page (here: a paragraph under a marked rectangle).
struct FormattedNode {
    QString text;
    int page = -1;
    QRectF bbox;
    QList<CharStyle> chars;
    double dominant_font_size = 0.0;
    QString dominant_font_family;
    bool any_bold = false;
    bool any_italic = false;
    bool all_bold = true;
    bool all_italic = true;
    QColor dominant_color;

    // Derives the aggregate style from `chars`: the median size (upper middle for an even count; sizes of 0
    // or less left out), the most frequent family and colour (made opaque; ties go to either), the four style
    // flags, and `bbox` as the union of the placed characters when that union is not empty (else `bbox`
    // stays).
    void recompute_aggregates();
};

}  // namespace pelmar::brain::tagging
