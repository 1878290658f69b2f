/*
 * Finds the content box of a rendered page by testing whole rows and columns inwards from each
 * edge until one is not blank. The row and column tests share blank_line and differ only in how
 * they fetch a pixel.
 */
#include "ui/dialogs/margin_detection.h"

#include <QColor>

#include <algorithm>

namespace pelmar::ui::dialogs {

namespace {

// The darkest channel decides: (250, 250, 240) fails a threshold of 245 because of its blue. Alpha
// is not looked at.
bool white_enough(QRgb p, int threshold) {
    return std::min({qRed(p), qGreen(p), qBlue(p)}) >= threshold;
}

// Applies the rule to `count` pixels fetched by `at(i)`.
template <typename At>
bool blank_line(int count, const BlankRule& rule, At at) {
    if (rule.ignore_white) {
        for (int i = 0; i < count; ++i) {
            if (!white_enough(at(i), rule.threshold)) return false;
        }
        return true;
    }
    if (rule.ignore_uniform) {
        // Must come before at(0), which would read outside an empty line.
        if (count == 0) return true;
        const QRgb first = at(0);
        for (int i = 1; i < count; ++i) {
            if (at(i) != first) return false;
        }
        return true;
    }
    return false;
}

// Scan lines are read as QRgb, which needs 32-bit pixels. Converting once in find_content_bounds
// makes the later per-line calls cheap, as they return a shared copy.
QImage as_argb(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
               ? image
               : image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int threshold_from_sensitivity(int index) {
    switch (index) {
        case 0:
            return 230;
        case 2:
            return 252;
        default:
            return 245;
    }
}

bool is_blank_row(const QImage& image, int y, const BlankRule& rule) {
    const QImage img = as_argb(image);
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    return blank_line(img.width(), rule, [line](int x) { return line[x]; });
}

bool is_blank_col(const QImage& image, int x, const BlankRule& rule) {
    const QImage img = as_argb(image);
    return blank_line(img.height(), rule,
                      [&img, x](int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]; });
}

ContentBounds find_content_bounds(const QImage& image, const BlankRule& rule) {
    const QImage img = as_argb(image);
    const int w = img.width();
    const int h = img.height();
    ContentBounds b;
    b.top = 0;
    while (b.top < h && is_blank_row(img, b.top, rule)) ++b.top;
    if (b.top < h) {
        // Row b.top is known to hold content, so the upward scan stops there at the latest.
        b.last_row = h - 1;
        while (b.last_row > 0 && is_blank_row(img, b.last_row, rule)) --b.last_row;
    } else {
        b.last_row = h - 1;
    }
    b.left = 0;
    while (b.left < w && is_blank_col(img, b.left, rule)) ++b.left;
    if (b.left < w) {
        int x = w - 1;
        while (x > 0 && is_blank_col(img, x, rule)) --x;
        // This edge is exclusive while last_row is inclusive: content in columns 2 to 6 gives left
        // = 2 and right_edge = 7.
        b.right_edge = x + 1;
    } else {
        b.right_edge = w;
    }
    return b;
}

}  // namespace pelmar::ui::dialogs
