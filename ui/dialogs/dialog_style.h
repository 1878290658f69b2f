#pragma once

#include <QString>

// Looks shared by the page dialogs, so the extract and crop dialogs cannot drift apart.
namespace pelmar::ui::dialogs::style {

// Round 12 x 12 radio indicators: grey ring when off, green ring filled green when on; `text_colour` (may be
// empty) colours the label.
QString radio(const QString& text_colour = QString());

// The bold white-on-blue default button with the given padding ("8px 24px").
QString primary_button(const QString& padding);

// A boxed information label: monospace 9 pt when `mono`, the given text and background colours, padding and
// corner radius in pixels, and an optional 1-pixel border colour.
QString info_box(const QString& text, const QString& background, int padding, int radius, bool mono,
                 const QString& border = QString());

}  // namespace pelmar::ui::dialogs::style
