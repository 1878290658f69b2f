/*
 * Maps layout commands to a page-layout mode number, stores it and announces it. Commands with a
 * fixed outcome name their mode directly, the toggle derives it from the stored mode, and the
 * automatic choice renders a small probe of the first page. All of these handlers end in answer(),
 * which applies the mode and returns it, so storing, signalling and replying stay in one place.
 * Several commands share a mode: reset gives the single page, and the cover variants give the
 * facing modes.
 */
#include "handlers/layout_handler.h"

#include <QImage>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/handler_support.h"
#include "support/layout/page_layout.h"

namespace pelmar {

using Mode = ui::viewer::PageLayout::Mode;

namespace {

// Pixels per PDF point of the probe render that decides between portrait and landscape.
constexpr float kProbeScale = 0.1f;

}  // namespace

LayoutHandler::LayoutHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString LayoutHandler::name() const {
    return QStringLiteral("LayoutHandler");
}

HandlerResult LayoutHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::LAYOUT_SINGLE:
            return handle_single();
        case cmd::LAYOUT_RESET:
            return handle_reset();
        case cmd::LAYOUT_TWO:
            return handle_two();
        case cmd::LAYOUT_GRID:
            return handle_grid();
        case cmd::LAYOUT_CONTINUOUS:
            return handle_continuous();
        case cmd::LAYOUT_AUTO:
            return handle_auto(s);
        case cmd::LAYOUT_TWO_FACING:
            return handle_two_facing();
        case cmd::LAYOUT_TWO_COVER:
            return handle_two_cover();
        case cmd::LAYOUT_TOGGLE_MODE:
            return handle_toggle();
        case cmd::LAYOUT_TWO_CONTINUOUS:
            return handle_two_cont();
        case cmd::LAYOUT_TWO_COVER_CONTINUOUS:
            return handle_two_cover_cont();
        default:
            // Success without a "mode" entry, which tells an ignored id from an applied command.
            return ok_result();
    }
}

QString LayoutHandler::mode_name(int mode) {
    switch (mode) {
        case Mode::Single:
            return QStringLiteral("Single");
        case Mode::Continuous:
            return QStringLiteral("Continuous");
        case Mode::TwoPage:
            return QStringLiteral("TwoPage");
        case Mode::TwoPageContinuous:
            return QStringLiteral("TwoPageContinuous");
        case Mode::TwoFacing:
            return QStringLiteral("TwoFacing");
        case Mode::TwoFacingContinuous:
            return QStringLiteral("TwoFacingContinuous");
        case Mode::Grid:
            return QStringLiteral("Grid");
        default:
            return QStringLiteral("Unknown");
    }
}

void LayoutHandler::apply_mode(int mode) {
    // An unchanged mode is not written again, so repeating a command causes no state update.
    if (state_ && state_->state().layout_mode != mode) {
        ui_state::UIStatePatch patch;
        patch.layout_mode = mode;
        state_->update(patch);
    }
    emit layout_mode_changed(mode);
}

HandlerResult LayoutHandler::answer(int mode) {
    apply_mode(mode);
    return ok_result({{QStringLiteral("mode"), mode}});
}

HandlerResult LayoutHandler::handle_single() {
    return answer(Mode::Single);
}

HandlerResult LayoutHandler::handle_continuous() {
    return answer(Mode::Continuous);
}

HandlerResult LayoutHandler::handle_two() {
    return answer(Mode::TwoPage);
}

HandlerResult LayoutHandler::handle_two_cont() {
    return answer(Mode::TwoPageContinuous);
}

HandlerResult LayoutHandler::handle_two_facing() {
    return answer(Mode::TwoFacing);
}

HandlerResult LayoutHandler::handle_two_cover_cont() {
    return answer(Mode::TwoFacingContinuous);
}

// The grid command shows pages two by two; no command selects the three-column grid mode.
HandlerResult LayoutHandler::handle_grid() {
    return answer(Mode::TwoPage);
}

HandlerResult LayoutHandler::handle_reset() {
    return answer(Mode::Single);
}

HandlerResult LayoutHandler::handle_two_cover() {
    return answer(Mode::TwoFacing);
}

// Cycles Single, TwoPage, Continuous and back to Single. Any other stored mode, such as Grid, also
// leads to Single. Without a store the current mode counts as Single, so each toggle then yields
// TwoPage.
HandlerResult LayoutHandler::handle_toggle() {
    const int current = state_ ? state_->state().layout_mode : static_cast<int>(Mode::Single);
    int next = Mode::Single;
    if (current == Mode::Single) {
        next = Mode::TwoPage;
    } else if (current == Mode::TwoPage) {
        next = Mode::Continuous;
    }
    return answer(next);
}

// Starts from Single and changes to Continuous only when the probe is wider than tall. A missing
// or closed bridge, an empty document, a failed render or a square page therefore keeps Single.
HandlerResult LayoutHandler::handle_auto(const Signal& s) {
    const int tab = resolve_command_tab(s, state_);
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    int mode = Mode::Single;
    // The tests run left to right, so a null bridge is not dereferenced and page 0 is rendered
    // only if it exists.
    if (bridge && bridge->is_open() && bridge->page_count() >= 1) {
        // At this scale a 612 x 792 page gives about 61 x 79 pixels and stays Single; 792 x 612
        // gives about 79 x 61 and becomes Continuous.
        const QImage probe = bridge->render_page(0, kProbeScale);
        if (!probe.isNull() && probe.width() > probe.height()) {
            mode = Mode::Continuous;
        }
    }
    return answer(mode);
}

}  // namespace pelmar
