/*
 * Turns the characters under a rectangle into paragraphs in four stages: collect them from the
 * page's text, group them into lines, split the lines where the gap grows, and build one node per
 * paragraph. The characters are copied out before the text page is closed, so the later stages
 * need no bridge. Paragraphs are lists of indices into one shared list of lines, which must keep
 * its order until node_of has copied the characters out of it.
 */
#include "handlers/marked_text.h"

#include <algorithm>
#include <optional>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/searchable_text.h"
#include "support/reading_order.h"

namespace pelmar {
namespace {

using brain::tagging::CharStyle;
using brain::tagging::FormattedNode;
using CharLine = reading_order::Line<CharStyle>;

constexpr double kBlockSlack = 2.0;
constexpr quint16 kSoftHyphen = 0x00AD;
// Gaps from -5 up to, but not including, 50 take part in the median, so a single large jump on the
// page cannot raise the threshold.
constexpr double kMinKeptGap = -5.0;
constexpr double kMaxKeptGap = 50.0;
constexpr double kThresholdWithoutGaps = 7.5;
constexpr double kMinThreshold = 3.0;
constexpr double kGapFactor = 1.5;

// A loaded text page has to reach close_text_page at the end, so the loop skips characters with
// continue and never returns early.
QList<CharStyle> collect_chars(IPdfBridge* bridge, int page, const QRectF& block_rect) {
    QList<CharStyle> chars;
    TextPageHandle handle = bridge->load_text_page(page);
    if (!handle) return chars;
    // With the slack of 2, a glyph centred at x = 201 still belongs to a block that ends at x =
    // 200; one centred at 203 does not.
    const QRectF grown = block_rect.adjusted(-kBlockSlack, -kBlockSlack, kBlockSlack, kBlockSlack);
    const int count = bridge->text_char_count(handle);
    for (int i = 0; i < count; ++i) {
        const QRectF box = bridge->char_box(handle, i);
        const quint16 code = quint16(bridge->char_unicode(handle, i) & 0xFFFF);
        if (code == 0 || code == kSoftHyphen) continue;
        // The engine's word spaces come as points on the baseline: kept, so words stay apart. Its other
        // box-less characters (the line ends it makes up) are left out: lines are found from the boxes.
        const bool solid = box.width() > 0 && box.height() > 0;
        if (!solid && code != u' ') continue;
        if (!grown.contains(box.center())) continue;
        CharStyle c;
        c.ch = code;
        c.bbox = box;
        c.font_size = bridge->char_font_size(handle, i);
        c.font_family = bridge->char_font_family(handle, i);
        const int flags = bridge->char_font_flags(handle, i);
        c.is_bold = (flags & 1) != 0;
        c.is_italic = (flags & 2) != 0;
        c.color = bridge->char_color(handle, i);
        // The position in the page's own text, not in `chars`: characters skipped above leave
        // holes in the numbering.
        c.index = i;
        chars.append(c);
    }
    bridge->close_text_page(handle);
    return chars;
}

// From the upper edge of line i down to the lower edge of line i + 1.
double gap_between(const QList<CharLine>& lines, qsizetype i) {
    const QRectF& upper = lines.at(i).rect;
    return (upper.y() + upper.height()) - lines.at(i + 1).rect.y();
}

// Example: kept gaps 2, 9, 3 and 4 sort to 2, 3, 4, 9; index 4 / 2 = 2 picks 4, and the threshold
// is 1.5 x 4 = 6. A median of 1 would give 1.5 and is raised to 3, and a negative median gives 3
// as well.
double paragraph_threshold(const QList<CharLine>& lines) {
    QList<double> kept;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const double gap = gap_between(lines, i);
        if (gap >= kMinKeptGap && gap < kMaxKeptGap) kept.append(gap);
    }
    if (kept.isEmpty()) return kThresholdWithoutGaps;
    std::sort(kept.begin(), kept.end());
    const double m = kept.at(kept.size() / 2);
    return m < 0 ? kMinThreshold : std::max(kMinThreshold, kGapFactor * m);
}

// Lines split into paragraphs (lists of line indices) where a gap exceeds the threshold.
QList<QList<qsizetype>> split_paragraphs(const QList<CharLine>& lines) {
    QList<QList<qsizetype>> paragraphs;
    if (lines.isEmpty()) return paragraphs;
    const double threshold = paragraph_threshold(lines);
    paragraphs.append(QList<qsizetype>{0});
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (gap_between(lines, i - 1) > threshold) {
            paragraphs.append(QList<qsizetype>{i});
        } else {
            paragraphs.last().append(i);
        }
    }
    return paragraphs;
}

// The node of one paragraph; no node when its text is blank.
std::optional<FormattedNode> node_of(int page, const QList<CharLine>& lines,
                                     const QList<qsizetype>& members) {
    FormattedNode node;
    node.page = page;
    QString text;
    QRectF rect;
    bool joined = false;  // the previous line ended in a hyphen that breaks a word
    for (qsizetype index : members) {
        const CharLine& line = lines.at(index);
        rect = rect.isNull() ? line.rect : rect.united(line.rect);
        QString line_text;
        for (const CharStyle& c : line.items) {
            // What is_line_end_hyphen accepts is left out of the text but stays in node.chars, so
            // the two can differ in length and must not be indexed in parallel.
            if (!searchable_text::is_line_end_hyphen(c.ch)) line_text.append(QChar(c.ch));
        }
        // Lines are separated by one space unless a word runs on: "exam" with a breaking hyphen
        // followed by "ple" gives "example", while "one" followed by "two" gives "one two". A line
        // that brings its own leading space gets no second one.
        if (!text.isEmpty() && !joined && !line_text.startsWith(QLatin1Char(' ')))
            text.append(QLatin1Char(' '));
        text.append(line_text);
        joined = !line.items.isEmpty() && searchable_text::is_line_end_hyphen(line.items.last().ch);
        node.chars.append(line.items);
    }
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    node.text = text;
    node.bbox = rect;
    // Runs once the characters, text and rectangle are all in place.
    node.recompute_aggregates();
    return node;
}

}  // namespace

QList<brain::tagging::FormattedNode> extract_marked_paragraphs(IPdfBridge* bridge, int page,
                                                               const QRectF& block_rect) {
    QList<FormattedNode> nodes;
    // The size test is a negated "greater than" so that a NaN width or height is refused too.
    if (!bridge || !bridge->is_open() || !(block_rect.width() > 0 && block_rect.height() > 0)) return nodes;
    QList<CharStyle> chars = collect_chars(bridge, page, block_rect);
    if (chars.isEmpty()) return nodes;
    const auto box_of = [](const CharStyle& c) { return c.bbox; };
    const QList<CharLine> lines = reading_order::group_lines(chars, box_of);
    for (const QList<qsizetype>& members : split_paragraphs(lines)) {
        if (auto node = node_of(page, lines, members)) nodes.append(*node);
    }
    qCInfo(ui_log()) << "[extract_marked_text] page" << page << "block_rect" << block_rect << "→"
                     << nodes.size() << "paragraphs";
    return nodes;
}

}  // namespace pelmar
