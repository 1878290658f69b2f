#pragma once

#include "brain/tagging/char_style.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <cstdint>

// One block of text of a page (paragraph, heading, list item, marked passage) with its rectangle, characters,
// lines and the aggregate style of its characters. Plain value records: copies share strings and lists until
// one side changes them; a moved-from record holds empty strings and lists.
namespace pelmar::brain::tagging {

struct FormattedNode {
    // One line of a node.
    struct RawLine {
        QRectF bbox;
        QString text;
        double baseline_y = 0.0;
        double left_x = 0.0;    // bbox x
        double right_x = 0.0;   // bbox x + width
        double top_y = 0.0;     // bbox y
        double bottom_y = 0.0;  // bbox y + height
        QList<CharStyle> chars;
        qint32 char_count = 0;  // UTF-16 code units of text
        QColor color;
    };

    QString text;
    qint32 page = -1;  // 0-based; -1 unknown
    QRectF bbox;       // in its producer's page coordinates
    QList<CharStyle> chars;
    QList<RawLine> lines;
    double dominant_font_size = 0.0;
    QString dominant_font_family;
    bool any_bold = false;
    bool any_italic = false;
    bool all_bold = true;
    bool all_italic = true;
    QColor dominant_color;
    // Suggested kind: 1 paragraph, 2 heading, 3 list, 4 caption, 5 footnote, 6 table; 0 none.
    std::uint8_t block_hint = 0;
    bool excluded = false;  // skipped when nodes become tags

    // Derives the dominant size (median of the sizes above 0, the upper middle for an even count), family and
    // colour (most frequent; among equal counts any may win), the four style flags and, when the placed
    // characters give one, bbox, from chars alone. Without characters only the style fields are reset.
    void recompute_aggregates();
};

}  // namespace pelmar::brain::tagging
