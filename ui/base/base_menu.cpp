/*
 * Builds menu entries whose trigger runs issue_entry, which asks before_send and, if that agrees,
 * sends the id through the menu's UiComponent under source_name(). The component is made a child
 * of the menu, and from there it climbs to the window whose active tab is used. Both virtuals are
 * called at trigger time.
 */
#include "ui/base/base_menu.h"

#include <QAction>
#include <QColor>

#include "support/logging/log_categories.h"
#include "ui/theme/theme.h"

namespace pelmar::ui::base {

QIcon menu_icon(const QString& name) {
    return name.isEmpty() ? QIcon() : theme::icon(name, QColor(QStringLiteral("#424242")));
}

BaseMenu::BaseMenu(const QString& title, CommandRouter* router, QWidget* parent)
    : QMenu(title, parent), component_(new UiComponent(router, this)) {
    if (!router) qCWarning(ui_log()) << "[BaseMenu] null router for" << title;
}

QString BaseMenu::source_name() const {
    return title().isEmpty() ? QStringLiteral("Menu") : title();
}

QAction* BaseMenu::add_command(const QString& text, unsigned id, const QKeySequence& shortcut,
                               const QString& icon) {
    auto* action = new QAction(text, this);
    // Stored as unsigned, so data().toUInt() gives the id back.
    action->setData(QVariant::fromValue(id));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (!icon.isEmpty()) action->setIcon(menu_icon(icon));
    connect(action, &QAction::triggered, this, [this, id] { issue_entry(id); });
    addAction(action);
    return action;
}

void BaseMenu::issue_entry(unsigned id) {
    if (before_send(id)) send(id, QVariant());
}

bool BaseMenu::before_send(unsigned id) {
    // An interceptor may carry the entry out before it answers true, so ask once per trigger.
    return !interceptor_ || !interceptor_(id);
}

void BaseMenu::send(unsigned id, const QVariant& payload) {
    component_->send(id, source_name(), payload);
}

void BaseMenu::send(unsigned id, int tab, const QVariant& payload) {
    component_->send(id, tab, source_name(), payload);
}

}  // namespace pelmar::ui::base
