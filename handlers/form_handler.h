#pragma once

#include <QList>
#include <QVariant>

#include "bridge/records.h"
#include "handlers/tool_handler_base.h"

namespace pelmar {

// One form field as the form commands report it.
using FormField = FormFieldRecord;

// Handler "form": the form commands, done through the bridge's form functions. FORM_DETECT lists the tab's
// fields (name, kind, value); FORM_FILL fills one ("field_name", "value": text, a choice's label, true/false
// for a check box, a radio button's export value) unless the form is locked; FORM_FLATTEN draws the fields
// into their pages; the data commands write the fields' values to a JSON or CSV file (atomically) and fill
// fields from a JSON file. The lock (FORM_LOCK, FORM_UNLOCK) is one flag for the whole program. A command that
// does not do its work (no document, no such field, a value the field refuses, and every command without an
// engine behind it: clear, reset, validation, templates, batches, submission) answers ok false with the reason
// and marks nothing modified.
class FormHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit FormHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "FormHandler".
    QString name() const override;
    bool locked() const { return locked_; }
    // The fields the last FORM_DETECT found.
    QList<FormField> fields() const { return fields_; }

signals:
    void form_detected(const QList<pelmar::FormField>& fields);
    void form_field_filled(const QString& field_name, const QVariant& value);
    void form_data_imported(int fields_count);
    void form_data_exported(const QString& path);
    void form_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_detect();
    HandlerResult handle_fill(const Signal& s);
    HandlerResult handle_flatten();
    HandlerResult handle_export_data(const Signal& s, const QString& format);
    HandlerResult handle_import_data(const Signal& s, const QString& format);
    HandlerResult refuse(const QString& message);

    QList<FormField> fields_;
    bool locked_ = false;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::FormFieldRecord)
