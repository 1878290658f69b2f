/*
 * Groups text sizes into bins, weighs each bin by its characters, and derives a body size and a
 * descending list of heading sizes from the result. A rebuild fills the counts first, then picks
 * the body bin, then the levels, since the heading threshold is a multiple of the body bin.
 * Lookups afterwards read those stored results and change nothing. Bins are whole numbers, and
 * multiplying one by the bin width gives back a size in points.
 */
#include "brain/tagging/font_histogram.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace pelmar::brain::tagging {

FontHistogram FontHistogram::scan(const FormattedDocument& doc) {
    return scan(doc.nodes);
}

FontHistogram FontHistogram::scan(const QList<FormattedNode>& nodes) {
    FontHistogram histogram;
    histogram.rebuild(nodes, Options{});
    return histogram;
}

// With a width of 0.5, size 11.3 gives 22.6 and lands in bin 23, which stands for 11.5 points. The
// width must be above 0, which rebuild ensures.
int FontHistogram::bin_of(double size) const {
    // std::round rounds halves away from zero.
    return static_cast<int>(std::round(size / options_.bin_width));
}

void FontHistogram::clear() {
    size_counts_.clear();
    level_sizes_.clear();
    body_size_ = 0.0;
    total_chars_ = 0;
    options_ = Options{};
}

void FontHistogram::rebuild(const QList<FormattedNode>& nodes, const Options& options) {
    clear();
    // Stored after clear(), which resets the options to their defaults as well as the counts.
    options_ = options;
    // Written as a negated comparison so that NaN is replaced too; the size test in the loop below
    // works the same way.
    if (!(options_.bin_width > 0.0)) options_.bin_width = 1.0;
    for (const FormattedNode& node : nodes) {
        if (!(node.dominant_font_size > 0.0) || node.text.isEmpty()) continue;
        // Characters count; a node without character records counts its text's length, so a heading size
        // on a few lines of a short document weighs what its characters weigh.
        const int weight = std::max<int>(1, int(node.chars.isEmpty() ? node.text.size() : node.chars.size()));
        size_counts_[bin_of(node.dominant_font_size)] += weight;
        total_chars_ += weight;
    }
    // With nothing counted the body size stays 0 and there are no levels, so level_for answers 0
    // for every size.
    if (total_chars_ == 0) return;
    int body_bin = 0, body_count = -1;
    for (auto it = size_counts_.cbegin(); it != size_counts_.cend(); ++it) {
        // QHash has no fixed order, so ties need a rule to give the same result on each run: with
        // 500 characters each in bins 10 and 12, bin 10 becomes the body.
        if (it.value() > body_count || (it.value() == body_count && it.key() < body_bin)) {
            body_bin = it.key();
            body_count = it.value();
        }
    }
    body_size_ = body_bin * options_.bin_width;
    assign_levels();
}

void FontHistogram::assign_levels() {
    level_sizes_.clear();
    // Sizes that round down to bin 0 can win the count and leave a body size of 0, from which no
    // heading threshold can be derived.
    if (!(body_size_ > 0.0)) return;
    // The threshold is in bins, not points. For body bin 12 and ratio 1.1 it is 13.2, so bin 13 is
    // no heading size and bin 14 can be one.
    const double threshold = options_.heading_ratio * std::round(body_size_ / options_.bin_width);
    for (auto it = size_counts_.cbegin(); it != size_counts_.cend(); ++it) {
        if (double(it.key()) >= threshold && it.value() >= options_.min_chars) {
            level_sizes_.append(it.key() * options_.bin_width);
        }
    }
    std::sort(level_sizes_.begin(), level_sizes_.end(), std::greater<double>());
    // The list is already sorted, so the cut drops the smallest heading sizes; level_for then
    // gives those sizes the nearest level that remains.
    if (options_.max_levels >= 0 && level_sizes_.size() > options_.max_levels) {
        level_sizes_.resize(options_.max_levels);
    }
}

int FontHistogram::level_for(double size) const {
    const double w = options_.bin_width;
    // Must come before the nearest-size search, which would otherwise give body text a heading
    // level.
    if (!(size > 0.0) || !(body_size_ > 0.0) || size <= body_size_ + 0.5 * w) return 0;
    const int n = int(level_sizes_.size());
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i) {
        // Tried from the largest size down, so 14.5 between heading sizes 15 and 14 at width 1
        // takes the level of 15.
        if (std::abs(level_sizes_[i] - size) <= 0.5 * w) return i + 1;
    }
    if (size > level_sizes_.first()) return 1;
    // A size above the body gets the lowest level even if its own bin did not qualify as a
    // heading: with body 12 and a single heading size 18, size 13 gives level 1.
    if (size < level_sizes_.last()) return n;
    // Here the size lies strictly between the largest and smallest heading sizes. With 18 and 14,
    // size 16 is equally far from both and keeps level 1.
    int best = 0;
    for (int i = 1; i < n; ++i) {
        // Strictly nearer only: at equal distance the earlier (larger) size keeps the level.
        if (std::abs(level_sizes_[i] - size) < std::abs(level_sizes_[best] - size)) best = i;
    }
    return best + 1;
}

int FontHistogram::chars_at_size(double size) const {
    if (!(size > 0.0) || total_chars_ < 1) return 0;
    // The answer covers the whole bin: at width 1, 13.6 and 14.2 both return the count of bin 14.
    return size_counts_.value(bin_of(size), 0);
}

QList<FontHistogram::SizeStats> FontHistogram::all_sizes() const {
    QList<SizeStats> rows;
    if (total_chars_ <= 0) return rows;
    for (auto it = size_counts_.cbegin(); it != size_counts_.cend(); ++it) {
        SizeStats row;
        row.size = it.key() * options_.bin_width;
        row.chars = it.value();
        row.share = double(it.value()) / double(total_chars_);
        row.level = level_for(row.size);
        rows.append(row);
    }
    // Sorting replaces the hash's arbitrary order; each bin has its own size, so no two rows tie.
    std::sort(rows.begin(), rows.end(),
              [](const SizeStats& a, const SizeStats& b) { return a.size > b.size; });
    return rows;
}

QString FontHistogram::debug_string() const {
    QString out = QStringLiteral("FontHistogram:\n");
    out += QStringLiteral("  total chars: %1\n").arg(total_chars_);
    out += QStringLiteral("  body size:   %1 pt\n").arg(body_size_);
    out += QStringLiteral("  unique sizes: %1\n").arg(size_counts_.size());
    out += QStringLiteral("  heading levels: %1\n").arg(level_sizes_.size());
    if (!level_sizes_.isEmpty()) {
        out += QStringLiteral("  headings:\n");
        for (int i = 0; i < level_sizes_.size(); ++i) {
            out += QStringLiteral("    H%1 = %2 pt (%3 chars)\n")
                       .arg(i + 1)
                       .arg(level_sizes_[i])
                       .arg(chars_at_size(level_sizes_[i]));
        }
    }
    const QList<SizeStats> rows = all_sizes();
    if (!rows.isEmpty()) {
        out += QStringLiteral("  all sizes:\n");
        for (const SizeStats& row : rows) {
            // Level 0 prints as "body" for sizes below the body size too, and for larger ones when
            // there are no heading sizes.
            const QString level =
                row.level != 0 ? QStringLiteral("H%1").arg(row.level) : QStringLiteral("body");
            out += QStringLiteral("    %1 pt: %2 chars (%3%) \u2192 %4\n")
                       .arg(row.size, 0, 'f', 1)
                       .arg(row.chars)
                       .arg(row.share * 100.0, 0, 'f', 1)
                       .arg(level);
        }
    }
    return out;
}

}  // namespace pelmar::brain::tagging
