#pragma once

#include "brain/tagging/formatted_node.h"

#include <QRectF>
#include <QString>

// Formatted nodes the detection tests start from, as the text provider hands them over.
namespace pelmar::test {

// A node on `page` with the given text, box and dominant size; `chars` character records spread over the box
// in one line (0: none, the node then counts as one character).
inline brain::tagging::FormattedNode text_node(const QString& text, const QRectF& box, double size,
                                               int page = 0, int chars = 0, std::uint8_t hint = 0) {
    brain::tagging::FormattedNode n;
    n.text = text;
    n.page = page;
    n.bbox = box;
    n.dominant_font_size = size;
    n.dominant_font_family = QStringLiteral("Helvetica");
    n.block_hint = hint;
    const double step = chars > 0 ? box.width() / chars : 0.0;
    for (int i = 0; i < chars; ++i) {
        brain::tagging::CharStyle c;
        c.ch = i < text.size() ? text[i].unicode() : u'x';
        c.bbox = QRectF(box.x() + i * step, box.y(), step, box.height());
        c.font_size = size;
        c.font_family = n.dominant_font_family;
        n.chars.append(c);
    }
    return n;
}

// A node of `size` points whose text is `count` copies of "x" and carries `count` character records.
inline brain::tagging::FormattedNode sized_node(double size, int count, int page = 0) {
    return text_node(QString(count, u'x'), QRectF(72, 700, count * 5.0, size), size, page, count);
}

}  // namespace pelmar::test
