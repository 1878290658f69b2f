#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include "brain/tagging/block_type.h"

namespace pelmar::brain::tagging {

// One drawable block of the block overlay, in widget pixels, built afresh for every paint from a stored block
// record (block_overlay_layer.h). A value record; any thread.
struct BlockBox {
    int id = -1;
    BlockType type = BlockType::unknown;
    QRectF rect;
    QColor border_color;
    QColor fill_color;
    QString label;
    QString text_excerpt;     // the block's text, at most 60 UTF-16 code units
    QString comment_excerpt;  // the block's comment, at most 40 code units
    bool has_comment = false;
    bool is_selected = false;
    bool is_hovered = false;
    bool show_label = false;
    bool visible = true;
    // Reserved for a drag handle and a pinned marker; always false so far.
    bool is_dragging = false;
    bool is_pinned = false;
};

}  // namespace pelmar::brain::tagging
