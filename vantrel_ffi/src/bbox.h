#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace pelmar::vantrel {

// A rectangle in PDF points, lower-left corner first. Boxes made by `make` or `from_str` have x0 < x1 and
// y0 < y1; boxes taken from a crop request are used as given and may be inverted or empty.
struct BoundingBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    // The checked constructor: fails with InvalidBoundingBox when x0 >= x1 or y0 >= y1. A NaN fails neither
    // test and is accepted, so callers that cannot live with NaN must check for it themselves.
    static Result<BoundingBox> make(double x0, double y0, double x1, double y1);

    // Reads four reals separated by white space, in the order left, bottom, right, top, then checks them like
    // `make`. Anything else is an InvalidBoundingBox error naming the offending value.
    static Result<BoundingBox> from_str(std::string_view text);

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// Splits at runs of ASCII white space, dropping empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Reads a whole piece as a real ("12", "-3.5", "1e3", "inf", "nan"). On failure returns nothing and sets
// `problem` to a short description for messages.
std::optional<double> parse_real(std::string_view piece, std::string* problem);

// Reads exactly four reals named left, bottom, right, top: the shared core of `BoundingBox::from_str` and of
// Ghostscript's box lines.
Result<BoundingBox> parse_four_reals(std::string_view text);

}  // namespace pelmar::vantrel
