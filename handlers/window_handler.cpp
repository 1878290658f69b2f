/*
 * Translates window commands into Qt signals and does no window work of its own. on_signal picks
 * one small method by command id, which emits its request and answers with the action's name, or
 * with the layout name for save and load; tile and cascade only answer an error. Requests go out
 * before the answer is built, so directly connected slots have run by the time the caller gets its
 * result.
 */
#include "handlers/window_handler.h"

#include "handlers/command_ids.h"
#include "handlers/handler_support.h"

namespace pelmar {

namespace {

// The text is read as Latin-1, so plain ASCII literals are expected. It is copied into a QString,
// so the pointer need not outlive the call.
HandlerResult action_result(const char* action) {
    return ok_result({{QStringLiteral("action"), QString::fromLatin1(action)}});
}

}  // namespace

WindowHandler::WindowHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(bridge), state_(state) {}

QString WindowHandler::name() const {
    return QStringLiteral("WindowHandler");
}

HandlerResult WindowHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::WINDOW_MINIMIZE:
            return handle_minimize();
        case cmd::WINDOW_ZOOM:
            return handle_zoom();
        case cmd::WINDOW_CLOSE:
            return handle_close();
        case cmd::WINDOW_TILE:
            return handle_tile();
        case cmd::WINDOW_CASCADE:
            return handle_cascade();
        case cmd::WINDOW_RESET_LAYOUT:
            return handle_reset_layout();
        case cmd::WINDOW_SAVE_LAYOUT:
            return handle_save_layout(s);
        case cmd::WINDOW_LOAD_LAYOUT:
            return handle_load_layout(s);
        // Other ids also answer ok, but without the "action" or "name" entry that a handled
        // command returns.
        default:
            return ok_result();
    }
}

QString WindowHandler::layout_name_from_payload(const Signal& s) {
    // A missing key yields an invalid QVariant, whose string is empty, so absent and empty names
    // share one path. Nothing is trimmed: a single space stays a name of its own.
    const QString name = s.payload.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("default") : name;
}

HandlerResult WindowHandler::handle_minimize() {
    emit minimize_requested();
    return action_result("minimize");
}

HandlerResult WindowHandler::handle_zoom() {
    emit zoom_requested();
    return action_result("zoom");
}

HandlerResult WindowHandler::handle_close() {
    emit close_requested();
    return action_result("close");
}

// Documents open as tabs of the one main window, so there are no document windows to arrange.
HandlerResult WindowHandler::handle_tile() {
    return error_result(QStringLiteral("Documents open as tabs of one window: there is nothing to tile"));
}

HandlerResult WindowHandler::handle_cascade() {
    return error_result(QStringLiteral("Documents open as tabs of one window: there is nothing to cascade"));
}

HandlerResult WindowHandler::handle_reset_layout() {
    emit reset_layout_requested();
    return action_result("reset");
}

HandlerResult WindowHandler::handle_save_layout(const Signal& s) {
    const QString name = layout_name_from_payload(s);
    // The request goes first, so directly connected slots have run before layout_saved is emitted.
    emit save_layout_requested();
    emit layout_saved(name);
    return ok_result({{QStringLiteral("name"), name}});
}

// Keeps the same order as saving. The answer holds the resolved name, so an empty payload reports
// "default".
HandlerResult WindowHandler::handle_load_layout(const Signal& s) {
    const QString name = layout_name_from_payload(s);
    emit load_layout_requested();
    emit layout_loaded(name);
    return ok_result({{QStringLiteral("name"), name}});
}

}  // namespace pelmar
