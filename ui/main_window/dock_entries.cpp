/*
 * Ties a checkable menu entry to a dock in both directions: choosing the entry makes, shows or
 * hides the dock, and opening the menu sets the mark from the dock.
 */
#include "ui/main_window/dock_entries.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>

namespace pelmar::ui::main_window {

QAction* add_dock_entry(QMenu* menu, const QString& text, std::function<QDockWidget*()> make,
                        std::function<QDockWidget*()> made) {
    if (!menu) return nullptr;
    QAction* entry = menu->addAction(text);
    entry->setCheckable(true);
    QObject::connect(entry, &QAction::triggered, menu, [make = std::move(make)](bool checked) {
        QDockWidget* dock = make ? make() : nullptr;
        if (!dock) return;
        dock->setVisible(checked);
        if (checked) dock->raise();
    });
    // setChecked emits toggled but not triggered, so refreshing the mark doesn't run the handler
    // above.
    QObject::connect(menu, &QMenu::aboutToShow, entry, [entry, made = std::move(made)] {
        const QDockWidget* dock = made ? made() : nullptr;
        entry->setChecked(dock && !dock->isHidden());
    });
    return entry;
}

}  // namespace pelmar::ui::main_window
