#pragma once

#include "brain/tagging/block_record.h"

#include <QList>

// Repairs the heading levels of one document's block list toward a plausible outline: no heading more than
// one level below the heading before it, at most one level-1 heading per page, and a first heading of level 1
// to 3. Changes only heading_level (with version, updated_ms and an audit entry from
// "HeadingHierarchyFixer"); never a kind, a text or the order. Works in list order without sorting;
// stateless.
namespace pelmar::brain::tagging {

class HeadingHierarchyFixer {
public:
    // Runs the four rules in order, each on the list as the rules before left it; returns the changes
    // counted and logs "[Hierarchy] fixed" when there were any. An empty list returns 0.
    static int fix(QList<BlockRecord>& blocks);
    // Raises a heading to one below the previous heading when it sits two or more levels deeper.
    static int fix_level_skips(QList<BlockRecord>& blocks);
    // Demotes every level-1 heading of a page after the first to level 2.
    static int fix_duplicate_h1_on_page(QList<BlockRecord>& blocks);
    // Makes no change; returns 0.
    static int fix_single_h1(QList<BlockRecord>& blocks);
    // Brings the first heading's level into 1..3 (version raised, no audit entry); returns 0 either way.
    static int fix_first_heading(QList<BlockRecord>& blocks);
    // The nearest heading block before `index`, or null (also for an index of 0 or less).
    static const BlockRecord* find_prev_heading(const QList<BlockRecord>& blocks, int index);
};

}  // namespace pelmar::brain::tagging
