#include "brain/tagging/line_pitch.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// Lines of sizes closer than this are of one size.
constexpr double kSameSize = 0.5;
// Pitches are counted in steps of a quarter point: a line's foot moves by a fraction of a point with the
// glyphs on it (descenders, a run in another face).
constexpr double kPitchStep = 0.25;
// A line further below the one above than the usual pitch plus this share of its size starts a new block.
constexpr double kExtraShare = 0.2;
// Closer than this many sizes continues the block when the usual pitch allows it or none is known.
constexpr double kFallbackShare = 1.5;

// Sizes in half points; -1 for no usable size (not a number, not positive, beyond any page).
int size_key(double font_size) {
    return font_size > 0 && font_size < 10000 ? int(std::lround(font_size * 2.0)) : -1;
}

}  // namespace

void LinePitch::measure(const QList<FormattedNode>& nodes) {
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const FormattedNode& above = nodes[i - 1];
        const FormattedNode& below = nodes[i];
        const double size = below.dominant_font_size;
        if (above.page != below.page || size_key(size) < 0 ||
            !(std::abs(above.dominant_font_size - size) < kSameSize))
            continue;
        const bool overlap = below.bbox.x() < above.bbox.right() && above.bbox.x() < below.bbox.right();
        const double pitch = above.bbox.y() - below.bbox.y();
        if (!overlap || !(pitch >= 0.8 * size && pitch <= 2.5 * size)) continue;
        Counts& counts = counts_[size_key(size)];
        ++counts.lines[int(std::lround(pitch / kPitchStep))];
        ++counts.total;
    }
}

double LinePitch::usual(double font_size) const {
    const auto it = counts_.constFind(size_key(font_size));
    if (it == counts_.cend() || it->total < kMinSamples) return 0.0;
    int best = 0, best_count = 0;
    for (auto c = it->lines.cbegin(); c != it->lines.cend(); ++c) {
        // The smaller pitch on a tie, whatever the hash's order.
        if (c.value() > best_count || (c.value() == best_count && c.key() < best)) {
            best = c.key();
            best_count = c.value();
        }
    }
    return best * kPitchStep;
}

bool LinePitch::continues(double pitch, double font_size) const {
    // One and a half sizes stay the limit even where wider pitches are usual: on a page of one-line
    // paragraphs the usual pitch is the space between paragraphs.
    if (!(pitch < kFallbackShare * font_size)) return false;
    const double usual_pitch = usual(font_size);
    return usual_pitch <= 0 || pitch <= usual_pitch + kExtraShare * font_size;
}

}  // namespace pelmar::brain::tagging
