#pragma once

#include "brain/tagging/formatted_node.h"
#include "brain/tagging/table_types.h"

#include <QHash>
#include <QList>
#include <QSizeF>

// Finds tables on one page in two ways: from ruling lines (thin, long boxes among the node and raw-line
// boxes, which form one grid per page) and from text alignment (consecutive text lines whose items start at
// shared column positions, three columns at least). Lives for one run of the table stage on one thread; holds
// no lock.
namespace pelmar::brain::tagging {

// One text item of a line for the alignment rule, and a line of them left to right.
struct AlignedItem {
    QRectF rect;
    QString text;
};
using AlignedLine = QList<AlignedItem>;

class TableDetector {
public:
    // Invalid options are replaced by the defaults.
    explicit TableDetector(const TableOptions& options);

    // Stored when page >= 0 and both sides >= 0; no detection step reads them.
    void set_page_size(int page, const QSizeF& size);
    void clear_page_sizes() { page_sizes_.clear(); }
    const TableOptions& options() const { return options_; }

    // Grid tables, then alignment tables that duplicate none found before them; logs one
    // "[TableDetector]" info line.
    TableResult detect_page(const QList<FormattedNode>& nodes, int page) const;
    TableResult detect_by_grid(const QList<FormattedNode>& nodes, int page) const;
    TableResult detect_by_alignment(const QList<FormattedNode>& nodes, int page) const;
    // Keeps header rows and rows with text, renumbers, and recomputes the box and column count; a wrapped
    // column head read as a row of its own joins the header row.
    void normalize_table(DetectedTable& table) const;
    // Puts each node's text into every cell whose rect holds the centre of the node's box (edges inside).
    void fill_cell_texts(DetectedTable& table, const QList<FormattedNode>& nodes) const;
    // Same page and an overlap of more than half the smaller box.
    bool is_duplicate(const DetectedTable& a, const DetectedTable& b) const;

private:
    static QList<AlignedLine> aligned_lines(QList<AlignedItem> items);
    static QList<double> shared_columns(const QList<AlignedLine>& lines);
    static QList<std::pair<int, int>> aligned_runs(const QList<AlignedLine>& lines,
                                                   const QList<double>& columns, int min_rows);
    DetectedTable table_from_run(const QList<AlignedLine>& lines, int first, int last,
                                 const QList<double>& shared, int page) const;
    // The line just above an alignment run, as close as its rows and no wider than the table, whose words
    // fall into two columns or more, is the table's header row (its column heads, often set in two words
    // where the numbers below are short, so its items do not start on the columns): it becomes the first row,
    // with header cells.
    void add_header_row(DetectedTable& table, const AlignedLine& above, const QList<AlignedLine>& lines,
                        int first, int last) const;
    // The row right below the header row that starts with an empty cell and holds words only under heads,
    // close below them, is the heads' second line: its words join the heads.
    static void join_wrapped_heads(DetectedTable& table);
    // Text of the nodes inside the table's box that no cell holds becomes a row of one cell over all columns.
    void add_uncovered_rows(DetectedTable& table, const QList<FormattedNode>& nodes) const;

    TableOptions options_;
    QHash<int, QSizeF> page_sizes_;
};

}  // namespace pelmar::brain::tagging
