#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>

class QApplication;
class QLineEdit;
class QTabWidget;
class QWidget;

// The program's one look: a compiled-in style sheet and single-colour SVG icons tinted on demand. GUI thread
// only (icons are painted into pixmaps).
namespace pelmar::ui::theme {

// The application style sheet (a light, flat theme with blue accents). The toolbar handles refer to the icons
// "grip" and "grip-vertical", so the program's resources must be linked in for them to show.
QString stylesheet();

// Makes stylesheet() the application's style sheet. A null application does nothing.
void apply(QApplication* app);

// The icon ":/icons/icon_files/<name>.svg" painted (when first drawn) at 24 x 24 with every opaque pixel in
// `color` (its own opacity kept). A name without a resource (logged as a warning "no icon named"), or a file
// that is not valid SVG, gives a null icon; an invalid colour gives the file's own, untinted icon at its
// natural sizes.
QIcon icon(const QString& name, const QColor& color);

// icon(name) in the greyed colour #C0C0C0.
QIcon icon_disabled(const QString& name);

// An icon that calls `build` the first time its pixels, sizes or nullness are asked for, and from then on
// answers as the built icon: start-up makes many icons that are drawn late or never. `build` runs on the GUI
// thread, once.
QIcon lazy_icon(std::function<QIcon()> build);

// The widget a page of `tabs` is best made in: the tab widget's own page stack, where addTab() leaves it in
// place. Under the application style sheet, a widget moved to another parent is styled again with everything
// in it (a part with a style sheet of its own is polished anew); a page made anywhere else is moved by
// addTab(). `tabs` itself if its stack cannot be found; null for null.
QWidget* tab_page_parent(QTabWidget* tabs);

// Gives `field` its clear button just after it is first shown, or at its first text when that comes sooner.
// The button shows only while there is text, comes and goes at once (not Qt's fade of 160 ms), and its icon
// comes from the desktop's icon theme, whose first lookup reads the theme's whole index (15-35 ms on the GUI
// thread, far more on a busy machine): a field that is never shown never pays for it, and one that is pays
// while the user moves to type, not on the first key, where it would hold back what the typing asks for (a
// search). Null does nothing.
void clear_button_after_first_show(QLineEdit* field);
// Whether `field` has that clear button yet.
bool has_clear_button(const QLineEdit* field);

}  // namespace pelmar::ui::theme
