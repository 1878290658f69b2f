/*
 * Condenses a document's block list into the statistics that single blocks are compared with.
 * build() stamps the counts first, then runs six steps that each write their own fields of one
 * BookContext; compute_margins reads page_count from it, so that must already be set. Body figures
 * come from paragraphs and lists, margins from paragraphs, heading data from headings, with
 * counts_as deciding the kind. Texts are compared in the form normalize_text gives them. Nothing
 * is kept between calls.
 */
#include "brain/tagging/book_context.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/sample_stats.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QtEndian>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

bool is_body(const BlockRecord& block) {
    return counts_as(block, BlockType::paragraph) || counts_as(block, BlockType::list);
}

// The block's text size, or the one its line height suggests; 0 when neither is known.
double size_sample(const BlockRecord& block) {
    if (block.signals_.font_size > 0.0) return block.signals_.font_size;
    // Line height is taken as 1.2 times the text size, so a height of 14.4 stands for a size of
    // 12.
    if (block.line_stats.median_line_height > 0.0) return block.line_stats.median_line_height / 1.2;
    return 0.0;
}

}  // namespace

// Works in one pass: "Well-known, Fact!" becomes "well-known fact". A space is held back while the
// result is still empty, so leading white space never gets in; a trailing one is cut by the final
// trim.
QString BookContextBuilder::normalize_text(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool last_was_space = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (last_was_space || result.isEmpty()) continue;
            result.append(QLatin1Char(' '));
            last_was_space = true;
            continue;
        }
        last_was_space = false;
        if (c == QLatin1Char('-') || !c.isPunct()) result.append(c.toLower());
    }
    return result.trimmed();
}

// 0 is kept as the mark for "no text", and compute_repetition relies on it to leave such blocks
// out of hash_counts.
quint64 BookContextBuilder::text_hash(const QString& text) {
    const QString normalized = normalize_text(text);
    if (normalized.isEmpty()) return 0;
    const QByteArray digest = QCryptographicHash::hash(normalized.toUtf8(), QCryptographicHash::Sha1);
    return qFromBigEndian<quint64>(digest.constData());
}

quint64 BookContextBuilder::block_hash(const BlockRecord& record) {
    return text_hash(record.text_normalized);
}

double BookContextBuilder::median(QList<double>& values) {
    return sample_stats::median_in_place(values);
}

void BookContextBuilder::compute_page_structure(const QList<BlockRecord>& blocks, int page_count,
                                                BookContext& context) {
    // Blocks keep their input order within a page. A page number outside 0..page_count-1 still
    // gets its list here but plays no part in empty_pages.
    for (const BlockRecord& block : blocks) context.blocks_by_page[block.page].append(block.id);
    for (int page = 0; page < page_count; ++page) {
        // Asks with contains() because operator[] would insert an empty list for the page and make
        // it look occupied.
        if (!context.blocks_by_page.contains(page)) context.empty_pages.insert(page);
    }
}

// Each statistic uses just the blocks that carry the value, so the lists may differ in length and
// an unknown value does not pull a median towards 0.
void BookContextBuilder::compute_body_stats(const QList<BlockRecord>& blocks, BookContext& context) {
    QList<double> sizes;
    QList<double> heights;
    QList<double> leadings;
    QHash<QString, int> families;
    for (const BlockRecord& block : blocks) {
        if (!is_body(block)) continue;
        const double size = size_sample(block);
        if (size > 0.0) sizes.append(size);
        if (!block.signals_.font_family.isEmpty()) families[block.signals_.font_family] += 1;
        if (block.line_stats.median_line_height > 0.0) heights.append(block.line_stats.median_line_height);
        if (block.line_stats.median_leading > 0.0) leadings.append(block.line_stats.median_leading);
    }

    context.body_font_size_stddev = std::sqrt(sample_stats::variance(sizes));
    context.body_line_height = median(heights);
    if (!sizes.isEmpty()) {
        context.body_font_size = median(sizes);
    } else if (context.body_line_height > 0.0) {
        context.body_font_size = context.body_line_height / 1.2;
    }

    // A family takes over only with a strictly higher count; in a tie the one the hash yields
    // first stays, so do not count on which it is.
    int best = 0;
    for (auto it = families.cbegin(); it != families.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            context.body_font_family = it.key();
        }
    }
    if (!leadings.isEmpty()) {
        context.body_leading = median(leadings);
        // The size must be settled before this point, as it is the divisor: a leading of 15 on a
        // size of 12 gives a ratio of 1.25.
        if (context.body_font_size > 0.0 && context.body_leading > 0.0) {
            context.leading_em_ratio = context.body_leading / context.body_font_size;
        }
    }
}

// Lists are left out here, unlike in the body statistics. The three medians are taken separately,
// so they may come from different blocks and need not add up to the page width.
void BookContextBuilder::compute_margins(const QList<BlockRecord>& blocks, BookContext& context) {
    QList<double> lefts;
    QList<double> rights;
    QList<double> widths;
    for (const BlockRecord& block : blocks) {
        if (!counts_as(block, BlockType::paragraph)) continue;
        if (!has_area(block.bbox)) continue;
        lefts.append(block.bbox.x());
        // A block at x 72 that is 468 wide ends at 540 and gives a right margin of 72.
        rights.append(612.0 - (block.bbox.x() + block.bbox.width()));
        widths.append(block.bbox.width());
    }
    if (lefts.isEmpty()) return;
    context.left_margin = median(lefts);
    if (context.page_count >= 1) context.right_margin = median(rights);
    context.body_width = median(widths);
}

void BookContextBuilder::compute_repetition(const QList<BlockRecord>& blocks, BookContext& context) {
    for (const BlockRecord& block : blocks) {
        const QString n = normalize_text(block.text_normalized);
        if (!n.isEmpty()) context.text_counts[n] += 1;
        if (!block.signals_.font_family.isEmpty()) {
            // Six significant digits make sizes that differ by rounding noise share a key:
            // 12.0000001 and 12 both end in "|12". A size of 0 is counted too, under "|0".
            const QString key = QStringLiteral("%1|%2").arg(
                block.signals_.font_family, QString::number(block.signals_.font_size, 'g', 6));
            context.font_counts[key] += 1;
        }
        const quint64 h = text_hash(block.text_normalized);
        if (h != 0) context.hash_counts[h] += 1;
    }
}

void BookContextBuilder::compute_toc(const QList<BlockRecord>& blocks, BookContext& context) {
    for (const BlockRecord& block : blocks) {
        if (!counts_as(block, BlockType::heading)) continue;
        const QString n = normalize_text(block.text_normalized);
        if (!n.isEmpty()) context.toc_texts.insert(n);
    }
}

// Gathers the sizes in use for headings and thins them to distinct steps; sizes that are not above
// 0 are dropped before sorting.
void BookContextBuilder::compute_heading_fonts(const QList<BlockRecord>& blocks, BookContext& context) {
    QList<double> sizes;
    for (const BlockRecord& block : blocks) {
        if (!counts_as(block, BlockType::heading)) continue;
        const double size = size_sample(block);
        if (size > 0.0) sizes.append(size);
    }
    sample_stats::sort_ascending(sizes);
    for (double size : std::as_const(sizes)) {
        // Compares with the last size kept, not the last one seen, which needs the ascending
        // order. 12, 12.4, 12.8 and 14 give 12, 12.8 and 14: 12.4 is within 0.5 of 12, while 12.8
        // is not.
        if (context.heading_font_sizes.isEmpty() || size - context.heading_font_sizes.last() > 0.5) {
            context.heading_font_sizes.append(size);
        }
    }
}

BookContext BookContextBuilder::build(const QList<BlockRecord>& blocks, int page_count) {
    QElapsedTimer timer;
    timer.start();
    BookContext context;
    context.page_count = page_count;
    context.block_count = int(blocks.size());
    context.built_ms = QDateTime::currentMSecsSinceEpoch();
    if (blocks.isEmpty()) return context;

    compute_page_structure(blocks, page_count, context);
    compute_body_stats(blocks, context);
    compute_margins(blocks, context);
    compute_repetition(blocks, context);
    compute_toc(blocks, context);
    compute_heading_fonts(blocks, context);

    qCInfo(ui_log).noquote() << "[ContextBuilder] built in" << timer.elapsed() << "ms:" << context.block_count
                             << "blocks," << context.page_count << "pages," << context.body_font_size
                             << "pt body," << context.heading_font_sizes.size() << "heading sizes,"
                             << context.toc_texts.size() << "TOC texts";
    return context;
}

}  // namespace pelmar::brain::tagging
