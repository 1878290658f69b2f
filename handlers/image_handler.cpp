#include "handlers/image_handler.h"

#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

// Ids without a table row are listed too: a direct call still reaches them.
const IdNames& property_by_id() {
    static const IdNames table = {{cmd::IMG_BRIGHTNESS, "brightness"},
                                  {cmd::IMG_CONTRAST, "contrast"},
                                  {cmd::IMG_SATURATION, "saturation"},
                                  {623, "exposure"},
                                  {624, "highlights"},
                                  {625, "shadows"},
                                  {628, "temperature"},
                                  {629, "tint"},
                                  {630, "vibrance"},
                                  {631, "hue"},
                                  {632, "gamma"}};
    return table;
}

const IdNames& correction_by_id() {
    static const IdNames table = {{cmd::IMG_AUTO_ENHANCE, "enhance"}, {637, "color"}, {638, "contrast"}};
    return table;
}

const IdNames& filter_by_id() {
    static const IdNames table = {{cmd::FILTER_BLUR, "blur"},
                                  {cmd::FILTER_GAUSSIAN_BLUR, "gaussian_blur"},
                                  {cmd::FILTER_SHARPEN, "sharpen"},
                                  {cmd::FILTER_NOISE, "noise"},
                                  {cmd::FILTER_PIXELATE, "pixelate"},
                                  {cmd::FILTER_EMBOSS, "emboss"},
                                  {cmd::FILTER_EDGE_DETECT, "edge_detect"},
                                  {cmd::FILTER_CARTOON, "cartoon"},
                                  {cmd::FILTER_SKETCH, "sketch"},
                                  {cmd::FILTER_VIGNETTE, "vignette"}};
    return table;
}

}  // namespace

ImageHandler::ImageHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString ImageHandler::name() const {
    return QStringLiteral("ImageHandler");
}

HandlerResult ImageHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::IMG_IMPORT:
            return handle_import(s);
        case cmd::IMG_EXPORT:
            return handle_export(s);
        case cmd::IMG_RESET:
        case cmd::IMG_BLACK_WHITE:
        case cmd::IMG_SEPIA:
        case cmd::IMG_INVERT:
            emit image_updated(current_page());
            return ok_result();
        default:
            break;
    }
    if (const auto property = name_for(property_by_id(), s.id)) {
        return handle_adjust(s, *property);
    }
    if (const auto filter = name_for(filter_by_id(), s.id)) {
        return handle_filter(s, *filter);
    }
    if (const auto mode = name_for(correction_by_id(), s.id)) {
        return handle_auto(s, *mode);
    }
    // Replace, remove, rotate, overlays, watermark, QR code, signature: accepted, nothing to do.
    return ok_result();
}

HandlerResult ImageHandler::handle_import(const Signal& s) {
    const QString path = text(s, payload_keys::kPath);
    const int p = page(s);
    if (path.isEmpty()) {
        emit image_error(QStringLiteral("No image path"));
        return error_result(QStringLiteral("No image path"));
    }
    emit image_imported(path, p);
    return ok_result({{payload_keys::kPath, path}, {payload_keys::kPage, p}});
}

HandlerResult ImageHandler::handle_export(const Signal& s) {
    const QString path = text(s, payload_keys::kPath);
    emit image_exported(path);
    return ok_result({{payload_keys::kPath, path}});
}

HandlerResult ImageHandler::handle_adjust(const Signal& s, const QString& property) {
    const double value = number(s, QStringLiteral("value"));
    emit image_updated(current_page());
    return ok_result({{QStringLiteral("property"), property}, {QStringLiteral("value"), value}});
}

HandlerResult ImageHandler::handle_filter(const Signal&, const QString& filter) {
    emit image_updated(current_page());
    return ok_result({{QStringLiteral("filter"), filter}});
}

HandlerResult ImageHandler::handle_auto(const Signal&, const QString& mode) {
    emit image_updated(current_page());
    return ok_result({{QStringLiteral("mode"), mode}});
}

}  // namespace pelmar
