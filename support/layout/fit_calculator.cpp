/*
 * Turns viewport and page sizes into a zoom in one chain: take the margins off the viewport,
 * divide by the page size, limit the result, then snap it to a round step.
 */
#include "support/layout/fit_calculator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelmar::ui::viewer {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr double kSnapTolerance = 0.03;
constexpr std::array<double, 15> kNiceSteps{0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25,
                                            1.5, 1.75, 2.0,  2.5, 3.0,  4.0,  8.0};

// Room left on one axis after two margins; never below one pixel.
double usable(double extent, double margin) {
    // The floor keeps the ratio positive when the margins use up the whole viewport.
    return std::max(extent - 2 * margin, 1.0);
}

}  // namespace

double FitCalculator::fit_page(QSizeF viewport, QSizeF page, double margin) {
    if (viewport.width() <= 0 || viewport.height() <= 0 || page.width() <= 0 || page.height() <= 0) {
        return 1.0;
    }
    // The tighter axis decides: a 600 x 800 page in an 800 x 600 viewport with margin 20 gives
    // min(560/800, 760/600) = 0.7, which no step is near enough to change.
    const double z = std::min(usable(viewport.height(), margin) / page.height(),
                              usable(viewport.width(), margin) / page.width());
    return snap_to_nice(clamp(z));
}

double FitCalculator::fit_width(QSizeF viewport, QSizeF page, double margin) {
    if (viewport.width() <= 0 || page.width() <= 0) {
        return 1.0;
    }
    return snap_to_nice(clamp(usable(viewport.width(), margin) / page.width()));
}

double FitCalculator::fit_height(QSizeF viewport, QSizeF page, double margin) {
    if (viewport.height() <= 0 || page.height() <= 0) {
        return 1.0;
    }
    return snap_to_nice(clamp(usable(viewport.height(), margin) / page.height()));
}

double FitCalculator::clamp(double zoom) {
    if (zoom < kMinZoom) {
        return kMinZoom;
    }
    if (zoom > kMaxZoom) {
        return kMaxZoom;
    }
    return zoom;
}

double FitCalculator::snap_to_nice(double zoom) {
    for (const double step : kNiceSteps) {
        // The tolerance is relative to the step: 0.98 is 2 % off 1.0 and becomes 1.0, while 0.7 is
        // over 4 % from 0.67 and stays.
        if (std::abs(zoom - step) / step < kSnapTolerance) {
            return step;
        }
    }
    return std::round(zoom * 100.0) / 100.0;
}

}  // namespace pelmar::ui::viewer
