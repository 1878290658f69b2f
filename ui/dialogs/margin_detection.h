#pragma once

#include <QImage>

// Blank-margin detection of the crop dialog over a page rendered at half a pixel per point. Widget-free, so
// the rules can be checked on made-up images. Every pixel of a line is examined; there is no sampling.
namespace pelmar::ui::dialogs {

// Which lines count as blank. With `ignore_white`, a line whose every pixel has all of red, green and blue at
// or above `threshold`; else with `ignore_uniform`, a line whose every pixel equals its first one (full
// ARGB); with neither, no line is blank. A line of no pixels is blank when either test is on.
struct BlankRule {
    int threshold = 245;
    bool ignore_white = true;
    bool ignore_uniform = true;
};

// The whiteness threshold of a sensitivity index: 0 gives 230, 2 gives 252, anything else 245.
int threshold_from_sensitivity(int index);

bool is_blank_row(const QImage& image, int y, const BlankRule& rule);
bool is_blank_col(const QImage& image, int x, const BlankRule& rule);

// The content's pixel bounds: first non-blank row and column, the last non-blank row and one past the last
// non-blank column. An all-blank image gives top = height, left = width, last_row = height - 1 and
// right_edge = width, which makes an empty box.
struct ContentBounds {
    int left = 0;
    int top = 0;
    int right_edge = 0;
    int last_row = 0;
};
ContentBounds find_content_bounds(const QImage& image, const BlankRule& rule);

}  // namespace pelmar::ui::dialogs
