#pragma once

#include <QColor>

#include "ui/tagging/block_box.h"

class QPainter;

namespace pelmar::brain::tagging {

// Draws one BlockBox: a kind-specific outline and fill, an icon for tables and figures, a kind label tag
// above (or, near the top edge, inside) the box, a badge for a commented block, and the hover or selection
// outline. Stateless static functions; GUI thread (they paint). Every painter leaves the QPainter's state as
// it found it, except paint_label, which sets its font on the painter for the caller to restore.
class BlockBoxRenderer {
public:
    // The kind colour: the heading level picks among the heading colours (levels outside 1..3 share one).
    static QColor default_border_color(BlockType type, int heading_level);
    // Transparent for every kind without a tinted fill.
    static QColor default_fill_color(BlockType type);

    // Nothing for a negative id or an empty rectangle. A selected box never shows the hover outline.
    static void paint(QPainter& p, const BlockBox& box, double bw, double ls, const QColor& selected_color,
                      const QColor& hover_color);

    // The kind painters take their colour from the kind alone (level 0), never from the box's colours.
    static void paint_paragraph(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_heading(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_list(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_caption(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_callout(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_table(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_figure(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_footnote(QPainter& p, const BlockBox& box, double bw, double ls);
    static void paint_blockquote(QPainter& p, const BlockBox& box, double bw, double ls);

    // The label tag; the label's font stays set on the painter. Nothing for an empty label.
    static void paint_label(QPainter& p, const BlockBox& box, double ls, const QColor& colour);
    static void paint_hover(QPainter& p, const BlockBox& box, const QColor& colour);
    // The selection handles are always drawn in the default selection blue, whatever `colour`.
    static void paint_selection(QPainter& p, const BlockBox& box, const QColor& colour);
    // Nothing unless the box has a comment.
    static void paint_comment_badge(QPainter& p, const BlockBox& box);
};

}  // namespace pelmar::brain::tagging
