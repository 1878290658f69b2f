/*
 * Answers the account query from a fixed in-memory record and turns every other command into a
 * refusal that goes out twice, as a signal and as the returned result.
 */
#include "account/cloud_handler.h"

#include "account/cloud_command_ids.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"

namespace pelmar {

const char* const CloudHandler::kUnavailable =
    "Not available: the cloud service cannot be reached";

CloudHandler::CloudHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    // Queued signal connections can carry a CloudAccount only once its type is registered at run
    // time.
    qRegisterMetaType<CloudAccount>();
}

QString CloudHandler::name() const {
    return QStringLiteral("CloudHandler");
}

// Also false when there is no bridge at all.
bool CloudHandler::has_document() const {
    return bridge_ && bridge_->is_open();
}

HandlerResult CloudHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::CLOUD_ACCOUNT:
            return ok_result({{QStringLiteral("logged_in"), account_.logged_in},
                              {QStringLiteral("provider"), account_.provider},
                              {QStringLiteral("email"), account_.email}});
        // account_ is const and starts signed out, so there is never a session to end.
        case cmd::CLOUD_LOGOUT:
            return refuse(QStringLiteral("Not logged in"));
        default:
            return refuse(QString::fromUtf8(kUnavailable));
    }
}

HandlerResult CloudHandler::refuse(const QString& text) {
    emit cloud_error(text);
    return error_result(text);
}

}  // namespace pelmar
