/*
 * Compares the signal's id with SETTINGS_SHOW and emits show_settings_requested on a match; the ok
 * result is the same either way, so it doesn't tell whether a dialog opened.
 */
#include "handlers/settings_handler.h"

#include "handlers/command_ids.h"
#include "handlers/handler_support.h"

namespace pelmar {

SettingsHandler::SettingsHandler(QObject* parent) : QObject(parent) {}

QString SettingsHandler::name() const {
    return QStringLiteral("settings");
}

HandlerResult SettingsHandler::on_signal(const Signal& s) {
    if (s.id == cmd::SETTINGS_SHOW) {
        handle_show();
    }
    return ok_result();
}

void SettingsHandler::handle_show() {
    emit show_settings_requested();
}

}  // namespace pelmar
