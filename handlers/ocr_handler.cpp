#include "handlers/ocr_handler.h"

#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

// Settings that come from the command id alone, never from the payload. Ids without a table row are listed
// too: a direct call still reaches them.
const IdNames& language_by_id() {
    static const IdNames table = {{cmd::OCR_LANG_TAMIL, "ta"},
                                  {cmd::OCR_LANG_ENGLISH, "en"},
                                  {cmd::OCR_LANG_HINDI, "hi"},
                                  {1023, "te"},
                                  {1024, "ml"},
                                  {1025, "kn"},
                                  {1026, "bn"},
                                  {1027, "ar"},
                                  {1028, "zh"},
                                  {1029, "ja"},
                                  {1030, "ko"},
                                  {1031, "ru"},
                                  {1032, "de"},
                                  {1033, "fr"},
                                  {1034, "es"},
                                  {cmd::OCR_LANG_AUTO, "auto"},
                                  {1036, "multi"},
                                  {1037, "custom"}};
    return table;
}

const IdNames& mode_by_id() {
    static const IdNames table = {
        {cmd::OCR_MODE_FAST, "fast"}, {cmd::OCR_MODE_ACCURATE, "accurate"}, {1042, "auto"}};
    return table;
}

const IdNames& step_by_id() {
    static const IdNames table = {{cmd::OCR_DESKEW, "deskew"},
                                  {1044, "rotate_fix"},
                                  {cmd::OCR_DENOISE, "denoise"},
                                  {1046, "contrast_boost"},
                                  {1047, "threshold"}};
    return table;
}

const IdNames& detection_by_id() {
    static const IdNames table = {{cmd::OCR_TABLE_DETECT, "table"},
                                  {1049, "table_export"},
                                  {cmd::OCR_BARCODE, "barcode"},
                                  {1053, "qr"},
                                  {1054, "form"}};
    return table;
}

const IdNames& export_by_id() {
    static const IdNames table = {{cmd::OCR_EXPORT_TEXT, "text"},
                                  {cmd::OCR_EXPORT_PDF, "pdf"},
                                  {1018, "word"},
                                  {cmd::OCR_EXPORT_SEARCHABLE_PDF, "searchable_pdf"}};
    return table;
}

HandlerResult no_document_failure() {
    return error_result(QStringLiteral("No document"));
}

}  // namespace

OcrHandler::OcrHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString OcrHandler::name() const {
    return QStringLiteral("OcrHandler");
}

HandlerResult OcrHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::OCR_IMAGE:
        case cmd::OCR_REGION:
            return handle_image(s);
        case cmd::OCR_PAGE:
        case 1005:
        case 1006:
            return handle_page(s);
        case cmd::OCR_DOCUMENT:
        case 1007:
            return handle_document(s);
        case 1003:
            emit ocr_started(QStringLiteral("selection"));
            emit ocr_finished(0);
            return ok_result();
        case 1008:
        case 1082:
            return handle_batch(s);
        case cmd::OCR_CANCEL:
            cancelled_ = true;
            return ok_result();
        case cmd::OCR_PAUSE:
            paused_ = true;
            return ok_result();
        case cmd::OCR_RESUME:
            paused_ = false;
            return ok_result();
        default:
            break;
    }
    if (const auto word = name_for(export_by_id(), s.id)) {
        return handle_export(s, *word);
    }
    if (const auto word = name_for(language_by_id(), s.id)) {
        return handle_language(s, *word);
    }
    if (const auto word = name_for(mode_by_id(), s.id)) {
        return handle_mode(s, *word);
    }
    if (const auto word = name_for(step_by_id(), s.id)) {
        return handle_preprocess(s, *word);
    }
    if (const auto word = name_for(detection_by_id(), s.id)) {
        return handle_detect(s, *word);
    }
    // TEXT_OCR (the text handler answers it first), OCR_COPY and every other id: nothing to do.
    return ok_result();
}

void OcrHandler::begin_pass() {
    paused_ = false;
    cancelled_ = false;
}

void OcrHandler::emit_full_pass(const QString& scope) {
    emit ocr_started(scope);
    emit ocr_progress(0);
    emit ocr_progress(100);
    emit ocr_finished(0);
    emit ocr_result_ready({});
}

HandlerResult OcrHandler::handle_image(const Signal& s) {
    const QString path = text(s, payload_keys::kPath);
    if (!has_document() && path.isEmpty()) {
        emit ocr_error(QStringLiteral("No document or image"));
        return error_result(QStringLiteral("No source"));
    }
    begin_pass();
    emit_full_pass(QStringLiteral("image"));
    return ok_result({{QStringLiteral("blocks"), 0}});
}

HandlerResult OcrHandler::handle_page(const Signal& s) {
    const int p = page(s);
    if (!has_document()) {
        emit ocr_error(QStringLiteral("No document open"));
        return no_document_failure();
    }
    begin_pass();
    emit_full_pass(payload_keys::kPage);
    return ok_result({{payload_keys::kPage, p}, {QStringLiteral("blocks"), 0}});
}

HandlerResult OcrHandler::handle_document(const Signal&) {
    if (!has_document()) {
        emit ocr_error(QStringLiteral("No document open"));
        return no_document_failure();
    }
    begin_pass();
    emit ocr_started(QStringLiteral("document"));
    emit ocr_progress(100);
    emit ocr_finished(0);
    return ok_result({{QStringLiteral("blocks"), 0}});
}

HandlerResult OcrHandler::handle_batch(const Signal&) {
    emit ocr_started(QStringLiteral("batch"));
    emit ocr_finished(0);
    return ok_result();
}

HandlerResult OcrHandler::handle_export(const Signal& s, const QString& format) {
    const QString path = text(s, payload_keys::kPath);
    return ok_result({{QStringLiteral("format"), format}, {payload_keys::kPath, path}});
}

HandlerResult OcrHandler::handle_language(const Signal&, const QString& code) {
    language_ = code;
    return ok_result({{QStringLiteral("language"), code}});
}

HandlerResult OcrHandler::handle_mode(const Signal&, const QString& mode) {
    mode_ = mode;
    return ok_result({{QStringLiteral("mode"), mode}});
}

HandlerResult OcrHandler::handle_preprocess(const Signal&, const QString& step) {
    return ok_result({{QStringLiteral("step"), step}});
}

HandlerResult OcrHandler::handle_detect(const Signal&, const QString& kind) {
    return ok_result({{QStringLiteral("kind"), kind}});
}

}  // namespace pelmar
