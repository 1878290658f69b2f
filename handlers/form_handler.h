#pragma once

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "form": the form commands. Keeps one program-wide lock flag (FORM_LOCK, FORM_UNLOCK). No form engine
// reads or writes fields in this version, so every other command answers ok false with the reason ("No
// document" first when the tab has none) and changes nothing: no field is filled, nothing is marked modified,
// no file is read or written.
class FormHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit FormHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "FormHandler".
    QString name() const override;
    bool locked() const { return locked_; }

signals:
    void form_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult refuse();

    bool locked_ = false;
};

}  // namespace pelmar
