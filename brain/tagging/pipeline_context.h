#pragma once

#include "brain/tagging/block_record.h"
#include "brain/tagging/book_context.h"
#include "brain/tagging/brain_options.h"
#include "brain/tagging/color_box_types.h"
#include "brain/tagging/detected_block.h"
#include "brain/tagging/font_histogram.h"
#include "brain/tagging/formatted_document.h"
#include "brain/tagging/table_types.h"
#include "brain/tagging/tag_node.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace pelmar {
class IPdfBridge;
}

// The state of one detection run: inputs, options, every stage's results and statistics, and the outcome.
// The caller owns the context and fills the inputs; each stage fills its own part. It owns everything it
// holds except `bridge` and a caller's `store`. Used on the thread that runs the pipeline.
namespace pelmar::brain::tagging {

class StructureStore;

// Stage numbers as they travel in progress reports; 0 means that no stage has started.
enum class PipelineStage : std::uint8_t {
    None = 0,
    Provider = 1,
    Detection = 2,
    Color = 3,
    Table = 4,
    Structure = 5,
    Semantic = 6,
    Export = 7,
    Done = 8,
    Cancelled = 9,
    Failed = 10,
};

struct StageTiming {
    qint64 started_ms = 0;  // milliseconds since the epoch
    qint64 finished_ms = 0;
    qint64 elapsed_ms = 0;
    bool done = false;

    // Entry: started now, not done.
    void start();
    // Normal return (also after skipping the work): finished now, elapsed, done.
    void finish();
};

enum class SectionKind : std::uint8_t { FrontMatter = 0, Body = 1, BackMatter = 2 };

struct SectionBoundary {
    SectionKind kind = SectionKind::Body;
    qint32 start_page = 0;  // 0-based, inclusive
    qint32 end_page = 0;
};

struct TocEntry {
    QString title;
    qint32 level = 1;
    qint32 page = -1;
    QString id;
};

// (stage, current, total, message); may be empty.
using ProgressFn = std::function<void(PipelineStage, int, int, const QString&)>;

// The pages a per-page stage covers: first..last inclusive; `total` may be 0 or less for an empty range.
struct PageRange {
    int first = 0;
    int last = -1;
    int total() const { return last - first + 1; }
};

struct PipelineContext {
    // Inputs.
    IPdfBridge* bridge = nullptr;  // not owned
    QString pdf_path;
    QByteArray cache_key;  // empty: neither the inspector cache nor the structure cache is used
    QString doc_hash;
    BrainOptions options;
    qint32 first_page = 0;
    qint32 last_page = -1;  // -1: up to the last page
    ProgressFn on_progress;
    std::shared_ptr<std::atomic<int>> cancel;  // a run is cancelled when set and not 0
    int page_time_limit_ms = 30000;            // one page's text read; a slower page is left out

    // Provider.
    FormattedDocument doc;
    QList<int> slow_pages;  // 0-based pages whose text read took too long and was left out
    StageTiming provider_timing;
    // Detection.
    QList<DetectedBlock> blocks;
    FontHistogram histogram;
    StageTiming detection_timing;
    // Colour boxes.
    QHash<int, ColorBoxResult> color_results;
    StageTiming color_timing;
    // Tables.
    QHash<int, TableResult> table_results;
    StageTiming table_timing;
    qint32 table_count = 0;
    qint32 table_cell_count = 0;
    qint32 table_page_count = 0;
    qint32 grid_table_count = 0;
    qint32 alignment_table_count = 0;
    qint64 table_elapsed_ms = 0;
    // Structure.
    StructureStore* store = nullptr;  // a caller's store, not owned; null: the stage makes its own
    bool store_created = false;
    // When set, the structure stage does not write the store's cache file itself but leaves its own store
    // here for the caller to save once the results are delivered (writing a book's blocks takes seconds).
    bool defer_store_save = false;
    std::shared_ptr<StructureStore> store_to_save;
    QList<BlockRecord> records;
    BookContext book_context;
    qint32 inserted_count = 0;
    qint32 accepted_count = 0;
    qint32 escalated_count = 0;
    qint32 rejected_count = 0;
    qint32 cleanup_stats[2] = {0, 0};  // paragraphs merged, split
    qint64 structure_elapsed_ms = 0;
    StageTiming structure_timing;
    // Semantic.
    QList<TocEntry> toc;
    QList<SectionBoundary> sections;
    StageTiming semantic_timing;
    // Export.
    QList<TagNode> tags;
    StageTiming export_timing;

    // Outcome.
    PipelineStage stage = PipelineStage::None;
    qint64 started_ms = 0;
    qint64 finished_ms = 0;
    qint64 elapsed_ms = 0;
    qint32 page_count = 0;
    qint32 pages_processed = 0;
    bool ok = false;
    QString error;
    // Further statistics.
    qint64 inspector_ms = 0;
    qint64 merge_ms = 0;
    bool from_cache = false;
    qint32 block_count = 0;
    qint32 color_box_count = 0;
    qint32 color_callout_count = 0;
    qint32 color_sidebar_count = 0;
    qint32 tag_count = 0;

    // The stored result of the page, or a shared empty one.
    const ColorBoxResult& color_boxes_for(int page) const;
    const TableResult& tables_for(int page) const;
    // first = first_page limited to page_count - 1, then to at least 0; last = last_page when it lies in
    // 0..page_count - 1, else page_count - 1.
    PageRange page_range() const;
};

}  // namespace pelmar::brain::tagging
