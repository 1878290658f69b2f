#pragma once

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include "handlers/tool_handler_base.h"

namespace pelmar {

// The kind of a form field; the values 0 to 7 are what the field commands 1108..1115 pass.
enum class FormFieldType { Text = 0, CheckBox, RadioButton, ComboBox, ListBox, PushButton, Signature, Date };

// One form field as a form engine would report it. Nothing creates one yet, so every list of them is empty.
struct FormField {
    QString name;
    int page = 0;
    QRectF rect;
    FormFieldType type = FormFieldType::Text;
    QVariant value;
    bool required = false;
    bool read_only = false;
    int max_length = 0;
    QStringList options;
    QString tooltip;
    QString default_value;
};

// Handler "form": the form commands. Keeps a field list (always empty: no form engine reads fields) and one
// program-wide lock flag, refuses to fill a locked form, and marks the document modified on fill, clear,
// reset and flatten. No file is read or written by the import, export or template commands.
class FormHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit FormHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "FormHandler".
    QString name() const override;
    bool locked() const { return locked_; }

signals:
    void form_detected(const QList<pelmar::FormField>& fields);
    void form_field_filled(const QString& field_name, const QVariant& value);
    void form_cleared();
    void form_reset_done();
    void form_validated(bool valid, const QStringList& errors);
    void form_data_imported(int fields_count);
    void form_data_exported(const QString& path);
    void template_loaded(const QString& name);
    void template_saved(const QString& name);
    void form_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_detect(const Signal& s);
    HandlerResult handle_fill(const Signal& s);
    HandlerResult handle_save(const Signal& s);
    HandlerResult handle_import_data(const Signal& s, const QString& format);
    HandlerResult handle_export_data(const Signal& s, const QString& format);
    HandlerResult handle_field(const Signal& s, FormFieldType type);
    HandlerResult handle_validate(const Signal& s);
    HandlerResult handle_template(const Signal& s, const QString& action);
    HandlerResult handle_flatten(const Signal& s);

    QList<FormField> fields_;
    bool locked_ = false;
};

}  // namespace pelmar
