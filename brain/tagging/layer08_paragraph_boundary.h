#pragma once

#include "brain/tagging/verifier.h"

#include <QList>
#include <QString>

// Verifier layer 8 and the paragraph operations built on it: should two consecutive blocks be one paragraph,
// does one block hold several, and the merge and split that build the new records (each with an audit entry
// from "Layer08Boundary"). As a verifier layer it only records a proposed split; it never merges or splits.
namespace pelmar::brain::tagging {

class Layer08ParagraphBoundary {
public:
    // White space between the lower edge of `first` and the upper edge of a `second` below it (y upwards);
    // 0 unless both boxes have a positive width and height.
    static double vertical_gap(const BlockRecord& first, const BlockRecord& second);
    // Whether `second`, the block after `first`, continues its paragraph. `reason` (optional) is cleared and
    // receives the word of the deciding rule.
    static bool should_merge(const BlockRecord& first, const BlockRecord& second, QString* reason);
    // True when at least one split point (line index 1..n-1 where a paragraph starts) was found. The optional
    // outputs are cleared first; points come ascending, the reason is that of the last rule that found one.
    static bool should_split(const BlockRecord& record, QList<int>* split_points, QString* reason);
    // Verifier entry: records a proposed split in paragraph_boundary and warns; the context is not used.
    static void analyze(BlockRecord& record, const Verifier::Context& context);
    // `first` with `second` appended; quotes first's merge_reason (set by the caller) in the audit entry.
    static BlockRecord merge(const BlockRecord& first, const BlockRecord& second);
    // The parts of `record` cut before the given line indexes, each a new record rebuilt from its lines.
    // Points outside 1..n-1 are ignored; no points, or no lines, give one unchanged copy.
    static QList<BlockRecord> split(const BlockRecord& record, const QList<int>& split_points);
};

}  // namespace pelmar::brain::tagging
