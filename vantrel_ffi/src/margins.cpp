/*
 * Parses margin text by splitting it at white space and letting the number of pieces decide which
 * sides each value fills.
 */
#include "margins.h"

namespace pelmar::vantrel {

std::variant<Margins, std::string> Margins::from_str(std::string_view text) {
    auto pieces = split_whitespace(text);
    // Sets `out` only on success and then returns nullopt; otherwise returns `what` followed by
    // parse_real's explanation. It does not check `i`, so each case may read only as many pieces
    // as its count promises.
    auto read = [&](std::size_t i, const char* what, double& out) -> std::optional<std::string> {
        std::string problem;
        auto v = parse_real(pieces[i], &problem);
        if (!v) return std::string(what) + problem;
        out = *v;
        return std::nullopt;
    };
    Margins m;
    switch (pieces.size()) {
        case 1: {
            double v = 0;
            if (auto e = read(0, "Invalid margin value: ", v)) return *e;
            m = Margins{v, v, v, v};
            return m;
        }
        case 2: {
            double h = 0, v = 0;
            if (auto e = read(0, "Invalid horizontal margin: ", h)) return *e;
            if (auto e = read(1, "Invalid vertical margin: ", v)) return *e;
            // The fields run left, top, right, bottom, so "10 20" gives 10 at left and right and
            // 20 at top and bottom.
            m = Margins{h, v, h, v};
            return m;
        }
        case 4: {
            if (auto e = read(0, "Invalid left margin: ", m.left)) return *e;
            if (auto e = read(1, "Invalid top margin: ", m.top)) return *e;
            if (auto e = read(2, "Invalid right margin: ", m.right)) return *e;
            if (auto e = read(3, "Invalid bottom margin: ", m.bottom)) return *e;
            return m;
        }
        // Covers every other count, 0 and 3 included.
        default:
            return "Invalid margins: expected 1, 2, or 4 values, got " + std::to_string(pieces.size());
    }
}

}  // namespace pelmar::vantrel
