/*
 * Turns text such as "0 0 612 792" into a BoundingBox. The text is split on whitespace, each piece
 * is read as a real, and BoundingBox::make checks the order of the corners. A failure at any stage
 * comes back as an InvalidBoundingBox error whose message names the count, value or edge at fault.
 */
#include "bbox.h"

#include <strings.h>
#include <charconv>
#include <cmath>

#include "text_format.h"

namespace pelmar::vantrel {

// Equal edges are refused too, so 10 20 10 40 fails on left and right; the x pair is reported
// before the y pair.
Result<BoundingBox> BoundingBox::make(double x0, double y0, double x1, double y1) {
    if (x0 >= x1)
        return Error(ErrorKind::InvalidBoundingBox,
                     "left (" + format_real(x0) + ") must be less than right (" + format_real(x1) + ")");
    if (y0 >= y1)
        return Error(ErrorKind::InvalidBoundingBox,
                     "bottom (" + format_real(y0) + ") must be less than top (" + format_real(y1) + ")");
    return BoundingBox{x0, y0, x1, y1};
}

// The pieces are views into text and must not outlive its buffer. Runs of whitespace yield no
// empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

std::optional<double> parse_real(std::string_view piece, std::string* problem) {
    std::string_view s = piece;
    // std::from_chars does not accept a leading plus sign. A lone "+" becomes empty here and gets
    // the empty string message.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) {
        if (problem) *problem = "cannot parse float from empty string";
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged when out of range, so the result is chosen by hand: 1e400
    // gives infinity and -1e-400 gives -0.0. The end test sends 1e400x on to the error below.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        // Overflow reads as an infinity, underflow as zero, as a lenient number reader would.
        bool negative = s.front() == '-';
        bool huge = false;
        auto e = s.find_first_of("eE");
        // The whole piece was consumed as a number, so a character always follows the e.
        huge = e == std::string_view::npos || s[e + 1] != '-';
        value = huge ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
        return value;
    }
    // A partly read piece is refused: 12pt stops at the p.
    if (ec != std::errc() || end != s.data() + s.size()) {
        if (problem) *problem = "invalid float literal";
        return std::nullopt;
    }
    return value;
}

Result<BoundingBox> parse_four_reals(std::string_view text) {
    auto pieces = split_whitespace(text);
    if (pieces.size() != 4)
        return Error(ErrorKind::InvalidBoundingBox,
                     "expected 4 values, got " + std::to_string(pieces.size()));
    // The names follow the argument order of make: x0, y0, x1, y1.
    static const char* const kNames[4] = {"left", "bottom", "right", "top"};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        std::string problem;
        auto value = parse_real(pieces[i], &problem);
        if (!value)
            return Error(ErrorKind::InvalidBoundingBox,
                         std::string("invalid ") + kNames[i] + " value: " + problem);
        v[i] = *value;
    }
    return BoundingBox::make(v[0], v[1], v[2], v[3]);
}

Result<BoundingBox> BoundingBox::from_str(std::string_view text) {
    return parse_four_reals(text);
}

}  // namespace pelmar::vantrel
