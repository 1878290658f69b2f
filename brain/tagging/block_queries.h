#pragma once

#include "brain/tagging/block_record.h"

#include <QRectF>

// Small questions several passes ask of a block.
namespace pelmar::brain::tagging {

// Width and height both greater than 0 (NaN counts as not greater).
inline bool has_area(const QRectF& rect) {
    return rect.width() > 0.0 && rect.height() > 0.0;
}

// Width times height.
inline double area_of(const QRectF& rect) {
    return rect.width() * rect.height();
}

// A block counts as a kind when its verified or its final kind is that kind.
inline bool counts_as(const BlockRecord& block, BlockType kind) {
    return block.verified_type == kind || block.final_type == kind;
}

}  // namespace pelmar::brain::tagging
