/*
 * Finds coloured areas in a page image and returns them as typed boxes in page coordinates.
 * detect() shrinks the image, marks the tinted pixels in a mask, groups them into connected
 * regions, drops tiny ones, merges neighbours and classifies what remains. Mask, regions and
 * colour lookups all use pixel indexes y * width + x of the same shrunken image, so these steps
 * must share it and its size. Running totals are updated under the mutex at the end of a
 * successful detect().
 */
#include "brain/tagging/color_box_detector.h"

#include "support/logging/log_categories.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

// Upper bound on the passes of merge_nearby, which ends sooner once a pass merges nothing.
constexpr int kMaxMergePasses = 20;

// Sorts the caller's list. With an even count it takes the upper of the two middle values: 10, 20,
// 30, 40 gives 30.
int median_int(QList<int>& values) {
    if (values.isEmpty()) return 0;
    if (values.size() == 1) return values.front();
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Spread between the strongest and weakest channel: 0 for any grey, 50 for (200, 150, 150).
int chroma(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return std::max({r, g, b}) - std::min({r, g, b});
}

// Brightness times 1000, kept in integers: the weights add up to 1000, so the range is 0 to
// 255000. Thresholds compared with it are on that scale, while luma() brings it back to 0..255.
int weighted_brightness(QRgb c) {
    return 299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c);
}

int luma(QRgb c) {
    return weighted_brightness(c) / 1000;
}

int find_root(QList<int>& parent, int i) {
    while (parent[i] != i) {
        // Points each visited entry at its grandparent, which shortens the chain for later
        // lookups. The loop ends at an entry that is its own parent.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// QRect's right and bottom are the last pixels inside, so the rectangles must share a pixel:
// columns 0..4 and 5..9 do not touch until one is grown by 1.
bool touches(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

bool ColorBoxOptions::is_valid() const {
    return max_width >= 32 && max_width <= 512 && max_height >= 32 && max_height <= 512 &&
           unsigned(white_threshold) <= 255u && min_area_ratio > 0 && min_area_ratio < page_area_ratio;
}

ColorBoxDetector::ColorBoxDetector(const ColorBoxOptions& options) : options_(options) {
    if (!options.is_valid()) {
        qCWarning(ui_log()) << "[ColorBoxDetector] invalid options \u2014 using defaults";
        // Invalid options fall back to the defaults here, as there are no earlier ones to keep;
        // set_options instead leaves the current ones in place.
        options_ = ColorBoxOptions{};
    }
}

void ColorBoxDetector::set_options(const ColorBoxOptions& options) {
    QMutexLocker lock(&mutex_);
    if (!options.is_valid()) {
        qCWarning(ui_log()) << "[ColorBoxDetector] invalid options ignored";
        return;
    }
    options_ = options;
}

ColorBoxDetector::Stats ColorBoxDetector::stats() const {
    QMutexLocker lock(&mutex_);
    return stats_;
}

void ColorBoxDetector::reset_stats() {
    QMutexLocker lock(&mutex_);
    stats_ = Stats{};
}

// All three channels must reach the threshold. With 240, (250, 245, 240) is paper but bright
// yellow (255, 255, 0) is not, because of its blue.
bool ColorBoxDetector::is_paper(QRgb c) const {
    const int t = options_.white_threshold;
    return qRed(c) >= t && qGreen(c) >= t && qBlue(c) >= t;
}

ColorBoxResult ColorBoxDetector::detect(const QImage& image, const QSizeF& page_size, int page) {
    QElapsedTimer timer;
    timer.start();
    ColorBoxResult result;
    result.page = page;
    if (image.isNull()) {
        result.error = QStringLiteral("null image");
        return result;
    }
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(page_size.width() > 0) || !(page_size.height() > 0)) {
        result.error = QStringLiteral("invalid page size");
        return result;
    }
    const QImage work = downsample(image);
    if (work.isNull()) {
        result.error = QStringLiteral("downsample failed");
        return result;
    }
    const int w = work.width(), h = work.height();
    QList<Component> regions = find_components(build_mask(work), w, h);
    result.components = int(regions.size());
    // Must come before merging: otherwise specks could act as bridges between separate regions.
    // Small fragments are therefore lost even when they lie next to a large region.
    regions.removeIf([&](const Component& c) { return c.pixel_count < options_.min_component_pixels; });
    regions = merge_nearby(std::move(regions), w, h);
    result.merged = int(regions.size());
    const double page_area = page_size.width() * page_size.height();
    for (const Component& region : regions) {
        ColorBox box = classify(region, w, h, page_size, page, work);
        // Measured on the bounding rectangle in page units, so a sparse region counts with its
        // full extent.
        if (box.rect.width() * box.rect.height() / page_area < options_.min_area_ratio) {
            ++result.components;
            continue;
        }
        box.reserved_int_a = options_.reserved_int_a;
        box.reserved_int_b = options_.reserved_int_b;
        if (box.has_border && !(box.border_width > 0)) box.border_width = options_.default_border_width;
        result.boxes.append(box);
    }
    result.elapsed_ms = timer.elapsed();
    result.ok = true;
    // Taken only now, so the lock is not held during the image work. Calls that returned early
    // with an error leave the totals unchanged.
    QMutexLocker lock(&mutex_);
    stats_.pages += 1;
    stats_.boxes += result.boxes.size();
    stats_.elapsed_ms += result.elapsed_ms;
    stats_.components += result.components;
    stats_.merged += result.merged;
    return result;
}

QImage ColorBoxDetector::downsample(const QImage& image) const {
    if (image.isNull()) return {};
    QImage work = image;
    if (image.width() > options_.max_width || image.height() > options_.max_height) {
        // Keeps the proportions: 2000 x 1000 under limits of 400 x 400 becomes 400 x 200. Smaller
        // images are not enlarged. The fast mode picks existing pixels instead of blending
        // neighbours, so no mixed colours appear at edges.
        work = image.scaled(options_.max_width, options_.max_height, Qt::KeepAspectRatio,
                            Qt::FastTransformation);
    }
    // build_mask reads the scan lines directly as QRgb values, which needs this 32-bit layout.
    return work.convertToFormat(QImage::Format_ARGB32);
}

QByteArray ColorBoxDetector::build_mask(const QImage& work) const {
    const int w = work.width(), h = work.height();
    QByteArray mask(qsizetype(w) * h, '\0');
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            if (is_paper(c)) continue;
            // Beyond paper, a pixel counts when it is colourful enough or light. A grey of 200
            // scores 200000 and is marked, one of 199 scores 199000 and is not, so dark text of
            // low chroma stays out of the mask.
            if (chroma(c) >= options_.min_chroma || weighted_brightness(c) > 199999) mask[y * w + x] = 1;
        }
    }
    return mask;
}

// Union-find in two passes: the first links marked pixels, the second collects them by root.
// Regions come out in the order in which their first pixel is met, row by row. A mask shorter than
// width * height gives an empty list.
QList<ColorBoxDetector::Component> ColorBoxDetector::find_components(const QByteArray& mask, int width,
                                                                     int height) const {
    QList<Component> out;
    const qsizetype n = qsizetype(width) * height;
    if (width <= 0 || height <= 0 || mask.size() < n) return out;
    QList<int> parent(n);
    for (int i = 0; i < n; ++i) parent[i] = i;
    const auto join = [&](int a, int b) {
        const int ra = find_root(parent, a), rb = find_root(parent, b);
        if (ra != rb) parent[ra] = rb;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            if (!mask[i]) continue;
            // Looking left and up is enough, since the scan has already passed those neighbours
            // and the links work both ways. Pixels that meet only at a corner are not joined.
            if (x > 0 && mask[i - 1]) join(i, i - 1);
            if (y > 0 && mask[i - width]) join(i, i - width);
        }
    }
    QHash<int, int> region_of_root;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            if (!mask[i]) continue;
            const int root = find_root(parent, i);
            auto it = region_of_root.find(root);
            if (it == region_of_root.end()) {
                it = region_of_root.insert(root, int(out.size()));
                // Starts with a count of 0 because the code below adds this first pixel like the
                // others.
                out.append(Component{QRect(x, y, 1, 1), 0, {}});
            }
            Component& c = out[it.value()];
            c.bounds = c.bounds.united(QRect(x, y, 1, 1));
            ++c.pixel_count;
            c.pixels.append(i);
        }
    }
    return out;
}

// Folds regions into earlier ones until a pass changes nothing or the limit is reached. Further
// passes are needed because a region that grew late in a pass may now reach one that was compared
// before.
QList<ColorBoxDetector::Component> ColorBoxDetector::merge_nearby(QList<Component> regions, int, int) const {
    const int gap = std::max(0, options_.merge_gap);
    bool merged_any = true;
    for (int pass = 0; merged_any && pass < kMaxMergePasses; ++pass) {
        merged_any = false;
        for (qsizetype i = 0; i < regions.size(); ++i) {
            qsizetype j = i + 1;
            while (j < regions.size()) {
                // Recomputed for each comparison, as a merge enlarges the bounds. With a gap of 2,
                // a region ending at column 10 reaches 12, so it takes in one that starts at 12
                // but not at 13.
                const QRect grown = regions[i].bounds.adjusted(-gap, -gap, gap, gap);
                if (!touches(grown, regions[j].bounds)) {
                    ++j;
                    continue;
                }
                Component& a = regions[i];
                a.bounds = a.bounds.united(regions[j].bounds);
                a.pixel_count += regions[j].pixel_count;
                a.pixels.append(regions[j].pixels);
                // The next region moves into slot j, so j must not advance. The reference a must
                // not be used after this removal.
                regions.removeAt(j);
                merged_any = true;
            }
        }
    }
    return regions;
}

ColorBox ColorBoxDetector::classify(const Component& region, int w, int h, const QSizeF& page_size, int page,
                                    const QImage& work) const {
    ColorBox box;
    box.page = page;
    const double pw = page_size.width(), ph = page_size.height();
    if (w <= 0 || h <= 0 || pw < 0 || ph < 0) return box;
    const double sx = pw / w, sy = ph / h;
    const QRect& b = region.bounds;
    const double x = b.left() * sx;
    // Image rows run downwards and page y upwards, so the bottom row gives y; the + 1 covers the
    // inclusive last pixel. For a 300 x 400 image on a 600 x 800 page, columns 10..109 and rows
    // 20..69 give x 20, y 660, width 200, height 100.
    const double y = ph - (b.bottom() + 1) * sy;
    box.rect = QRectF(x, y, (b.right() + 1) * sx - x, ph - b.top() * sy - y);
    if (!region.pixels.isEmpty()) {
        QList<QRgb> colours;
        colours.reserve(region.pixels.size());
        for (int i : region.pixels) colours.append(work.pixel(i % w, i / w));
        box.fill_color = QColor(dominant_color(colours));
    }
    const qint64 bounds_area = qint64(b.width()) * b.height();
    // Share of the bounds that is marked: 4000 pixels in 100 x 50 give 0.8. A hollow frame or
    // widely spaced merged pieces score low.
    if (bounds_area > 0) box.fill_ratio = double(region.pixel_count) / double(bounds_area);
    // Has to follow the fill colour, which it compares with the ring around the region.
    detect_border(work, b, box);

    const double area = pw * ph > 0 ? box.rect.width() * box.rect.height() / (pw * ph) : 0.0;
    const double hf = ph > 0 ? box.rect.height() / ph : 0.0;
    const double wf = pw > 0 ? box.rect.width() / pw : 0.0;
    // The first match wins, so the order matters: a box large enough for Page is never tested as a
    // strip, and a low, narrow one becomes a strip rather than a sidebar.
    if (area > options_.page_area_ratio) {
        box.kind = ColorBoxKind::Page;
        box.confidence = 0.95;
    } else if (hf < options_.strip_height_ratio) {
        box.kind = ColorBoxKind::Strip;
        box.confidence = 0.85;
    } else if (wf < options_.sidebar_width_ratio && hf > 0.3) {
        box.kind = ColorBoxKind::Sidebar;
        box.confidence = 0.75;
    } else if (area >= options_.min_area_ratio && box.fill_ratio > 0.3) {
        const ColorBoxKind by_text = classify_by_text(box.text);
        if (by_text != ColorBoxKind::None) {
            box.kind = by_text;
            box.confidence = 0.9;
        } else {
            box.kind = ColorBoxKind::Callout;
            box.confidence = box.has_border ? 0.8 : 0.65;
        }
    } else {
        box.kind = ColorBoxKind::None;
        box.confidence = 0.3;
    }
    return box;
}

void ColorBoxDetector::detect_border(const QImage& work, const QRect& bounds, ColorBox& box) const {
    // Samples the one-pixel ring just outside the bounds. A region at the image edge has no
    // complete ring and is left without a border.
    const QRect ring = bounds.adjusted(-1, -1, 1, 1);
    if (ring.left() < 0 || ring.top() < 0 || ring.right() >= work.width() || ring.bottom() >= work.height())
        return;
    QList<QRgb> colours;
    for (int x = ring.left(); x <= ring.right(); ++x) {
        colours.append(work.pixel(x, ring.top()));
        colours.append(work.pixel(x, ring.bottom()));
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        colours.append(work.pixel(ring.left(), y));
        colours.append(work.pixel(ring.right(), y));
    }
    const QRgb ring_colour = dominant_color(colours);
    // The ring must be darker than the fill by more than 20 luma steps: for a fill of 220, a ring
    // of 199 counts as a border and one of 200 does not.
    if (double(luma(box.fill_color.rgb())) - 20.0 > double(luma(ring_colour))) {
        box.has_border = true;
        box.border_color = QColor(ring_colour);
        box.border_width = 1.0;
    }
}

// Takes the median of each channel separately, so a few stray pixels hardly shift it, but the
// result may be a colour no pixel has: pure red, green and blue together give black. An empty list
// gives black too.
QRgb ColorBoxDetector::dominant_color(const QList<QRgb>& colours) const {
    if (colours.isEmpty()) return qRgb(0, 0, 0);
    QList<int> r, g, b;
    r.reserve(colours.size());
    g.reserve(colours.size());
    b.reserve(colours.size());
    for (QRgb c : colours) {
        r.append(qRed(c));
        g.append(qGreen(c));
        b.append(qBlue(c));
    }
    return qRgb(median_int(r), median_int(g), median_int(b));
}

ColorBoxKind ColorBoxDetector::classify_by_text(const QString& text) const {
    if (text.isEmpty()) return ColorBoxKind::None;
    const QString t = text.toLower().trimmed();
    // The lists are tried in this order, so a text that fits two of them gets the earlier kind. An
    // empty prefix would match every text that gets this far.
    const std::pair<const QStringList*, ColorBoxKind> order[] = {
        {&options_.warning_prefixes, ColorBoxKind::Warning},
        {&options_.tip_prefixes, ColorBoxKind::Tip},
        {&options_.example_prefixes, ColorBoxKind::Example},
        {&options_.note_prefixes, ColorBoxKind::Note},
    };
    for (const auto& [prefixes, kind] : order) {
        for (const QString& p : *prefixes) {
            if (t.startsWith(p.toLower())) return kind;
        }
    }
    return ColorBoxKind::None;
}

// A quick check on every fifth pixel of every fifth row, stopping at the first hit; spots between
// the samples can be missed. Its brightness limit is far lower than the mask's, so a grey of 50
// already counts, and true does not promise that detect() finds a box.
bool ColorBoxDetector::has_color(const QImage& image) const {
    if (image.isNull()) return false;
    const QImage work = downsample(image);
    if (work.isNull()) return false;
    for (int y = 0; y < work.height(); y += 5) {
        for (int x = 0; x < work.width(); x += 5) {
            const QRgb c = work.pixel(x, y);
            if (!is_paper(c) && (chroma(c) >= options_.min_chroma || weighted_brightness(c) > 49999))
                return true;
        }
    }
    return false;
}

}  // namespace pelmar::brain::tagging
