/*
 * Finds lines, paragraphs and block quotes on a page from the boxes of its characters. Characters
 * are read through the bridge and grouped into lines, and medians over both give the page measures
 * that set the thresholds for gaps and indents. Layout analysis then runs three passes over the
 * lines: split into blocks, classify and cut up quotes, merge body blocks. Coordinates have y
 * pointing up, so a rectangle's y() is its lower edge and y() + height() its upper one. Nothing is
 * kept between calls; each one reads the page again.
 */
#include "handlers/paragraph_extractor.h"

#include <algorithm>
#include <cmath>

#include "bridge/ipdf_bridge.h"
#include "support/reading_order.h"

namespace pelmar {
namespace {

// Bounding boxes are grown by this much before a character's centre is tested against them.
constexpr double kBoxSlack = 2.0;
// Stand-in for "no neighbouring block" in the gap measures.
constexpr double kNoNeighbour = 9999.0;

struct SimpleChar {
    QRectF rect;
    quint16 code = 0;
    int index = 0;
    double size = 0;  // estimated font size: the box height x 0.85
};

// The defaults stand when a page has no characters or no lines; otherwise compute_page_metrics
// sets every field.
struct PageMetrics {
    double text_left = 0;
    double text_right = 0;
    double text_width = 0;
    double char_width = 5;
    double line_height = 10;
    double line_pitch = 0;
    double paragraph_gap = 3;
    double font_size = 10;
};

// The characters, their lines and the page measures: what every operation but the box query starts from.
struct PageText {
    QList<SimpleChar> chars;
    QList<QRectF> lines;
    PageMetrics metrics;
};

// Takes its list by value, so sorting leaves the caller's order alone. An even count averages the
// two middle values: {20, 4, 12, 10} gives 11. An empty list gives 0, which compute_page_metrics
// replaces by a fallback where a zero would not do.
double median_of(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 == 1 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

QPointF centre(const QRectF& r) {
    return {r.x() + r.width() / 2.0, r.y() + r.height() / 2.0};
}

QList<SimpleChar> extract_page_chars(IPdfBridge* bridge, int page) {
    QList<SimpleChar> chars;
    // A missing bridge, a closed document and a text page that fails to load all give an empty
    // list, which the callers see as a page without text.
    if (!bridge || !bridge->is_open()) return chars;
    TextPageHandle handle = bridge->load_text_page(page);
    if (!handle) return chars;
    const int count = bridge->text_char_count(handle);
    for (int i = 0; i < count; ++i) {
        const quint16 code = quint16(bridge->char_unicode(handle, i) & 0xFFFF);
        const QRectF box = bridge->char_box(handle, i);
        // Characters without a code or without an area are dropped, because an empty box would
        // distort the medians and has no useful place in a line. The stored index stays the
        // bridge's own, so it can have gaps.
        if (code != 0 && box.width() > 0 && box.height() > 0) {
            chars.append(SimpleChar{box, code, i, box.height() * 0.85});
        }
    }
    // The handle must be given back on every path that obtained it; a return added inside the loop
    // would have to close it too.
    bridge->close_text_page(handle);
    return chars;
}

QList<QRectF> group_chars_into_lines(QList<SimpleChar> chars) {
    const auto box_of = [](const SimpleChar& c) { return c.rect; };
    QList<QRectF> rects;
    // The rectangles keep the order group_lines delivers. The gap tests further on compare each
    // line with the one before it, so they depend on that order.
    for (const auto& line : reading_order::group_lines(chars, box_of)) rects.append(line.rect);
    return rects;
}

double line_pitch_of(const QList<QRectF>& lines, double line_height) {
    QList<double> kept;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRectF& upper = lines.at(i);
        const QRectF& lower = lines.at(i + 1);
        // Runs from the upper line's top edge to the lower line's bottom edge, so both line
        // heights are included. Lines at 100 to 110 and 88 to 98 give 22.
        const double p = (upper.y() + upper.height()) - lower.y();
        // Drops pairs that are not neighbours in running text: with a line height of 10 only
        // values from -3 up to, but not including, 25 count. A jump back up the page falls below
        // that range, a large gap above it.
        if (p >= -0.3 * line_height && p < 2.5 * line_height) kept.append(p);
    }
    const double pitch = kept.isEmpty() ? 0.5 * line_height : median_of(kept);
    return std::clamp(pitch, 0.0, 2.0 * line_height);
}

// Medians keep a few odd lines, such as a heading or a page number, from shifting the measures of
// the body text. The order matters: the line height may fall back on the character width, the
// pitch needs the line height, and the paragraph gap needs both.
PageMetrics compute_page_metrics(const QList<SimpleChar>& chars, const QList<QRectF>& lines) {
    PageMetrics m;
    if (chars.isEmpty() || lines.isEmpty()) return m;
    QList<double> lefts, rights, heights;
    for (const QRectF& l : lines) {
        lefts.append(l.x());
        rights.append(l.x() + l.width());
        if (l.height() > 0.1) heights.append(l.height());
    }
    QList<double> widths, sizes;
    for (const SimpleChar& c : chars) {
        if (c.rect.width() > 0.1) widths.append(c.rect.width());
        if (c.size > 0.1) sizes.append(c.size);
    }
    m.text_left = median_of(lefts);
    m.text_right = median_of(rights);
    m.text_width = m.text_right - m.text_left;
    // classify divides by this width, so it must stay above zero.
    if (m.text_width <= 0) m.text_width = 1;
    m.char_width = median_of(widths);
    if (m.char_width <= 0) m.char_width = 5;
    m.line_height = median_of(heights);
    if (m.line_height <= 0) m.line_height = 1.5 * m.char_width;
    m.line_pitch = line_pitch_of(lines, m.line_height);
    // Uses the same top-to-bottom-edge measure as the pitch. With a line height of 10 and a pitch
    // clamped to 20 the candidates are 3, 3 and 24, so a distance of 22 continues a paragraph and
    // one of 30 starts a new one.
    m.paragraph_gap = std::max({0.3 * m.line_height, 3.0, 1.2 * m.line_pitch});
    m.font_size = median_of(sizes);
    if (m.font_size <= 0) m.font_size = 10;
    return m;
}

PageText read_page(IPdfBridge* bridge, int page) {
    PageText t;
    t.chars = extract_page_chars(bridge, page);
    t.lines = group_chars_into_lines(t.chars);
    t.metrics = compute_page_metrics(t.chars, t.lines);
    return t;
}

// Lines grouped into paragraphs: a new paragraph starts where the white space between the previous line's
// top and this line's bottom exceeds `gap`.
QList<QRectF> paragraphs_of(const QList<QRectF>& lines, double gap) {
    QList<QRectF> result;
    QRectF current;
    double previous_top = 0;
    for (const QRectF& line : lines) {
        // A null rectangle means that no paragraph is open yet, which is so only for the first
        // line.
        if (current.isNull()) {
            current = line;
        } else if (gap < previous_top - line.y()) {
            result.append(current);
            current = line;
        } else {
            current = current.united(line);
        }
        // Taken from the line just handled, not from the paragraph's rectangle, so the next
        // distance is measured between neighbouring lines however tall the paragraph has grown.
        previous_top = line.y() + line.height();
    }
    if (!current.isNull()) result.append(current);
    return result;
}

// Sizes of the characters whose centre lies inside `line`.
void add_sizes_in(const QList<SimpleChar>& chars, const QRectF& line, QList<double>& sizes) {
    for (const SimpleChar& c : chars) {
        // Testing the centre lets a character count even when its box sticks out of the line a
        // little.
        if (line.contains(centre(c.rect))) sizes.append(c.size);
    }
}

// First pass: lines into blocks, broken at paragraph gaps and at lines that start well right of the last.
QList<LayoutBlock> first_pass_blocks(const PageText& t) {
    QList<LayoutBlock> blocks;
    QRectF current;
    int count = 0;
    QList<double> sizes;
    double previous_top = 0;
    double previous_left = 0;
    // Reads the running state by reference, so it has to be called before current, sizes and count
    // are reset for the next block.
    const auto close = [&] {
        LayoutBlock b;
        b.rect = current;
        b.line_count = count;
        b.font_size = median_of(sizes);
        blocks.append(b);
    };
    for (const QRectF& line : t.lines) {
        if (current.isNull()) {
            current = line;
            sizes.clear();
            count = 1;
        } else if (t.metrics.paragraph_gap < previous_top - line.y() ||
                   2 * t.metrics.char_width < line.x() - previous_left) {
            close();
            current = line;
            sizes.clear();
            count = 1;
        } else {
            current = current.united(line);
            ++count;
        }
        add_sizes_in(t.chars, line, sizes);
        previous_top = line.y() + line.height();
        // The indent is compared with the previous line, not with the block's left edge. With a
        // character width of 5, a start more than 10 further right breaks the block, while a step
        // back to the left does not.
        previous_left = line.x();
    }
    if (!current.isNull()) close();
    return blocks;
}

// Scores block `i` as a block quote and fills its indents, isolation, score and kind.
void classify(LayoutBlock& b, const QList<LayoutBlock>& blocks, qsizetype i, const PageMetrics& m) {
    // For a text width of 400 and a character width of 5, a block needs 20 of indent on the left
    // and 60 on the right. The right side asks for more because ragged line ends leave space there
    // anyway.
    const double left_threshold = std::max(0.05 * m.text_width, 3 * m.char_width);
    const double right_threshold = std::max(0.15 * m.text_width, 4 * m.char_width);
    b.left_indent = b.rect.x() - m.text_left;
    b.right_indent = m.text_right - (b.rect.x() + b.rect.width());
    const bool smaller_font = b.font_size > 0 && b.font_size < 0.9 * m.font_size;
    double gap_above = kNoNeighbour;
    double gap_below = kNoNeighbour;
    if (i > 0) {
        const QRectF& prev = blocks.at(i - 1).rect;
        gap_above = (prev.y() + prev.height()) - b.rect.y();
    }
    if (i + 1 < blocks.size()) gap_below = (b.rect.y() + b.rect.height()) - blocks.at(i + 1).rect.y();
    b.isolated = gap_above > 1.5 * m.paragraph_gap || gap_below > 1.5 * m.paragraph_gap;
    // A block filling over 88 percent of the text width is body text whatever its other signs. The
    // indents are set before this return because merge_pass compares them.
    if (b.rect.width() / m.text_width > 0.88) {
        b.quote_score = 0;
        b.kind = 0;
        return;
    }
    const bool left = b.left_indent >= left_threshold;
    const bool right = b.right_indent >= right_threshold;
    // Indents on both sides are enough: 0.7 plus the 0.15 below gives 0.85, above the 0.8 limit. A
    // left indent alone needs all three other signs (0.4 + 0.2 + 0.15 + 0.1 = 0.85), and a right
    // indent alone stops at 0.75, so it never makes a quote.
    double score = left && right ? 0.7 : left ? 0.4 : right ? 0.3 : 0.0;
    if (smaller_font) score += 0.2;
    if (b.isolated) score += 0.15;
    if (b.line_count > 1) score += 0.1;
    if (left && right) score += 0.15;
    b.quote_score = score >= 1 ? 1.0 : score;
    // Kind 2 is a block quote and 0 is body text; the later passes and detect_block_quotes test
    // for these values.
    b.kind = b.quote_score >= 0.8 ? 2 : 0;
}

// Second pass: classification; block quotes are replaced by one copy per paragraph.
QList<LayoutBlock> second_pass(const QList<LayoutBlock>& blocks, const PageText& t) {
    QList<LayoutBlock> out;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        LayoutBlock b = blocks.at(i);
        // Neighbours are looked up in the untouched first-pass list, so cutting up an earlier
        // quote does not change the gaps seen here.
        classify(b, blocks, i, t.metrics);
        if (b.kind != 2) {
            out.append(b);
            continue;
        }
        QList<QRectF> inside;
        for (const QRectF& line : t.lines) {
            if (b.rect.contains(centre(line))) inside.append(line);
        }
        // The limit is 1.3 times the gap that split the blocks, so only clearly separate
        // paragraphs are cut apart. A block that the first pass broke off because of an indent can
        // still hold such lines.
        const QList<QRectF> pieces = paragraphs_of(inside, 1.3 * t.metrics.paragraph_gap);
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            // Each piece gets its own rectangle and number; the indents, font size, line count and
            // score remain those of the whole quote.
            LayoutBlock piece = b;
            piece.rect = pieces.at(p);
            piece.split = true;
            piece.piece = int(p);
            out.append(piece);
        }
    }
    return out;
}

// Third pass: neighbouring body blocks with matching indents that lie close together become one.
QList<LayoutBlock> merge_pass(const QList<LayoutBlock>& blocks, const PageMetrics& m) {
    QList<LayoutBlock> result;
    for (const LayoutBlock& b : blocks) {
        if (result.isEmpty()) {
            result.append(b);
            continue;
        }
        LayoutBlock& r = result.last();
        // Only body blocks merge, so the pieces of a quote stay apart. The result keeps the
        // indents of its first block, and later blocks are compared with those, which stops a slow
        // sideways drift from joining unlike blocks.
        const bool mergeable = r.kind == 0 && b.kind == 0 &&
                               std::abs(r.left_indent - b.left_indent) < 3 * m.char_width &&
                               std::abs(r.right_indent - b.right_indent) < 3 * m.char_width &&
                               (r.rect.y() + r.rect.height()) - b.rect.y() < 2.5 * m.paragraph_gap;
        if (mergeable) {
            r.rect = r.rect.united(b.rect);
            r.line_count += b.line_count;
        } else {
            result.append(b);
        }
    }
    return result;
}

}  // namespace

QList<QRectF> ParagraphExtractor::extract_lines_from_bbox(IPdfBridge* bridge, int page, const QRectF& box) {
    const QRectF grown = box.adjusted(-kBoxSlack, -kBoxSlack, kBoxSlack, kBoxSlack);
    QList<SimpleChar> inside;
    for (const SimpleChar& c : extract_page_chars(bridge, page)) {
        // The slack lets characters on the edge of a tight selection in: a box from 10 to 50 is
        // tested as 8 to 52.
        if (grown.contains(centre(c.rect))) inside.append(c);
    }
    return group_chars_into_lines(inside);
}

QList<QRectF> ParagraphExtractor::detect_paragraphs(IPdfBridge* bridge, int page) {
    const PageText t = read_page(bridge, page);
    if (t.lines.isEmpty()) return {};
    return paragraphs_of(t.lines, t.metrics.paragraph_gap);
}

QList<LayoutBlock> ParagraphExtractor::analyze_layout(IPdfBridge* bridge, int page) {
    const PageText t = read_page(bridge, page);
    if (t.lines.isEmpty()) return {};
    // The order is fixed: merging relies on the kind and indents that the second pass fills in.
    return merge_pass(second_pass(first_pass_blocks(t), t), t.metrics);
}

namespace {

// Joins rectangles that share most of their height (one line) and trims the lower of two that overlap
// otherwise, until no two overlap.
QList<QRectF> disjoint_lines(QList<QRectF> lines) {
    bool changed = true;
    // Starts over after each change, since a join or removal shifts the indices and a grown
    // rectangle may now meet one already checked. It ends because every step removes a rectangle
    // or makes one smaller.
    while (changed) {
        changed = false;
        for (qsizetype i = 0; i < lines.size() && !changed; ++i) {
            for (qsizetype j = i + 1; j < lines.size() && !changed; ++j) {
                const QRectF overlap = lines[i].intersected(lines[j]);
                if (!(overlap.width() > 0 && overlap.height() > 0)) continue;
                const double smaller = std::min(lines[i].height(), lines[j].height());
                // With heights of 10 and 8, an overlap of 5 exceeds half the smaller height and
                // joins the two; an overlap of 3 only trims the lower one.
                if (overlap.height() > 0.5 * smaller) {
                    lines[i] = lines[i].united(lines[j]);
                    lines.removeAt(j);
                } else {
                    // y up: the lower line has the smaller y, and QRectF's bottom() is its upper edge, which
                    // comes down to the upper line's lower edge.
                    const qsizetype lower = lines[i].y() < lines[j].y() ? i : j;
                    const qsizetype upper = lower == i ? j : i;
                    lines[lower].setBottom(lines[upper].top());
                    if (!(lines[lower].height() > 0)) lines.removeAt(lower);
                }
                changed = true;
            }
        }
    }
    return lines;
}

}  // namespace

QList<QList<QRectF>> ParagraphExtractor::paragraph_lines(IPdfBridge* bridge, int page) {
    const PageText t = read_page(bridge, page);
    QList<QList<QRectF>> paragraphs;
    if (t.lines.isEmpty()) return paragraphs;
    // The measures still come from the lines as first grouped; only the rectangles handed out, and
    // the distances between them, use the separated ones.
    const QList<QRectF> lines = disjoint_lines(t.lines);
    double previous_top = 0;
    for (const QRectF& line : lines) {
        // The emptiness test comes first, so last() below always has a list to append to.
        if (paragraphs.isEmpty() || t.metrics.paragraph_gap < previous_top - line.y())
            paragraphs.append(QList<QRectF>());
        paragraphs.last().append(line);
        previous_top = line.y() + line.height();
    }
    return paragraphs;
}

QList<QRectF> ParagraphExtractor::detect_block_quotes(IPdfBridge* bridge, int page) {
    QList<QRectF> quotes;
    for (const LayoutBlock& b : analyze_layout(bridge, page)) {
        // Quotes pass through the merge unjoined, so a quote of several paragraphs yields one
        // rectangle for each.
        if (b.kind == 2) quotes.append(b.rect);
    }
    return quotes;
}

}  // namespace pelmar
