#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// Options and results of the table detector. Coordinates are PDF points, y upwards: the top of a table is its
// larger y. Plain value records.
namespace pelmar::brain::tagging {

struct TableOptions {
    double min_line_length = 15.0;      // shortest box side that can be a ruling line
    double line_merge_tolerance = 2.0;  // ruling-line positions closer than this are one grid line
    double reserved_real_a = 0.3;
    int min_rows = 2;
    int min_columns = 2;
    double reserved_real_b = 100.0;
    bool use_alignment = true;  // also detect by text alignment
    double reserved_real_c = 4.0;
    double reserved_real_d = 4.0;
    int reserved_int = 4;
    bool fill_cell_text = true;
    int max_cell_text_length = 2000;

    // min_line_length, min_rows, min_columns, reserved_real_c and reserved_real_d all positive (NaN passes).
    bool is_valid() const;
};

struct TableCell {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    QRectF rect;
    QString text;
    bool is_header = false;
};

struct TableRow {
    int index = 0;
    QList<TableCell> cells;
    bool is_header = false;
};

struct DetectedTable {
    int page = 0;
    QRectF bbox;
    QList<TableRow> rows;
    int row_count = 0;
    int column_count = 0;
    double confidence = 0.0;
    bool from_grid = false;  // found from ruling lines rather than text alignment
};

// Cells over all rows.
inline int cell_count(const DetectedTable& table) {
    int n = 0;
    for (const TableRow& row : table.rows) n += int(row.cells.size());
    return n;
}

struct TableResult {
    int page = 0;
    QList<DetectedTable> tables;
    bool ok = false;
    QString error;
    qint64 elapsed_ms = 0;
};

}  // namespace pelmar::brain::tagging
