#include "brain/tagging/table_detector.h"

#include "brain/tagging/block_queries.h"
#include "support/logging/log_categories.h"
#include "support/reading_order.h"

#include <QElapsedTimer>
#include <QRegularExpression>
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

// Alignment tables. Text runs of one line closer than an em are one cell (a change of face inside a sentence,
// a wide word space); a cell starts at a column when its left edge lies within kColumnTolerance of it.
// Columns are the left edges shared by several rows. A table is a run of consecutive lines whose cells
// all start on shared columns, using at least kMinAlignedColumns of them: two aligned columns are what an
// index, a two-column page, a list with its markers and code with aligned comments look like as well.
constexpr double kColumnTolerance = 3.0;
constexpr double kLineTolerance = 3.0;
constexpr int kMinAlignedColumns = 3;

bool on_column(double x, double column) {
    return std::abs(x - column) <= kColumnTolerance;
}

// A bullet or a short enumerator ("1.", "a)") that opens a list item.
bool is_list_marker(const QString& text) {
    static const QString bullets = QStringLiteral("•◦▪▸●–—-*·");
    const QString t = text.trimmed();
    if (t.size() == 1) return bullets.contains(t.front());
    if (t.size() < 2 || t.size() > 3 || !(t.endsWith(u'.') || t.endsWith(u')'))) return false;
    return std::all_of(t.cbegin(), t.cend() - 1, [](QChar c) { return c.isDigit() || c.isLower(); });
}

// A cell of dot leaders (". . . . ."), as a table of contents joins a title to its page number.
bool is_leader(const QString& text) {
    int dots = 0;
    for (QChar c : text) {
        if (c == u'.')
            ++dots;
        else if (!c.isSpace())
            return false;
    }
    return dots >= 3;
}

// A line of a program listing: a listing's line number first ("12:"), a comment, or a statement's end last
// (";", "{", "}"). Code with aligned comments or arguments lines up like a table.
bool is_code_line(const AlignedLine& line) {
    static const QRegularExpression line_number(QStringLiteral("^\\d+:$"));
    const QString last = line.last().text.trimmed();
    return line_number.match(line.first().text.trimmed()).hasMatch() || last.endsWith(u';') ||
           last.endsWith(u'{') || last.endsWith(u'}') ||
           std::any_of(line.cbegin(), line.cend(), [](const AlignedItem& c) {
               const QString t = c.text.trimmed();
               return t.startsWith(QLatin1String("//")) || t.startsWith(QLatin1String("/*"));
           });
}

// A list item (a marker first), a line of a table of contents or of a program: never a table row.
bool is_non_row_line(const AlignedLine& line) {
    return !line.isEmpty() &&
           (is_list_marker(line.first().text) || is_code_line(line) ||
            std::any_of(line.cbegin(), line.cend(), [](const AlignedItem& c) { return is_leader(c.text); }));
}

double em_of(const QRectF& a, const QRectF& b) {
    return std::max(4.0, std::min(a.height(), b.height()) / 1.2);
}

// A header row lies at most this many row pitches above the first row (a rule between them adds space).
constexpr double kHeaderPitchShare = 1.6;

double centre_y(const AlignedItem& item) {
    return item.rect.y() + item.rect.height() / 2;
}

// The words of an item with their estimated boxes: a line's text item carries one box, so each word gets
// the share of the width its characters take.
QList<AlignedItem> words_of(const AlignedItem& item) {
    QList<AlignedItem> words;
    const QString& text = item.text;
    const qsizetype n = text.size();
    if (n == 0) return words;
    const double per_char = item.rect.width() / double(n);
    for (qsizetype i = 0; i < n;) {
        while (i < n && text[i].isSpace()) ++i;
        qsizetype j = i;
        while (j < n && !text[j].isSpace()) ++j;
        if (j > i) {
            words.append({QRectF(item.rect.x() + double(i) * per_char, item.rect.y(),
                                 double(j - i) * per_char, item.rect.height()),
                          text.mid(i, j - i)});
        }
        i = j;
    }
    return words;
}

}  // namespace

// Lines top first, cells left to right, neighbours closer than an em joined into one cell.
QList<AlignedLine> TableDetector::aligned_lines(QList<AlignedItem> items) {
    const auto cy = [](const AlignedItem& it) { return it.rect.y() + it.rect.height() / 2; };
    // Not a strict weak ordering (closeness is not transitive): the bounded merge sort.
    pelmar::reading_order::merge_sort(items, [&](const AlignedItem& a, const AlignedItem& b) {
        const double d = std::abs(cy(a) - cy(b));
        return d > kLineTolerance ? cy(a) > cy(b) : a.rect.x() < b.rect.x();
    });
    QList<AlignedLine> lines;
    double line_cy = 0.0;
    for (const AlignedItem& it : items) {
        if (!lines.isEmpty() && std::abs(cy(it) - line_cy) <= kLineTolerance) {
            lines.last().append(it);
        } else {
            lines.append({it});
            line_cy = cy(it);
        }
    }
    for (AlignedLine& line : lines) {
        std::sort(line.begin(), line.end(),
                  [](const AlignedItem& a, const AlignedItem& b) { return a.rect.x() < b.rect.x(); });
        AlignedLine joined;
        for (const AlignedItem& it : line) {
            if (!joined.isEmpty() &&
                it.rect.x() - joined.last().rect.right() < em_of(joined.last().rect, it.rect)) {
                AlignedItem& last = joined.last();
                last.text += u' ' + it.text;
                last.rect = last.rect.united(it.rect);
                continue;
            }
            joined.append(it);
        }
        line = joined;
    }
    return lines;
}

// Left edges where cells of at least two lines of several cells start, in x order.
QList<double> TableDetector::shared_columns(const QList<AlignedLine>& lines) {
    QList<double> starts;
    for (const AlignedLine& line : lines) {
        if (line.size() < 2 || is_non_row_line(line)) continue;
        for (const AlignedItem& cell : line) starts.append(cell.rect.x());
    }
    std::sort(starts.begin(), starts.end());
    QList<double> columns;
    for (qsizetype i = 0; i < starts.size();) {
        qsizetype j = i;
        while (j + 1 < starts.size() && starts[j + 1] - starts[i] <= 2 * kColumnTolerance) ++j;
        int rows = 0;
        for (const AlignedLine& line : lines) {
            if (line.size() < 2 || is_non_row_line(line)) continue;
            rows +=
                std::any_of(line.cbegin(), line.cend(),
                            [&](const AlignedItem& c) {
                                return std::abs(c.rect.x() - (starts[i] + starts[j]) / 2) <= kColumnTolerance;
                            })
                    ? 1
                    : 0;
        }
        if (rows >= 2) columns.append((starts[i] + starts[j]) / 2);
        i = j + 1;
    }
    return columns;
}

// Runs [first, last] of consecutive lines whose cells all start on columns: they begin and end with lines
// of several cells, at least `min_rows` lines fill kMinAlignedColumns cells or more (a numbered program
// listing has two: the number and the code, at any indent); a line of one cell inside (a cell's second text
// line, a note across the table) stays in. List items, contents lines and program lines end a run.
QList<std::pair<int, int>> TableDetector::aligned_runs(const QList<AlignedLine>& lines,
                                                       const QList<double>& columns, int min_rows) {
    QList<std::pair<int, int>> runs;
    if (columns.size() < kMinAlignedColumns) return runs;
    const auto all_on_columns = [&](const AlignedLine& line) {
        return std::all_of(line.cbegin(), line.cend(), [&](const AlignedItem& c) {
            return std::any_of(columns.cbegin(), columns.cend(),
                               [&](double x) { return on_column(c.rect.x(), x); });
        });
    };
    int first = -1, last = -1, full = 0;
    const auto close = [&] {
        if (first >= 0 && full >= min_rows) runs.append({first, last});
        first = last = -1;
        full = 0;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const AlignedLine& line = lines[i];
        const bool fits = !is_non_row_line(line) && all_on_columns(line);
        if (fits && line.size() >= 2) {
            if (first < 0) first = i;
            last = i;
            full += line.size() >= kMinAlignedColumns ? 1 : 0;
        } else if (!(fits && first >= 0)) {
            close();
        }
    }
    close();
    return runs;
}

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

    QList<AlignedItem> items;
    for (const FormattedNode& node : nodes) {
        if (!has_area(node.bbox)) continue;
        if (!node.lines.isEmpty()) {
            for (const FormattedNode::RawLine& line : node.lines) {
                if (has_area(line.bbox) && !line.text.trimmed().isEmpty())
                    items.append({line.bbox, line.text});
            }
        } else if (!node.text.trimmed().isEmpty()) {
            items.append({node.bbox, node.text});
        }
    }
    if (items.size() <= 2) return result;
    // Text set in page columns lines up like a table of three columns or more; a run a gutter runs
    // through is the page's columns.
    QList<QRectF> boxes;
    boxes.reserve(items.size());
    for (const AlignedItem& item : std::as_const(items)) boxes.append(item.rect);
    const pelmar::reading_order::PageColumns page_columns(boxes);
    const QList<AlignedLine> lines = aligned_lines(items);
    const QList<double> columns = shared_columns(lines);
    for (const auto& [first, last] : aligned_runs(lines, columns, std::max(options_.min_rows, 2))) {
        DetectedTable table = table_from_run(lines, first, last, columns, page);
        if (table.column_count < std::max(options_.min_columns, kMinAlignedColumns)) continue;
        if (page_columns.has_columns() && page_columns.gutter_inside(table.bbox)) continue;
        if (first > 0) add_header_row(table, lines[first - 1], lines, first, last);
        add_uncovered_rows(table, nodes);
        normalize_table(table);
        if (keepable(table)) result.tables.append(table);
    }
    return result;
}

void TableDetector::add_header_row(DetectedTable& table, const AlignedLine& above,
                                   const QList<AlignedLine>& lines, int first, int last) const {
    if (above.size() < 2 || is_non_row_line(above) || table.rows.isEmpty() || !has_area(table.bbox)) return;
    // The column boxes of the rows: where each column's cells start and end.
    const int columns = table.column_count;
    QList<double> left(columns, 0.0), right(columns, 0.0);
    QList<bool> seen(columns, false);
    for (const TableRow& row : std::as_const(table.rows)) {
        for (const TableCell& cell : row.cells) {
            if (cell.column_span != 1 || cell.column < 0 || cell.column >= columns || !has_area(cell.rect))
                continue;
            const int c = cell.column;
            left[c] = seen[c] ? std::min(left[c], cell.rect.left()) : cell.rect.left();
            right[c] = seen[c] ? std::max(right[c], cell.rect.right()) : cell.rect.right();
            seen[c] = true;
        }
    }
    if (std::find(seen.cbegin(), seen.cend(), false) != seen.cend()) return;
    // Close above the first row, measured against the run's own row pitch.
    const double pitch =
        last > first ? (centre_y(lines[first].first()) - centre_y(lines[last].first())) / (last - first)
                     : lines[first].first().rect.height();
    const double gap = centre_y(above.first()) - centre_y(lines[first].first());
    if (!(gap > 0 && gap <= kHeaderPitchShare * pitch)) return;
    // A head set apart from the next by a column gap is one cell, however far it reaches past the numbers
    // below it ("Median grain (mm)" over "0.21"): when the line holds one such cell per column, each over its
    // own column, the cells are the heads.
    const auto nearest_column = [&](const QRectF& r) {
        int best = 0;
        double best_distance = 1e9;
        for (int c = 0; c < columns; ++c) {
            const double distance = std::max({0.0, left[c] - r.right(), r.left() - right[c]});
            const double centres = std::abs((left[c] + right[c]) / 2 - r.center().x());
            if (distance < best_distance ||
                (distance == best_distance &&
                 centres < std::abs((left[best] + right[best]) / 2 - r.center().x()))) {
                best = c;
                best_distance = distance;
            }
        }
        return best;
    };
    // Either way the line starts within the table: a paragraph line above it starts further left.
    const double em = em_of(above.first().rect, lines[first].first().rect);
    if (above.first().rect.left() < table.bbox.left() - em) return;
    bool cell_per_column = above.size() == columns;
    for (int c = 0; cell_per_column && c < columns; ++c) cell_per_column = nearest_column(above[c].rect) == c;
    QList<TableCell> cells(columns);
    if (cell_per_column) {
        for (int c = 0; c < columns; ++c) {
            cells[c].text = above[c].text.trimmed();
            cells[c].rect = above[c].rect;
        }
    } else {
        // Within the table's width: a paragraph line above it reaches further.
        if (above.last().rect.right() > table.bbox.right() + em) return;
        // Each word to the column whose span, widened halfway to its neighbours, holds the word's middle.
        for (const AlignedItem& item : above) {
            for (const AlignedItem& word : words_of(item)) {
                const double x = word.rect.center().x();
                int c = 0;
                while (c + 1 < columns && x > (right[c] + left[c + 1]) / 2) ++c;
                TableCell& cell = cells[c];
                if (!cell.text.isEmpty()) cell.text += u' ';
                cell.text += word.text;
                cell.rect = has_area(cell.rect) ? cell.rect.united(word.rect) : word.rect;
            }
        }
    }
    if (std::count_if(cells.cbegin(), cells.cend(), [](const TableCell& c) { return !c.text.isEmpty(); }) < 2)
        return;
    TableRow header;
    header.is_header = true;
    for (int c = 0; c < columns; ++c) {
        cells[c].column = c;
        cells[c].is_header = true;
        cells[c].text.truncate(options_.fill_cell_text ? options_.max_cell_text_length : 0);
        if (has_area(cells[c].rect)) table.bbox = table.bbox.united(cells[c].rect);
        header.cells.append(cells[c]);
    }
    // The row below was taken for the header while the run was all there was.
    table.rows.first().is_header = false;
    for (TableCell& cell : table.rows.first().cells) cell.is_header = false;
    table.rows.prepend(header);
    table.row_count = int(table.rows.size());
}

void TableDetector::add_uncovered_rows(DetectedTable& table, const QList<FormattedNode>& nodes) const {
    if (!has_area(table.bbox)) return;
    const int columns = table.column_count;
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
}

DetectedTable TableDetector::table_from_run(const QList<AlignedLine>& lines, int first, int last,
                                            const QList<double>& shared, int page) const {
    // The run's columns: the shared positions its rows use, in x order.
    QList<double> columns;
    for (double x : shared) {
        const bool used =
            std::any_of(lines.cbegin() + first, lines.cbegin() + last + 1, [&](const AlignedLine& l) {
                return std::any_of(l.cbegin(), l.cend(),
                                   [&](const AlignedItem& c) { return on_column(c.rect.x(), x); });
            });
        if (used) columns.append(x);
    }
    DetectedTable table;
    table.page = page;
    table.confidence = 0.75;
    table.from_grid = false;
    table.column_count = int(columns.size());
    for (int i = first; i <= last; ++i) {
        TableRow row;
        row.index = i - first;
        row.is_header = i == first;
        const AlignedItem& lone = lines[i].first();
        if (lines[i].size() == 1 && std::any_of(columns.cbegin(), columns.cend(), [&](double x) {
                return x > lone.rect.x() + kColumnTolerance && lone.rect.right() > x;
            })) {
            // Text reaching over the next column is a note across the table, not a cell.
            TableCell cell;
            cell.row = row.index;
            cell.column_span = int(columns.size());
            cell.rect = lone.rect;
            if (options_.fill_cell_text) cell.text = lone.text.left(options_.max_cell_text_length);
            row.cells.append(cell);
            table.rows.append(row);
            continue;
        }
        for (int c = 0; c < columns.size(); ++c) {
            TableCell cell;
            cell.row = row.index;
            cell.column = c;
            cell.is_header = row.is_header;
            for (const AlignedItem& item : lines[i]) {
                if (!on_column(item.rect.x(), columns[c])) continue;
                cell.rect = item.rect;
                if (options_.fill_cell_text) cell.text = item.text.left(options_.max_cell_text_length);
                table.bbox = table.bbox.united(item.rect);
            }
            row.cells.append(cell);
        }
        table.rows.append(row);
    }
    table.row_count = int(table.rows.size());
    return table;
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
