#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 2: checks a block against font, layout, content and colour evidence, scores eight candidate
// kinds from the same evidence and writes the best as verified_type with its score as verifier_confidence.
// Only font_factor and score_paragraph look at the context (its book context, which may be null).
namespace pelmar::brain::tagging {

class Layer02CrossValidate {
public:
    // Writes the four factors into validation, then verified_type and verifier_confidence. Among equal top
    // scores the kind that comes first (heading, paragraph, list, caption, callout, sidebar, footnote,
    // blockquote) wins.
    static void evaluate(BlockRecord& record, const Verifier::Context& context);

    static double font_factor(const BlockRecord& record, const Verifier::Context& context);
    static double layout_factor(const BlockRecord& record);
    static double content_factor(const BlockRecord& record);
    static double color_factor(const BlockRecord& record);

    static double score_heading(const BlockRecord& record, const Verifier::Context& context);
    static double score_paragraph(const BlockRecord& record, const Verifier::Context& context);
    static double score_list(const BlockRecord& record, const Verifier::Context& context);
    static double score_caption(const BlockRecord& record, const Verifier::Context& context);
    static double score_callout(const BlockRecord& record, const Verifier::Context& context);
    static double score_sidebar(const BlockRecord& record, const Verifier::Context& context);
    static double score_footnote(const BlockRecord& record, const Verifier::Context& context);
    static double score_blockquote(const BlockRecord& record, const Verifier::Context& context);
};

}  // namespace pelmar::brain::tagging
