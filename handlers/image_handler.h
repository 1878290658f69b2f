#pragma once

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "image": import, export, adjustment, correction, effect and filter commands. It announces each and
// echoes its parameters, but changes no pixel, places no image and reads or writes no file; no command needs
// a document.
class ImageHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit ImageHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                          QObject* parent = nullptr);

    // "ImageHandler".
    QString name() const override;

signals:
    void image_imported(const QString& path, int page);
    void image_exported(const QString& path);
    void image_updated(int page);
    void image_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_import(const Signal& s);
    HandlerResult handle_export(const Signal& s);
    HandlerResult handle_adjust(const Signal& s, const QString& property);
    HandlerResult handle_filter(const Signal& s, const QString& filter);
    HandlerResult handle_auto(const Signal& s, const QString& mode);
};

}  // namespace pelmar
