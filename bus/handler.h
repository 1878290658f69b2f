#pragma once

#include <QString>
#include <QStringList>

#include "bus/signal.h"

namespace pelmar {

// Interface of every command handler. A handler class derives from QObject first and IHandler second, so that
// it can emit Qt signals; holders keep IHandler pointers and dynamic_cast to the concrete class to connect
// them. Handlers run on the GUI thread, synchronously, while the issuer waits. They report failure in the
// returned HandlerResult and must not throw: CommandRouter::issue_async has no exception handling. The
// properties accepts_tab .. timeout_ms are declarations only; the router's dispatch does not consult them.
class IHandler {
public:
    virtual ~IHandler() = default;

    // The handler's own name. The router finds handlers by their registration key, which need not equal this.
    virtual QString name() const = 0;

    // Carries out the command `s.id` with the arguments of `s.payload`, for the tab named by the payload's
    // "tab_id" or else by `s.tab`.
    virtual HandlerResult on_signal(const Signal& s) = 0;

    // Whether the handler wants commands for `tab`; every tab by default.
    virtual bool accepts_tab(TabId tab) const { return true; }

    // Whether on_signal may run off the GUI thread; false by default.
    virtual bool is_thread_safe() const { return false; }

    // Declared ordering weight; 100 by default.
    virtual int priority() const { return 100; }

    // Names of handlers this one relies on; none by default.
    virtual QStringList depends_on() const { return {}; }

    // Declared time budget in milliseconds; 5000 by default.
    virtual int timeout_ms() const { return 5000; }
};

}  // namespace pelmar
