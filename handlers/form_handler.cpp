#include "handlers/form_handler.h"

#include "handlers/handler_support.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

FormHandler::FormHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString FormHandler::name() const {
    return QStringLiteral("FormHandler");
}

HandlerResult FormHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::FORM_LOCK:
            locked_ = true;
            return ok_result();
        case cmd::FORM_UNLOCK:
            locked_ = false;
            return ok_result();
        default:
            return refuse();
    }
}

HandlerResult FormHandler::refuse() {
    const QString message =
        has_document() ? tr("Form fields cannot be read or changed in this version") : tr("No document");
    emit form_error(message);
    return unavailable(message);
}

}  // namespace pelmar
