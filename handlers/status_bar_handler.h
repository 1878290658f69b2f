#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "statusbar": turns status commands into a status message with a timeout and a severity, or a clear.
// Keeps no state between commands. The only failure is a message without text ("Empty status message").
class StatusBarHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    // Neither pointer is owned or used; a null bridge is replaced by the default bridge.
    StatusBarHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;
    bool is_thread_safe() const override;
    int priority() const override;

signals:
    // `severity` is passed on as the payload gives it; the handler's own defaults are "info", "success",
    // "warning" and "error".
    void status_message(const QString& text, int timeout_ms, const QString& severity);
    void status_cleared();

private:
    HandlerResult handle_status_message(const Signal& s);
    HandlerResult handle_status_clear();

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
