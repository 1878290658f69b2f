/*
 * Turns a percentage into a chunk colour, puts that colour into a style sheet template and sets
 * both the number and the sheet on a QProgressBar, keeping no state between calls.
 */
#include "ui/statusbar/progress_bar_helper.h"

#include <QProgressBar>

namespace pelmar::ui::base {

QString ProgressBarHelper::chunk_color(int percent) {
    // The tests run upwards, so each needs only its upper bound: 24 stops here, 25 at the next
    // line, 50 passes both.
    if (percent < 25) return QStringLiteral("#EF4444");
    if (percent < 50) return QStringLiteral("#F97316");
    return QStringLiteral("#22C55E");
}

QString ProgressBarHelper::style_for(const QString& color) {
    return QStringLiteral(
               "QProgressBar {  border: 1px solid #444;  border-radius: 4px;  background: #2b2b2b;  "
               "text-align: center;  color: white;  font-weight: bold;  font-size: 9pt;}"
               "QProgressBar::chunk {  background-color: %1;  border-radius: 3px;}")
        .arg(color);
}

void ProgressBarHelper::apply(QProgressBar* bar, int value) {
    if (!bar) return;
    bar->setValue(value);
    bar->setStyleSheet(style_for(chunk_color(value)));
}

}  // namespace pelmar::ui::base
