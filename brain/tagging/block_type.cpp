/*
 * Maps a block's kind to its word through a table indexed by the kind's number.
 */
#include "brain/tagging/block_type.h"

#include <array>

namespace pelmar::brain::tagging {

QString block_type_word(BlockType type) {
    static constexpr std::array<const char*, 14> kWords = {
        "unknown", "paragraph", "heading",  "list",       "caption", "callout",       "sidebar",
        "table",   "figure",    "footnote", "blockquote", "code",    "header_footer", "quote",
    };
    // Word order must follow the enumerators' values; number 14 would already fall back.
    const auto index = static_cast<std::size_t>(type);
    return QString::fromLatin1(index < kWords.size() ? kWords[index] : kWords[0]);
}

}  // namespace pelmar::brain::tagging
