/*
 * Builds Qt style sheet strings by filling colours and sizes into fixed templates; nothing is
 * stored, and the caller applies the result to its widget.
 */
#include "ui/dialogs/dialog_style.h"

namespace pelmar::ui::dialogs::style {

QString radio(const QString& text_colour) {
    // An empty colour becomes an empty fragment, and arg() still runs below, so no literal %1 is
    // left in the sheet.
    const QString colour = text_colour.isEmpty() ? QString() : QStringLiteral(" color: %1;").arg(text_colour);
    return QStringLiteral(
               "QRadioButton { font-size: 10pt; padding: 3px; spacing: 6px;%1 }"
               "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 6px; }"
               "QRadioButton::indicator:unchecked { border: 2px solid #9E9E9E; background: white; }"
               "QRadioButton::indicator:checked { border: 2px solid #2E7D32; background: #4CAF50; }")
        .arg(colour);
}

QString primary_button(const QString& padding) {
    return QStringLiteral(
               "QPushButton { font-weight: bold; color: white; background: #1976D2; padding: %1;"
               " border-radius: 4px; }"
               "QPushButton:hover { background: #1565C0; }")
        .arg(padding);
}

QString info_box(const QString& text, const QString& background, int padding, int radius, bool mono,
                 const QString& border) {
    // The two strings are filled in one pass, then each number takes the lowest marker left: 6 and
    // 3 give "padding: 6px; border-radius: 3px;". The closing semicolon lets the optional
    // declarations follow.
    QString sheet = QStringLiteral("color: %1; background: %2; padding: %3px; border-radius: %4px;")
                        .arg(text, background)
                        .arg(padding)
                        .arg(radius);
    if (mono) sheet += QStringLiteral(" font-family: monospace; font-size: 9pt;");
    if (!border.isEmpty()) sheet += QStringLiteral(" border: 1px solid %1;").arg(border);
    return sheet;
}

}  // namespace pelmar::ui::dialogs::style
