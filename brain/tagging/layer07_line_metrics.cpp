/*
 * Turns the boxes of a block's lines into positions, leading, alignment and indents, and appends
 * warnings for unusual values. analyze drives the steps: it first fills the metrics of the single
 * lines, then derives the block's statistics, alignment, indents and line count from them. The
 * results go into the lines themselves, line_stats, signals_.alignment and line_count, where other
 * layers read them. The later steps read edges and leading from the lines, so called on their own
 * they need lines that are already measured.
 */
#include "brain/tagging/layer07_line_metrics.h"

#include "brain/tagging/block_queries.h"

#include "brain/tagging/sample_stats.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// Median of the left edges of every line but the first.
double median_of_other_lefts(const BlockRecord& record) {
    // Callers make sure of at least two lines first. The median keeps one stray line from shifting
    // the reference edge.
    QList<double> lefts;
    lefts.reserve(record.lines.size() - 1);
    for (qsizetype i = 1; i < record.lines.size(); ++i) lefts.append(record.lines[i].left_x);
    return Layer07LineMetrics::median(lefts);
}

LineAlignment alignment_code(const QString& alignment) {
    if (alignment == QLatin1String("left")) return LineAlignment::left;
    if (alignment == QLatin1String("right")) return LineAlignment::right;
    if (alignment == QLatin1String("center")) return LineAlignment::center;
    if (alignment == QLatin1String("justified")) return LineAlignment::justified;
    return LineAlignment::unmeasured;
}

}  // namespace

double Layer07LineMetrics::variance(const QList<double>& values) {
    return sample_stats::variance(values);
}

double Layer07LineMetrics::stdev(const QList<double>& values) {
    return std::sqrt(variance(values));
}

double Layer07LineMetrics::median(QList<double>& values) {
    return sample_stats::median_in_place(values);
}

void Layer07LineMetrics::compute_line_metrics(LineMetrics& line, const LineMetrics* previous) {
    if (!has_area(line.bbox)) return;
    const QRectF& b = line.bbox;
    // top_y takes the smaller y and bottom_y the larger, so the height comes out positive.
    line.left_x = b.x();
    line.top_y = b.y();
    line.right_x = b.x() + b.width();
    line.bottom_y = b.y() + b.height();
    line.line_height = line.bottom_y - line.top_y;
    // A baseline of 0 counts as not measured and is replaced by the middle of the box; a baseline
    // set earlier is kept.
    if (line.baseline_y == 0.0) line.baseline_y = b.y() + 0.5 * b.height();
    // Uses the previous line's baseline, so that line has to be processed first. The absolute
    // value makes the result independent of the direction in which y grows.
    line.leading = previous != nullptr ? std::fabs(line.baseline_y - previous->baseline_y) : 0.0;
}

void Layer07LineMetrics::compute_leading_stats(BlockRecord& record) {
    LineStats& stats = record.line_stats;
    QList<double> heights;
    QList<double> leadings;
    for (qsizetype i = 0; i < record.lines.size(); ++i) {
        const LineMetrics& line = record.lines[i];
        // Zero heights and leadings belong to lines that were not measured or have no predecessor,
        // and would pull the medians down.
        if (line.line_height > 0.0) heights.append(line.line_height);
        if (i > 0 && line.leading > 0.0) leadings.append(line.leading);
    }
    if (!heights.isEmpty()) {
        stats.min_line_height = *std::min_element(heights.cbegin(), heights.cend());
        stats.max_line_height = *std::max_element(heights.cbegin(), heights.cend());
        stats.line_height_variance = variance(heights);
        stats.median_line_height = median(heights);
        const double m = stats.median_line_height;
        // Compares squares to avoid a root: the warning comes when the standard deviation exceeds
        // 30 percent of the median. Heights of 10, 10 and 20 have a variance of about 33.3 against
        // a limit of 9, so they are reported.
        if (heights.size() >= 2 && m > 0.0 && stats.line_height_variance > m * m * 0.3 * 0.3) {
            record.validation.warnings.append(QStringLiteral("line_height_variance_high"));
        }
    }
    if (!leadings.isEmpty()) {
        stats.leading_variance = variance(leadings);
        stats.median_leading = median(leadings);
        if (stats.median_leading > 0.0) {
            // Uniform means a standard deviation below a tenth of the median. Leadings of 14, 14
            // and 15 give 0.333 / 196, about 0.0017, which is below 0.01. A single leading has
            // variance 0 and so counts as uniform.
            stats.uniform_leading =
                stats.leading_variance / (stats.median_leading * stats.median_leading) < 0.1 * 0.1;
        }
    }
    const double font_size = record.signals_.font_size;
    if (font_size > 0.0 && stats.median_leading > 0.0) {
        // Leading in units of the font size: 14.4 at 12 points is 1.2 and passes, while 10 at 12
        // points is 0.83 and is reported as tight.
        stats.leading_em_ratio = stats.median_leading / font_size;
        if (stats.leading_em_ratio < 0.9) {
            record.validation.warnings.append(
                QStringLiteral("leading_too_tight (%1em)").arg(stats.leading_em_ratio, 0, 'f', 2));
        } else if (stats.leading_em_ratio > 2.5) {
            record.validation.warnings.append(
                QStringLiteral("leading_too_loose (%1em)").arg(stats.leading_em_ratio, 0, 'f', 2));
        }
    }
}

void Layer07LineMetrics::compute_alignment(BlockRecord& record) {
    if (record.lines.size() < 2) {
        // One line shows no alignment, so a value already present is kept and "left" merely fills
        // a gap.
        if (record.signals_.alignment.isEmpty()) record.signals_.alignment = QStringLiteral("left");
        return;
    }
    QList<double> lefts;
    QList<double> rights;
    for (const LineMetrics& line : record.lines) {
        // Edges at 0 are taken as unmeasured and left out, since they would inflate the variance.
        if (line.left_x > 0.0) lefts.append(line.left_x);
        if (line.right_x > 0.0) rights.append(line.right_x);
    }
    const double w = record.bbox.width();
    if (lefts.isEmpty() || rights.isEmpty() || !(w > 0.0)) return;
    // Dividing by the squared width makes the limits hold for narrow and wide blocks alike. At a
    // width of 400 a standard deviation of 80 gives 6400 / 160000 = 0.04.
    const double l = variance(lefts) / (w * w);
    const double r = variance(rights) / (w * w);
    QString alignment;
    if (l < 0.02) {
        // Steady left edges leave the choice to the right edges, whose limit is wider: an r of
        // 0.04 still makes the block justified, 0.06 makes it left-aligned.
        alignment = r < 0.05 ? QStringLiteral("justified") : QStringLiteral("left");
    } else if (r < 0.02) {
        alignment = QStringLiteral("right");
    } else if (std::fabs(l - r) < 0.02 && l > 0.02) {
        alignment = QStringLiteral("center");
    } else {
        alignment = QStringLiteral("unknown");
    }
    record.signals_.alignment = alignment;
    const LineAlignment code = alignment_code(alignment);
    // "unknown" has no line code, so the lines keep the alignment they had while the block's own
    // value is already replaced.
    if (code == LineAlignment::unmeasured) return;
    for (LineMetrics& line : record.lines) line.alignment = code;
}

void Layer07LineMetrics::detect_first_line_indent(BlockRecord& record) {
    if (record.lines.size() < 2) return;
    LineStats& stats = record.line_stats;
    // Positive when the first line starts further right than the others. With lefts of 90, 72 and
    // 72 at 12 points the indent is 18, above the threshold of one font size.
    const double indent = record.lines.first().left_x - median_of_other_lefts(record);
    const double threshold = record.signals_.font_size > 0.0 ? record.signals_.font_size : 12.0;
    if (indent > threshold) {
        stats.has_first_line_indent = true;
        stats.first_line_indent = indent;
        stats.subsequent_indent = 0.0;
        for (qsizetype i = 0; i < record.lines.size(); ++i) record.lines[i].indent_pt = i == 0 ? indent : 0.0;
    } else {
        stats.has_first_line_indent = false;
        stats.first_line_indent = 0.0;
        for (LineMetrics& line : record.lines) line.indent_pt = 0.0;
    }
}

void Layer07LineMetrics::detect_hanging_indent(BlockRecord& record) {
    if (record.lines.size() < 2) return;
    LineStats& stats = record.line_stats;
    // The same difference with the opposite sign. Both thresholds are positive, so a block cannot
    // have a first-line indent and a hanging indent at once. Lefts of 72, 90 and 90 at 12 points
    // hang by 18, above 0.8 * 12 = 9.6.
    const double hang = median_of_other_lefts(record) - record.lines.first().left_x;
    const double threshold = record.signals_.font_size > 0.0 ? 0.8 * record.signals_.font_size : 9.6;
    if (hang > threshold) {
        stats.has_hanging_indent = true;
        stats.hanging_amount = hang;
        for (qsizetype i = 0; i < record.lines.size(); ++i) record.lines[i].hanging_pt = i == 0 ? 0.0 : hang;
    } else {
        stats.has_hanging_indent = false;
        stats.hanging_amount = 0.0;
    }
}

void Layer07LineMetrics::check_line_count(BlockRecord& record) {
    const qsizetype n = record.lines.size();
    if (n == 1 && record.verified_type == BlockType::paragraph) {
        record.validation.warnings.append(QStringLiteral("single_line_paragraph"));
    }
    if (n > 50) record.validation.warnings.append(QStringLiteral("block_too_many_lines (%1)").arg(n));
    // Replaces any earlier count with the real number of lines, which the checks of layer 5 then
    // read.
    if (n >= 1) record.line_count = int(n);
}

void Layer07LineMetrics::detect_widow_orphan(BlockRecord& record) {
    if (record.lines.size() < 2 || record.verified_type != BlockType::paragraph) return;
    QList<double> widths;
    for (const LineMetrics& line : record.lines) {
        if (has_area(line.bbox)) widths.append(line.bbox.width());
    }
    if (widths.isEmpty()) return;
    const double m = median(widths);
    // Short means less than a fifth of the median width: with a median of 300, a line of 50 gives
    // 0.167 and is reported, one of 90 gives 0.3 and is not. The test for a positive median guards
    // the division.
    const auto short_line = [m](const LineMetrics& line) {
        return has_area(line.bbox) && m > 0.0 && line.bbox.width() / m < 0.2;
    };
    if (short_line(record.lines.last()))
        record.validation.warnings.append(QStringLiteral("widow_line_detected"));
    if (short_line(record.lines.first()))
        record.validation.warnings.append(QStringLiteral("orphan_line_detected"));
}

void Layer07LineMetrics::analyze(BlockRecord& record) {
    if (record.lines.isEmpty()) {
        record.validation.warnings.append(QStringLiteral("no_line_metrics_available"));
        return;
    }
    for (qsizetype i = 0; i < record.lines.size(); ++i) {
        // Goes from top to bottom of the list, since the leading of a line needs the finished
        // baseline of the line before it.
        compute_line_metrics(record.lines[i], i > 0 ? &record.lines[i - 1] : nullptr);
    }
    compute_leading_stats(record);
    compute_alignment(record);
    detect_first_line_indent(record);
    detect_hanging_indent(record);
    check_line_count(record);
    detect_widow_orphan(record);
}

}  // namespace pelmar::brain::tagging
