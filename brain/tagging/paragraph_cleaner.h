#pragma once

#include "brain/tagging/block_record.h"

#include <QList>

// Post-pass over one document's block list: puts the blocks in page order, top to bottom, joins paragraph
// fragments and cuts blocks that hold several paragraphs. Which blocks join, where a block is cut and how the
// new records are built is Layer08ParagraphBoundary's; this class picks the candidates and counts. Stateless;
// runs on the caller's thread, and two threads must not clean the same list at once.
namespace pelmar::brain::tagging {

class ParagraphCleaner {
public:
    struct Stats {
        qint32 merged = 0;  // blocks absorbed into the block before them
        qint32 split = 0;   // blocks added by cutting (parts minus one per cut block)
        qint32 before = 0;
        qint32 after = 0;  // always before - merged + split
    };

    // Merge pass, then split pass, in place; logs one "[Cleaner]" info line on "pelmar.ui".
    static Stats cleanup_with_stats(QList<BlockRecord>& blocks);
    // The same clean-up on a copy; the argument stays as it was. No log line.
    static QList<BlockRecord> cleanup(const QList<BlockRecord>& blocks);
    // Orders the list by page, then top to bottom (larger y first; a box whose y is not a number after the
    // measured ones; ties keep their order), and merges consecutive paragraph fragments. Fewer than two
    // blocks: untouched. Returns the number of merges.
    static int merge_pass(QList<BlockRecord>& blocks);
    // Replaces each paragraph block that should be cut by its parts. Returns the number of blocks added.
    static int split_pass(QList<BlockRecord>& blocks);
};

}  // namespace pelmar::brain::tagging
