#pragma once

#include "bbox.h"

namespace pelmar::vantrel {

// Where a measured picture of a page sits on the page: the origin and (unrotated) size of the page box that
// was drawn, and the clockwise turn (/Rotate) applied for display. Measurements come back in picture space
// (points from the picture's lower-left corner, as the page is displayed); `to_page` places them in the
// page's own coordinates, where /CropBox lives, and `to_picture` goes the other way.
struct PageFrame {
    double origin_x = 0;
    double origin_y = 0;
    double width = 0;
    double height = 0;
    int rotation = 0;  // 0, 90, 180 or 270

    BoundingBox to_page(const BoundingBox& b) const;
    BoundingBox to_picture(const BoundingBox& page_box) const;
};

// A /Rotate value as one of 0, 90, 180, 270 (multiples of 90 only; anything else counts as 0).
int normalized_rotation(long long rotate);

}  // namespace pelmar::vantrel
