#pragma once

#include "brain/tagging/block_record.h"
#include "brain/tagging/brain_options.h"
#include "brain/tagging/formatted_document.h"
#include "brain/tagging/inspector_records.h"
#include "brain/tagging/inspector_workers.h"

#include <QByteArray>
#include <QString>

namespace pelmar {
class IPdfBridge;
}

// The detection pipeline's text provider: reads a document's runs through the inspector (cache first), orders
// them top of the page first, merges runs that lie close together into paragraph nodes, lets the verifier and
// the heading fixer judge each merged node as a block, takes the judged kinds back onto the nodes and returns
// them as FormattedNodes.
//
// Threads and ownership: one builder per provider stage, used from one thread (the pipeline's); its members
// are unguarded. The bridge is kept but never called. prewarm() hands a read to the process-wide thread pool
// that owns only copies of path and key, so it may outlive the builder.
namespace pelmar::brain::tagging {

struct ProviderResult {
    FormattedDocument document;
    qint32 page_count = 0;
    qint64 inspector_ms = 0;
    qint64 merge_structure_ms = 0;
    qint64 total_ms = 0;
    QString pdf_path;
    QString doc_hash;
    bool from_cache = false;
    QList<int> slow_pages;  // 0-based pages the read gave up for the time limit
    bool success = false;
    QString error;  // "inspector failed: ..." when the read failed; empty for an empty path
};

class ProviderBuilder {
public:
    explicit ProviderBuilder(IPdfBridge* bridge);
    ~ProviderBuilder();
    ProviderBuilder(const ProviderBuilder&) = delete;
    ProviderBuilder& operator=(const ProviderBuilder&) = delete;

    void set_options(const BrainOptions& options);

    // Reads, orders, merges, judges and formats. A read that succeeds without runs is a success with no
    // nodes (the pipeline treats that as a failed stage).
    ProviderResult build(const QString& pdf_path, const QByteArray& key);
    // The same for the pages, cancel test and progress of `read` (see InspectorReader::read).
    ProviderResult build(const QString& pdf_path, const QByteArray& key, const InspectorReadOptions& read);
    // The inspector's result unchanged, counted in the builder's statistics.
    InspectorResult read_text_only(const QString& pdf_path, const QByteArray& key);
    // Orders, merges and formats the given runs, without judging them.
    FormattedDocument format_nodes(const InspectorNodes& nodes, int page_count);
    // Starts a background read that fills the inspector cache; true at once when the cache already holds the
    // document. False for an empty path or a file without a document hash.
    bool prewarm(const QString& pdf_path, const QByteArray& key);
    bool is_cached(const QString& pdf_path) const;
    bool invalidate_cache(const QString& pdf_path);
    void reset_stats();

    QString last_error() const { return last_error_; }
    qint64 builds() const { return builds_; }
    qint64 total_build_ms() const { return total_build_ms_; }
    qint64 cache_hits() const { return cache_hits_; }
    qint64 cache_misses() const { return cache_misses_; }
    qint64 failures() const { return failures_; }

private:
    void count_read(const InspectorResult& result);

    IPdfBridge* bridge_;
    BrainOptions options_;
    QString last_error_;
    qint64 builds_ = 0;
    qint64 total_build_ms_ = 0;
    qint64 cache_hits_ = 0;
    qint64 cache_misses_ = 0;
    qint64 failures_ = 0;
};

// Page, then larger y first (lines more than 2 points apart), then smaller x; a page set in columns is read
// column by column (pelmar::reading_order::in_column_order). In place; not stable.
void sort_nodes_reading_order(InspectorNodes& nodes);
// Joins each run to the paragraph before it when it lies on the same page and its y is less than 1.8 times
// the larger font size away from the paragraph's bottom edge (y + height), unless it sits on the same line
// as the paragraph's last run with a gap wider than 1.5 times the font size between them: a table column or
// a tab stop, which stays a node of its own.
InspectorNodes merge_paragraphs(const InspectorNodes& nodes);
// The block record the verifier judges for a merged node.
BlockRecord block_record_from_node(const InspectorNode& node);
QList<FormattedNode::RawLine> build_raw_lines_from_node(const InspectorNode& node);
FormattedNode build_formatted_node(const InspectorNode& node);

}  // namespace pelmar::brain::tagging
