#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 9: classifies a block's indentation and decides whether it is a block quote, from its indent
// against the body's left margin and width, a bordered light box (a quotation bar), a coloured background,
// italics, a smaller font than the body and its alignment. The book context may be null: the evidence that
// depends on it is then missing.
namespace pelmar::brain::tagging {

class Layer09BlockquoteIndent {
public:
    // Writes indent_class (all but confidence and indent_consistency; font_smaller only when it can be
    // computed) and may warn "blockquote_with_hanging_indent".
    static void analyze(BlockRecord& record, const BookContext* book);

    // Never gives IndentKind::unclassified. `amount` and `ratio` (optional) are set to 0 first.
    static IndentKind classify_indent(const BlockRecord& record, const BookContext* book,
                                      double* amount = nullptr, double* ratio = nullptr);
    static double blockquote_score(const BlockRecord& record, const BookContext* book);
    // The book's body width when known, else the block's own width, else 468.
    static double body_width(const BookContext* book, const BlockRecord& record);
    static bool detect_vertical_bar(const BlockRecord& record);
    static bool detect_all_lines_same_indent(const BlockRecord& record);
    static bool detect_italic_quote(const BlockRecord& record);
    static bool detect_indented_block(const BlockRecord& record, const BookContext* book,
                                      double* indent = nullptr);
    static bool detect_centered(const BlockRecord& record);
    // An unmeasured right margin (0) says nothing about alignment, so only a measured margin below 6 points,
    // or the alignment "right", counts.
    static bool detect_right_aligned(const BlockRecord& record);
};

}  // namespace pelmar::brain::tagging
