#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 4: judges a block against the document's book context: recurring text, heading texts,
// font sizes in use, boilerplate, and repeated page-edge texts (which it marks as header or footer texts).
// Each check gives 1.0 when nothing is suspicious and without a book context.
namespace pelmar::brain::tagging {

class Layer04History {
public:
    // Without a book context: history_check 0.5 and nothing else. Otherwise the weighted checks, in the order
    // repetition, heading text, font, boilerplate, page edge (the order their warnings appear in).
    static void evaluate(BlockRecord& record, const Verifier::Context& context);

    static double check_repetition(BlockRecord& record, const Verifier::Context& context);
    static double check_toc_match(BlockRecord& record, const Verifier::Context& context);
    static double check_font_consistency(BlockRecord& record, const Verifier::Context& context);
    static double check_boilerplate(BlockRecord& record, const Verifier::Context& context);
    // Only ever sets appears_in_header / appears_in_footer, never clears them.
    static double check_header_footer(BlockRecord& record, const Verifier::Context& context);

    static QString normalize_for_hash(const QString& text);
    static quint64 block_hash(const BlockRecord& record);
};

}  // namespace pelmar::brain::tagging
