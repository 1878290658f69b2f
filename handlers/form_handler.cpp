/*
 * Runs the form commands on the tab's document through the bridge. Dispatch picks the method; each
 * one checks for a document first, then its own conditions, then calls the bridge, and marks the
 * document modified only once something in it has changed. Failures go through refuse(), so the
 * form_error signal and the reply carry the same text. The lock stops filling, flattening and
 * importing, but not detecting or exporting. Export and import share the format choice and a file
 * layout in which field names are the keys.
 */
#include "handlers/form_handler.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/atomic_file.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

const QString kFieldName = QStringLiteral("field_name");
const QString kValue = QStringLiteral("value");
const QString kFormat = QStringLiteral("format");

// The kind goes out as its enum number, so reordering FormFieldKind would change what receivers
// read.
QVariantMap field_map(const FormField& field) {
    return {{QStringLiteral("name"), field.name},
            {QStringLiteral("type"), int(field.kind)},
            {kValue, field.value},
            {QStringLiteral("checked"), field.checked},
            {QStringLiteral("read_only"), field.read_only},
            {QStringLiteral("options"), field.options},
            {payload_keys::kPage, field.page}};
}

// The value a field's data file records: a check box's state as true/false, anything else as its text.
QJsonValue data_value(const FormField& field) {
    // A radio button is not a check box here, so its value is written as text.
    if (field.kind == FormFieldKind::CheckBox) return field.checked;
    return field.value;
}

QByteArray as_json(const QList<FormField>& fields) {
    QJsonObject object;
    // insert() replaces an existing key, so of several fields with the same name the last one's
    // value is kept; the CSV writes a row for each.
    for (const FormField& field : fields) object.insert(field.name, data_value(field));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Quoting each cell lets commas and line breaks stand inside it, and inner quotes are doubled: say
// "hi" becomes "say ""hi""".
QString csv_cell(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray as_csv(const QList<FormField>& fields) {
    QString out = QStringLiteral("name,value\r\n");
    for (const FormField& field : fields) {
        const QJsonValue value = data_value(field);
        // QJsonValue::toString() gives an empty string for a bool, so a check box has to be
        // spelled out as true or false first.
        const QString text = value.isBool() ? QString::fromLatin1(value.toBool() ? "true" : "false") : value.toString();
        out += csv_cell(field.name) + QLatin1Char(',') + csv_cell(text) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// "json" or "csv" for a format asked for as "auto": by the file's extension, JSON unless it says CSV.
QString resolved_format(const QString& format, const QString& path) {
    if (format != QLatin1String("auto")) return format;
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? QStringLiteral("csv")
                                                                                            : QStringLiteral("json");
}

}  // namespace

FormHandler::FormHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {
    // Registration lets these types travel through queued connections, which copy a signal's
    // arguments by type name.
    qRegisterMetaType<FormField>();
    qRegisterMetaType<QList<FormField>>();
}

QString FormHandler::name() const {
    return QStringLiteral("FormHandler");
}

HandlerResult FormHandler::dispatch(const Signal& s) {
    switch (s.id) {
        // Locking needs no document and stays in force when the user moves to another tab.
        case cmd::FORM_LOCK:
            locked_ = true;
            return ok_result();
        case cmd::FORM_UNLOCK:
            locked_ = false;
            return ok_result();
        case cmd::FORM_DETECT:
            return handle_detect();
        case cmd::FORM_FILL:
            return handle_fill(s);
        case cmd::FORM_FLATTEN:
            return handle_flatten();
        case cmd::FORM_EXPORT_DATA:
            return handle_export_data(s, QStringLiteral("auto"));
        case cmd::FORM_JSON_EXPORT:
            return handle_export_data(s, QStringLiteral("json"));
        case cmd::FORM_CSV_EXPORT:
            return handle_export_data(s, QStringLiteral("csv"));
        case cmd::FORM_IMPORT_DATA:
            return handle_import_data(s, QStringLiteral("auto"));
        case cmd::FORM_JSON_IMPORT:
            return handle_import_data(s, QStringLiteral("json"));
        default:
            return refuse(has_document() ? tr("This form command is not available") : tr("No document"));
    }
}

HandlerResult FormHandler::refuse(const QString& message) {
    emit form_error(message);
    return unavailable(message);
}

HandlerResult FormHandler::handle_detect() {
    if (!has_document()) return refuse(tr("No document"));
    // This list is a snapshot: later fills and imports do not refresh it, so fields() shows the
    // values as they were at detection.
    fields_ = bridge()->form_fields();
    emit form_detected(fields_);
    QVariantList list;
    for (const FormField& field : fields_) list.append(field_map(field));
    return ok_result({{QStringLiteral("field_count"), qint64(fields_.size())}, {QStringLiteral("fields"), list}});
}

HandlerResult FormHandler::handle_fill(const Signal& s) {
    if (!has_document()) return refuse(tr("No document"));
    const QString field = text(s, kFieldName);
    const QVariant value = s.payload.value(kValue);
    if (field.isEmpty()) return refuse(tr("No field name"));
    if (locked_) return refuse(tr("Form locked"));
    // The value is handed over as the payload's QVariant, without conversion; whether it suits the
    // field is for the bridge to decide, and its reason goes into the refusal. A payload without a
    // value passes an invalid QVariant.
    const Status filled = bridge()->fill_form_field(field, value);
    if (!filled) return refuse(tr("Field not filled: %1").arg(filled.reason()));
    mark_modified();
    emit form_field_filled(field, value);
    return ok_result({{kFieldName, field}, {kValue, value}});
}

HandlerResult FormHandler::handle_flatten() {
    if (!has_document()) return refuse(tr("No document"));
    if (locked_) return refuse(tr("Form locked"));
    QList<int> pages;
    const Status flattened = bridge()->flatten_form_fields(&pages);
    // Pages flattened before a failure are changed all the same.
    if (!pages.isEmpty()) mark_modified();
    if (!flattened) return refuse(tr("Form not flattened: %1").arg(flattened.reason()));
    // Reached only when the whole flatten succeeded; after a partial failure the detected list is
    // kept.
    fields_.clear();
    QVariantList list;
    for (int p : pages) list.append(p);
    return ok_result({{payload_keys::kPages, list}});
}

HandlerResult FormHandler::handle_export_data(const Signal& s, const QString& asked) {
    if (!has_document()) return refuse(tr("No document"));
    const QString path = text(s, payload_keys::kPath);
    if (path.isEmpty()) return refuse(tr("No file to write the form data to"));
    // Fields are read afresh instead of taken from fields_, so an export needs no earlier
    // detection and includes values filled since.
    const QList<FormField> fields = bridge()->form_fields();
    if (fields.isEmpty()) return refuse(tr("The document has no form fields"));
    const QString format = resolved_format(asked, path);
    QString reason;
    if (!write_file_atomically(path, format == QLatin1String("csv") ? as_csv(fields) : as_json(fields), &reason)) {
        return refuse(tr("%1 could not be written: %2").arg(path, reason));
    }
    emit form_data_exported(path);
    return ok_result({{kFormat, format}, {payload_keys::kPath, path}, {QStringLiteral("count"), int(fields.size())}});
}

HandlerResult FormHandler::handle_import_data(const Signal& s, const QString& asked) {
    if (!has_document()) return refuse(tr("No document"));
    if (locked_) return refuse(tr("Form locked"));
    const QString path = text(s, payload_keys::kPath);
    // The format is settled before the file is opened, so a ".csv" path under "auto" is refused
    // without being read. An empty path resolves to json and is caught by the open check below.
    const QString format = resolved_format(asked, path);
    if (format != QLatin1String("json")) return refuse(tr("Form data can be read from JSON files only"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return refuse(tr("%1 cannot be read: %2").arg(path, file.errorString()));
    }
    QJsonParseError parse;
    const QJsonDocument data = QJsonDocument::fromJson(file.readAll(), &parse);
    // A parse failure leaves a null document, so this one test turns away both broken JSON and
    // valid JSON whose top level is an array.
    if (!data.isObject()) return refuse(tr("%1 is not a JSON object of field values").arg(path));
    const QJsonObject values = data.object();
    // Every name is checked first, so a file naming a field the form lacks fills nothing.
    QStringList names;
    for (const FormField& field : bridge()->form_fields()) names.append(field.name);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!names.contains(it.key())) return refuse(tr("The form has no field named \"%1\"").arg(it.key()));
    }
    int count = 0;
    QStringList refused;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // toVariant() keeps the JSON type: true arrives as a bool, which is how the export writes
        // a check box, text as a string and a number as a double.
        const Status filled = bridge()->fill_form_field(it.key(), it.value().toVariant());
        if (filled) {
            ++count;
        } else {
            // A refused value does not stop the loop; the remaining fields are still tried and the
            // reasons are gathered for one message.
            refused.append(QStringLiteral("%1 (%2)").arg(it.key(), filled.reason()));
        }
    }
    // This must come before the refusal below, because fields already filled are not rolled back.
    // With three values and one refused, two stay filled and the document is modified, yet the
    // answer is ok false and form_data_imported is not sent. An empty object fills nothing, marks
    // nothing and succeeds with count 0.
    if (count > 0) mark_modified();
    if (!refused.isEmpty()) {
        return refuse(tr("%n field(s) filled; not filled: %1", nullptr, count).arg(refused.join(QStringLiteral("; "))));
    }
    emit form_data_imported(count);
    return ok_result({{kFormat, format}, {payload_keys::kPath, path}, {QStringLiteral("count"), count}});
}

}  // namespace pelmar
