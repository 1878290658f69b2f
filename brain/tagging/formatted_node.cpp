/*
 * Rebuilds a node's aggregate style and rectangle from its characters. The first pass gathers
 * sizes, counts families and colours and settles the flags; the second unites the character boxes.
 * The style fields are reset before the check for an empty list, but bbox changes only when the
 * united box has area, so otherwise the old rectangle stays.
 */
#include "brain/tagging/formatted_node.h"

#include "brain/tagging/block_queries.h"
#include "brain/tagging/sample_stats.h"

#include <QHash>

namespace pelmar::brain::tagging {

namespace {

// The key with the highest count; a later key replaces the choice only with a strictly higher count.
template <typename Key>
Key most_frequent(const QHash<Key, int>& counts) {
    // Without counts the default key comes back: an empty family, or 0 for a colour.
    Key best{};
    int best_count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best_count) {
            best_count = it.value();
            best = it.key();
        }
    }
    return best;
}

}  // namespace

void FormattedNode::recompute_aggregates() {
    dominant_font_size = 0.0;
    dominant_font_family.clear();
    any_bold = false;
    any_italic = false;
    all_bold = true;
    all_italic = true;
    dominant_color = QColor();
    if (chars.isEmpty()) return;

    QList<double> sizes;
    sizes.reserve(chars.size());
    QHash<QString, int> families;
    QHash<QRgb, int> colors;
    for (const CharStyle& c : std::as_const(chars)) {
        if (c.font_size > 0.0) sizes.append(c.font_size);
        if (!c.font_family.isEmpty()) families[c.font_family] += 1;
        if (c.color.isValid()) colors[c.color.rgb() | 0xff000000u] += 1;
        if (c.is_bold) {
            any_bold = true;
        } else {
            all_bold = false;
        }
        if (c.is_italic) {
            any_italic = true;
        } else {
            all_italic = false;
        }
    }
    if (!sizes.isEmpty()) {
        sample_stats::sort_ascending(sizes);
        // Sizes 9, 10, 12 and 30 give index 2, so 12.
        dominant_font_size = sizes[sizes.size() / 2];
    }
    dominant_font_family = most_frequent(families);
    // Without the check, a node with no valid colour would get key 0, which fromRgb turns into a
    // valid black.
    if (!colors.isEmpty()) dominant_color = QColor::fromRgb(most_frequent(colors));

    QRectF united;
    bool any = false;
    for (const CharStyle& c : std::as_const(chars)) {
        if (!has_area(c.bbox)) continue;
        united = any ? united.united(c.bbox) : c.bbox;
        any = true;
    }
    if (any && united.width() > 0.0 && united.height() > 0.0) bbox = united;
}

}  // namespace pelmar::brain::tagging
