#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include "brain/tagging/block_record.h"

namespace pelmar::brain::tagging {

// Which detected block lies under a point when blocks overlap: every block under the point is a candidate
// scored by user pinning, kind, confidence and smallness, and the highest score wins (so of two nested blocks
// the smaller usually wins). Points, rectangles and tolerances are in the page's PDF points. Stateless; any
// thread.
class BlockHitTest {
public:
    // The bbox grown by `tolerance` on every side; the null rectangle for a bbox without area.
    static QRectF expanded_rect(const BlockRecord& block, double tolerance);
    // Edges count as inside. False for a bbox without area and for a grown rectangle that a negative
    // tolerance shrank to nothing.
    static bool point_in_block(const BlockRecord& block, const QPointF& point, double tolerance);
    static int priority_score(const BlockRecord& block);
    // The id of the best-scoring block under the point, or -1. Rejected blocks (verdict low or blocked) are
    // never returned. Among equal scores the winner is not defined.
    static int hit_test(const QList<BlockRecord>& blocks, const QPointF& point, double tolerance);

    // True for the verdicts whose blocks the overlay neither draws nor hits.
    static bool is_rejected(const BlockRecord& block);
};

}  // namespace pelmar::brain::tagging
