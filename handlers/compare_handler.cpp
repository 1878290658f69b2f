#include "handlers/compare_handler.h"

#include <utility>

#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

const QString kIndex = QStringLiteral("index");

// Report exports and comparison modes; these ids have no table row.
const IdNames& mode_by_id() {
    static const IdNames table = {{468, "text"}, {469, "image"}, {470, "layout"}, {471, "full"}};
    return table;
}

}  // namespace

CompareHandler::CompareHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString CompareHandler::name() const {
    return QStringLiteral("CompareHandler");
}

HandlerResult CompareHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::COMPARE_PDF:
            return handle_compare(s);
        case cmd::COMPARE_NEXT_DIFF:
            return handle_next_diff(s);
        case cmd::COMPARE_PREV_DIFF:
            return handle_prev_diff(s);
        case cmd::COMPARE_SWAP:
            std::swap(path_a_, path_b_);
            return ok_result();
        case 466:
        case 467:
        case 483:
        case 484:
            return handle_export_report(s);
        default:
            break;
    }
    if (const auto mode = name_for(mode_by_id(), s.id)) {
        return handle_mode(s, *mode);
    }
    return ok_result();
}

HandlerResult CompareHandler::handle_compare(const Signal& s) {
    const QString a = text(s, QStringLiteral("path_a"));
    const QString b = text(s, QStringLiteral("path_b"));
    if (a.isEmpty() || b.isEmpty()) {
        const QString message = QStringLiteral("Compare needs both paths");
        emit compare_error(message);
        return error_result(message);
    }
    path_a_ = a;
    path_b_ = b;
    current_diff_ = -1;
    emit compare_started(a, b);
    emit compare_finished(0);
    return ok_result(
        {{QStringLiteral("path_a"), a}, {QStringLiteral("path_b"), b}, {QStringLiteral("diff_count"), 0}});
}

HandlerResult CompareHandler::handle_next_diff(const Signal&) {
    ++current_diff_;
    return ok_result({{kIndex, current_diff_}});
}

HandlerResult CompareHandler::handle_prev_diff(const Signal&) {
    if (current_diff_ > 0) {
        --current_diff_;
    }
    return ok_result({{kIndex, current_diff_}});
}

HandlerResult CompareHandler::handle_export_report(const Signal& s) {
    return ok_result({{payload_keys::kPath, text(s, payload_keys::kPath)}});
}

HandlerResult CompareHandler::handle_mode(const Signal&, const QString& mode) {
    return ok_result({{QStringLiteral("mode"), mode}});
}

}  // namespace pelmar
