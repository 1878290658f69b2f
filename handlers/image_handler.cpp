/*
 * Answers image commands by exporting one picture of a page to a file and refusing everything
 * else. An export runs through a chain of checks (document, path, index, pixels, encoding,
 * writing), and the first that fails ends the command through one refusal path that both signals
 * the error and returns it. The encoded image is complete in memory before the target file is
 * touched, and the success signal is sent only once the write has succeeded.
 */
#include "handlers/image_handler.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include "bridge/atomic_file.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

ImageHandler::ImageHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString ImageHandler::name() const {
    return QStringLiteral("ImageHandler");
}

HandlerResult ImageHandler::dispatch(const Signal& s) {
    if (s.id == cmd::IMG_EXPORT) return handle_export(s);
    return refuse(tr("Images cannot be placed or edited in this version"));
}

// Emits before returning, so listeners hear of the failure as well as the caller of the command.
HandlerResult ImageHandler::refuse(const QString& message) {
    emit image_error(message);
    return unavailable(message);
}

HandlerResult ImageHandler::handle_export(const Signal& s) {
    if (!has_document()) return refuse(tr("No document"));
    const QString path = text(s, payload_keys::kPath);
    if (path.isEmpty()) return refuse(tr("No file to write the image to"));
    // Page numbers are zero-based here; the messages add 1, so page 0 is reported as page 1.
    const int p = s.payload.contains(payload_keys::kPage) ? page(s) : tab_current_page();
    const int index = s.payload.value(QStringLiteral("index"), 0).toInt();
    const QList<PageImageRecord> images = bridge()->page_images(p);
    QVariantList listed;
    for (const PageImageRecord& image : images) {
        listed.append(QVariantMap{{QStringLiteral("index"), image.index},
                                  {QStringLiteral("width"), image.pixels.width()},
                                  {QStringLiteral("height"), image.pixels.height()}});
    }
    // Covers an empty list too: without images even the default index 0 is refused. With 2 images,
    // index 2 is refused as image 3.
    if (index < 0 || index >= images.size()) {
        return refuse(images.isEmpty() ? tr("Page %1 has no images").arg(p + 1)
                                       : tr("Page %1 has %2 images; there is no image %3")
                                             .arg(p + 1)
                                             .arg(images.size())
                                             .arg(index + 1));
    }
    const QImage image = bridge()->page_image(p, index);
    if (image.isNull()) return refuse(tr("Image %1 of page %2 could not be read").arg(index + 1).arg(p + 1));
    // An extension the writer does not support, or none at all, falls back to PNG data while the
    // path stays as given.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return refuse(tr("The image could not be encoded: %1").arg(writer.errorString()));
    QString reason;
    if (!write_file_atomically(path, bytes, &reason)) return refuse(tr("%1 could not be written: %2").arg(path, reason));
    emit image_exported(path);
    return ok_result({{payload_keys::kPath, path},
                      {payload_keys::kPage, p},
                      {QStringLiteral("index"), index},
                      {QStringLiteral("width"), image.width()},
                      {QStringLiteral("height"), image.height()},
                      {QStringLiteral("images"), listed}});
}

}  // namespace pelmar
