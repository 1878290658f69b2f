#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include "tests/scenario/scenario.h"

// The window's drawing of a page compared with poppler's (pdftoppm) of a file at the same scale.
//
// The measure: for every pixel of a rectangle (grown by 2 pixels) where either drawing has ink (a channel
// below 235), the distance from our pixel to the nearest-coloured of poppler's pixels within one pixel of it
// (the largest of the three channel differences, 0..255), so that a stroke half a pixel off or a different
// antialiasing counts for little. A rectangle agrees when the mean of that distance over the inked pixels is
// at most kMeanLimit and at most kShareLimit of them are further than kFarDistance; a rectangle where neither
// has ink agrees. GUI thread only.
namespace pelmar::scenario {

inline constexpr double kMeanLimit = 20.0;
inline constexpr int kFarDistance = 64;
inline constexpr double kShareLimit = 0.06;

struct Agreement {
    double mean = 255;
    double share = 1;
    bool ok() const { return mean <= kMeanLimit && share <= kShareLimit; }
    QString said() const {
        return QStringLiteral("mean distance %1 (limit %2), share far %3 (limit %4)")
            .arg(mean, 0, 'f', 1)
            .arg(kMeanLimit)
            .arg(share, 0, 'f', 3)
            .arg(kShareLimit);
    }
};

// Poppler's drawing of page `number` (1 for the first) at `dpi`; null when pdftoppm fails.
QImage poppler_page(const QString& pdf, double dpi, int number = 1);
// The measure above, for `ours` (screen pixels) against `theirs` (poppler's pixels) over same-sized areas.
Agreement agreement(const QImage& shot, const QRect& ours, const QImage& page, const QRect& theirs);
// Where a page-space rectangle lies in poppler's image of a Letter page turned by `rotation` at `scale`.
QRect in_poppler(const QRectF& r, int rotation, double scale);
// Pixels of the window per point of the page shown at its current zoom.
double window_scale(Scenario& s);
// Where poppler's rectangle for `r` lies on the screen, counted from the page's top-left corner as the window
// shows it.
QRect on_screen_as_in_poppler(const Scenario& s, const QRectF& r, int rotation, double scale);
// Waits until the window agrees with `theirs` (poppler's drawing of the page turned by `rotation`, at
// `scale`) in every rectangle of `compared`; empty then, else every rectangle that disagrees, named after
// `label`.
QString disagreement(Scenario& s, const QImage& theirs, const QList<QRectF>& compared, int rotation,
                     double scale, const QString& label);

}  // namespace pelmar::scenario
