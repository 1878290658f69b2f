#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::vantrel {

// A real in its shortest decimal form that reads back to the same double, never with an exponent: 100.0 gives
// "100", 12.5 gives "12.5". NaN and infinities print as "NaN", "inf" and "-inf".
std::string format_real(double value);

// A real with exactly `decimals` digits after the point ("12.50" for 2).
std::string format_fixed(double value, int decimals);

// "[2, 4, 5]".
std::string format_list(const std::vector<std::size_t>& values);

// Writes `line` to standard error with a single write, so that lines of concurrent callers never interleave
// within a line. The caller supplies the trailing line feed.
void write_diagnostic(std::string_view line);

// Decodes `bytes` as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace pelmar::vantrel
