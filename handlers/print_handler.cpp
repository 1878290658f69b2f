#include "handlers/print_handler.h"

#include "app/ui_state/state_manager.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/print_options.h"
#include "handlers/tab_document.h"

namespace pelmar {

namespace {

const QString kNoDocumentMessage = QStringLiteral("No document open");
const QString kNoDocumentError = QStringLiteral("No document");
const QString kNotImplemented = QStringLiteral("Not implemented");

// Nothing was printed or written: the answer says so and still repeats what was asked.
HandlerResult not_implemented(const QVariantMap& data) {
    HandlerResult r = error_result(kNotImplemented);
    r.data = data;
    return r;
}

}  // namespace

PrintHandler::PrintHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString PrintHandler::name() const {
    return QStringLiteral("PrintHandler");
}

HandlerResult PrintHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::DOC_EXPORT_PDF:
        case cmd::DOC_EXPORT_TEXT:
        case cmd::DOC_EXPORT_HTML:
            return handle_export_pdf(s);
        case cmd::DOC_PRINT:
            return handle_print(s);
        case cmd::DOC_PRINT_PREVIEW:
            return handle_preview(s);
        case cmd::DOC_EXPORT_PNG:
            return handle_export_raster(s, QStringLiteral("png"));
        case cmd::DOC_EXPORT_JPG:
            return handle_export_raster(s, QStringLiteral("jpg"));
        case cmd::PAGE_EXPORT_UNLISTED:
            return handle_page_export(s);
        case cmd::PAGE_MERGE:
            return handle_page_merge(s);
        case cmd::PAGE_SPLIT_UNLISTED:
            return handle_page_split(s);
        case cmd::PAGE_IMPOSE_UNLISTED:
            return handle_impose(s, QStringLiteral("impose"));
        case cmd::PAGE_BOOKLET_UNLISTED:
            return handle_impose(s, QStringLiteral("booklet"));
        case cmd::PAGE_NUP_UNLISTED:
            return handle_impose(s, QStringLiteral("nup"));
        case cmd::PAGE_POSTER_UNLISTED:
            return handle_impose(s, QStringLiteral("poster"));
        default:
            return ok_result();
    }
}

int PrintHandler::total_pages(const TabDocument& doc) const {
    if (state_) {
        return state_->state_for_tab(doc.tab()).page_count;
    }
    return doc.page_count();
}

void PrintHandler::report_nothing_written() {
    // export_finished carries the path of a written file; nothing was written, so nothing may claim it was.
    emit export_error(kNotImplemented);
}

HandlerResult PrintHandler::handle_print(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit print_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const PrintOptions options = PrintOptions::from_payload(s.payload);
    const int n = total_pages(doc);
    // Nothing reaches a printer: print_finished would tell the status bar the job was printed.
    emit print_error(kNotImplemented);
    return not_implemented({{payload_keys::kPages, options.last_page >= 1 ? options.last_page : n},
                            {QStringLiteral("copies"), options.copies}});
}

HandlerResult PrintHandler::handle_preview(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit print_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const int page = s.payload.contains(payload_keys::kPage) ? s.payload.value(payload_keys::kPage).toInt()
                                                             : doc.current_page();
    emit preview_ready(QImage());
    return not_implemented({{payload_keys::kPage, page}});
}

HandlerResult PrintHandler::handle_export_pdf(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit export_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const QString path = s.payload.value(payload_keys::kPath).toString();
    if (path.isEmpty()) {
        emit export_error(QStringLiteral("No path"));
        return error_result(QStringLiteral("No path"));
    }
    report_nothing_written();
    return not_implemented({{payload_keys::kPath, path}});
}

HandlerResult PrintHandler::handle_export_raster(const Signal& s, const QString& format) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit export_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const QString path = s.payload.value(payload_keys::kPath).toString();
    if (path.isEmpty()) {
        emit export_error(QStringLiteral("No path"));
        return error_result(QStringLiteral("No path"));
    }
    const int page = s.payload.contains(payload_keys::kPage) ? s.payload.value(payload_keys::kPage).toInt()
                                                             : doc.current_page();
    const int dpi = s.payload.value(QStringLiteral("dpi"), 300).toInt();
    report_nothing_written();
    return not_implemented({{QStringLiteral("format"), format},
                            {payload_keys::kPage, page},
                            {QStringLiteral("dpi"), dpi},
                            {payload_keys::kPath, path}});
}

HandlerResult PrintHandler::handle_page_export(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit export_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const QString path = s.payload.value(payload_keys::kPath).toString();
    const int first = s.payload.value(QStringLiteral("first_page"), 1).toInt();
    const int last = s.payload.value(QStringLiteral("last_page"), total_pages(doc)).toInt();
    report_nothing_written();
    return not_implemented(
        {{payload_keys::kPath, path}, {QStringLiteral("first_page"), first}, {QStringLiteral("last_page"), last}});
}

HandlerResult PrintHandler::handle_page_merge(const Signal& s) {
    const QStringList paths = s.payload.value(QStringLiteral("paths")).toStringList();
    const QString path = s.payload.value(payload_keys::kPath).toString();
    return not_implemented({{payload_keys::kCount, qint64(paths.size())}, {payload_keys::kPath, path}});
}

HandlerResult PrintHandler::handle_page_split(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        return error_result(kNoDocumentError);
    }
    return not_implemented({});
}

HandlerResult PrintHandler::handle_impose(const Signal& s, const QString& layout) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        return error_result(kNoDocumentError);
    }
    const int n_up = s.payload.value(QStringLiteral("n_up"), 2).toInt();
    const QString path = s.payload.value(payload_keys::kPath).toString();
    return not_implemented(
        {{QStringLiteral("layout"), layout}, {QStringLiteral("n_up"), n_up}, {payload_keys::kPath, path}});
}

}  // namespace pelmar
