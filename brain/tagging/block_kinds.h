#pragma once

#include "brain/tagging/block_record.h"
#include "brain/tagging/block_type.h"

#include <QString>

// What the rest of the system shows or does with a block's kind and its verdict: the short label of the block
// overlay, the tag type the export stage writes, and the three classes the structure store sorts verdicts
// into. The kind's lower-case word is block_type_word() (block_type.h). Stateless; any thread.
namespace pelmar::brain::tagging {

// The overlay label: "?", "P", "H1".."H<level>", "List", "Cap", "Callout", "Sidebar", "Table", "Fig", "Fn",
// "BQ". A heading below level 1 shows "H1"; a kind outside the enumeration shows "?".
QString block_type_label(BlockType type, int heading_level);

// The exported tag type: "P", "H<level>", "List", "Caption", "Callout", "Table" or "Figure"; every other kind
// (sidebar, footnote, blockquote, code, header/footer, quote, unknown) exports as "P". A heading below level
// 1 exports as "H2".
QString block_type_tag(BlockType type, int heading_level);

// The store's classes of a verdict. High and Medium are accepted, Review is escalated (the review queue), Low
// and Blocked are rejected. A value outside the enumeration (a damaged record) belongs to no class.
enum class VerdictClass : std::uint8_t { none = 0, accepted = 1, escalated = 2, rejected = 3 };

VerdictClass verdict_class(Validation::Verdict verdict);

}  // namespace pelmar::brain::tagging
