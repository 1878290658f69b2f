#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "content_filter/code_widths.h"

namespace pelmar::vantrel {

// What the content filter needs of a font to place text it finds outside a text object: glyph widths and the
// vertical extent, in thousandths of the font size. The readers below never fail: what they cannot use falls
// back to a default or gives no metrics.
struct FontMetrics {
    CodeWidths widths;
    double default_width = 500;  // for codes without an entry in `widths`
    double ascent = 800;
    double descent = -200;
    unsigned bytes_per_code = 1;  // 2 for Type0 fonts
    bool multi_byte = false;      // codes are read `bytes_per_code` bytes at a time
    bool vertical = false;        // Type0 with Identity-V

    // The width of `code`, `default_width` when it has none.
    double width_of(std::uint32_t code) const;
};

// The text state the measurements use: Tfs, Tc, Tw and Tz (as a fraction, 1 for 100).
struct TextState {
    double font_size = 12;
    double char_spacing = 0;
    double word_spacing = 0;
    double horizontal_scaling = 1;
};

// Ascent, descent and missing width from a font descriptor (800, -200 and 500 where absent or not numbers).
struct DescriptorMetrics {
    double ascent = 800;
    double descent = -200;
    double missing_width = 500;
};

// A Type0 font: only Identity-H and Identity-V encodings (or none) give metrics; widths come from the first
// descendant font's /DW and /W.
std::optional<FontMetrics> parse_type0_font(QPDF& document, QPDFObjectHandle font);

// A Type1 or TrueType font: /FirstChar and /Widths (required), missing width from the descriptor.
std::optional<FontMetrics> parse_type1_font(QPDF& document, QPDFObjectHandle font);

// A Type3 font: every code 0..255 gets the width of /FontBBox (500 without a usable one).
FontMetrics parse_type3_font(QPDF& document, QPDFObjectHandle font);

// Reads the entries of a CID font's /W array into `widths`: "c [w1 w2 ...]" and "c_first c_last w" groups.
// Malformed entries are skipped; a range costs one stored run whatever its length.
void parse_cid_widths(const std::vector<QPDFObjectHandle>& entries, CodeWidths& widths);

// Metrics of an optional descriptor dictionary (pass a null handle for none).
DescriptorMetrics descriptor_metrics(QPDFObjectHandle descriptor);

// `object` itself, or the object it references; nothing when the reference cannot be resolved.
std::optional<QPDFObjectHandle> resolve_to_owned(QPDF& document, QPDFObjectHandle object);

// Splits shown string bytes into character codes (big-endian groups of `bytes_per_code` for multi-byte fonts;
// a short last group is dropped).
std::vector<std::uint32_t> decode_text_codes(std::string_view bytes, const FontMetrics& metrics);

// How far showing `bytes` moves the text position, in unscaled text space: per code
// (w / 1000 x Tfs + Tc [+ Tw for code 32 in single-byte fonts]) x Tz.
double measure_text_displacement(std::string_view bytes, const FontMetrics& metrics, const TextState& state);

// The displacement of a string operand; nothing when `operand` is not a string.
std::optional<double> measure_text_from_string(QPDFObjectHandle operand, const FontMetrics& metrics,
                                               const TextState& state);

// The displacement of a TJ array: strings are measured, numbers n move by -n / 1000 x Tfs x Tz.
double measure_text_from_array(const std::vector<QPDFObjectHandle>& entries, const FontMetrics& metrics,
                               const TextState& state);

}  // namespace pelmar::vantrel
