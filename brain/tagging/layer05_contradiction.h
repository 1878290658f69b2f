#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 5: looks for evidence against the kind a block was given (headings that read like long
// paragraphs, lists without marks, captions set like headings, unmarked block quotes, one-line prose tables).
// Each finding counts one and is sent as its code to the context's warning sink, when there is one.
namespace pelmar::brain::tagging {

class Layer05Contradiction {
public:
    // contradiction_check = 1 - 0.3 per contradiction, 0 from four on; 1.0 for kinds that are not examined.
    static void evaluate(BlockRecord& record, const Verifier::Context& context);

    static int check_heading_contradictions(const BlockRecord& record, const Verifier::Context& context);
    static int check_list_contradictions(const BlockRecord& record, const Verifier::Context& context);
    static int check_caption_contradictions(const BlockRecord& record, const Verifier::Context& context);
    static int check_table_contradictions(const BlockRecord& record, const Verifier::Context& context);
    // Only a block with indent_class.is_blockquote set is examined.
    static int check_blockquote_contradictions(const BlockRecord& record, const Verifier::Context& context);
};

}  // namespace pelmar::brain::tagging
