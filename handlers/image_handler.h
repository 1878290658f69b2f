#pragma once

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "image": the image commands. IMG_EXPORT writes one image placed on a page ("page", default the
// current page; "index" among the page's images, default 0) to "path" at its own pixel size, in the format the
// file's extension names (PNG unless it says otherwise), atomically; its answer lists the page's images
// ("images": index, width, height). Placing, replacing, removing and editing images have no engine behind
// them: those commands answer ok false with the reason and change nothing: no pixel, no placed image, no file,
// no modified mark.
class ImageHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit ImageHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                          QObject* parent = nullptr);

    // "ImageHandler".
    QString name() const override;

signals:
    void image_exported(const QString& path);
    void image_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_export(const Signal& s);
    HandlerResult refuse(const QString& message);
};

}  // namespace pelmar
