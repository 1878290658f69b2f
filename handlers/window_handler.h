#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "window": turns window commands into request signals that the window wiring acts on, and answers
// ok for them. Tile and cascade are refused with the reason (documents are tabs of one window, there is nothing
// to arrange). Keeps no state. GUI thread only.
class WindowHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Both pointers are stored unchanged (a null bridge stays null) and never used.
    WindowHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    // Payload "name" as a string; "default" when empty or absent.
    static QString layout_name_from_payload(const Signal& s);

signals:
    void minimize_requested();
    void zoom_requested();
    void close_requested();
    void reset_layout_requested();
    void save_layout_requested();
    void load_layout_requested();
    void layout_saved(const QString& name);
    void layout_loaded(const QString& name);

private:
    HandlerResult handle_minimize();
    HandlerResult handle_zoom();
    HandlerResult handle_close();
    HandlerResult handle_tile();
    HandlerResult handle_cascade();
    HandlerResult handle_reset_layout();
    HandlerResult handle_save_layout(const Signal& s);
    HandlerResult handle_load_layout(const Signal& s);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
