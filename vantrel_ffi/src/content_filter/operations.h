#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "error.h"

namespace pelmar::vantrel {

// One content-stream operation: the operator's text ("re", "Tj", "'") and its operands in order. For an
// inline image the data arrives as the single operand of its EI operator.
struct Operation {
    std::string op;
    std::vector<QPDFObjectHandle> operands;
};

// Splits decoded content-stream bytes into operations. Returns nothing when the bytes are not clean content
// (a token the parser rejects, operands with no operator at the end, or a parser failure), so that callers
// can leave such data exactly as it was rather than re-encode a guess.
std::optional<std::vector<Operation>> parse_operations(std::string_view data);

// Writes operations back as content-stream bytes, one operation per line. Inline image data is written raw
// right after its ID operator. Throws only what the object model throws when an operand cannot be written.
std::string encode_operations(const std::vector<Operation>& operations);

// Whether the operator shows text (Tj, TJ, ' and ").
inline bool is_text_showing(const std::string& op) {
    return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

// The operands in the object model's notation, for diagnostics: "[/F1, 12]".
std::string describe_operands(const std::vector<QPDFObjectHandle>& operands);

}  // namespace pelmar::vantrel
