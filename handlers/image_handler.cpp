#include "handlers/image_handler.h"

#include "handlers/handler_support.h"

namespace pelmar {

ImageHandler::ImageHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString ImageHandler::name() const {
    return QStringLiteral("ImageHandler");
}

HandlerResult ImageHandler::dispatch(const Signal&) {
    const QString message = tr("Images cannot be placed, exported or edited in this version");
    emit image_error(message);
    return unavailable(message);
}

}  // namespace pelmar
