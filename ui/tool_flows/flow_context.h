#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

#include "bus/signal.h"

class QWidget;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::tool_flows {

// What a flow needs of the window: the router to send the completed command, the window as the dialogs'
// parent, a status line and a way to redraw the pages of the active viewer. GUI thread only.
struct FlowContext {
    CommandRouter* router = nullptr;
    QWidget* window = nullptr;
    std::function<void(const QString& text, int timeout_ms)> status;
    std::function<void()> refresh_pages;
    // The window's active tab (0 when none); the tab an entry without a tab of its own acts on.
    std::function<int()> active_tab;
    // The current page (0-based) of tab `tab`.
    std::function<int(int tab)> current_page;

    // Sends `id` for tab `tab` as the menu that started the flow would.
    void issue(CommandId id, int tab, QVariantMap payload) const;
    void show_status(const QString& text, int timeout_ms = 5000) const;
    // A warning box and the same text in the status line.
    void warn(const QString& title, const QString& text) const;
};

}  // namespace pelmar::ui::tool_flows
