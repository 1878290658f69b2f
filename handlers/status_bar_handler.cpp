/*
 * Sorts incoming commands by id: the message ids share one path, STATUS_CLEAR has its own, and
 * other ids get a plain success with no signal. The message path fills gaps in the payload from
 * the command id and a fixed timeout, then emits the result and returns the same three values to
 * the caller. Nothing here draws the text; it leaves through the signals.
 */
#include "handlers/status_bar_handler.h"

#include "handlers/command_ids.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"

namespace pelmar {

namespace {

// STATUS_MESSAGE and STATUS_INFO both land in the default case, so a message id added later counts
// as "info" until it gets a case here.
QString default_severity(CommandId id) {
    switch (id) {
        case cmd::STATUS_SUCCESS:
            return QStringLiteral("success");
        case cmd::STATUS_WARNING:
            return QStringLiteral("warning");
        case cmd::STATUS_ERROR:
            return QStringLiteral("error");
        default:
            return QStringLiteral("info");
    }
}

}  // namespace

StatusBarHandler::StatusBarHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString StatusBarHandler::name() const {
    return QStringLiteral("StatusBarHandler");
}

bool StatusBarHandler::is_thread_safe() const {
    return true;
}

int StatusBarHandler::priority() const {
    return 100;
}

HandlerResult StatusBarHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::STATUS_MESSAGE:
        case cmd::STATUS_INFO:
        case cmd::STATUS_SUCCESS:
        case cmd::STATUS_WARNING:
        case cmd::STATUS_ERROR:
            return handle_status_message(s);
        case cmd::STATUS_CLEAR:
            return handle_status_clear();
        default:
            return ok_result();
    }
}

HandlerResult StatusBarHandler::handle_status_message(const Signal& s) {
    QString text = s.payload.value(payload_keys::kText).toString();
    if (text.isEmpty()) {
        text = s.payload.value(QStringLiteral("message")).toString();
    }
    if (text.isEmpty()) {
        return error_result(QStringLiteral("Empty status message"));
    }
    int timeout = s.payload.value(QStringLiteral("timeout")).toInt();
    // A missing or non-numeric timeout reads as 0, so it becomes 3000 just as 0 and -5 do; 1 is
    // the smallest value kept.
    if (timeout < 1) {
        timeout = kDefaultTimeoutMs;
    }
    QString severity = s.payload.value(QStringLiteral("severity")).toString();
    // A severity in the payload wins over the command: STATUS_ERROR with "warning" goes out as
    // "warning".
    if (severity.isEmpty()) {
        severity = default_severity(s.id);
    }
    emit status_message(text, timeout, severity);
    return ok_result({{payload_keys::kText, text},
                      {QStringLiteral("timeout"), timeout},
                      {QStringLiteral("severity"), severity}});
}

HandlerResult StatusBarHandler::handle_status_clear() {
    emit status_cleared();
    return ok_result();
}

}  // namespace pelmar
