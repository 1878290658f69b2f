/*
 * Carries out the page and scroll commands of one tab at a time. on_signal works out the tab first
 * and keeps it in command_tab_, which the handlers below read instead of taking it as an argument.
 * A page command checks has_document, works out its target and goes through apply_page, which
 * writes the tab's UI state and then emits the signals. Scroll commands end in set_scroll, which
 * holds one position for the whole handler.
 */
#include "handlers/navigation_handler.h"

#include <algorithm>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"

namespace pelmar {

namespace {

// Looked up afresh for each use, so the handler follows a tab to whatever bridge it has now; the
// result can be null and callers check it.
IPdfBridge* tab_bridge(int tab) {
    return BridgeManager::instance().get_by_tab(tab);
}

bool is_snap_mode(int mode) {
    return mode == 0 || mode == 2 || mode == 4;
}

// Modes 2 and 4 are also snap modes, so there a next-page command moves two pages and asks for a
// scroll as well. The -1 that layout_mode gives without a state manager fits neither test.
bool is_two_page(int mode) {
    return mode >= 2 && mode <= 5;
}

HandlerResult page_result(int page) {
    return ok_result({{payload_keys::kPage, page}});
}

HandlerResult scroll_result(QPointF scroll) {
    return ok_result({{QStringLiteral("scroll"), scroll}});
}

}  // namespace

NavigationHandler::NavigationHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString NavigationHandler::name() const {
    return QStringLiteral("NavigationHandler");
}

HandlerResult NavigationHandler::on_signal(const Signal& s) {
    // Has to come before the dispatch: the handlers work on command_tab_, and receivers of the
    // signals they emit ask for it through command_tab().
    command_tab_ = resolve_command_tab(s, state_);
    switch (s.id) {
        case cmd::VIEW_NEXT_PAGE:
            return handle_next_page();
        case cmd::VIEW_PREV_PAGE:
            return handle_prev_page();
        case cmd::NAV_FIRST_PAGE:
            return handle_first_page();
        case cmd::NAV_GOTO_PAGE_UNLISTED:
        case cmd::NAV_GOTO_PAGE:
            return handle_goto_page(s);
        case cmd::NAV_LAST_PAGE:
            return handle_last_page();
        case cmd::NAV_GOTO_ANNOTATION:
            return handle_goto_annotation(s);
        case cmd::NAV_SCROLL_SET:
            return handle_scroll_set(s);
        case cmd::NAV_SCROLL_BY:
            return handle_scroll_by(s);
        default:
            // Ids outside this list are answered with a plain success and change nothing.
            return ok_result();
    }
}

// A page count in the UI state settles the matter without asking the bridge. An open bridge's own
// count is final too, even when it is zero, so the warning below is reached only when the state
// has no pages and no bridge is open.
bool NavigationHandler::has_document(int tab) const {
    if (state_ && state_->state_for_tab(tab).page_count > 0) {
        return true;
    }
    IPdfBridge* bridge = tab_bridge(tab);
    if (bridge && bridge->is_open()) {
        return bridge->page_count() > 0;
    }
    // state_pages is logged as -1 when there is no state manager, which tells that case from a tab
    // whose state holds 0 pages.
    qCWarning(ui_log()) << "[Nav] has_document FAILED:"
                        << "tab=" << tab
                        << "state_pages=" << (state_ ? state_->state_for_tab(tab).page_count : -1)
                        << "bridge_open=" << ((bridge && bridge->is_open()) ? "true" : "false");
    return false;
}

int NavigationHandler::total_pages(int tab) const {
    if (state_) {
        const int from_state = state_->state_for_tab(tab).page_count;
        if (from_state > 0) {
            return from_state;
        }
    }
    IPdfBridge* bridge = tab_bridge(tab);
    return (bridge && bridge->is_open()) ? bridge->page_count() : 0;
}

int NavigationHandler::current_page(int tab) const {
    return state_ ? state_->state_for_tab(tab).current_page : 0;
}

int NavigationHandler::layout_mode(int tab) const {
    return state_ ? state_->state_for_tab(tab).layout_mode : -1;
}

// The state is written before the signals go out, so a receiver that reads it finds the new page.
// The signals are emitted even if the page is the one already shown.
void NavigationHandler::apply_page(int tab, int page) {
    const int total = total_pages(tab);
    if (total < 1) {
        return;
    }
    page = std::clamp(page, 0, total - 1);
    if (state_) {
        ui_state::UIStatePatch patch;
        patch.current_page = page;
        // Storing the count along with the page means that a total taken from the bridge is
        // answered from the state from then on.
        patch.page_count = total;
        state_->update_for_tab(tab, patch);
    }
    emit current_page_changed(page);
    emit page_info_changed(page, total);
    if (state_ && is_snap_mode(layout_mode(tab))) {
        emit scroll_to_page_requested(page);
    }
}

HandlerResult NavigationHandler::handle_first_page() {
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document open"));
    }
    apply_page(command_tab_, 0);
    return page_result(0);
}

HandlerResult NavigationHandler::handle_last_page() {
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document open"));
    }
    // At least 0, because has_document and total_pages draw on the same two counts and the first
    // has just found one above zero.
    const int last = total_pages(command_tab_) - 1;
    apply_page(command_tab_, last);
    return page_result(last);
}

HandlerResult NavigationHandler::handle_prev_page() {
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document open"));
    }
    const int current = current_page(command_tab_);
    if (state_ && current > 0) {
        apply_page(command_tab_, current - 1);
        return page_result(current - 1);
    }
    // Being on the first page is not an error: the reply only carries the at_start mark, and no
    // signal is emitted.
    return ok_result({{QStringLiteral("at_start"), true}});
}

HandlerResult NavigationHandler::handle_next_page() {
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document"));
    }
    // In layout 3 with 10 pages, page 4 leads to 6, while page 8 would lead to 10, which is past
    // the last index 9, so the page stays and the reply says at_end.
    const int step = is_two_page_mode() ? 2 : 1;
    const int target = current_page(command_tab_) + step;
    if (target < total_pages(command_tab_)) {
        apply_page(command_tab_, target);
        return page_result(target);
    }
    return ok_result({{QStringLiteral("at_end"), true}});
}

HandlerResult NavigationHandler::handle_goto_page(const Signal& s) {
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document open"));
    }
    int target = s.payload.value(payload_keys::kPage).toInt();
    // toInt gives 0 for a missing key as well as for a real page 0; the contains test keeps an
    // explicit page 0 from being replaced by page_index.
    if (target == 0 && !s.payload.contains(payload_keys::kPage)) {
        target = s.payload.value(QStringLiteral("page_index")).toInt();
    }
    // Applies to whichever key supplied the number: 1 becomes index 0, and a one-based 0 becomes
    // -1, which the range check refuses.
    if (s.payload.value(QStringLiteral("one_based")).toBool()) {
        target -= 1;
    }
    const int total = total_pages(command_tab_);
    // Refused here rather than left to apply_page, whose clamp would silently turn page 12 of 10
    // into the last one. The message gives the 0-based target.
    if (target < 0 || target >= total) {
        return error_result(QStringLiteral("Page out of range: %1 (total=%2)").arg(target).arg(total));
    }
    apply_page(command_tab_, target);
    return page_result(target);
}

HandlerResult NavigationHandler::handle_goto_annotation(const Signal& s) {
    bool named = false;
    const int id = s.payload.value(QStringLiteral("comment_id")).toInt(&named);
    // `named` is false when the id is missing or is not a number; without it such a payload would
    // pass as id 0, which is valid.
    if (!named || id < 0) {
        return error_result(QStringLiteral("Invalid id"));
    }
    if (!has_document(command_tab_)) {
        return error_result(QStringLiteral("No document"));
    }
    emit annotation_requested(id);
    return ok_result({{QStringLiteral("comment_id"), id}});
}

HandlerResult NavigationHandler::handle_scroll_set(const Signal& s) {
    set_scroll(s.payload.value(QStringLiteral("scroll")).toPointF());
    return scroll_result(scroll_);
}

HandlerResult NavigationHandler::handle_scroll_by(const Signal& s) {
    scroll_by(s.payload.value(QStringLiteral("delta")).toPointF());
    return scroll_result(scroll_);
}

// The new position is stored before the signal, so scroll_position() already agrees with what a
// receiver is told. Setting the same position again emits nothing, which keeps a viewer that
// reports its position back from causing a loop.
void NavigationHandler::set_scroll(QPointF position) {
    const bool changed = position != scroll_;
    scroll_ = position;
    if (changed) {
        emit scroll_changed(position);
    }
}

void NavigationHandler::scroll_by(QPointF delta) {
    const double row = page_row_height();
    // In the page-at-a-time layouts only the direction of the vertical delta counts: with a row of
    // 1230 pixels, a delta of 5 moves down by 1230. The horizontal part is dropped. When the row
    // height is unknown (0), the delta is added as it stands.
    if (state_ && is_snap_scroll_mode() && row > 0) {
        set_scroll(QPointF(scroll_.x(), scroll_.y() + (delta.y() > 0 ? row : -row)));
        return;
    }
    set_scroll(scroll_ + delta);
}

double NavigationHandler::page_row_height() const {
    IPdfBridge* bridge = tab_bridge(command_tab_);
    if (!bridge || !bridge->is_open() || !state_) {
        return 0;
    }
    const auto& tab_state = state_->state_for_tab(command_tab_);
    const QSizeF size = bridge->page_size(std::max(tab_state.current_page, 0));
    if (size.width() <= 0 || size.height() <= 0) {
        return 0;
    }
    // The gap is scaled with the page: at zoom 1.5 a page 800 points high gives 1.5 x (800 + 20) =
    // 1230.
    return tab_state.zoom_factor * (size.height() + kRowGap);
}

bool NavigationHandler::is_two_page_mode() const {
    return state_ && is_two_page(layout_mode(command_tab_));
}

bool NavigationHandler::is_snap_scroll_mode() const {
    return state_ && is_snap_mode(layout_mode(command_tab_));
}

}  // namespace pelmar
