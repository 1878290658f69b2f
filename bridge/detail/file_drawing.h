#pragma once

#include <QHash>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "bridge/pdfium/engine_api.h"

// The file a document was opened from, loaded a second time by the engine and never changed but for what it
// draws: an annotation whose own appearance needs the file's resources (a stamp's picture, a text box's
// font, a highlight's blend) is drawn from here when the document no longer holds that appearance (a recolour
// undone: the saved file gets it back) or holds a stand-in in its place (a duplicate). Only the annotation is
// drawn: its pages lose their content here, and the other annotations are hidden while it draws. Loaded on
// first need. Every call holds the engine lock.
namespace pelmar::detail {

class FileDrawing {
public:
    // `path` names the very file opened (it stays readable while the document is open).
    explicit FileDrawing(QString path) : path_(std::move(path)) {}
    ~FileDrawing();
    FileDrawing(const FileDrawing&) = delete;
    FileDrawing& operator=(const FileDrawing&) = delete;

    // Draws onto `bitmap` (`size` pixels) the annotation on the file's page `page` with `subtype`, normalised
    // /Rect `rect` and /NM `name`, with its appearance fitted onto `onto` (page space of the document's page
    // `shown`, which `to_device` maps onto the bitmap), over what the bitmap holds. `flags` are the render's
    // (FPDF_ANNOT, FPDF_PRINTING). False when the file, the page or the annotation is not found.
    bool draw(FPDF_BITMAP bitmap, const QSize& size, int page, int subtype, const QRectF& rect,
              const QString& name, const QRectF& onto, const QTransform& to_device, int flags);

private:
    // The file's page `page` without its content; null when it cannot be loaded.
    FPDF_PAGE bare_page(int page);

    QString path_;
    FPDF_DOCUMENT document_ = nullptr;
    bool tried_ = false;
    QHash<int, FPDF_PAGE> pages_;
};

}  // namespace pelmar::detail
