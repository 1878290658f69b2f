/*
 * Finds the one block that best answers a point on a page. hit_test drops rejected blocks and
 * those whose grown box misses the point, scores the rest with priority_score and returns the id
 * of the highest. No state is kept between calls, and the blocks come from the caller's list.
 */
#include "ui/tagging/block_hit_test.h"

#include <algorithm>

#include "brain/tagging/block_kinds.h"

namespace pelmar::brain::tagging {

namespace {

bool has_area(const QRectF& r) {
    return r.width() > 0 && r.height() > 0;
}

int kind_bonus(BlockType type) {
    switch (type) {
        case BlockType::paragraph:
            return 20;
        case BlockType::heading:
            return 300;
        case BlockType::list:
            return 100;
        case BlockType::caption:
            return 80;
        case BlockType::callout:
        case BlockType::sidebar:
            return 200;
        case BlockType::table:
        case BlockType::figure:
            return 250;
        case BlockType::footnote:
            return 60;
        case BlockType::blockquote:
            return 150;
        default:
            return 0;
    }
}

struct Candidate {
    int id;
    int score;
};

}  // namespace

QRectF BlockHitTest::expanded_rect(const BlockRecord& block, double tolerance) {
    if (!has_area(block.bbox)) return QRectF(0, 0, 0, 0);
    return block.bbox.adjusted(-tolerance, -tolerance, tolerance, tolerance);
}

bool BlockHitTest::point_in_block(const BlockRecord& block, const QPointF& point, double tolerance) {
    if (!has_area(block.bbox)) return false;
    const QRectF grown = expanded_rect(block, tolerance);
    // The area test on the grown box is needed because QRectF::contains also accepts points in a
    // rectangle of negative width: a box 4 wide with a tolerance of -3 ends up -2 wide and could
    // still match.
    return has_area(grown) && grown.contains(point);
}

int BlockHitTest::priority_score(const BlockRecord& block) {
    int score = (block.user_edited ? 1000 : 0) + (block.user_locked ? 500 : 0);
    score += kind_bonus(block.final_type);
    score += static_cast<int>(100.0 * block.final_confidence);
    if (has_area(block.bbox)) {
        // One point is lost per 10 square units: a 100 by 50 box gets 5000 - 500 = 4500, and an
        // area of 50000 or more gets nothing. A difference in size can therefore outweigh the 1000
        // for a user edit.
        const double smallness = 5000.0 - (block.bbox.width() * block.bbox.height()) / 10.0;
        if (smallness > 0) score += static_cast<int>(smallness);
    }
    return score;
}

bool BlockHitTest::is_rejected(const BlockRecord& block) {
    return verdict_class(block.validation.verdict) == VerdictClass::rejected;
}

int BlockHitTest::hit_test(const QList<BlockRecord>& blocks, const QPointF& point, double tolerance) {
    QList<Candidate> candidates;
    for (const BlockRecord& block : blocks) {
        if (is_rejected(block) || !point_in_block(block, point, tolerance)) continue;
        candidates.append({block.id, priority_score(block)});
    }
    if (candidates.isEmpty()) return -1;
    const auto best =
        std::max_element(candidates.cbegin(), candidates.cend(),
                         [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    return best->id;
}

}  // namespace pelmar::brain::tagging
