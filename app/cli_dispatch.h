#pragma once

#include <QStringList>
#include <functional>

class QObject;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::app {

// Issues one DOC_OPEN (100) per path, in order, with tab 0, source "main-cli" and the payload
// {"path": path, "tab_id": 0}. The router dispatches synchronously, so each path has been handled before the next
// is issued. An empty list only logs a warning.
void dispatch_cli_open(CommandRouter& router, const QStringList& paths);

// Arms the command-line dispatch once the window is on screen: a 0 ms single-shot timer that processes pending
// events and dispatches when `window_ready()` says the window can take documents; otherwise one retry 300 ms
// later that dispatches whatever the window's state then. Both timers use `context` (the application object),
// so neither fires once it is gone; `router` must live as long as `context`'s event loop runs.
void schedule_cli_dispatch(QObject* context, CommandRouter& router, const QStringList& paths,
                           std::function<bool()> window_ready);

}  // namespace pelmar::app
