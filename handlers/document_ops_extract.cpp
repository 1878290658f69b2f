// Page extraction of DocumentOpsHandler: whole pages or one file per markup, into a chosen folder.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include "bridge/atomic_file.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/document_ops_handler.h"
#include "handlers/extract_naming.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"

namespace pelmar {

namespace {

const QString kExtractOp = QStringLiteral("extract");

// Pixels per point for a resolution in dots per inch; a resolution of 0 or less means one pixel per point.
float scale_for_dpi(int dpi) {
    return dpi > 0 ? float(dpi) / 72.0f : 1.0f;
}

// Renders `page` at `scale` and writes it (cut to `pdf_box`, PDF points y up, when that is not empty) in
// `format` to `path` through a temporary file, so a failure never leaves a broken file behind.
bool write_page_image(IPdfBridge& bridge, int page, float scale, const QRectF& pdf_box, const QString& path,
                      const QByteArray& format) {
    QImage image = bridge.render_page_with_annotations(page, scale);
    if (image.isNull()) {
        return false;
    }
    if (!pdf_box.isEmpty()) {
        const QSizeF size = bridge.page_size(page);
        const QRectF pixels(pdf_box.x() * scale, (size.height() - pdf_box.y() - pdf_box.height()) * scale,
                            pdf_box.width() * scale, pdf_box.height() * scale);
        const QRect cut = pixels.toAlignedRect().intersected(image.rect());
        if (cut.isEmpty()) {
            return false;
        }
        image = image.copy(cut);
    }
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, format);
    return writer.write(image) && write_file_atomically(path, encoded.data());
}

// Renders each of `pages` into its file of `paths` (an image, or a PDF of the image for RasterPdf), calling
// `tried` after each with how many were tried; answers, page by page, whether its file was written.
QList<bool> write_rendered_pages(IPdfBridge& bridge, extract::OutputKind kind, const QList<int>& pages,
                                 const QStringList& paths, float scale, const QString& suffix,
                                 const std::function<void(int)>& tried) {
    QList<bool> written;
    for (int n = 0; n < pages.size(); ++n) {
        written << (kind == extract::OutputKind::RasterPdf
                        ? bridge.extract_pages_raster(paths[n], {pages[n]}, scale)
                        : write_page_image(bridge, pages[n], scale, QRectF(), paths[n],
                                           extract::image_format_for_suffix(suffix)));
        tried(n + 1);
    }
    return written;
}

// Each page as a copy of its own, all taken from one copy of the document.
QList<bool> copy_pages_to_files(IPdfBridge& bridge, const QList<int>& pages, const QStringList& paths,
                                const std::function<void(int)>& tried) {
    QList<IPdfBridge::PageFile> files;
    for (int n = 0; n < pages.size(); ++n) {
        files.append({paths[n], {pages[n]}});
    }
    return bridge.extract_page_files(files, tried);
}

}  // namespace

HandlerResult DocumentOpsHandler::extract_refused(const QString& message, const QString& error) {
    emit doc_op_error(message);
    emit operation_finished(kExtractOp, false);
    return error_result(error);
}

HandlerResult DocumentOpsHandler::handle_extract_pages(const Signal& s) {
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        return extract_refused(tr("No document open"), QStringLiteral("no document"));
    }
    QString folder = s.payload.value(QStringLiteral("output_folder")).toString();
    QString base = s.payload.value(QStringLiteral("base_name")).toString();
    if (folder.isEmpty()) {
        const QString out_path = s.payload.value(payload_keys::kOutPath).toString();
        if (!out_path.isEmpty()) {
            folder = QFileInfo(out_path).absolutePath();
            if (base.isEmpty()) {
                base = extract::base_name_of(out_path);
            }
        }
    }
    if (folder.isEmpty()) {
        return extract_refused(tr("Output folder missing"), QStringLiteral("no output_folder"));
    }
    if (base.isEmpty()) {
        base = QStringLiteral("page");
    }
    // Every file must land in the chosen folder: the base name is one plain name, never a path.
    if (!is_plain_file_name(base)) {
        return extract_refused(tr("Invalid base name: %1").arg(base), QStringLiteral("invalid base_name"));
    }
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        return extract_refused(tr("Cannot create folder: %1").arg(folder), QStringLiteral("mkdir failed"));
    }
    const QVariant pages_value = s.payload.value(payload_keys::kPages);
    QList<int> pages;
    if (pages_value.canConvert<QVariantList>()) {
        for (const QVariant& v : pages_value.toList()) {
            pages << v.toInt();
        }
    }
    // One page may be named alone (the page command's form).
    if (pages.isEmpty() && s.payload.contains(payload_keys::kPage)) {
        pages << s.payload.value(payload_keys::kPage).toInt();
    }
    if (pages.isEmpty()) {
        return extract_refused(tr("No pages selected"), QStringLiteral("no pages"));
    }
    if (s.payload.value(QStringLiteral("content_mode")).toInt() == 1) {
        return extract_markups(doc, folder, base, pages, s);
    }
    return extract_whole_pages(doc, folder, base, pages, s);
}

HandlerResult DocumentOpsHandler::extract_whole_pages(const TabDocument& doc, const QString& folder,
                                                      const QString& base, const QList<int>& pages,
                                                      const Signal& s) {
    const int format = s.payload.value(QStringLiteral("format")).toInt();
    const int mode = s.payload.value(QStringLiteral("mode")).toInt();
    const int naming = s.payload.value(QStringLiteral("naming")).toInt();
    const int dpi = s.payload.value(QStringLiteral("dpi"), 150).toInt();
    const QString suffix = extract::suffix_for_format(format);
    const extract::OutputKind kind = extract::whole_page_output(format, mode);
    if (kind == extract::OutputKind::Unsupported) {
        return extract_refused(tr("Cannot write %1 files").arg(suffix.toUpper()),
                               QStringLiteral("unsupported format"));
    }
    const QDir dir(folder);
    const int total = int(pages.size());
    QStringList paths;
    for (int n = 1; n <= total; ++n) {
        paths << dir.filePath(extract::page_file_name(naming, base, pages[n - 1], n, suffix));
    }
    // `done` pages are tried and the next one is under way.
    const auto extracting = [this, total](int done) {
        emit operation_progress(kExtractOp, tr("Extracting page %1 of %2…").arg(done + 1).arg(total), done,
                                total);
    };
    const auto tried = [this, total, &extracting](int done) {
        emit operation_progress(kExtractOp, tr("Page %1 of %2 done").arg(done).arg(total), done, total);
        if (done < total) {
            extracting(done);
        }
    };
    emit operation_progress(kExtractOp, tr("Starting extract…"), 0, total);
    extracting(0);
    const QList<bool> written =
        kind == extract::OutputKind::PdfCopy
            ? copy_pages_to_files(*doc.bridge(), pages, paths, tried)
            : write_rendered_pages(*doc.bridge(), kind, pages, paths, scale_for_dpi(dpi), suffix, tried);
    const int successes = int(written.count(true));
    const bool all = successes == total;
    emit operation_finished(kExtractOp, all);
    emit extract_finished(all, folder, successes);
    return all ? ok_result() : HandlerResult{};
}

HandlerResult DocumentOpsHandler::extract_markups(const TabDocument& doc, const QString& folder,
                                                  const QString& base, const QList<int>& pages,
                                                  const Signal& s) {
    const int format = s.payload.value(QStringLiteral("format")).toInt();
    const int dpi = s.payload.value(QStringLiteral("dpi"), 150).toInt();
    const QString suffix = extract::suffix_for_format(format);
    const extract::OutputKind kind = extract::markup_output(format);
    if (kind == extract::OutputKind::Unsupported) {
        return extract_refused(tr("Cannot write %1 files").arg(suffix.toUpper()),
                               QStringLiteral("unsupported format"));
    }
    QList<QList<Annotation>> per_page;
    int total = 0;
    for (int page : pages) {
        per_page << doc.bridge()->get_annotations(page);
        total += int(per_page.last().size());
    }
    if (total == 0) {
        return extract_refused(tr("No annotations found"), QStringLiteral("no markup"));
    }
    const QDir dir(folder);
    const float scale = scale_for_dpi(dpi);
    int successes = 0;
    int k = 1;
    emit operation_progress(kExtractOp, tr("Extracting markups…"), 0, total);
    for (int i = 0; i < pages.size(); ++i) {
        const int page = pages[i];
        const QSizeF size = doc.bridge()->page_size(page);
        for (const Annotation& a : per_page[i]) {
            const QString path = dir.filePath(extract::markup_file_name(base, page, k, suffix));
            const QRectF box = a.rect.normalized().intersected(QRectF(0, 0, size.width(), size.height()));
            const bool ok = kind == extract::OutputKind::Image
                                ? !box.isEmpty() && write_page_image(*doc.bridge(), page, scale, box, path,
                                                                     extract::image_format_for_suffix(suffix))
                                : doc.bridge()->extract_cropped_page(path, page, box);
            successes += ok ? 1 : 0;
            emit operation_progress(
                kExtractOp, tr("Markup %1 of %2 (page %3)").arg(k).arg(total).arg(page + 1), k, total);
            ++k;
        }
    }
    const bool all = successes == total;
    emit operation_finished(kExtractOp, all);
    emit extract_finished(all, folder, successes);
    return all ? ok_result() : HandlerResult{};
}

HandlerResult DocumentOpsHandler::handle_extract_cropped(const Signal& s) {
    const QString op = QStringLiteral("extract_cropped");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, QStringLiteral("No document open"));
        emit extract_finished(false, QString(), 0);
        return error_result(QStringLiteral("No document"));
    }
    const QString out_path = s.payload.value(payload_keys::kOutPath).toString();
    const int page = s.payload.value(payload_keys::kPage).toInt();
    const QRectF rect = s.payload.value(payload_keys::kRect).toRectF();
    if (out_path.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) {
        emit_error(op, QStringLiteral("Invalid payload"));
        emit extract_finished(false, QString(), 0);
        return error_result(QStringLiteral("Invalid payload"));
    }
    if (!doc.bridge()->extract_cropped_page(out_path, page, rect)) {
        emit_error(op, QStringLiteral("Extract failed"));
        emit extract_finished(false, out_path, 0);
        return error_result(QStringLiteral("Extract failed"));
    }
    emit extract_finished(true, out_path, 1);
    return ok_result({{payload_keys::kOutPath, out_path}});
}

}  // namespace pelmar
