#pragma once

#include <QString>

#include "bus/command_router.h"

// Small helpers shared by the wiring's source files.
namespace pelmar::ui::wiring {

// The handler registered under `key` when it is of class Handler; null without a router, without such a
// handler or when the handler is of another class.
template <typename Handler>
Handler* find_handler(CommandRouter* router, const char* key) {
    return router ? dynamic_cast<Handler*>(router->get_handler(QString::fromLatin1(key))) : nullptr;
}

// The status bar's zoom text: "123%" for 1.234, the factor in percent rounded half up.
inline QString percent_label(double factor) {
    return QStringLiteral("%1%").arg(static_cast<int>(factor * 100.0 + 0.5));
}

}  // namespace pelmar::ui::wiring
