#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "bbox.h"

namespace pelmar::vantrel {

// Space added around a page's box, in PDF points. Positive values widen the box on their side, negative ones
// shrink it; the sign is not checked.
struct Margins {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    // One value (all sides), two (left/right, then top/bottom) or four (left, top, right, bottom), separated
    // by white space. On bad input returns the message text instead ("Invalid margin value: ...").
    static std::variant<Margins, std::string> from_str(std::string_view text);

    // The box widened by these margins.
    BoundingBox apply(const BoundingBox& box) const {
        return BoundingBox{box.x0 - left, box.y0 - bottom, box.x1 + right, box.y1 + top};
    }
};

}  // namespace pelmar::vantrel
