#pragma once

#include <QString>

class QProgressBar;

namespace pelmar::ui::base {

// Colours a progress bar by how far it has come: red below 25 %, orange from 25 %, green from 50 %.
class ProgressBarHelper {
public:
    // The chunk colour for a percentage ("#EF4444", "#F97316" or "#22C55E"); values outside 0..100 are not
    // clamped, so a negative value is red and anything from 50 up is green.
    static QString chunk_color(int percent);
    // The bar's complete style sheet with `color` as the chunk colour.
    static QString style_for(const QString& color);
    // Sets the bar's value, then its style with the chunk colour of `value`. A null bar does nothing; a value
    // outside the bar's range leaves the bar's value as Qt decides (unchanged) but still colours it.
    static void apply(QProgressBar* bar, int value);
};

}  // namespace pelmar::ui::base
