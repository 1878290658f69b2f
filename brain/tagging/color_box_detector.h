#pragma once

#include "brain/tagging/color_box_types.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSizeF>

// Finds tinted rectangular areas of a page image by colour segmentation of a small working copy (at most
// max_width x max_height pixels, whatever the page image's size), measures them in PDF points (y up) and
// gives each a kind and a confidence. Pixel thresholds (min_component_pixels, merge_gap) are in working-image
// pixels. detect() may be called from one thread at a time; the mutex guards only the counters and the
// options while set_options replaces them.
namespace pelmar::brain::tagging {

class ColorBoxDetector {
public:
    // One four-connected region of candidate pixels; bounds are inclusive on every side.
    struct Component {
        QRect bounds;
        int pixel_count = 0;
        QList<int> pixels;  // y * width + x
    };

    struct Stats {
        qint64 pages = 0;
        qint64 boxes = 0;
        qint64 elapsed_ms = 0;
        qint64 components = 0;
        qint64 merged = 0;
    };

    // Invalid options are replaced by the defaults, with a warning.
    explicit ColorBoxDetector(const ColorBoxOptions& options);

    // The boxes of one page image; `error` says "null image", "invalid page size" or "downsample failed".
    ColorBoxResult detect(const QImage& image, const QSizeF& page_size, int page);
    // Invalid options are ignored, with a warning.
    void set_options(const ColorBoxOptions& options);
    Stats stats() const;
    void reset_stats();

    bool has_color(const QImage& image) const;
    // Scaled to fit the working bounds (nearest pixel) when larger, then 32-bit ARGB; null for a null image.
    QImage downsample(const QImage& image) const;
    QByteArray build_mask(const QImage& work) const;
    QList<Component> find_components(const QByteArray& mask, int width, int height) const;
    QList<Component> merge_nearby(QList<Component> regions, int width, int height) const;
    ColorBox classify(const Component& region, int w, int h, const QSizeF& page_size, int page,
                      const QImage& work) const;
    void detect_border(const QImage& work, const QRect& bounds, ColorBox& box) const;
    QRgb dominant_color(const QList<QRgb>& colours) const;
    ColorBoxKind classify_by_text(const QString& text) const;

private:
    bool is_paper(QRgb c) const;

    ColorBoxOptions options_;
    mutable QMutex mutex_;
    Stats stats_;
};

}  // namespace pelmar::brain::tagging
