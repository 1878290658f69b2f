/*
 * Turns a block's box, signals and line statistics into an indent type and a block quote verdict.
 * analyze is the entry: it has classify_indent pick one type, copies the single signs into
 * indent_class, then compares blockquote_score with 0.5. Type and score are worked out separately
 * from the same record, so a centered block can still score as a quote. The detectors hold no
 * state and only read the record; analyze alone writes to it.
 */
#include "brain/tagging/layer09_blockquote_indent.h"

#include "brain/tagging/block_queries.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

bool has_geometry(const BlockRecord& record) {
    return has_area(record.bbox);
}

// Indent of the block against the body's left margin (the margin only when the book context knows one).
double indent_of(const BlockRecord& record, const BookContext* book) {
    double indent = record.bbox.x();
    if (book != nullptr && book->left_margin > 0.0) indent -= book->left_margin;
    return indent;
}

// The weights add up to 1000, which keeps the brightness in whole numbers: a grey of 241 gives
// 241000 and passes, a grey of 240 gives 240000 and does not.
bool is_light(const QColor& color) {
    return 299 * color.red() + 587 * color.green() + 114 * color.blue() > 240999;
}

// The block's size against the body text, when both sizes are known.
bool smaller_font_known(const BlockRecord& record, const BookContext* book, bool* smaller) {
    // Written as negated comparisons so that a NaN size is turned away too. On false, `smaller`
    // stays as the caller set it. With a body of 12, a size of 11 gives 0.917 and counts as
    // smaller, 11.5 gives 0.958 and does not.
    if (book == nullptr || !(book->body_font_size > 0.0) || !(record.signals_.font_size > 0.0)) return false;
    *smaller = record.signals_.font_size / book->body_font_size < 0.92;
    return true;
}

}  // namespace

double Layer09BlockquoteIndent::body_width(const BookContext* book, const BlockRecord& record) {
    if (book != nullptr && book->body_width > 0.0) return book->body_width;
    if (has_geometry(record)) return record.bbox.width();
    return 468.0;
}

bool Layer09BlockquoteIndent::detect_vertical_bar(const BlockRecord& record) {
    const BlockSignals& s = record.signals_;
    // A box without a valid background colour passes on its border alone; a dark fill rules the
    // bar out.
    return s.in_color_box && s.has_border && (!s.background_color.isValid() || is_light(s.background_color));
}

bool Layer09BlockquoteIndent::detect_all_lines_same_indent(const BlockRecord& record) {
    if (record.lines.size() <= 1) return true;
    const double first = record.lines.first().left_x;
    for (const LineMetrics& line : record.lines) {
        // Each line is held against the first, not its neighbour, so a slow drift such as 72, 74,
        // 76 fails at the third line. The negated form makes a NaN edge fail as well.
        if (!(std::fabs(line.left_x - first) <= 3.0)) return false;
    }
    return true;
}

bool Layer09BlockquoteIndent::detect_italic_quote(const BlockRecord& record) {
    return record.signals_.is_italic;
}

bool Layer09BlockquoteIndent::detect_indented_block(const BlockRecord& record, const BookContext* book,
                                                    double* indent) {
    if (indent != nullptr) *indent = 0.0;
    if (!has_geometry(record)) return false;
    const double i = indent_of(record, book);
    // Handed out before the threshold test, so the caller gets the measured indent even when the
    // answer is false.
    if (indent != nullptr) *indent = i;
    return i / body_width(book, record) > 0.05;
}

bool Layer09BlockquoteIndent::detect_centered(const BlockRecord& record) {
    if (!has_geometry(record)) return false;
    const BlockSignals& s = record.signals_;
    if (s.alignment == QLatin1String("center")) return true;
    const double l = s.left_margin;
    const double r = s.right_margin;
    // Requiring both margins above 0 also keeps the division valid. Margins of 100 and 108 give
    // 8/208 = 0.038, centered; 100 and 112 give 0.057, not.
    return l > 0.0 && r > 0.0 && std::fabs(l - r) / (l + r) < 0.05;
}

bool Layer09BlockquoteIndent::detect_right_aligned(const BlockRecord& record) {
    const BlockSignals& s = record.signals_;
    return s.alignment == QLatin1String("right") || (s.right_margin > 0.0 && s.right_margin < 6.0);
}

IndentKind Layer09BlockquoteIndent::classify_indent(const BlockRecord& record, const BookContext* book,
                                                    double* amount, double* ratio) {
    double unused_amount = 0.0;
    double unused_ratio = 0.0;
    double& a = amount != nullptr ? *amount : unused_amount;
    double& r = ratio != nullptr ? *ratio : unused_ratio;
    a = 0.0;
    r = 0.0;
    // The order decides when several types fit: centered, right aligned, hanging, and only then
    // the left indent. The first two return with amount and ratio still 0.
    if (detect_centered(record)) return IndentKind::centered;
    if (detect_right_aligned(record)) return IndentKind::right_aligned;
    const LineStats& stats = record.line_stats;
    if (stats.has_hanging_indent) {
        a = stats.hanging_amount;
        return IndentKind::hanging;
    }
    const bool geometry = has_geometry(record);
    const double indent = indent_of(record, book);
    const double rel = geometry ? indent / body_width(book, record) : 0.0;
    if (!stats.has_first_line_indent) {
        if (!geometry || rel <= 0.05) return IndentKind::none;
        a = indent;
        r = rel;
        // With a left margin of 72 and a body width of 468, a block at x = 108 has a ratio of
        // 36/468 = 0.077 and is indented; at x = 162 it is 90/468 = 0.19 and deep.
        return rel > 0.15 ? IndentKind::deep_indented : IndentKind::indented;
    }
    a = stats.first_line_indent;
    if (!geometry || rel <= 0.05) return IndentKind::first_line;
    a = indent;
    return IndentKind::indented;
}

// Adds a weight per sign and counts the strong ones in `strong`; flush lines add to the score but
// are not counted. An indent of 0.19 in italics with flush lines and no first-line indent gives
// 0.45 + 0.2 + 0.1 + 0.1 = 0.85.
double Layer09BlockquoteIndent::blockquote_score(const BlockRecord& record, const BookContext* book) {
    const BlockSignals& s = record.signals_;
    double score = 0.0;
    int strong = 0;
    double indent = 0.0;
    if (has_geometry(record)) {
        indent = indent_of(record, book);
        const double rel = indent / body_width(book, record);
        if (rel > 0.15) {
            score = 0.45;
            strong = 1;
        } else if (rel > 0.05) {
            score = 0.3;
            strong = 1;
        }
    }
    if (s.in_color_box) {
        if (detect_vertical_bar(record)) {
            score += 0.3;
            ++strong;
        }
        // Counted apart from the bar, so a bordered light box with a known colour brings two
        // strong signs and 0.45 by itself.
        if (s.background_color.isValid()) {
            score += 0.15;
            ++strong;
        }
    }
    if (s.is_italic) {
        score += 0.2;
        ++strong;
    }
    bool smaller = false;
    if (smaller_font_known(record, book, &smaller) && smaller) {
        score += 0.15;
        ++strong;
    }
    const bool same_indent = detect_all_lines_same_indent(record);
    if (!record.line_stats.has_first_line_indent && same_indent) score += 0.1;
    if (same_indent && indent > 0.0) score += 0.1;
    // List items are often indented too, so a bullet or number lowers the score. All weights
    // together make 1.45, which becomes 0.87 here, so only the other branch needs the cap.
    if (s.starts_with_bullet || s.starts_with_number) {
        score *= 0.6;
    } else if (strong >= 2) {
        score = std::min(score, 1.0);
    }
    // One strong sign can't make a quote: the best case, a deep indent with flush lines, is 0.65
    // and drops to 0.325.
    if (strong <= 1) score /= 2.0;
    return score;
}

void Layer09BlockquoteIndent::analyze(BlockRecord& record, const BookContext* book) {
    IndentClassification& ic = record.indent_class;
    ic.type = classify_indent(record, book, &ic.indent_amount, &ic.indent_ratio);
    ic.has_vertical_bar = detect_vertical_bar(record);
    ic.has_color_box = record.signals_.in_color_box;
    ic.is_italic = record.signals_.is_italic;
    ic.no_first_line_indent = !record.line_stats.has_first_line_indent;
    ic.all_lines_same_indent = detect_all_lines_same_indent(record);
    bool smaller = false;
    if (smaller_font_known(record, book, &smaller)) ic.font_smaller = smaller;

    ic.blockquote_confidence = blockquote_score(record, book);
    ic.is_blockquote = ic.blockquote_confidence >= 0.5;
    if (ic.is_blockquote) {
        QStringList words;
        if (ic.indent_ratio > 0.05) words.append(QStringLiteral("indented"));
        if (ic.has_vertical_bar) words.append(QStringLiteral("vertical_bar"));
        if (ic.has_color_box) words.append(QStringLiteral("color_box"));
        if (ic.is_italic) words.append(QStringLiteral("italic"));
        if (ic.font_smaller) words.append(QStringLiteral("smaller_font"));
        ic.blockquote_reason = words.join(QLatin1Char('+'));
        // Runs after the first verdict and can overturn it: 0.65 becomes 0.455 and is no quote,
        // 0.85 becomes 0.595 and stays one. The warning is kept in both cases.
        if (record.line_stats.has_hanging_indent) {
            record.validation.warnings.append(QStringLiteral("blockquote_with_hanging_indent"));
            ic.blockquote_confidence *= 0.7;
            if (ic.blockquote_confidence < 0.5) ic.is_blockquote = false;
        }
    } else {
        ic.blockquote_reason = QStringLiteral("not_blockquote");
    }
}

}  // namespace pelmar::brain::tagging
