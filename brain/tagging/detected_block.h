#pragma once

#include "brain/tagging/block_type.h"
#include "brain/tagging/formatted_node.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

// One typed text block of one page, the detection pipeline's central record: made by the detection stage,
// retyped by the table stage, read by the structure, semantic and export stages. Plain value record.
namespace pelmar::brain::tagging {

struct DetectedBlock {
    qint32 page = 0;
    qint32 index = 0;  // second part of the block's identity; detection leaves it 0
    BlockType type = BlockType::unknown;
    qint32 level = 0;  // heading level, 0 when not a heading
    QString text;
    QRectF rect;                 // PDF points, y upwards
    QList<FormattedNode> nodes;  // the provider nodes merged into this block
    double font_size = 0.0;
    QString font_family;
    bool is_bold = false;  // style of the node that starts the block
    bool is_italic = false;
    QColor color;
    bool starts_with_bullet = false;
    bool starts_with_number = false;
    // The title of its page (a slide's): a heading of the top level, whatever its face.
    bool page_title = false;
    double confidence = 0.0;  // detector confidence, 0..1
};

}  // namespace pelmar::brain::tagging
