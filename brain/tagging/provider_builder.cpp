/*
 * Turns the text runs of a PDF into a formatted document. A full build reads the runs, sorts them,
 * joins neighbours, has the joined nodes judged as block records, and writes each judgement back
 * as a hint on the node before the formatted node is made from it. The lighter paths stop earlier:
 * one returns the runs as read, another sorts, joins and formats given runs without judging them.
 * The cache calls work by document hash alone, and the counters and last error belong to the
 * builder.
 */
#include "brain/tagging/provider_builder.h"

#include "brain/tagging/heading_hierarchy_fixer.h"
#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_reader.h"
#include "brain/tagging/reading_order.h"
#include "brain/tagging/structure_store.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

using core::persistent::storage::DocCachePaths;

// The two factors are multiplied by a font size; the tolerance is a plain distance in the units of
// the boxes.
constexpr double kParagraphGapFactor = 1.8;
constexpr double kColumnGapFactor = 1.5;
constexpr double kSameLineTolerance = 2.0;

double size_or_default(double size) {
    return size > 0 ? size : kDefaultFontSize;
}

// Judges a batch as the structure store does: a fresh store numbers the records in list order, stamps them,
// builds the batch's book context and verifies each; the records come back verified, in order.
void judge_records(QList<BlockRecord>& records) {
    // Local to the call, so the numbering and the book context start afresh for each batch.
    StructureStore store;
    store.insert_batch(records);
}

// The heading value 2 is the one block_record_from_node reads back as a heading candidate. Types
// without a case here leave the node's own hint in place.
std::uint8_t hint_from_judgement(BlockType type, std::uint8_t hint) {
    switch (type) {
        case BlockType::heading:
            return 2;
        case BlockType::list:
            return 3;
        case BlockType::table:
            return 6;
        default:
            return hint;
    }
}

QString document_hash(const QString& pdf_path) {
    // An empty path gives an empty hash, which the callers take as "no document" and stop on.
    return pdf_path.isEmpty() ? QString() : DocCachePaths::document_hash(pdf_path);
}

}  // namespace

void sort_nodes_reading_order(InspectorNodes& nodes) {
    reading_order::sort(nodes, true);
    // Pages set in columns are read column by column before the runs are joined into lines.
    InspectorNodes ordered;
    ordered.reserve(nodes.size());
    const auto box_of = [](const InspectorNode& node) { return node.bbox; };
    // Takes one page per round: pages 0, 0, 1 give the slices 0..1 and 2..2. This relies on the
    // sort above having put the nodes of a page next to each other; columns are then worked out
    // within a page only.
    for (qsizetype first = 0; first < nodes.size();) {
        qsizetype end = first;
        while (end < nodes.size() && nodes.at(end).page == nodes.at(first).page) ++end;
        ordered.append(pelmar::reading_order::in_column_order(nodes.mid(first, end - first), box_of));
        first = end;
    }
    nodes = std::move(ordered);
}

// Greedy and in a single sweep: each run either joins the node being built or closes it and starts
// the next. The input must already be in reading order, since a run is only ever compared with
// what came just before it. A joined node keeps the page and block hint of its first run.
InspectorNodes merge_paragraphs(const InspectorNodes& nodes) {
    InspectorNodes merged;
    if (nodes.isEmpty()) return merged;
    InspectorNode current = nodes.first();
    QRectF last_run = current.bbox;
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const InspectorNode& node = nodes[i];
        const double reach = kParagraphGapFactor * std::max(current.font_size, node.font_size);
        // A run at the height of the previous one but far to its right belongs to another column.
        // At size 10 the gap must exceed 15; a run that starts 12 after the previous one ends is
        // still the same line.
        const bool column =
            std::abs(node.bbox.y() - last_run.y()) <= kSameLineTolerance &&
            node.bbox.x() - last_run.right() > kColumnGapFactor * size_or_default(node.font_size);
        // The distance runs from the far edge of the joined box to the new run's y. At size 10 the
        // reach is 18: a box from 700 to 710 takes a run at y 700 (distance 10) but not one at 688
        // (distance 22).
        const bool continues = node.page == current.page && !column &&
                               std::abs(current.bbox.y() + current.bbox.height() - node.bbox.y()) < reach;
        // Updated whether or not the run joins: the column test needs the run read last, while
        // current.bbox spans everything joined so far.
        last_run = node.bbox;
        if (!continues) {
            merged.append(current);
            current = node;
            continue;
        }
        // Adds a space only where none is there, so words of two runs neither stick together nor
        // get a double gap from this step.
        if (!current.text.isEmpty() && !current.text.endsWith(QLatin1Char(' ')))
            current.text += QLatin1Char(' ');
        current.text += node.text;
        current.bbox = current.bbox.united(node.bbox);
        // The length is taken after joining. "1." plus a space and a title of 10 characters makes
        // 13, half of that is 6, and 10 > 6, so the title's face wins. A short run added to a long
        // text changes nothing.
        if (node.text.size() > current.text.size() / 2) {
            current.font_size = node.font_size;
            current.is_bold = node.is_bold;
            current.is_italic = node.is_italic;
            current.font_family = node.font_family;  // "1." in the text face, the title in small capitals
        }
    }
    // The loop stores a node only when the next one begins, so the last one is still pending here.
    merged.append(current);
    return merged;
}

BlockRecord block_record_from_node(const InspectorNode& node) {
    BlockRecord r;
    // Not numbered yet; the store gives the ids when the batch is judged.
    r.id = -1;
    r.page = node.page;
    r.bbox = node.bbox;
    r.text = node.text;
    r.text_normalized = node.text.simplified().toLower();
    r.char_count = qint32(node.text.size());
    r.word_count = qint32(node.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    r.line_count = 1;
    r.candidate_type = node.block_hint == 2 ? BlockType::heading : BlockType::paragraph;
    // A missing size becomes the default here, so the judging works with a positive size.
    r.signals_.font_size = size_or_default(node.font_size);
    r.signals_.font_size_ratio = 1.0;
    r.signals_.is_bold = node.is_bold;
    r.signals_.is_italic = node.is_italic;
    return r;
}

QList<FormattedNode::RawLine> build_raw_lines_from_node(const InspectorNode& node) {
    QList<FormattedNode::RawLine> lines;
    const QRectF box = node.bbox;
    // Without an area there is nothing to divide into lines, and the node goes on with an empty
    // line list.
    if (box.width() <= 0 || box.height() <= 0 || node.text.isEmpty()) return lines;
    const QStringList pieces = node.text.split(QLatin1Char('\n'));
    const auto make = [&box](const QString& text, double top, double height, double baseline_share) {
        FormattedNode::RawLine line;
        line.bbox = QRectF(box.x(), top, box.width(), height);
        line.text = text;
        line.baseline_y = top + baseline_share * height;
        line.left_x = box.x();
        line.right_x = box.x() + box.width();
        line.top_y = top;
        line.bottom_y = top + height;
        line.char_count = qint32(text.size());
        return line;
    };
    if (pieces.size() == 1) {
        lines.append(make(node.text, box.y(), box.height(), 0.5));
        return lines;
    }
    // The box is shared out evenly, as the node holds no positions for its lines. A height of 30
    // with three pieces gives slots of 10; if the second piece is blank, the lines start at
    // offsets 0 and 20, each with its baseline 7.5 further on.
    const double slot = box.height() / double(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].trimmed().isEmpty()) continue;  // its slot stays taken
        FormattedNode::RawLine line = make(pieces[i], box.y() + double(i) * slot, slot, 0.75);
        line.color = QColor(Qt::black);
        lines.append(line);
    }
    return lines;
}

FormattedNode build_formatted_node(const InspectorNode& node) {
    FormattedNode f;
    f.text = node.text;
    f.page = node.page;
    f.bbox = node.bbox;
    f.dominant_font_size = size_or_default(node.font_size);
    f.dominant_font_family = node.font_family;
    f.block_hint = node.block_hint;
    // A node carries one flag for its whole text, so "any" and "all" cannot differ here.
    f.any_bold = f.all_bold = node.is_bold;
    f.any_italic = f.all_italic = node.is_italic;
    f.dominant_color = QColor(Qt::black);
    f.lines = build_raw_lines_from_node(node);
    return f;
}

ProviderBuilder::ProviderBuilder(IPdfBridge* bridge) : bridge_(bridge) {}

ProviderBuilder::~ProviderBuilder() = default;

void ProviderBuilder::set_options(const BrainOptions& options) {
    options_ = options;
}

// A successful read counts as either a hit or a miss; a failed one counts as neither, only as a
// failure, and leaves its message in last_error_.
void ProviderBuilder::count_read(const InspectorResult& result) {
    if (result.success) {
        ++(result.from_cache ? cache_hits_ : cache_misses_);
        return;
    }
    last_error_ = QStringLiteral("inspector failed: ") + result.error;
    ++failures_;
}

ProviderResult ProviderBuilder::build(const QString& pdf_path, const QByteArray& key) {
    return build(pdf_path, key, InspectorReadOptions{});
}

ProviderResult ProviderBuilder::build(const QString& pdf_path, const QByteArray& key,
                                      const InspectorReadOptions& read_options) {
    ProviderResult result;
    result.pdf_path = pdf_path;
    last_error_.clear();
    if (pdf_path.isEmpty()) return result;
    QElapsedTimer total;
    total.start();
    // Counted before the read, so failed builds are included, while total_build_ms_ grows only
    // when a build succeeds.
    ++builds_;
    QElapsedTimer phase;
    phase.start();
    const InspectorResult read = InspectorReader::read(pdf_path, key, read_options);
    result.inspector_ms = phase.elapsed();
    result.slow_pages = read.slow_pages;
    // Must come before the check below, which copies the message that this call puts into
    // last_error_.
    count_read(read);
    if (!read.success) {
        result.error = last_error_;
        return result;
    }
    result.from_cache = read.from_cache;
    result.doc_hash = read.doc_hash;
    result.page_count = read.page_count;
    // From here the phase clock covers sorting, joining, judging and formatting, without the read.
    phase.restart();

    InspectorNodes ordered = read.nodes;
    sort_nodes_reading_order(ordered);
    InspectorNodes merged = merge_paragraphs(ordered);
    QList<BlockRecord> records;
    records.reserve(merged.size());
    for (const InspectorNode& node : std::as_const(merged)) records.append(block_record_from_node(node));
    judge_records(records);
    HeadingHierarchyFixer::fix(records);

    FormattedDocument& document = result.document;
    document.nodes.reserve(merged.size());
    // Record k belongs to merged node k, so the judging and heading steps above must keep the
    // length and order of the list. The hint is set first because build_formatted_node copies it.
    for (qsizetype k = 0; k < merged.size(); ++k) {
        merged[k].block_hint = hint_from_judgement(records[k].final_type, merged[k].block_hint);
        document.nodes.append(build_formatted_node(merged[k]));
        ++document.node_count;
    }
    document.page_count = read.page_count;
    document.success = true;
    result.merge_structure_ms = phase.elapsed();
    result.total_ms = total.elapsed();
    total_build_ms_ += result.total_ms;
    result.success = true;
    if (ui_log().isInfoEnabled())
        qCInfo(ui_log).noquote() << "[ProviderBuilder] BUILD OK:" << document.node_count << "nodes,"
                                 << result.page_count << "pages,"
                                 << "inspector:" << result.inspector_ms << "ms,"
                                 << "merge+structure:" << result.merge_structure_ms << "ms,"
                                 << "total:" << result.total_ms << "ms"
                                 << "(" << ('"' + pdf_path + '"') << ")";
    return result;
}

InspectorResult ProviderBuilder::read_text_only(const QString& pdf_path, const QByteArray& key) {
    last_error_.clear();
    if (pdf_path.isEmpty()) {
        last_error_ = QStringLiteral("empty pdf_path");
        InspectorResult empty;
        empty.error = last_error_;
        return empty;
    }
    // The runs go back as the reader delivered them, neither sorted nor joined here; format_nodes
    // can do that later.
    InspectorResult result = InspectorReader::read_all(pdf_path, key);
    count_read(result);
    return result;
}

// Unlike build, this does not judge the nodes, so their hints stay as they came. No nodes still
// gives a successful document with its page count.
FormattedDocument ProviderBuilder::format_nodes(const InspectorNodes& nodes, int page_count) {
    last_error_.clear();
    FormattedDocument document;
    document.page_count = page_count;
    document.success = true;
    if (nodes.isEmpty()) return document;
    InspectorNodes ordered = nodes;
    sort_nodes_reading_order(ordered);
    const InspectorNodes merged = merge_paragraphs(ordered);
    document.nodes.reserve(merged.size());
    for (const InspectorNode& node : merged) {
        document.nodes.append(build_formatted_node(node));
        ++document.node_count;
    }
    return document;
}

// True means that the text is cached or that a read was queued, not that the read has finished or
// succeeded.
bool ProviderBuilder::prewarm(const QString& pdf_path, const QByteArray& key) {
    if (pdf_path.isEmpty()) {
        last_error_ = QStringLiteral("empty pdf_path");
        return false;
    }
    const QString hash = document_hash(pdf_path);
    if (hash.isEmpty()) return false;
    if (InspectorCache::exists(hash)) return true;
    // The task holds its own copies of path and key and does not touch the builder, which may be
    // gone by then; its read therefore does not show in the counters.
    work_pool(WorkPool::LongTasks)->start([pdf_path, key] { InspectorReader::read_all(pdf_path, key); });
    return true;
}

bool ProviderBuilder::is_cached(const QString& pdf_path) const {
    const QString hash = document_hash(pdf_path);
    return !hash.isEmpty() && InspectorCache::exists(hash);
}

bool ProviderBuilder::invalidate_cache(const QString& pdf_path) {
    const QString hash = document_hash(pdf_path);
    // False both when there is no hash and when the cache reports that nothing was removed.
    return !hash.isEmpty() && InspectorCache::remove(hash);
}

// Clears the counters only; the options and the last error stay.
void ProviderBuilder::reset_stats() {
    builds_ = 0;
    total_build_ms_ = 0;
    cache_hits_ = 0;
    cache_misses_ = 0;
    failures_ = 0;
}

}  // namespace pelmar::brain::tagging
