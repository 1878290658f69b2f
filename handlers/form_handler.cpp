#include "handlers/form_handler.h"

#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

const QString kName = QStringLiteral("name");

}  // namespace

FormHandler::FormHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString FormHandler::name() const {
    return QStringLiteral("FormHandler");
}

HandlerResult FormHandler::dispatch(const Signal& s) {
    const QString csv = QStringLiteral("csv"), json = QStringLiteral("json"), excel = QStringLiteral("excel"),
                  xml = QStringLiteral("xml"), automatic = QStringLiteral("auto");
    switch (s.id) {
        case cmd::FORM_DETECT:
            return handle_detect(s);
        case cmd::FORM_FILL:
            return handle_fill(s);
        case cmd::FORM_CLEAR:
            emit form_cleared();
            mark_modified();
            return ok_result();
        case cmd::FORM_RESET:
            emit form_reset_done();
            mark_modified();
            return ok_result();
        case cmd::FORM_SAVE:
            return handle_save(s);
        case cmd::FORM_IMPORT_DATA:
            return handle_import_data(s, automatic);
        case cmd::FORM_EXPORT_DATA:
            return handle_export_data(s, automatic);
        case cmd::FORM_VALIDATE:
            return handle_validate(s);
        case cmd::FORM_FLATTEN:
            return handle_flatten(s);
        case cmd::FORM_LOCK:
            locked_ = true;
            return ok_result();
        case cmd::FORM_UNLOCK:
            locked_ = false;
            return ok_result();
        case cmd::FORM_TEMPLATE_SAVE:
            return handle_template(s, QStringLiteral("save"));
        case cmd::FORM_TEMPLATE_LOAD:
            return handle_template(s, QStringLiteral("load"));
        // The ids below have no table row; a direct call still reaches them.
        case 1126:
            return handle_template(s, QStringLiteral("manage"));
        case 1127:
            return handle_template(s, QStringLiteral("ocr"));
        case cmd::FORM_CSV_IMPORT:
            return handle_import_data(s, csv);
        case cmd::FORM_CSV_EXPORT:
            return handle_export_data(s, csv);
        case 1131:
            return handle_import_data(s, excel);
        case 1132:
            return handle_export_data(s, excel);
        case cmd::FORM_JSON_IMPORT:
            return handle_import_data(s, json);
        case cmd::FORM_JSON_EXPORT:
            return handle_export_data(s, json);
        case 1135:
            return handle_import_data(s, xml);
        case 1136:
            return handle_export_data(s, xml);
        default:
            // 1108..1115: one field command per field kind, in kind order.
            if (s.id >= 1108 && s.id <= 1115) {
                return handle_field(s, static_cast<FormFieldType>(s.id - 1108));
            }
            // Auto fill, batch fill, search, print, e-mail, submit and the rest: accepted, nothing to do.
            return ok_result();
    }
}

HandlerResult FormHandler::handle_detect(const Signal&) {
    if (!has_document()) {
        emit form_error(QStringLiteral("No document open"));
        return error_result(QStringLiteral("No document"));
    }
    fields_.clear();
    emit form_detected(fields_);
    return ok_result({{QStringLiteral("field_count"), qlonglong(fields_.size())}});
}

HandlerResult FormHandler::handle_fill(const Signal& s) {
    if (!has_document()) {
        emit form_error(QStringLiteral("No document open"));
        return error_result(QStringLiteral("No document"));
    }
    const QString field_name = text(s, QStringLiteral("field_name"));
    const QVariant value = s.payload.value(QStringLiteral("value"));
    if (field_name.isEmpty()) {
        emit form_error(QStringLiteral("No field name"));
        return error_result(QStringLiteral("No field name"));
    }
    if (locked_) {
        emit form_error(QStringLiteral("Form is locked"));
        return error_result(QStringLiteral("Form locked"));
    }
    emit form_field_filled(field_name, value);
    mark_modified();
    return ok_result({{QStringLiteral("field_name"), field_name}, {QStringLiteral("value"), value}});
}

HandlerResult FormHandler::handle_save(const Signal& s) {
    return ok_result({{payload_keys::kPath, text(s, payload_keys::kPath)}});
}

HandlerResult FormHandler::handle_import_data(const Signal& s, const QString& format) {
    const QString path = text(s, payload_keys::kPath);
    emit form_data_imported(0);
    return ok_result(
        {{QStringLiteral("format"), format}, {payload_keys::kPath, path}, {payload_keys::kCount, 0}});
}

HandlerResult FormHandler::handle_export_data(const Signal& s, const QString& format) {
    const QString path = text(s, payload_keys::kPath);
    emit form_data_exported(path);
    return ok_result({{QStringLiteral("format"), format}, {payload_keys::kPath, path}});
}

HandlerResult FormHandler::handle_field(const Signal&, FormFieldType type) {
    return ok_result({{QStringLiteral("type"), static_cast<int>(type)}});
}

HandlerResult FormHandler::handle_validate(const Signal&) {
    emit form_validated(true, {});
    return ok_result({{QStringLiteral("valid"), true}});
}

HandlerResult FormHandler::handle_template(const Signal& s, const QString& action) {
    const QString name = text(s, kName);
    if (action == QLatin1String("save")) {
        emit template_saved(name);
    } else if (action == QLatin1String("load")) {
        emit template_loaded(name);
    }
    return ok_result({{QStringLiteral("action"), action}, {kName, name}});
}

HandlerResult FormHandler::handle_flatten(const Signal&) {
    if (!has_document()) {
        return error_result(QStringLiteral("No document"));
    }
    mark_modified();
    return ok_result();
}

}  // namespace pelmar
