#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

// Handler "settings": asks for the settings dialog. The other settings commands routed here answer ok and do
// nothing. Takes neither a bridge nor the UI state store. GUI thread only.
class SettingsHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    explicit SettingsHandler(QObject* parent = nullptr);

    // Answers its registration key, "settings".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    void show_settings_requested();

private:
    void handle_show();
};

}  // namespace pelmar
