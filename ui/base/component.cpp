/*
 * Turns a send from a menu or toolbar into one router call. The shorter overloads fill in the
 * stored tab or source_name() and end in the four-argument send, which replaces tab 0, completes
 * the payload and issues the command.
 */
#include "ui/base/component.h"

#include <QDebug>
#include <QMenu>
#include <QVariantMap>
#include <QWidget>

#include "bus/command_router.h"

namespace pelmar::ui::base {

UiComponent::UiComponent(CommandRouter* router, QObject* parent) : QObject(parent), router_(router) {
    if (!router_) qWarning() << "[UiComponent] null router";
}

QString UiComponent::source_name() const {
    return QStringLiteral("UI");
}

int UiComponent::window_active_tab(const QWidget* widget) {
    // A menu is a window of its own but never holds the property: climb past it to the widget it belongs to.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The nearest window that is not a menu decides, even without the property: a widget in a
        // dialog gets 0, not the tab of the window behind it.
        if (w->isWindow() && !qobject_cast<const QMenu*>(w)) {
            const QVariant v = w->property("active_tab_id");
            return v.isValid() ? v.toInt() : 0;
        }
    }
    return 0;
}

void UiComponent::send(unsigned id, int tab, const QString& source, const QVariant& payload) {
    if (!router_) {
        qWarning() << "[UiComponent] send: no router — dropping" << id;
        return;
    }
    if (tab == 0) {
        // Looked up on each send, so a tab switch needs no notice here. A parent that is not a
        // widget leaves the tab at 0.
        if (auto* widget = qobject_cast<QWidget*>(parent())) tab = window_active_tab(widget);
    }
    QVariantMap map = payload.canConvert<QVariantMap>() ? payload.toMap() : QVariantMap();
    if (!map.contains(QStringLiteral("tab_id"))) map.insert(QStringLiteral("tab_id"), tab);
    router_->issue_async(id, static_cast<TabId>(tab), source, map);
}

void UiComponent::send(unsigned id, const QVariant& payload) {
    send(id, current_tab_id_, source_name(), payload);
}

void UiComponent::send(unsigned id, const QString& source, const QVariant& payload) {
    send(id, current_tab_id_, source, payload);
}

void UiComponent::send(unsigned id, int tab, const QVariant& payload) {
    send(id, tab, source_name(), payload);
}

}  // namespace pelmar::ui::base
