/*
 * Funnels the in, out, combo and actual-size commands through apply_zoom, the one place that
 * clamps, labels, stores and announces a factor. Each of them answers with the factor really
 * applied, which may differ from the one asked for. Steps start from current_factor, which prefers
 * the store, so a zoom stored by other code becomes the base of the next step. Fit commands skip
 * this path.
 */
#include "handlers/zoom_handler.h"

#include <cmath>

#include "support/ui_state/state_manager.h"
#include "handlers/command_ids.h"
#include "handlers/handler_support.h"

namespace pelmar {

namespace {

HandlerResult factor_result(double factor) {
    return ok_result({{QStringLiteral("factor"), factor}});
}

}  // namespace

ZoomHandler::ZoomHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString ZoomHandler::name() const {
    return QStringLiteral("ZoomHandler");
}

HandlerResult ZoomHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::VIEW_ZOOM_IN:
            return handle_zoom_in();
        case cmd::VIEW_ZOOM_OUT:
            return handle_zoom_out();
        case cmd::VIEW_FIT_WIDTH:
        case cmd::FIT_WIDTH_UNLISTED:
            return handle_fit_width();
        case cmd::VIEW_ZOOM_COMBO:
            return handle_zoom_combo(s);
        case cmd::VIEW_ACTUAL_SIZE:
            return handle_actual_size();
        case cmd::LAYOUT_FIT_PAGE:
            return handle_fit_page();
        default:
            return ok_result();
    }
}

double ZoomHandler::clamp_factor(double factor) {
    // NaN compares false with both limits, so without this test it would fall through and be
    // returned.
    if (std::isnan(factor)) {
        return 1.0;
    }
    if (factor < kMinFactor) {
        return kMinFactor;
    }
    if (factor > kMaxFactor) {
        return kMaxFactor;
    }
    return factor;
}

QString ZoomHandler::format_label(double factor) {
    // Rounding matters because 1.15 * 100 lands just under 115 in a double, and truncation would
    // show 114%.
    return QStringLiteral("%1%").arg(std::lround(clamp_factor(factor) * 100.0));
}

double ZoomHandler::apply_zoom(double factor) {
    const double applied = clamp_factor(factor);
    const QString label = format_label(applied);
    last_factor_ = applied;
    if (state_) {
        ui_state::UIStatePatch patch;
        patch.zoom_factor = applied;
        patch.zoom_label = label;
        state_->update(patch);
    }
    emit zoom_changed(applied, label);
    return applied;
}

double ZoomHandler::current_factor() const {
    return state_ ? state_->state().zoom_factor : last_factor_;
}

HandlerResult ZoomHandler::handle_zoom_in() {
    // Two steps in from 1.0 give 1.1 and about 1.21. From 9.5 a step asks for 10.45 and gets 10.0;
    // stepping out again gives about 9.09, not 9.5.
    return factor_result(apply_zoom(current_factor() * kStep));
}

HandlerResult ZoomHandler::handle_zoom_out() {
    return factor_result(apply_zoom(current_factor() / kStep));
}

HandlerResult ZoomHandler::handle_zoom_combo(const Signal& s) {
    double factor = s.payload.value(QStringLiteral("factor")).toDouble();
    // A missing or unusable "factor" converts to 0 and falls back to "percent"; a positive factor
    // wins over any percent. Percent 150 becomes 1.5, while 2000 becomes 20 and is clamped to
    // 10.0, not refused.
    if (!(factor > 0)) {
        const double percent = s.payload.value(QStringLiteral("percent")).toDouble();
        // NaN fails both comparisons, so a non-number never reaches the UI state.
        if (!(percent > 0) || !(percent / 100.0 > 0)) {
            // Also reached by a percent so small that dividing it by 100 gives 0.
            return error_result(QStringLiteral("Invalid zoom payload"));
        }
        factor = percent / 100.0;
    }
    return factor_result(apply_zoom(factor));
}

HandlerResult ZoomHandler::handle_actual_size() {
    return factor_result(apply_zoom(1.0));
}

HandlerResult ZoomHandler::handle_fit_width() {
    // The answer carries no factor, because none is known here.
    emit fit_width_requested();
    return ok_result();
}

HandlerResult ZoomHandler::handle_fit_page() {
    emit fit_page_requested();
    return ok_result();
}

}  // namespace pelmar
