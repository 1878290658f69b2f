/*
 * Rates a block by how often its text and hash recur in the book and by how well its font size
 * fits the sizes in use there. evaluate runs the checks one after another, weighs their results
 * and stores the sum in history_check. The checks read counts gathered beforehand in the book
 * context and judge by verified_type, so both have to be in place first. Several also append
 * warnings to the record, and the page-edge check sets header and footer flags, so calling one on
 * its own has side effects.
 */
#include "brain/tagging/layer04_history.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// The count of the record's normalised text in the book context; 0 when empty or not found.
int text_count(const BlockRecord& record, const BookContext& book) {
    // The lookup finds a count only under exactly the stored key, so the text goes through the
    // book builder's own normalisation once more.
    const QString n = Layer04History::normalize_for_hash(record.text_normalized);
    if (n.isEmpty()) return 0;
    return book.text_counts.value(n, 0);
}

QString size_text(double size) {
    return QString::number(size, 'g', 6);
}

}  // namespace

QString Layer04History::normalize_for_hash(const QString& text) {
    return BookContextBuilder::normalize_text(text);
}

quint64 Layer04History::block_hash(const BlockRecord& record) {
    return BookContextBuilder::block_hash(record);
}

double Layer04History::check_repetition(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr) return 1.0;
    const int c = text_count(record, *context.book_context);
    // A count of 0 or 1 is no repetition. Beyond that headings are judged more strictly than
    // paragraphs: at 12 occurrences a heading scores 0.35 and gets a warning, a paragraph 0.7
    // without one.
    if (c < 2) return 1.0;
    if (record.verified_type == BlockType::heading) {
        if (c >= 10) record.validation.warnings.append(QStringLiteral("heading_repeated_%1x").arg(c));
        if (c >= 20) return 0.15;
        if (c >= 10) return 0.35;
        if (c >= 5) return 0.7;
        return 0.95;
    }
    if (record.verified_type == BlockType::paragraph) {
        if (c >= 20) {
            record.validation.warnings.append(QStringLiteral("paragraph_repeated_%1x").arg(c));
            return 0.3;
        }
        if (c >= 10) return 0.7;
        return 1.0;
    }
    return 1.0;
}

double Layer04History::check_toc_match(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr || record.verified_type != BlockType::heading) return 1.0;
    const QString n = normalize_for_hash(record.text_normalized);
    // Text that normalises to nothing cannot be looked up, so it is not held against the heading.
    if (n.isEmpty() || context.book_context->toc_texts.contains(n)) return 1.0;
    return 0.85;
}

double Layer04History::check_font_consistency(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr) return 1.0;
    const double s = record.signals_.font_size;
    if (s <= 0.0) return 1.0;
    const BookContext& book = *context.book_context;
    if (record.verified_type == BlockType::heading) {
        if (book.heading_font_sizes.isEmpty()) return 1.0;
        // Sizes less than half a point apart count as equal: 11.6 matches a heading size of 12,
        // 11.5 does not.
        const bool in_use = std::any_of(book.heading_font_sizes.cbegin(), book.heading_font_sizes.cend(),
                                        [s](double h) { return std::fabs(h - s) < 0.5; });
        if (in_use) return 1.0;
        record.validation.warnings.append(QStringLiteral("heading_font_unusual (%1pt)").arg(size_text(s)));
        return 0.75;
    }
    if (record.verified_type == BlockType::paragraph) {
        const double b = book.body_font_size;
        // An unknown body size costs a paragraph as much as a mismatch, whereas a heading keeps
        // 1.0 when no heading sizes are known.
        if (b <= 0.0) return 0.85;
        return std::fabs(s - b) < 0.5 ? 1.0 : 0.85;
    }
    return 1.0;
}

double Layer04History::check_boilerplate(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr) return 1.0;
    const quint64 h = block_hash(record);
    // Hash 0 is treated as "no hash" and is not looked up.
    if (h == 0) return 1.0;
    const auto it = context.book_context->hash_counts.constFind(h);
    if (it == context.book_context->hash_counts.constEnd()) return 1.0;
    const int c = it.value();
    if (c <= 2) return 1.0;
    if (c <= 4) return 0.85;
    if (c <= 9) return 0.4;
    record.validation.warnings.append(QStringLiteral("boilerplate_%1x").arg(c));
    return 0.15;
}

double Layer04History::check_header_footer(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr) return 1.0;
    BlockSignals& s = record.signals_;
    if (!s.is_page_top && !s.is_page_bottom) return 1.0;
    const int c = text_count(record, *context.book_context);
    if (c <= 2) return 1.0;
    // A block flagged as both page top and page bottom is marked as header text, because the top
    // is tested first.
    if (s.is_page_top) {
        s.appears_in_header = true;
    } else {
        s.appears_in_footer = true;
    }
    record.validation.warnings.append(QStringLiteral("page_margin_repeated_%1x").arg(c));
    return 0.25;
}

void Layer04History::evaluate(BlockRecord& record, const Verifier::Context& context) {
    if (context.book_context == nullptr) {
        record.validation.history_check = 0.5;
        return;
    }
    const double r = check_repetition(record, context);
    const double t = record.verified_type == BlockType::heading ? check_toc_match(record, context) : 1.0;
    const double f = check_font_consistency(record, context);
    const double b = check_boilerplate(record, context);
    const double e = check_header_footer(record, context);
    // The weights add up to 1, so a block without findings scores 1. A heading seen 12 times with
    // the other four checks at 1.0 gets 0.3 * 0.35 + 0.7 = 0.805.
    record.validation.history_check = std::clamp(0.3 * r + 0.2 * t + 0.2 * f + 0.2 * b + 0.1 * e, 0.0, 1.0);
}

}  // namespace pelmar::brain::tagging
