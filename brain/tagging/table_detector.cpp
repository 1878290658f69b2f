#include "brain/tagging/table_detector.h"

#include "app/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "handlers/reading_order.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

struct Segment {
    bool horizontal = false;
    double position = 0.0;  // y of a horizontal line, x of a vertical one
    double start = 0.0;
    double end = 0.0;
    double thickness = 0.0;
};

void extract_segments_from_rect(const QRectF& r, double min_length, QList<Segment>& horizontal,
                                QList<Segment>& vertical) {
    const double w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return;
    if (w >= min_length && h <= std::max(0.05 * w, 2.0)) {
        horizontal.append({true, r.y() + h / 2, r.x(), r.x() + w, h});
    } else if (h >= min_length && w <= std::max(0.05 * h, 2.0)) {
        vertical.append({false, r.x() + w / 2, r.y(), r.y() + h, w});
    }
}

QList<double> collect_positions(const QList<Segment>& segments, double tolerance) {
    QList<double> positions;
    positions.reserve(segments.size());
    for (const Segment& s : segments) positions.append(s.position);
    std::sort(positions.begin(), positions.end());
    QList<double> kept;
    for (double p : positions) {
        if (kept.isEmpty() || p - kept.last() > tolerance) kept.append(p);
    }
    return kept;
}

bool keepable(const DetectedTable& t) {
    return t.page >= 0 && has_area(t.bbox) && t.row_count > 0 && t.column_count > 0;
}

}  // namespace

bool TableOptions::is_valid() const {
    // Written as negations so that NaN passes, as it always has.
    return !(min_line_length <= 0) && min_rows > 0 && min_columns > 0 && !(reserved_real_c <= 0) &&
           !(reserved_real_d <= 0);
}

TableDetector::TableDetector(const TableOptions& options)
    : options_(options.is_valid() ? options : TableOptions{}) {}

void TableDetector::set_page_size(int page, const QSizeF& size) {
    if (page >= 0 && size.width() >= 0 && size.height() >= 0) page_sizes_.insert(page, size);
}

TableResult TableDetector::detect_page(const QList<FormattedNode>& nodes, int page) const {
    QElapsedTimer timer;
    timer.start();
    TableResult result;
    result.page = page;
    if (nodes.isEmpty()) {
        result.ok = true;
        result.elapsed_ms = timer.elapsed();
        return result;
    }
    result.tables = detect_by_grid(nodes, page).tables;
    if (options_.use_alignment) {
        for (const DetectedTable& t : detect_by_alignment(nodes, page).tables) {
            const bool dup = std::any_of(result.tables.cbegin(), result.tables.cend(),
                                         [&](const DetectedTable& k) { return is_duplicate(t, k); });
            if (!dup) result.tables.append(t);
        }
    }
    result.ok = true;
    result.elapsed_ms = timer.elapsed();
    int cells = 0;
    for (const DetectedTable& t : result.tables) cells += cell_count(t);
    qCInfo(ui_log()) << "[TableDetector] page=" << page << "nodes=" << nodes.size()
                     << "tables=" << result.tables.size() << "cells=" << cells << "(" << result.elapsed_ms
                     << "ms)";
    return result;
}

TableResult TableDetector::detect_by_grid(const QList<FormattedNode>& nodes, int page) const {
    TableResult result;
    result.page = page;
    result.ok = true;
    QList<Segment> horizontal, vertical;
    for (const FormattedNode& node : nodes) {
        extract_segments_from_rect(node.bbox, options_.min_line_length, horizontal, vertical);
        for (const FormattedNode::RawLine& line : node.lines) {
            if (has_area(line.bbox)) {
                extract_segments_from_rect(line.bbox, options_.min_line_length, horizontal, vertical);
            }
        }
    }
    if (horizontal.size() < options_.min_rows + 1 || vertical.size() < options_.min_columns + 1)
        return result;
    const QList<double> ys = collect_positions(horizontal, options_.line_merge_tolerance);
    const QList<double> xs = collect_positions(vertical, options_.line_merge_tolerance);
    if (ys.size() < options_.min_rows + 1 || xs.size() < options_.min_columns + 1) return result;

    DetectedTable table;
    table.page = page;
    const int m = int(ys.size());
    table.row_count = m - 1;
    table.column_count = int(xs.size()) - 1;
    table.confidence = 0.9;
    table.from_grid = true;
    for (int j = 0; j < table.row_count; ++j) {
        TableRow row;
        row.index = j;
        row.is_header = j == 0;
        const double bottom = ys[m - 2 - j], top = ys[m - 1 - j];
        for (int k = 0; k < table.column_count; ++k) {
            TableCell cell;
            cell.rect = QRectF(xs[k], bottom, xs[k + 1] - xs[k], top - bottom);
            cell.row = j;
            cell.column = k;
            cell.is_header = j == 0;
            row.cells.append(cell);
        }
        table.rows.append(row);
    }
    if (options_.fill_cell_text) fill_cell_texts(table, nodes);
    normalize_table(table);
    if (keepable(table)) result.tables.append(table);
    return result;
}

void TableDetector::fill_cell_texts(DetectedTable& table, const QList<FormattedNode>& nodes) const {
    if (table.rows.isEmpty()) return;
    for (const FormattedNode& node : nodes) {
        if (!has_area(node.bbox) || node.text.trimmed().isEmpty()) continue;
        const QPointF c = node.bbox.center();
        for (TableRow& row : table.rows) {
            for (TableCell& cell : row.cells) {
                const QRectF& r = cell.rect;
                const bool inside =
                    c.x() >= r.left() && c.x() <= r.right() && c.y() >= r.top() && c.y() <= r.bottom();
                if (!inside) continue;
                if (!cell.text.isEmpty()) cell.text += u' ';
                cell.text += node.text;
                cell.text.truncate(options_.max_cell_text_length);
            }
        }
    }
}

TableResult TableDetector::detect_by_alignment(const QList<FormattedNode>& nodes, int page) const {
    TableResult result;
    result.page = page;
    result.ok = true;
    if (nodes.isEmpty()) return result;

    struct LineItem {
        QRectF rect;
        QString text;
        int node_index = 0;
    };
    QList<LineItem> items;
    for (int i = 0; i < nodes.size(); ++i) {
        const FormattedNode& node = nodes[i];
        if (!has_area(node.bbox)) continue;
        if (!node.lines.isEmpty()) {
            for (const FormattedNode::RawLine& line : node.lines) {
                if (has_area(line.bbox) && !line.text.trimmed().isEmpty())
                    items.append({line.bbox, line.text, i});
            }
        } else if (!node.text.trimmed().isEmpty()) {
            items.append({node.bbox, node.text, i});
        }
    }
    if (items.size() <= 2) return result;
    const auto cy = [](const LineItem& it) { return it.rect.y() + it.rect.height() / 2; };
    // Not a strict weak ordering (closeness is not transitive): the bounded merge sort.
    pelmar::reading_order::merge_sort(items, [&](const LineItem& a, const LineItem& b) {
        const double d = std::abs(cy(a) - cy(b));
        return d > 3.0 ? cy(a) > cy(b) : a.rect.x() < b.rect.x();
    });

    QList<QList<LineItem>> lines;
    double line_min_cy = 0.0;
    for (const LineItem& it : items) {
        if (!lines.isEmpty() && std::abs(cy(it) - line_min_cy) <= 10.0) {
            lines.last().append(it);
            line_min_cy = std::min(line_min_cy, cy(it));
        } else {
            lines.append({it});
            line_min_cy = cy(it);
        }
    }
    lines.removeIf([&](const QList<LineItem>& l) { return l.size() < options_.min_columns; });
    if (lines.size() < options_.min_rows) return result;

    QHash<int, int> count_frequency;
    for (const auto& l : lines) ++count_frequency[int(l.size())];
    int columns = 0, best = -1;
    for (auto it = count_frequency.cbegin(); it != count_frequency.cend(); ++it) {
        if (it.value() > best || (it.value() == best && it.key() > columns)) {
            columns = it.key();
            best = it.value();
        }
    }

    DetectedTable table;
    table.page = page;
    table.row_count = int(lines.size());
    table.column_count = columns;
    table.confidence = 0.75;
    table.from_grid = false;
    for (int i = 0; i < lines.size(); ++i) {
        TableRow row;
        row.index = i;
        row.is_header = i == 0;
        for (int c = 0; c < columns; ++c) {
            TableCell cell;
            cell.row = i;
            cell.column = c;
            cell.is_header = i == 0;
            if (c < lines[i].size()) {
                cell.rect = lines[i][c].rect;
                if (options_.fill_cell_text) cell.text = lines[i][c].text.left(options_.max_cell_text_length);
                table.bbox = table.bbox.united(cell.rect);
            }
            row.cells.append(cell);
        }
        table.rows.append(row);
    }

    if (has_area(table.bbox)) {
        for (const FormattedNode& node : nodes) {
            if (!has_area(node.bbox) || node.text.trimmed().isEmpty() || !node.bbox.intersects(table.bbox))
                continue;
            bool covered = false;
            for (const TableRow& row : table.rows) {
                for (const TableCell& cell : row.cells) covered = covered || node.bbox.intersects(cell.rect);
            }
            if (covered) continue;
            TableRow row;
            row.index = int(table.rows.size());
            TableCell cell;
            cell.row = row.index;
            cell.column_span = columns;
            cell.rect = node.bbox;
            cell.text = node.text.left(options_.max_cell_text_length);
            row.cells.append(cell);
            table.rows.append(row);
        }
        table.row_count = int(table.rows.size());
        for (const TableRow& row : table.rows) {
            for (const TableCell& cell : row.cells) {
                if (has_area(cell.rect)) table.bbox = table.bbox.united(cell.rect);
            }
        }
    }
    normalize_table(table);
    if (keepable(table)) result.tables.append(table);
    return result;
}

void TableDetector::normalize_table(DetectedTable& table) const {
    table.rows.removeIf([](const TableRow& row) {
        return !row.is_header && std::none_of(row.cells.cbegin(), row.cells.cend(),
                                              [](const TableCell& c) { return !c.text.trimmed().isEmpty(); });
    });
    table.row_count = int(table.rows.size());
    table.bbox = QRectF();
    table.column_count = 0;
    for (int i = 0; i < table.rows.size(); ++i) {
        TableRow& row = table.rows[i];
        row.index = i;
        row.is_header = i == 0;
        for (int c = 0; c < row.cells.size(); ++c) {
            row.cells[c].row = i;
            row.cells[c].column = c;
            if (has_area(row.cells[c].rect)) table.bbox = table.bbox.united(row.cells[c].rect);
        }
        table.column_count = std::max(table.column_count, int(row.cells.size()));
    }
}

bool TableDetector::is_duplicate(const DetectedTable& a, const DetectedTable& b) const {
    if (a.page != b.page || !has_area(a.bbox) || !has_area(b.bbox)) return false;
    const QRectF overlap = a.bbox.intersected(b.bbox);
    if (!has_area(overlap)) return false;
    return area_of(overlap) > 0.5 * std::min(area_of(a.bbox), area_of(b.bbox));
}

}  // namespace pelmar::brain::tagging
