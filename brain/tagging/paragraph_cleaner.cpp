/*
 * Cleans a block list in two passes over the same vector of records: the first sorts and joins,
 * the second cuts. Each pass moves the records into a new list and swaps that in, so the caller's
 * list is replaced only once the pass is through. The split pass does no sorting of its own and
 * relies on the order the merge pass left; a block joined in the first pass can be cut again in
 * the second, but parts are not joined again.
 */
#include "brain/tagging/paragraph_cleaner.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/layer08_paragraph_boundary.h"
#include "brain/tagging/sample_stats.h"

#include <QElapsedTimer>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

bool is_paragraph_block(const BlockRecord& block) {
    return counts_as(block, BlockType::paragraph);
}

// Page ascending, then y descending with NaN after every number: a strict weak ordering even for boxes
// whose y is not a number, which a plain `a.y > b.y` is not.
bool reading_order(const BlockRecord& a, const BlockRecord& b) {
    if (a.page != b.page) return a.page < b.page;
    return sample_stats::descending_nan_last(a.bbox.y(), b.bbox.y());
}

}  // namespace

int ParagraphCleaner::merge_pass(QList<BlockRecord>& blocks) {
    if (blocks.size() < 2) return 0;
    // Records move during the sort; their shared text and list data are passed on, never copied.
    std::stable_sort(blocks.begin(), blocks.end(), reading_order);

    QList<BlockRecord> result;
    result.reserve(blocks.size());
    int merges = 0;
    // One sweep is enough for chains: a fragment is compared with the last record already written,
    // which may itself be the sum of earlier merges. With A, B and C all joining, C is tested
    // against A+B and two merges are counted. A heading or table in between ends the chain,
    // because it is then the last record.
    for (BlockRecord& block : blocks) {
        if (is_paragraph_block(block) && !result.isEmpty() && is_paragraph_block(result.last())) {
            QString reason;
            if (Layer08ParagraphBoundary::should_merge(result.last(), block, &reason)) {
                BlockRecord& last = result.last();
                // Set before the call, so that merge receives the record with its reason;
                // afterwards its return value replaces the whole record.
                last.paragraph_boundary.merge_reason = reason;
                last = Layer08ParagraphBoundary::merge(last, block);
                ++merges;
                continue;
            }
        }
        result.append(std::move(block));
    }
    blocks.swap(result);
    return merges;
}

int ParagraphCleaner::split_pass(QList<BlockRecord>& blocks) {
    if (blocks.isEmpty()) return 0;
    QList<BlockRecord> result;
    result.reserve(blocks.size());
    int added = 0;
    for (BlockRecord& block : blocks) {
        QList<int> points;
        QString reason;
        if (is_paragraph_block(block) && Layer08ParagraphBoundary::should_split(block, &points, &reason)) {
            QList<BlockRecord> parts = Layer08ParagraphBoundary::split(block, points);
            // The block gave up its own place, so a cut into three parts adds 2.
            added += int(parts.size()) - 1;
            for (BlockRecord& part : parts) {
                part.paragraph_boundary.split_reason = reason;
                result.append(std::move(part));
            }
            continue;
        }
        result.append(std::move(block));
    }
    blocks.swap(result);
    return added;
}

ParagraphCleaner::Stats ParagraphCleaner::cleanup_with_stats(QList<BlockRecord>& blocks) {
    QElapsedTimer timer;
    timer.start();
    Stats stats;
    stats.before = int(blocks.size());
    stats.merged = merge_pass(blocks);
    stats.split = split_pass(blocks);
    stats.after = int(blocks.size());
    if (ui_log().isInfoEnabled()) {
        qCInfo(ui_log).noquote() << "[Cleaner]"
                                 << "before=" << stats.before << "after=" << stats.after
                                 << "merged=" << stats.merged << "split=" << stats.split << "in"
                                 << timer.elapsed() << "ms";
    }
    return stats;
}

QList<BlockRecord> ParagraphCleaner::cleanup(const QList<BlockRecord>& blocks) {
    // The passes work on this copy, and Qt's implicit sharing detaches it at the first write.
    QList<BlockRecord> copy = blocks;
    merge_pass(copy);
    split_pass(copy);
    return copy;
}

}  // namespace pelmar::brain::tagging
