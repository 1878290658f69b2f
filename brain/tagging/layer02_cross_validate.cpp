/*
 * Rates a block by adding fixed weights for its signals, once as four general evidence factors and
 * once as a score for each candidate kind. evaluate() stores the factors in the record's
 * validation and then picks the kind with the highest score. The factors do not feed the scores:
 * each score function reads the signals and measurements again with its own weights. Apart from
 * what evaluate() writes, the functions change nothing, so they can be called alone and in any
 * order.
 */
#include "brain/tagging/layer02_cross_validate.h"

#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

double cap(double value) {
    return std::min(value, 1.0);
}

// Size ratio against the body text, or nothing when there is no usable body size.
bool body_ratio(const BlockRecord& record, const Verifier::Context& context, double* ratio) {
    // Guards the division. On false the ratio is not written, and callers keep the neutral value
    // they started with.
    if (context.book_context == nullptr || context.book_context->body_font_size <= 0.0) return false;
    *ratio = record.signals_.font_size / context.book_context->body_font_size;
    return true;
}

struct Scored {
    BlockType kind;
    double score;
};

}  // namespace

double Layer02CrossValidate::font_factor(const BlockRecord& record, const Verifier::Context& context) {
    const BlockSignals& s = record.signals_;
    double value = 0.3;
    double r = 0.0;
    // The bands leave gaps that score 0.0, below the 0.3 of an unknown body size. With a body size
    // of 10, a font of 10 gives 0.4, 12 gives 0.3, 8 gives 0.2 and 11 falls between the bands and
    // gives 0.0.
    if (body_ratio(record, context, &r)) {
        if (r >= 0.95 && r <= 1.05) {
            value = 0.4;
        } else if (r >= 1.15) {
            value = 0.3;
        } else if (r <= 0.9) {
            value = 0.2;
        } else {
            value = 0.0;
        }
    }
    if (s.is_bold) value += 0.3;
    if (s.is_italic) value += 0.1;
    if (context.book_context != nullptr && !s.font_family.isEmpty() &&
        !context.book_context->body_font_family.isEmpty() &&
        s.font_family == context.book_context->body_font_family) {
        value += 0.1;
    }
    // Needs no cap: the largest sum is 0.4 + 0.3 + 0.1 + 0.1 = 0.9.
    return value;
}

double Layer02CrossValidate::layout_factor(const BlockRecord& record) {
    const BlockSignals& s = record.signals_;
    double value = 0.2;
    // Two lines, or a count below 1, keep the starting 0.2.
    if (record.line_count == 1) {
        value = 0.3;
    } else if (record.line_count == 3) {
        value = 0.0;
    } else if (record.line_count >= 4) {
        value = 0.1;
    }
    if (s.is_isolated) value += 0.4;
    if (s.alignment == QLatin1String("center")) {
        value += 0.2;
    } else if (s.alignment == QLatin1String("left")) {
        value += 0.1;
    }
    if (s.is_page_top) value += 0.1;
    return cap(value);
}

double Layer02CrossValidate::content_factor(const BlockRecord& record) {
    const BlockSignals& s = record.signals_;
    const int words = record.word_count;
    double value = 0.0;
    // No words, or 11 to 19 of them, match neither band and add nothing.
    if (words >= 1 && words <= 10) {
        value = 0.3;
    } else if (words >= 20 && words <= 200) {
        value = 0.3;
    } else if (words > 200) {
        value = 0.2;
    }
    if (s.ends_with_period) value += 0.2;
    if (s.ends_with_colon) value += 0.1;
    if (s.starts_with_bullet) value += 0.2;
    if (s.starts_with_number) value += 0.15;
    if (s.starts_with_caps) value += 0.1;
    if (s.has_math_symbols) value += 0.05;
    if (s.has_citation_marker) value += 0.05;
    // All signals together would add up to 1.15, so the cap is needed here.
    return cap(value);
}

double Layer02CrossValidate::color_factor(const BlockRecord& record) {
    const BlockSignals& s = record.signals_;
    if (!s.in_color_box) return 0.0;
    double value = 0.7;
    if (s.has_border) value += 0.2;
    if (s.background_color.isValid()) {
        const QColor& c = s.background_color;
        // The weights add up to 1000, so this is the usual 0 to 255 luma times 1000, kept in whole
        // numbers. A grey of 201 gives 201000 and passes the test below; a grey of 200 gives
        // 200000 and does not.
        const int brightness = 299 * c.red() + 587 * c.green() + 114 * c.blue();
        if (brightness > 200999) value += 0.1;
    }
    return value;
}

double Layer02CrossValidate::score_heading(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    // Uses the font_size_ratio stored in the signals, not body_ratio(), which is why the context
    // goes unread.
    double f = 0.0;
    if (s.font_size_ratio >= 1.5) {
        f = 0.5;
    } else if (s.font_size_ratio >= 1.2) {
        f = 0.35;
    } else if (s.font_size_ratio >= 1.1) {
        f = 0.2;
    }
    if (s.is_bold) f += 0.3;
    if (s.font_is_serif) f += 0.1;

    double l = record.line_count <= 2 ? 0.3 : 0.0;
    if (s.is_isolated) l += 0.4;
    if (s.alignment == QLatin1String("center")) l += 0.2;
    if (s.is_page_top) l += 0.1;
    l = cap(l);

    double c = record.word_count <= 12 ? 0.3 : 0.0;
    if (!s.ends_with_period) c += 0.2;
    if (s.starts_with_number) c += 0.15;
    if (s.starts_with_caps) c += 0.2;
    if (s.ends_with_colon) c -= 0.1;
    // The colon is the only deduction; the floor keeps it from turning the content part negative.
    c = std::max(c, 0.0);

    double k = 0.05;
    if (s.in_color_box) k = s.has_border ? 0.03 : 0.0;
    // The parts are weighted so that the sum stays below 1 without a cap. A bold, isolated,
    // left-aligned line at ratio 1.5 with 5 words, starting with caps and without a period, has f
    // 0.8, l 0.7, c 0.7 and k 0.05, which gives 0.36 + 0.175 + 0.14 + 0.05 = 0.725.
    return 0.45 * f + 0.25 * l + 0.2 * c + k;
}

double Layer02CrossValidate::score_paragraph(const BlockRecord& record, const Verifier::Context& context) {
    const BlockSignals& s = record.signals_;
    double size = 0.5;
    double r = 0.0;
    // The size part falls off on both sides of the body size: 0.7 within 5 percent, then 0.5, 0.3
    // and 0.0. An unknown body size counts like a slight deviation, 0.5.
    if (body_ratio(record, context, &r)) {
        if (r >= 0.95 && r <= 1.05) {
            size = 0.7;
        } else if ((r >= 0.9 && r < 0.95) || (r > 1.05 && r <= 1.1)) {
            size = 0.5;
        } else if ((r >= 0.85 && r < 0.9) || (r > 1.1 && r <= 1.2)) {
            size = 0.3;
        } else {
            size = 0.0;
        }
    }
    double f = size;
    if (!s.is_bold) f += 0.15;
    if (!s.is_italic) f += 0.15;

    double l = 0.0;
    // A single line earns nothing here, which keeps short blocks from scoring well as paragraphs.
    if (record.line_count >= 4) {
        l = 0.4 + 0.2;
    } else if (record.line_count >= 2) {
        l = 0.4;
    }
    if (s.alignment == QLatin1String("left") || s.alignment == QLatin1String("justified")) l += 0.3;
    if (s.left_margin > 30.0) l += 0.1;
    l = cap(l);

    double c = 0.0;
    if (record.word_count >= 20) {
        c = 0.6;
    } else if (record.word_count >= 8) {
        c = 0.3;
    }
    if (s.ends_with_period) c += 0.2;
    if (!s.starts_with_bullet) c += 0.1;
    if (!s.starts_with_number) c += 0.1;
    c = cap(c);

    // The box part has weight 0.1 and counts 0.6 outside a colour box but only 0.1 inside one.
    const double k = s.in_color_box ? 0.1 * 0.1 : 0.1 * 0.6;
    // Five left-aligned lines of 40 words in plain body type, ending with a period, with no marker
    // and a margin of at most 30, have f 1.0, l 0.9, c 1.0 and k 0.06: 0.3 + 0.225 + 0.35 + 0.06 =
    // 0.935.
    return 0.3 * f + 0.25 * l + 0.35 * c + k;
}

double Layer02CrossValidate::score_list(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    double value = 0.0;
    if (s.starts_with_bullet) value = 0.45;
    if (s.starts_with_number) value += 0.4;
    // From here on the points do not depend on a list marker. Plain unboxed text of normal size
    // reaches 0.35 with them alone, and a bullet lifts it to 0.8.
    if (record.line_count > 0) value += 0.1;
    if (record.line_stats.has_hanging_indent) value += 0.2;
    if (!s.is_bold) value += 0.1;
    if (s.font_size_ratio <= 1.1) value += 0.1;
    if (!s.in_color_box) value += 0.05;
    return cap(value);
}

double Layer02CrossValidate::score_caption(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    const QString text = record.text_normalized.toLower();
    double value = 0.0;
    // The trailing space is part of each prefix, so "Figure 3" matches but "Figures" does not. A
    // text can start with only one of the prefixes, so their points never add up.
    if (text.startsWith(QLatin1String("figure ")) || text.startsWith(QLatin1String("fig. ")) ||
        text.startsWith(QLatin1String("fig "))) {
        value = 0.35;
    }
    if (text.startsWith(QLatin1String("table "))) value += 0.35;
    if (text.startsWith(QLatin1String("chart "))) value += 0.3;
    if (text.startsWith(QLatin1String("image "))) value += 0.25;
    if (s.is_near_image) value += 0.2;
    if (s.is_near_table) value += 0.2;
    if (s.font_size_ratio < 0.95) value += 0.15;
    if (s.is_italic) value += 0.1;
    if (record.word_count <= 30) value += 0.1;
    return cap(value);
}

double Layer02CrossValidate::score_callout(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    if (!s.in_color_box) return 0.0;
    double value = 0.3;
    if (s.background_color.isValid()) value += 0.2;
    if (s.has_border) value += 0.2;
    if (s.box_kind == QLatin1String("callout")) value += 0.3;
    if (record.bbox.width() > 200.0) value += 0.1;
    return cap(value);
}

double Layer02CrossValidate::score_sidebar(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    if (!s.in_color_box) return 0.0;
    double value = 0.2;
    const double w = record.bbox.width();
    // Width is what mainly sets a sidebar apart from a callout. A bordered box 150 wide and 250
    // tall gets 0.2 + 0.4 + 0.2 + 0.15 = 0.95 here, but only 0.5 from the border and base points
    // in score_callout().
    if (w < 180.0) {
        value += 0.4;
    } else if (w < 250.0) {
        value += 0.2;
    }
    // The two height steps stack: above 200 both apply.
    if (record.bbox.height() > 100.0) value += 0.1;
    if (record.bbox.height() > 200.0) value += 0.1;
    if (s.has_border) value += 0.15;
    if (s.box_kind == QLatin1String("sidebar")) value += 0.25;
    return cap(value);
}

double Layer02CrossValidate::score_footnote(const BlockRecord& record, const Verifier::Context&) {
    const BlockSignals& s = record.signals_;
    double value = 0.0;
    if (s.font_size_ratio < 0.8) {
        value = 0.35;
    } else if (s.font_size_ratio < 0.9) {
        value = 0.25;
    }
    if (s.is_page_bottom) value += 0.4;
    if (record.line_count <= 3) value += 0.15;
    if (s.has_citation_marker) value += 0.15;
    if (!s.in_color_box) value += 0.05;
    return cap(value);
}

double Layer02CrossValidate::score_blockquote(const BlockRecord& record, const Verifier::Context&) {
    const IndentClassification& ic = record.indent_class;
    // The classifier's confidence supplies at most half its value; the indent and style signals
    // below can add up to 0.7 without it.
    double value = 0.5 * ic.blockquote_confidence;
    if (ic.indent_ratio > 0.05) value += 0.15;
    if (ic.all_lines_same_indent) value += 0.1;
    if (record.signals_.is_italic) value += 0.15;
    if (ic.no_first_line_indent) value += 0.1;
    if (ic.has_vertical_bar) value += 0.1;
    if (ic.has_color_box) value += 0.1;
    return cap(std::max(value, 0.0));
}

void Layer02CrossValidate::evaluate(BlockRecord& record, const Verifier::Context& context) {
    record.validation.font_check = font_factor(record, context);
    record.validation.layout_check = layout_factor(record);
    record.validation.content_check = content_factor(record);
    record.validation.color_check = color_factor(record);

    const bool boxed = record.signals_.in_color_box;
    const Scored candidates[] = {
        {BlockType::heading, score_heading(record, context)},
        {BlockType::paragraph, score_paragraph(record, context)},
        {BlockType::list, score_list(record, context)},
        {BlockType::caption, score_caption(record, context)},
        {BlockType::callout, boxed ? score_callout(record, context) : 0.0},
        {BlockType::sidebar, boxed ? score_sidebar(record, context) : 0.0},
        {BlockType::footnote, score_footnote(record, context)},
        {BlockType::blockquote, score_blockquote(record, context)},
    };
    // The first maximum wins: a later candidate takes over only with a strictly greater score, which is the
    // winner a stable highest-first ordering gives, without sorting.
    const Scored* best = &candidates[0];
    for (const Scored& candidate : candidates) {
        if (candidate.score > best->score) best = &candidate;
    }
    // The confidence is the winning score itself, not its lead: heading at 0.60 against paragraph
    // at 0.59 is stored as 0.60.
    record.verified_type = best->kind;
    record.verifier_confidence = best->score;
}

}  // namespace pelmar::brain::tagging
