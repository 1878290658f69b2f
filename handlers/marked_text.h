#pragma once

#include <QList>
#include <QRectF>

#include "brain/tagging/formatted_node.h"

namespace pelmar {

class IPdfBridge;

// The paragraphs of text under a rectangle of one page, as formatted nodes (top of the page first), with each
// node's trimmed text, rectangle (union of its lines), per-character style and aggregates. Characters count
// when their centre lies in `block_rect` grown by 2 points; soft hyphens and code 0 are left out, the
// engine's word spaces kept. Lines form by the vertical overlap of the glyph boxes and read left to right
// (reading_order::group_lines); a hyphen that breaks a word at a line end joins the word in the text. A
// paragraph breaks where the gap between two lines exceeds 1.5 x the (upper) median gap, at least 3 points
// (7.5 when no gap is usable). Reads the page once, changes nothing; an empty list for a null or closed
// bridge, an empty rectangle, a page without text page or no character inside.
QList<brain::tagging::FormattedNode> extract_marked_paragraphs(IPdfBridge* bridge, int page,
                                                               const QRectF& block_rect);

}  // namespace pelmar
