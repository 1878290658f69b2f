/*
 * Counts signs that speak against the kind a block was given and turns the count into
 * contradiction_check, the one field of the record it changes. evaluate picks the check that fits
 * verified_type, and that check hands its conditions one by one to found, which reports the hits
 * and lets them be added up. Line counts and hanging indents are values that layer 7 writes, so
 * the result depends on whether it has measured the block before.
 */
#include "brain/tagging/layer05_contradiction.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// Counts one contradiction when `holds`, sending its code to the sink.
int found(bool holds, const Verifier::Context& context, const char* code) {
    // The callers add up the results without short-circuiting, so one hit does not hide the next.
    // Without a sink the code is dropped but the hit still counts.
    if (!holds) return 0;
    if (context.warnings != nullptr) context.warnings->append(QString::fromLatin1(code));
    return 1;
}

}  // namespace

int Layer05Contradiction::check_heading_contradictions(const BlockRecord& record,
                                                       const Verifier::Context& context) {
    const BlockSignals& s = record.signals_;
    // Bold alone is enough, whatever the size. A bold block of 30 words on 7 lines therefore gives
    // both C1 codes, so n is at least 2 and the score at most 0.4.
    const bool heading_type = s.font_size_ratio >= 1.2 || s.is_bold;
    const BookContext* book = context.book_context;
    // Stays false while the body size is unknown, so C3 needs a book context that has one.
    const bool body_sized =
        book != nullptr && book->body_font_size > 0.0 && std::fabs(s.font_size - book->body_font_size) < 0.5;
    int n = 0;
    n += found(heading_type && record.word_count > 25, context, "C1_heading_font_but_long_para");
    n += found(heading_type && record.line_count >= 6, context, "C1_heading_font_but_many_lines");
    n += found(s.ends_with_period && record.line_count > 1, context, "C2_heading_with_period");
    // More than 30 bold words also meet the first C1 condition, so C3 comes on top of at least one
    // other finding.
    n += found(body_sized && s.is_bold && record.word_count > 30, context, "C3_bold_body_not_heading");
    n += found(s.in_color_box && s.box_kind == QLatin1String("sidebar"), context, "C4_heading_in_sidebar");
    return n;
}

int Layer05Contradiction::check_list_contradictions(const BlockRecord& record,
                                                    const Verifier::Context& context) {
    const BlockSignals& s = record.signals_;
    int n = 0;
    // One of the three signs is enough; a hanging indent stands in for a marker that was not
    // recognised in the text.
    n += found(!s.starts_with_bullet && !s.starts_with_number && !record.line_stats.has_hanging_indent,
               context, "C5_list_no_marker");
    n += found(record.word_count > 100 && record.line_count > 5, context, "C6_list_too_long");
    n += found(s.font_size_ratio >= 1.3, context, "C7_list_heading_font");
    return n;
}

int Layer05Contradiction::check_caption_contradictions(const BlockRecord& record,
                                                       const Verifier::Context& context) {
    int n = 0;
    n += found(record.word_count > 60, context, "C8_caption_too_long");
    n += found(record.signals_.font_size_ratio >= 1.4, context, "C9_caption_heading_font");
    return n;
}

int Layer05Contradiction::check_blockquote_contradictions(const BlockRecord& record,
                                                          const Verifier::Context& context) {
    const IndentClassification& ic = record.indent_class;
    // A block whose kind is blockquote but whose indent classification lacks the flag ends up with
    // a score of 1.0.
    if (!ic.is_blockquote) return 0;
    // The negated comparison makes a NaN ratio count as no indent. A single other sign, such as
    // italics, is enough to rule out C10.
    const bool no_evidence =
        !(ic.indent_ratio > 0.05) && !ic.has_vertical_bar && !ic.has_color_box && !record.signals_.is_italic;
    int n = 0;
    n += found(no_evidence, context, "C10_blockquote_no_evidence");
    n += found(record.word_count <= 2, context, "C11_blockquote_too_short");
    n += found(record.signals_.alignment == QLatin1String("center") && record.line_count > 2, context,
               "C12_blockquote_centered");
    return n;
}

int Layer05Contradiction::check_table_contradictions(const BlockRecord& record,
                                                     const Verifier::Context& context) {
    bool no_columns = false;
    // Cells in separate columns would start at different left edges, so a spread below 3 over the
    // lines means no columns: edges at 72, 73 and 74 spread by 2 and give C14. The test for an
    // empty list is needed because the two iterators are dereferenced below.
    if (record.line_count > 2 && !record.lines.isEmpty()) {
        const auto [lo, hi] = std::minmax_element(
            record.lines.cbegin(), record.lines.cend(),
            [](const LineMetrics& a, const LineMetrics& b) { return a.left_x < b.left_x; });
        no_columns = hi->left_x - lo->left_x < 3.0;
    }
    int n = 0;
    // C13 needs at most one line and C14 more than two, so a table gets one finding at most and
    // does not fall below 0.7.
    n += found(record.line_count <= 1 && record.word_count > 50, context, "C13_table_single_line_prose");
    n += found(no_columns, context, "C14_table_no_columns");
    return n;
}

void Layer05Contradiction::evaluate(BlockRecord& record, const Verifier::Context& context) {
    int n = 0;
    switch (record.verified_type) {
        case BlockType::heading:
            n = check_heading_contradictions(record, context);
            break;
        case BlockType::list:
            n = check_list_contradictions(record, context);
            break;
        case BlockType::caption:
            n = check_caption_contradictions(record, context);
            break;
        case BlockType::table:
            n = check_table_contradictions(record, context);
            break;
        case BlockType::blockquote:
            n = check_blockquote_contradictions(record, context);
            break;
        default:
            record.validation.contradiction_check = 1.0;
            return;
    }
    const double penalty = 0.3 * n;
    // The comparison keeps the score from turning negative: three findings leave 0.1, while four
    // make a penalty of 1.2 and give 0.
    record.validation.contradiction_check = penalty < 1.0 ? 1.0 - penalty : 0.0;
}

}  // namespace pelmar::brain::tagging
