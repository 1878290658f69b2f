/*
 * Turns a detected block into a record with text counts, style signals and line metrics.
 * record_from_block() fills the record and passes each node to line_metrics_of(), which sorts the
 * node's characters with char_before(), cuts them into lines and has each line measured. Heights
 * are compared with y growing upwards, so the larger centre comes first. The functions share no
 * state, and the record leaves without an id of its own.
 */
#include "brain/tagging/structure_records.h"

#include "brain/tagging/char_classes.h"
#include "brain/tagging/text_counts.h"
#include "support/reading_order.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// A box without width or height has no usable position, so such a character can neither be ordered
// nor put on a line.
bool is_placed(const CharStyle& c) {
    return c.bbox.width() > 0 && c.bbox.height() > 0;
}

double centre_y(const CharStyle& c) {
    return c.bbox.y() + c.bbox.height() * 0.5;
}

// The element at index n / 2 of the sorted values; `fallback` for none.
double upper_median(QList<double> values, double fallback) {
    // The list is a copy, so sorting it leaves the caller's order alone. For 10 and 12 the index
    // is 2 / 2 = 1, which gives 12.
    if (values.isEmpty()) return fallback;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

LineMetrics metrics_of_line(const QList<CharStyle>& chars) {
    LineMetrics m;
    QList<double> sizes, centres;
    bool all_bold = true, all_italic = true;
    for (const CharStyle& c : chars) {
        m.bbox = m.bbox.isNull() ? c.bbox : m.bbox.united(c.bbox);
        // A character with code 0 adds no text but still counts for the box, the medians and the
        // bold and italic flags.
        if (c.ch != 0) m.text += QChar(c.ch);
        if (c.font_size > 0) sizes.append(c.font_size);
        centres.append(centre_y(c));
        all_bold = all_bold && c.is_bold;
        all_italic = all_italic && c.is_italic;
    }
    // Spaces count here, unlike in the record's own char_count.
    m.char_count = int(m.text.size());
    m.dominant_font_size = upper_median(sizes, m.dominant_font_size);
    m.all_bold = all_bold;
    m.all_italic = all_italic;
    m.baseline_y = upper_median(centres, m.baseline_y);
    return m;
}

}  // namespace

bool char_before(const CharStyle& a, const CharStyle& b) {
    // Two unplaced characters compare false both ways and so count as equal.
    if (!is_placed(a)) return false;
    if (!is_placed(b)) return true;
    const double ca = centre_y(a), cb = centre_y(b);
    // With centres 100, 102 and 104 the neighbours are ordered by x but the outer two by height,
    // so the result can be circular.
    if (std::abs(ca - cb) > 3.0) return ca > cb;
    return a.bbox.x() < b.bbox.x();
}

QList<LineMetrics> line_metrics_of(const FormattedNode& node) {
    QList<LineMetrics> out;
    if (node.chars.isEmpty()) {
        LineMetrics m;
        m.bbox = node.bbox;
        m.text = node.text;
        m.dominant_font_size = node.dominant_font_size;
        m.all_bold = node.all_bold;
        m.all_italic = node.all_italic;
        out.append(m);
        return out;
    }
    QList<CharStyle> sorted = node.chars;
    // char_before is not a strict weak ordering (closeness is not transitive): the bounded merge sort.
    pelmar::reading_order::merge_sort(sorted, char_before);
    QList<CharStyle> line;
    double last_centre = 0.0;
    for (const CharStyle& c : sorted) {
        // Unplaced characters are left out, so a node that has only such characters gives no
        // lines.
        if (!is_placed(c)) continue;
        const double tolerance = c.font_size > 0 ? std::max(0.3 * c.font_size, 3.0) : 0.3 * 12;
        // The distance is taken from the previous character, not from the line's first. At size 12
        // the tolerance is 3.6, so centres 700, 697 and 694 in that order stay on one line.
        if (!line.isEmpty() && std::abs(centre_y(c) - last_centre) > tolerance) {
            out.append(metrics_of_line(line));
            line.clear();
        }
        line.append(c);
        last_centre = centre_y(c);
    }
    if (!line.isEmpty()) out.append(metrics_of_line(line));
    return out;
}

BlockRecord record_from_block(const DetectedBlock& block) {
    BlockRecord r;
    // An id below 1 makes StructureStore::prepare() hand out the next free one.
    r.id = -1;
    r.page = block.page;
    r.version = 1;
    r.bbox = block.rect;
    r.bbox_padded = block.rect.adjusted(-1, -1, 1, 1);
    r.text = block.text;
    r.text_normalized = block.text;
    r.char_count = count_non_space_chars(block.text);
    r.word_count = count_words(block.text);
    r.candidate_type = block.type;
    r.heading_level = block.level;
    r.detector_confidence = block.confidence;
    r.signals_.font_size = block.font_size;
    r.signals_.font_size_ratio = 1.0;
    r.signals_.is_bold = block.is_bold;
    r.signals_.is_italic = block.is_italic;
    r.signals_.font_family = block.font_family;
    // front() must not be called on an empty string; without text the three signals keep their
    // defaults.
    if (!block.text.isEmpty()) {
        const QChar first = block.text.front();
        r.signals_.starts_with_bullet = first == u'-' || first == u'\u2022' || first == u'*';
        r.signals_.ends_with_period = block.text.endsWith(u'.');
        r.signals_.starts_with_caps = is_upper_letter_char(first);
    }
    for (const FormattedNode& node : block.nodes) r.lines.append(line_metrics_of(node));
    // This can be 0 when no node gives a line; StructureStore::prepare() then raises it to 1.
    r.line_count = int(r.lines.size());
    return r;
}

}  // namespace pelmar::brain::tagging
