#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace pelmar::vantrel {

// Glyph widths by character code, stored as runs of codes sharing one width, so that a range from a font's /W
// array costs one entry however many codes it spans (a hostile file cannot make it allocate per code).
// A later assignment to a code replaces an earlier one, as with a plain map.
class CodeWidths {
public:
    // Gives every code from `first` to `last` (inclusive) the width `width`; nothing when last < first.
    void assign(std::uint32_t first, std::uint32_t last, double width);
    void assign(std::uint32_t code, double width) { assign(code, code, width); }

    // The width of `code`, or nothing when no assignment covered it.
    std::optional<double> find(std::uint32_t code) const;

    // Number of stored runs (not codes); bounded by the number of assignments.
    std::size_t run_count() const { return runs_.size(); }
    bool empty() const { return runs_.empty(); }

private:
    struct Run {
        std::uint32_t last;
        double width;
    };
    std::map<std::uint32_t, Run> runs_;  // keyed by first code; runs never overlap
};

}  // namespace pelmar::vantrel
