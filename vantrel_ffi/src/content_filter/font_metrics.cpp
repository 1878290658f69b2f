/*
 * Reads glyph widths and vertical extents from PDF font dictionaries and uses them to work out how
 * far a string moves the text position. Each font reader fills a `FontMetrics` with widths by
 * character code, a default for other codes, and ascent and descent from the font descriptor.
 * Measuring then splits a string into codes, looks up each width and applies size, spacing and
 * scaling. The metrics also say how many bytes make a code, so a string must be measured with the
 * metrics of the font it is shown in.
 */
#include "content_filter/font_metrics.h"

#include <cmath>
#include <exception>
#include <limits>

namespace pelmar::vantrel {

namespace {

// A number held directly (integer or real).
std::optional<double> number(QPDFObjectHandle o) {
    double v = 0;
    if ((o.isInteger() || o.isReal()) && o.getValueAsNumber(v)) return v;
    return std::nullopt;
}

// A code from a /W entry: a non-negative integer (low 32 bits) or a non-negative real (truncated,
// saturating).
std::optional<std::uint32_t> code_of(QPDFObjectHandle o) {
    if (o.isInteger()) {
        long long v = o.getIntValue();
        if (v < 0) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
    }
    if (o.isReal()) {
        double v = 0;
        o.getValueAsNumber(v);
        // Written as a negation so that a NaN is turned down along with the negative values.
        if (!(v >= 0)) return std::nullopt;
        // Converting a double beyond the target's range is undefined in C++, so large values are
        // clamped before the cast.
        if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

// The value of `key`, following an indirect reference; null when missing or unresolvable.
QPDFObjectHandle entry(QPDF& document, QPDFObjectHandle dict, const char* key) {
    // Returning a null object instead of nothing lets callers go straight to a type test such as
    // `isArray`.
    if (!dict.isDictionary() || !dict.hasKey(key)) return QPDFObjectHandle::newNull();
    auto resolved = resolve_to_owned(document, dict.getKey(key));
    return resolved ? *resolved : QPDFObjectHandle::newNull();
}

// A dictionary, or a stream's dictionary; null otherwise.
QPDFObjectHandle as_dictionary(QPDFObjectHandle o) {
    if (o.isDictionary()) return o;
    if (o.isStream()) return o.getDict();
    return QPDFObjectHandle::newNull();
}

// A font without a usable descriptor still gets a result, holding the defaults of
// `DescriptorMetrics`.
DescriptorMetrics font_descriptor_metrics(QPDF& document, QPDFObjectHandle font) {
    return descriptor_metrics(as_dictionary(entry(document, font, "/FontDescriptor")));
}

}  // namespace

// A stored width of 0 counts as found; the default is used only for codes that no assignment
// covered.
double FontMetrics::width_of(std::uint32_t code) const {
    auto w = widths.find(code);
    return w ? *w : default_width;
}

// An indirect reference to a null or missing object gives nothing, but a direct null is returned
// as it is, so callers still have to check the type of what they get.
std::optional<QPDFObjectHandle> resolve_to_owned(QPDF& document, QPDFObjectHandle object) {
    try {
        if (object.isIndirect()) {
            QPDFObjectHandle target = document.getObjectByObjGen(object.getObjGen());
            if (target.isNull()) return std::nullopt;
            return target;
        }
        return object;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Each key is read on its own, so a missing or non-numeric entry leaves just that field at its
// default.
DescriptorMetrics descriptor_metrics(QPDFObjectHandle descriptor) {
    DescriptorMetrics m;
    if (!descriptor.isDictionary()) return m;
    if (auto v = number(descriptor.getKey("/Ascent"))) m.ascent = *v;
    if (auto v = number(descriptor.getKey("/Descent"))) m.descent = *v;
    if (auto v = number(descriptor.getKey("/MissingWidth"))) m.missing_width = *v;
    return m;
}

// Handles both forms of a /W array: a first code with a list of widths, and a first and last code
// with one width. `[1 [500 600] 10 20 700]` gives 500 to code 1, 600 to code 2 and 700 to codes 10
// to 20, with `i` going 0, 2, 5. Malformed entries are skipped, and an incomplete group at the end
// is ignored.
void parse_cid_widths(const std::vector<QPDFObjectHandle>& entries, CodeWidths& widths) {
    std::size_t i = 0;
    const std::size_t n = entries.size();
    while (i < n) {
        auto first = code_of(entries[i]);
        if (!first) {
            i += 1;
            continue;
        }
        if (i + 1 >= n) break;
        QPDFObjectHandle next = entries[i + 1];
        if (next.isInteger() || next.isReal()) {
            if (i + 2 >= n) break;
            auto last = code_of(next);
            if (!last) {
                // Only the first code is skipped, so the next round looks at the rejected value as
                // a possible start and passes over it too.
                i += 1;
                continue;
            }
            // A width that is not a number leaves the range unset, yet all three entries are
            // consumed to stay aligned with the next group.
            if (auto w = number(entries[i + 2])) widths.assign(*first, *last, *w);
            i += 3;
        } else if (next.isArray()) {
            const int count = next.getArrayNItems();
            // Held in 64 bits so that stepping past the largest 32-bit code ends the loop instead
            // of wrapping round to code 0. An entry that is not a number still uses up its code.
            std::uint64_t code = *first;
            for (int k = 0; k < count && code <= std::numeric_limits<std::uint32_t>::max(); ++k, ++code) {
                if (auto w = number(next.getArrayItem(k)))
                    widths.assign(static_cast<std::uint32_t>(code), *w);
            }
            i += 2;
        } else {
            i += 1;
        }
    }
}

std::optional<FontMetrics> parse_type0_font(QPDF& document, QPDFObjectHandle font) {
    try {
        FontMetrics m;
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        // With the two Identity encodings a two-byte code is itself the glyph's CID, which is how
        // /W is keyed. Any other named encoding would need a mapping table, so the font is
        // refused.
        if (encoding.isName()) {
            const std::string name = encoding.getName();
            if (name == "/Identity-V")
                m.vertical = true;
            else if (name != "/Identity-H")
                return std::nullopt;
        }
        QPDFObjectHandle descendants = entry(document, font, "/DescendantFonts");
        if (!descendants.isArray() || descendants.getArrayNItems() < 1) return std::nullopt;
        auto first = resolve_to_owned(document, descendants.getArrayItem(0));
        QPDFObjectHandle cid_font = first ? as_dictionary(*first) : QPDFObjectHandle::newNull();
        if (cid_font.isNull()) return std::nullopt;

        // 1000 is the width the PDF format prescribes when /DW is absent.
        double dw = 1000;
        if (auto v = number(cid_font.getKey("/DW"))) dw = *v;
        if (cid_font.hasKey("/W")) {
            auto w = resolve_to_owned(document, cid_font.getKey("/W"));
            if (w && w->isArray()) parse_cid_widths(w->getArrayAsVector(), m.widths);
        }
        const DescriptorMetrics d = font_descriptor_metrics(document, cid_font);
        // A /DW of zero or less falls back to the descriptor's missing width.
        m.default_width = dw > 0 ? dw : d.missing_width;
        m.ascent = d.ascent;
        m.descent = d.descent;
        m.bytes_per_code = 2;
        m.multi_byte = true;
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Entry k of /Widths belongs to code /FirstChar + k: with /FirstChar 32 and widths `[250 333]`,
// code 32 gets 250 and code 33 gets 333. A font without a /Widths array gives nothing, and text
// shown in it then stays unmeasured.
std::optional<FontMetrics> parse_type1_font(QPDF& document, QPDFObjectHandle font) {
    try {
        FontMetrics m;
        std::uint64_t first = 0;
        QPDFObjectHandle first_char = font.getKey("/FirstChar");
        if (first_char.isInteger())
            first = static_cast<unsigned long long>(first_char.getIntValue()) & 0xFFFFFFFFull;
        QPDFObjectHandle widths = entry(document, font, "/Widths");
        if (!widths.isArray()) return std::nullopt;
        const int count = widths.getArrayNItems();
        std::uint64_t code = first;
        // The 64-bit counter stops the loop at the last 32-bit code, as in `parse_cid_widths`.
        for (int k = 0; k < count && code <= std::numeric_limits<std::uint32_t>::max(); ++k, ++code) {
            if (auto w = number(widths.getArrayItem(k)))
                m.widths.assign(static_cast<std::uint32_t>(code), *w);
        }
        const DescriptorMetrics d = font_descriptor_metrics(document, font);
        m.default_width = d.missing_width;
        m.ascent = d.ascent;
        m.descent = d.descent;
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Always gives a result: all 256 single-byte codes share the width of /FontBBox, so a box of `[0 0
// 750 700]` makes each 750 wide. Without four entries and numeric x values the width is 500.
FontMetrics parse_type3_font(QPDF& document, QPDFObjectHandle font) {
    FontMetrics m;
    double glyph = 500;
    try {
        QPDFObjectHandle bbox = entry(document, font, "/FontBBox");
        if (bbox.isArray() && bbox.getArrayNItems() == 4) {
            auto x0 = number(bbox.getArrayItem(0));
            auto x1 = number(bbox.getArrayItem(2));
            if (x0 && x1) glyph = std::fabs(*x1 - *x0);
        }
        m.widths.assign(0, 255, glyph);
        const DescriptorMetrics d = font_descriptor_metrics(document, font);
        m.default_width = std::isnan(glyph) ? d.missing_width : std::max(d.missing_width, glyph);
        m.ascent = d.ascent;
        m.descent = d.descent;
    } catch (const std::exception&) {
        // The exception may have come before the first assignment, so the widths are set again to
        // make sure that every single-byte code has one.
        m.widths.assign(0, 255, glyph);
    }
    return m;
}

// Multi-byte codes are read with the high byte first, and leftover bytes that do not fill a code
// are dropped: the bytes 01 02 03 at two per code give the single code 258.
std::vector<std::uint32_t> decode_text_codes(std::string_view bytes, const FontMetrics& metrics) {
    std::vector<std::uint32_t> codes;
    if (!metrics.multi_byte) {
        codes.reserve(bytes.size());
        // Going through `unsigned char` keeps bytes above 127 from turning into huge codes by sign
        // extension.
        for (unsigned char c : bytes) codes.push_back(c);
        return codes;
    }
    // At least one byte per code, since a width of 0 would divide by zero here and keep the loop
    // below from advancing.
    const std::size_t width = std::max(1u, metrics.bytes_per_code);
    codes.reserve(bytes.size() / width);
    for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
        codes.push_back(static_cast<std::uint32_t>(v & 0xFFFFFFFFull));
    }
    return codes;
}

double measure_text_displacement(std::string_view bytes, const FontMetrics& metrics, const TextState& state) {
    double sum = 0;
    for (std::uint32_t code : decode_text_codes(bytes, metrics)) {
        // A width of 500 at size 12 with character spacing 1 advances by 500 / 1000 * 12 + 1 = 7.
        // The scaling below applies to the spacing as well as the glyph, so a factor of 0.5 makes
        // it 3.5.
        double advance = metrics.width_of(code) / 1000.0 * state.font_size + state.char_spacing;
        // Word spacing belongs to the single-byte code 32 only; the PDF format does not apply it
        // to a 32 inside a multi-byte code.
        if (!metrics.multi_byte && code == 32) advance += state.word_spacing;
        sum += advance * state.horizontal_scaling;
    }
    return sum;
}

std::optional<double> measure_text_from_string(QPDFObjectHandle operand, const FontMetrics& metrics,
                                               const TextState& state) {
    // Nothing means not measurable, which differs from the 0 that an empty string gives.
    if (!operand.isString()) return std::nullopt;
    const std::string bytes = operand.getStringValue();
    return measure_text_displacement(bytes, metrics, state);
}

// Numbers in a TJ array are thousandths of the font size and are subtracted: 100 at size 10 moves
// back by 1, and -100 moves on by 1. Entries that are neither numbers nor strings add nothing.
double measure_text_from_array(const std::vector<QPDFObjectHandle>& entries, const FontMetrics& metrics,
                               const TextState& state) {
    double sum = 0;
    for (QPDFObjectHandle e : entries) {
        if (auto n = number(e))
            sum += -*n / 1000.0 * state.font_size * state.horizontal_scaling;
        else if (e.isString())
            sum += measure_text_displacement(e.getStringValue(), metrics, state);
    }
    return sum;
}

}  // namespace pelmar::vantrel
