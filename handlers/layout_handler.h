#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "layout": turns layout commands into a page-layout mode (the PageLayout mode numbers) stored in the
// active tab's UI state, from where the state's own change signal reaches the viewer. The automatic choice
// looks at the shape of page 0 of the command's tab. No command fails; without a store the mode is still
// announced. GUI thread only.
class LayoutHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge (never used here).
    LayoutHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    // Every layout command answers {"mode": the applied mode}; other ids answer ok with no effect.
    HandlerResult on_signal(const Signal& s) override;

    // "Single", "Continuous", "TwoPage", "TwoPageContinuous", "TwoFacing", "TwoFacingContinuous", "Grid";
    // "Unknown" for any other value.
    static QString mode_name(int mode);

    // Patches the active tab when the mode differs from its current one, then always emits
    // layout_mode_changed.
    void apply_mode(int mode);

signals:
    void layout_mode_changed(int mode);

private:
    HandlerResult handle_single();
    HandlerResult handle_continuous();
    HandlerResult handle_two();
    HandlerResult handle_two_cont();
    HandlerResult handle_two_facing();
    HandlerResult handle_two_cover_cont();
    HandlerResult handle_grid();
    HandlerResult handle_reset();
    HandlerResult handle_two_cover();
    HandlerResult handle_toggle();
    HandlerResult handle_auto(const Signal& s);
    HandlerResult answer(int mode);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
