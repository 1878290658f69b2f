#pragma once

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "image": import, export, adjustment, correction, effect and filter commands. No image engine stands
// behind them in this version, so each answers ok false with the reason and changes nothing: no pixel, no
// placed image, no file, no modified mark.
class ImageHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit ImageHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                          QObject* parent = nullptr);

    // "ImageHandler".
    QString name() const override;

signals:
    void image_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;
};

}  // namespace pelmar
