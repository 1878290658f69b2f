#pragma once

#include "brain/tagging/verifier.h"

#include <QList>

// Verifier layer 7: measures a block's lines (positions, heights, leading, indents, alignment, line count)
// and warns about what looks wrong. Warnings are appended without looking for equal entries, so running the
// layer again adds them again. It never changes the block's kind or confidence.
namespace pelmar::brain::tagging {

class Layer07LineMetrics {
public:
    // A block without lines gets "no_line_metrics_available" and nothing else changes.
    static void analyze(BlockRecord& record);

    // Fills one line's derived positions; a line without a positive box is left unchanged. `previous` is null
    // for the first line.
    static void compute_line_metrics(LineMetrics& line, const LineMetrics* previous);
    static void compute_leading_stats(BlockRecord& record);
    static void compute_alignment(BlockRecord& record);
    static void detect_first_line_indent(BlockRecord& record);
    static void detect_hanging_indent(BlockRecord& record);
    static void check_line_count(BlockRecord& record);
    static void detect_widow_orphan(BlockRecord& record);

    // Sample variance (divides by n - 1); 0 for fewer than two values.
    static double variance(const QList<double>& values);
    static double stdev(const QList<double>& values);
    // Sorts `values` ascending in place (NaN last) and returns the median; 0 for an empty list.
    static double median(QList<double>& values);
};

}  // namespace pelmar::brain::tagging
