#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 3: judges a block by the blocks directly above and below it on the same page (stacked or
// jumping headings, long runs of paragraphs, tables around a paragraph, one-word headings, changes of size,
// alignment and weight). The kind of every block here is its verified_type. Remarks go to the context's
// warning sink; the returned neighbour pointers point into the context's table.
namespace pelmar::brain::tagging {

class Layer03Neighbor {
public:
    // Without a neighbour table: neighbor_check 0.5 and consistency_score untouched. Otherwise writes the
    // weighted score of the six factors into neighbor_check and consistency_score.
    static void evaluate(BlockRecord& record, const Verifier::Context& context);

    // Nearest block above (larger vertical centre) or below on the same page with a usable box; on equal
    // distances the first met in the table's order. Null when there is none.
    static const BlockRecord* find_prev(const BlockRecord& record, const Verifier::Context& context);
    static const BlockRecord* find_next(const BlockRecord& record, const Verifier::Context& context);

    static double check_orphan_heading(const BlockRecord& record, const Verifier::Context& context);
    static double check_level_skip(const BlockRecord& record, const Verifier::Context& context);
    static double check_uniform_body(const BlockRecord& record, const Verifier::Context& context);
    static double check_between_tables(const BlockRecord& record, const Verifier::Context& context);
    static double check_single_word_heading(const BlockRecord& record, const Verifier::Context& context);
    // Likeness of two blocks by font size, alignment and weight.
    static double consistency_score(const BlockRecord& a, const BlockRecord& b);
};

}  // namespace pelmar::brain::tagging
