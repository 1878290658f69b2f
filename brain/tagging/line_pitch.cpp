#include "brain/tagging/line_pitch.h"

#include <QMap>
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
// Without a usual pitch: closer than this many sizes continues the block.
constexpr double kFallbackShare = 1.5;

int size_key(double font_size) {
    return int(std::lround(font_size * 2.0));
}

}  // namespace

void LinePitch::measure(const QList<FormattedNode>& nodes) {
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const FormattedNode& above = nodes[i - 1];
        const FormattedNode& below = nodes[i];
        const double size = below.dominant_font_size;
        if (above.page != below.page || !(size > 0) ||
            !(std::abs(above.dominant_font_size - size) < kSameSize))
            continue;
        const bool overlap = below.bbox.x() < above.bbox.right() && above.bbox.x() < below.bbox.right();
        const double pitch = above.bbox.y() - below.bbox.y();
        if (!overlap || !(pitch >= 0.8 * size && pitch <= 2.5 * size)) continue;
        samples_[size_key(size)].append(pitch);
    }
}

double LinePitch::usual(double font_size) const {
    const auto it = samples_.constFind(size_key(font_size));
    if (it == samples_.cend() || it->size() < kMinSamples) return 0.0;
    QMap<int, int> counts;  // pitch in steps -> lines
    for (double p : *it) ++counts[int(std::lround(p / kPitchStep))];
    int best = 0, best_count = 0;
    for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
        if (c.value() > best_count) best = c.key(), best_count = c.value();  // the smaller pitch on a tie
    }
    return best * kPitchStep;
}

bool LinePitch::continues(double pitch, double font_size) const {
    const double usual_pitch = usual(font_size);
    if (usual_pitch > 0) return pitch <= usual_pitch + kExtraShare * font_size;
    return pitch < kFallbackShare * font_size;
}

}  // namespace pelmar::brain::tagging
