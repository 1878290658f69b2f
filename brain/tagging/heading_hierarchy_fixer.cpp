/*
 * Walks one list of block records several times and corrects heading levels in place. fix() hands
 * the same list from pass to pass, so each pass builds on the levels the one before it left. The
 * skip and duplicate passes report through record_change(), while the first-heading pass edits the
 * record directly. Position in the list alone decides which heading comes before another.
 */
#include "brain/tagging/heading_hierarchy_fixer.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

bool is_heading_block(const BlockRecord& block) {
    return counts_as(block, BlockType::heading);
}

void record_change(BlockRecord& block, const char* action, const QString& details) {
    const AuditEntry entry{QDateTime::currentMSecsSinceEpoch(), QString::fromLatin1(action), details,
                           QStringLiteral("HeadingHierarchyFixer")};
    // The entry's own timestamp is reused for updated_ms, so a block's last update matches its
    // newest audit entry exactly.
    block.audit.append(entry);
    block.version += 1;
    block.updated_ms = entry.ts;
}

}  // namespace

const BlockRecord* HeadingHierarchyFixer::find_prev_heading(const QList<BlockRecord>& blocks, int index) {
    // An index past the end is cut to the list size, so the search then starts at the last block.
    for (int i = std::min<qsizetype>(index, blocks.size()) - 1; i >= 0; --i) {
        if (is_heading_block(blocks[i])) return &blocks[i];
    }
    return nullptr;
}

int HeadingHierarchyFixer::fix_level_skips(QList<BlockRecord>& blocks) {
    int changes = 0;
    for (int i = 1; i < blocks.size(); ++i) {
        BlockRecord& block = blocks[i];
        if (!is_heading_block(block) || block.heading_level < 1) continue;
        const BlockRecord* prev = find_prev_heading(blocks, i);
        if (prev == nullptr) continue;
        const int c = prev->heading_level;
        const int b = block.heading_level;
        // A previous heading without a level gives nothing to measure against, so the block stays
        // as it is. Edits are made in place and therefore cascade: H1, H4, H5 becomes H1, H2, H3,
        // because H5 is compared with the already corrected H2.
        if (c <= 0 || b - c <= 1) continue;
        block.heading_level = c + 1;
        record_change(block, "fix_level_skip",
                      QStringLiteral("from H%1 to H%2 (prev was H%3)").arg(b).arg(c + 1).arg(c));
        ++changes;
    }
    return changes;
}

int HeadingHierarchyFixer::fix_duplicate_h1_on_page(QList<BlockRecord>& blocks) {
    QHash<int, int> h1_per_page;
    int changes = 0;
    for (BlockRecord& block : blocks) {
        if (!is_heading_block(block) || block.heading_level != 1) continue;
        const int m = h1_per_page.value(block.page, 0);
        if (m >= 1) {
            block.heading_level = 2;
            record_change(
                block, "fix_duplicate_h1",
                QStringLiteral("demoted to H2 (was %1th H1 on page %2)").arg(m + 1).arg(block.page));
            ++changes;
        }
        // Demoted headings are counted too, so the third H1 of a page finds 2 here and is demoted
        // like the second.
        h1_per_page.insert(block.page, m + 1);
    }
    return changes;
}

int HeadingHierarchyFixer::fix_single_h1(QList<BlockRecord>&) {
    return 0;
}

int HeadingHierarchyFixer::fix_first_heading(QList<BlockRecord>& blocks) {
    for (BlockRecord& block : blocks) {
        if (!is_heading_block(block)) continue;
        if (block.heading_level <= 0) {
            block.heading_level = 1;
            block.version += 1;
        } else if (block.heading_level > 3) {
            block.heading_level = 3;
            block.version += 1;
        }
        break;
    }
    return 0;
}

int HeadingHierarchyFixer::fix(QList<BlockRecord>& blocks) {
    if (blocks.isEmpty()) return 0;
    int total = fix_level_skips(blocks);
    // Demotion after the skip pass opens no new skip: a heading right after an H1 is at most H2 by
    // then.
    total += fix_duplicate_h1_on_page(blocks);
    total += fix_single_h1(blocks);
    total += fix_first_heading(blocks);
    if (total > 0 && ui_log().isInfoEnabled()) {
        qCInfo(ui_log).noquote() << "[Hierarchy] fixed" << total << "heading anomalies";
    }
    return total;
}

}  // namespace pelmar::brain::tagging
