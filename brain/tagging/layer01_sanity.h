#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 1: is a record sound enough to be judged at all (usable box, page inside the document, some
// text, a box that fits its page, readable characters)? Failures go to validation.failed_checks, remarks to
// validation.warnings; nothing is removed and repeats are not skipped.
namespace pelmar::brain::tagging {

class Layer01Sanity {
public:
    // Runs the checks in order and stops at the first failure (so one run adds at most one failure); the two
    // warning-only checks run only on a record that passed. True when the record passed.
    static bool check(BlockRecord& record, const Verifier::Context& context);

    static bool check_bbox_valid(BlockRecord& record);
    // A page count of 0 or less is "unknown": only negative pages fail then.
    static bool check_page_range(BlockRecord& record, const Verifier::Context& context);
    static bool check_text_nonempty(BlockRecord& record);
    // Without an entry in page_sizes the page is 612 by 792 points; an unusable entry warns and passes.
    static bool check_bbox_vs_page(BlockRecord& record, const Verifier::Context& context);
    static bool check_replacement_chars(BlockRecord& record);
    static void check_text_density(BlockRecord& record);
    static void check_char_bbox_consistency(BlockRecord& record);
};

}  // namespace pelmar::brain::tagging
