/*
 * Runs a page-by-page comparison of two files as a background job and keeps its list of
 * differences for later commands to walk through. A compare command settles both paths, empties
 * the previous result and starts the job; the job's outcome comes back through on_finished, which
 * fills the list and announces it. Stepping and swapping work on that stored list, so they depend
 * on a comparison having finished. The mode commands only change the options that the next
 * comparison copies.
 */
#include "handlers/compare_handler.h"

#include <QMetaMethod>
#include <utility>

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

const QString kIndex = QStringLiteral("index");
const QString kPathA = QStringLiteral("path_a");
const QString kPathB = QStringLiteral("path_b");

// Comparison modes; these ids have no table row.
const IdNames& compare_mode_by_id() {
    // "layout" is listed so that handle_mode can refuse it with its own message instead of the
    // general one in dispatch.
    static const IdNames table = {{468, "text"}, {469, "image"}, {470, "layout"}, {471, "full"}};
    return table;
}

}  // namespace

CompareHandler::CompareHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {
    qRegisterMetaType<PageDifference>();
    // Integer percent, rounded down: 3 of 8 pages gives 37. A total of 0 reports 100 and avoids
    // dividing by zero.
    connect(&job_, &ToolJob::progress, this,
            [this](int done, int total) { emit compare_progress(total > 0 ? done * 100 / total : 100); });
    connect(&job_, &ToolJob::finished, this, &CompareHandler::on_finished);
}

QString CompareHandler::name() const {
    return QStringLiteral("CompareHandler");
}

HandlerResult CompareHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::COMPARE_PDF:
            return handle_compare(s);
        case cmd::COMPARE_NEXT_DIFF:
            return handle_step(+1);
        case cmd::COMPARE_PREV_DIFF:
            return handle_step(-1);
        case cmd::COMPARE_SWAP:
            return handle_swap();
        default:
            break;
    }
    if (const auto mode = name_for(compare_mode_by_id(), s.id)) {
        return handle_mode(*mode);
    }
    // Merging the two documents and exporting a report.
    return fail(tr("This comparison command is not available"));
}

// Listeners of compare_error and the sender of the command get the same message.
HandlerResult CompareHandler::fail(const QString& message) {
    emit compare_error(message);
    return unavailable(message);
}

HandlerResult CompareHandler::handle_compare(const Signal& s) {
    QString a = text(s, kPathA);
    if (a.isEmpty() && has_document()) a = bridge()->current_path();
    const QString b = text(s, kPathB);
    if (a.isEmpty()) return fail(tr("Open a document to compare first"));
    if (b.isEmpty()) {
        if (isSignalConnected(QMetaMethod::fromSignal(&CompareHandler::second_document_wanted))) {
            emit second_document_wanted(command_tab());
            // Nothing has been started here; the answer names the payload key that a repeated
            // command has to supply.
            return ok_result({{QStringLiteral("asked"), kPathB}});
        }
        return fail(tr("Choose the document to compare with"));
    }
    // Checked before any member changes, so a refused command leaves the running comparison's
    // paths and list alone.
    if (job_.running()) return fail(tr("A comparison is already running"));
    path_a_ = a;
    path_b_ = b;
    differences_.clear();
    current_diff_ = -1;
    const ComparisonOptions options = options_;
    emit compare_started(a, b);
    // The job captures copies of the paths and options and touches no member, so a mode command
    // during the run cannot affect it. Returning false from the callback asks the comparison to
    // stop.
    job_.start([a, b, options](JobControl& control) {
        const ComparisonOutcome outcome = compare_documents(a, b, options, [&control](int done, int total) {
            control.report(done, total);
            return !control.cancelled();
        });
        if (!outcome.ok) return JobOutcome::failure(outcome.error);
        QVariantList differences;
        for (const PageDifference& d : outcome.differences) differences.append(QVariant::fromValue(d));
        return JobOutcome::success({{QStringLiteral("differences"), differences},
                                    {QStringLiteral("pages_a"), outcome.pages_a},
                                    {QStringLiteral("pages_b"), outcome.pages_b}});
    });
    return ok_result({{kPathA, a}, {kPathB, b}, {QStringLiteral("running"), true}});
}

void CompareHandler::on_finished(bool ok, const QString& error, const QVariantMap& data) {
    if (!ok) {
        emit compare_error(error);
        return;
    }
    // Appending relies on handle_compare having cleared the list; after a failure it therefore
    // stays empty.
    for (const QVariant& d : data.value(QStringLiteral("differences")).toList()) {
        differences_.append(d.value<PageDifference>());
    }
    emit differences_found(differences_, data.value(QStringLiteral("pages_a")).toInt(),
                           data.value(QStringLiteral("pages_b")).toInt());
    emit compare_finished(int(differences_.size()));
}

HandlerResult CompareHandler::handle_step(int delta) {
    if (differences_.isEmpty()) return fail(tr("There are no differences to go to"));
    // Steps stop at the ends and do not wrap: with 3 differences, next at index 2 stays at 2. From
    // -1, where nothing is selected yet, either direction lands on 0.
    current_diff_ = qBound(0, current_diff_ < 0 && delta < 0 ? 0 : current_diff_ + delta,
                           int(differences_.size()) - 1);
    const PageDifference& d = differences_.at(current_diff_);
    emit diff_highlighted(d.page_a, d.page_b, current_diff_);
    return ok_result({{kIndex, current_diff_}, {QStringLiteral("page_a"), d.page_a}, {QStringLiteral("page_b"), d.page_b}});
}

HandlerResult CompareHandler::handle_swap() {
    if (job_.running()) return fail(tr("A comparison is running"));
    std::swap(path_a_, path_b_);
    // The stored result is mirrored instead of compared again: page_a 4, page_b -1, OnlyInFirst
    // becomes -1, 4, OnlyInSecond. Order and current index stay valid.
    for (PageDifference& d : differences_) {
        std::swap(d.page_a, d.page_b);
        if (d.kind == PageDifferenceKind::OnlyInFirst) {
            d.kind = PageDifferenceKind::OnlyInSecond;
        } else if (d.kind == PageDifferenceKind::OnlyInSecond) {
            d.kind = PageDifferenceKind::OnlyInFirst;
        }
    }
    return ok_result({{kPathA, path_a_}, {kPathB, path_b_}});
}

HandlerResult CompareHandler::handle_mode(const QString& mode) {
    if (mode == QLatin1String("layout")) return fail(tr("Layout comparison is not available"));
    // "text" turns pixels off, "image" turns text off, and "full" leaves both on.
    options_.text = mode != QLatin1String("image");
    options_.pixels = mode != QLatin1String("text");
    return ok_result({{QStringLiteral("mode"), mode}});
}

}  // namespace pelmar
