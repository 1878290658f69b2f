/*
 * Converts boxes between picture space and page space by a quarter-turn mapping combined with a
 * shift by the page box's origin. The two directions undo each other, so a change to a case in one
 * needs the matching change in the other.
 */
#include "page_frame.h"

namespace pelmar::vantrel {

BoundingBox PageFrame::to_page(const BoundingBox& b) const {
    BoundingBox p;
    switch (rotation) {
        case 90:
            // With width 600 and origin 0, the picture box (10, 20, 110, 70) becomes (530, 10,
            // 580, 110); y1 feeds x0 so that the lower corner stays first.
            p = {width - b.y1, b.x0, width - b.y0, b.x1};
            break;
        case 180:
            p = {width - b.x1, height - b.y1, width - b.x0, height - b.y0};
            break;
        case 270:
            p = {b.y0, height - b.x1, b.y1, height - b.x0};
            break;
        default:
            p = b;
            break;
    }
    return {p.x0 + origin_x, p.y0 + origin_y, p.x1 + origin_x, p.y1 + origin_y};
}

BoundingBox PageFrame::to_picture(const BoundingBox& page_box) const {
    const BoundingBox u{page_box.x0 - origin_x, page_box.y0 - origin_y, page_box.x1 - origin_x,
                        page_box.y1 - origin_y};
    switch (rotation) {
        case 90:
            return {u.y0, width - u.x1, u.y1, width - u.x0};
        case 180:
            return {width - u.x1, height - u.y1, width - u.x0, height - u.y0};
        case 270:
            return {height - u.y1, u.x0, height - u.y0, u.x1};
        default:
            return u;
    }
}

int normalized_rotation(long long rotate) {
    if (rotate % 90 != 0) return 0;
    // The remainder keeps the sign of `rotate`: -90 stays -90 and becomes 270 below, while 450
    // gives 90.
    long long r = rotate % 360;
    if (r < 0) r += 360;
    return static_cast<int>(r);
}

}  // namespace pelmar::vantrel
