/*
 * Reduces a node's per-character styles to single values for the whole node.
 * recompute_aggregates() first resets the style results, then gathers sizes, counts and flags in
 * one pass, picks the winners, and joins the character boxes in a second pass. It has to be called
 * again after `chars` changes, because nothing here tracks that.
 */
#include "handlers/tagging_formatted_node.h"

#include <QHash>

#include <algorithm>

namespace pelmar::brain::tagging {
namespace {

// The key with the highest count; a later key replaces the choice only with a strictly higher count.
template <typename Key>
Key most_frequent(const QHash<Key, int>& counts) {
    // An empty table returns this default key: an empty string for families, 0 for colours.
    Key best{};
    int best_count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best_count) {
            best = it.key();
            best_count = it.value();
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
    // These start true because a character can only turn them off.
    all_bold = true;
    all_italic = true;
    dominant_color = QColor();
    if (chars.isEmpty()) {
        return;
    }
    QList<double> sizes;
    sizes.reserve(chars.size());
    QHash<QString, int> families;
    QHash<QRgb, int> colours;
    for (const CharStyle& c : chars) {
        if (c.font_size > 0) sizes.append(c.font_size);
        if (!c.font_family.isEmpty()) ++families[c.font_family];
        if (c.color.isValid()) ++colours[c.color.rgb() | 0xff000000u];
        any_bold = any_bold || c.is_bold;
        all_bold = all_bold && c.is_bold;
        any_italic = any_italic || c.is_italic;
        all_italic = all_italic && c.is_italic;
    }
    if (!sizes.isEmpty()) {
        std::sort(sizes.begin(), sizes.end());
        // Sizes 10, 10, 12 and 14 give index 2, so 12.
        dominant_font_size = sizes.at(sizes.size() / 2);
    }
    dominant_font_family = most_frequent(families);
    // Without this check the key 0 would come out as valid black instead of no colour.
    if (!colours.isEmpty()) {
        dominant_color = QColor::fromRgb(most_frequent(colours));
    }
    QRectF united;
    bool have = false;
    for (const CharStyle& c : chars) {
        if (c.bbox.width() > 0 && c.bbox.height() > 0) {
            united = have ? united.united(c.bbox) : c.bbox;
            have = true;
        }
    }
    if (have && united.width() > 0 && united.height() > 0) {
        bbox = united;
    }
}

}  // namespace pelmar::brain::tagging
