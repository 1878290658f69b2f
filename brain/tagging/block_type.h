#pragma once

#include <QString>
#include <cstdint>

// The kind of a detected block. Stored as its number in records and in the block JSON form, so the values are
// fixed; the words are those the verifier writes into its audit details.
namespace pelmar::brain::tagging {

enum class BlockType : std::uint8_t {
    unknown = 0,
    paragraph = 1,
    heading = 2,
    list = 3,
    caption = 4,
    callout = 5,
    sidebar = 6,
    table = 7,
    figure = 8,
    footnote = 9,
    blockquote = 10,
    code = 11,
    header_footer = 12,
    quote = 13,
};

// The kind's word ("paragraph", "header_footer", ...); any number outside the enumeration gives "unknown".
QString block_type_word(BlockType type);

}  // namespace pelmar::brain::tagging
