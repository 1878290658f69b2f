#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "zoom": turns zoom commands into one factor (0.1 .. 10.0) with its percentage label, stores both in
// the active tab's UI state and announces them with zoom_changed. Fit commands are only passed on as
// requests: the viewer computes the fitting factor. The signals carry no tab; every viewer receives them. GUI
// thread only.
class ZoomHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    static constexpr double kMinFactor = 0.1;
    static constexpr double kMaxFactor = 10.0;
    static constexpr double kStep = 1.1;

    // Neither pointer is owned. A null bridge is replaced by the default bridge (which this handler never
    // uses); without a store the handler still announces zooms and remembers the last factor itself.
    ZoomHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    // Zoom in/out, combo, actual size, fit width (also id 355), fit page; other ids answer ok with no effect.
    HandlerResult on_signal(const Signal& s) override;

    // Limits a factor to 0.1 .. 10.0. A NaN factor becomes 1.0 rather than reaching the UI state.
    static double clamp_factor(double factor);
    // The factor's percentage, rounded half away from zero, followed by "%": 1.21 gives "121%".
    static QString format_label(double factor);

    // Clamps, labels, stores (patch to the active tab) and announces one factor; returns the factor applied.
    double apply_zoom(double factor);

signals:
    void zoom_changed(double factor, const QString& label);
    void fit_width_requested();
    void fit_page_requested();

private:
    HandlerResult handle_zoom_in();
    HandlerResult handle_zoom_out();
    HandlerResult handle_zoom_combo(const Signal& s);
    HandlerResult handle_actual_size();
    HandlerResult handle_fit_width();
    HandlerResult handle_fit_page();
    double current_factor() const;

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    double last_factor_ = 1.0;
};

}  // namespace pelmar
