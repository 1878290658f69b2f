#pragma once

#include <QSizeF>

namespace pelmar::ui::viewer {

// Zoom factors (layout pixels per PDF point) that fit a page into a viewport. Pure functions, no state.
// Results are clamped to [0.1, 8.0] and snapped to a round step when one lies within 3 %.
class FitCalculator {
public:
    // The largest zoom that shows the whole page with `margin` pixels on every side. Any size of 0 or less
    // (a page that is not loaded yet) answers 1.0.
    static double fit_page(QSizeF viewport, QSizeF page, double margin);

    // The zoom that makes the page as wide as the viewport minus two margins; 1.0 for a width of 0 or less.
    static double fit_width(QSizeF viewport, QSizeF page, double margin);

    // The same with heights.
    static double fit_height(QSizeF viewport, QSizeF page, double margin);

    // Limits a zoom to [0.1, 8.0]. A NaN stays NaN; callers pass computed ratios of positive sizes.
    static double clamp(double zoom);

    // The first of the steps 0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 8 within a
    // relative 3 % of `zoom`; otherwise `zoom` rounded to two decimals (halves away from zero).
    static double snap_to_nice(double zoom);
};

}  // namespace pelmar::ui::viewer
