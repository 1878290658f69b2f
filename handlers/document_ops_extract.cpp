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

// Turns an extraction command into files: whole pages as copies or rendered images, single markups
// cut from their pages, or one cropped rectangle. The page command checks its payload, settles
// folder, base name and page list, then hands a job to start_writing and answers at once with
// "running". The job reports progress and returns counts, and finish_extract turns those counts
// into the closing signals. The cropped command takes no such detour: it writes and answers within
// the same call. What the jobs need is captured by value, since the command has returned before
// their outcome is known.
const QString kExtractOp = QStringLiteral("extract");
// Keys of the result map: the jobs fill it and the finishing callbacks read it, so both sides must
// use the same names.
const QString kExtractWritten = QStringLiteral("written");
const QString kExtractTotal = QStringLiteral("total");
const QString kExtractCancelled = QStringLiteral("cancelled");

// Pixels per point for a resolution in dots per inch; a resolution of 0 or less means one pixel per point.
float scale_for_dpi(int dpi) {
    // PDF points are 1/72 inch, so 150 dpi gives about 2.08 pixels per point.
    return dpi > 0 ? float(dpi) / 72.0f : 1.0f;
}

// Renders `page` at `scale` and writes it (cut to `pdf_box`, PDF points y up, when that is not empty) in
// `format` to `path` through a temporary file, so a failure never leaves a broken file behind.
bool write_page_image(IPdfBridge& bridge, int page, float scale, const QRectF& pdf_box, const QString& path,
                      const QByteArray& format) {
    // The whole page is rendered even when only a box is wanted; the cut happens on the finished
    // image.
    QImage image = bridge.render_page_with_annotations(page, scale);
    if (image.isNull()) {
        return false;
    }
    if (!pdf_box.isEmpty()) {
        const QSizeF size = bridge.page_size(page);
        // PDF y grows upwards and image y downwards, so the top edge is measured from the page
        // height. On a page 792 points high at scale 2, a box with y 700 and height 50 starts at
        // pixel row (792 - 700 - 50) * 2 = 84 and is 100 rows high.
        const QRectF pixels(pdf_box.x() * scale, (size.height() - pdf_box.y() - pdf_box.height()) * scale,
                            pdf_box.width() * scale, pdf_box.height() * scale);
        // toAlignedRect rounds outwards, so pixels the box covers only in part are kept. The
        // intersection then drops what lies beyond the image, which QImage::copy would otherwise
        // fill with blank pixels.
        const QRect cut = pixels.toAlignedRect().intersected(image.rect());
        // A box wholly off the page must fail here: QImage::copy takes a null rectangle to mean
        // the entire image, so the full page would be written instead.
        if (cut.isEmpty()) {
            return false;
        }
        image = image.copy(cut);
    }
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, format);
    // The image is encoded in memory first, so when encoding fails nothing has touched the target
    // path.
    return writer.write(image) && write_file_atomically(path, encoded.data());
}

// Renders each of `pages` into its file of `paths` (an image, or a PDF of the image for RasterPdf), calling
// `tried` after each with how many were tried; answers, page by page, whether its file was written, and stops
// early when the work is given up.
QList<bool> write_rendered_pages(IPdfBridge& bridge, extract::OutputKind kind, const QList<int>& pages,
                                 const QStringList& paths, float scale, const QString& suffix,
                                 const std::function<void(int)>& tried, const JobControl& control) {
    QList<bool> written;
    // Cancelling is noticed between pages only; the page in progress is finished first. The list
    // returned is then shorter than `pages`, and the pages not reached have no entry in it.
    for (int n = 0; n < pages.size() && !control.cancelled(); ++n) {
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
                                const std::function<void(int)>& tried, const JobControl& control) {
    QList<IPdfBridge::PageFile> files;
    for (int n = 0; n < pages.size(); ++n) {
        files.append({paths[n], {pages[n]}});
    }
    // All files go to the bridge in one call, so this code cannot stop between pages itself; it
    // passes on the progress callback and the give-up state instead.
    return bridge.extract_page_files(files, tried, control.given_up());
}

}  // namespace

// The one exit for a refused extraction: a translated message for the user, the failed end of the
// operation, and a separate untranslated error for the caller. It does not emit extract_finished,
// so a caller that needs that signal emits it itself.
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
    // Without a folder, one is taken from the output path: "/tmp/x/scan.pdf" gives "/tmp/x", and
    // its name serves as base name unless the payload has one. When a folder is given, the output
    // path is ignored altogether.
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
    // mkpath also creates missing parent folders.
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
    // A missing content_mode reads as 0 and so means whole pages.
    if (s.payload.value(QStringLiteral("content_mode")).toInt() == 1) {
        return extract_markups(doc, folder, base, pages, s);
    }
    return extract_whole_pages(doc, folder, base, pages, s);
}

HandlerResult DocumentOpsHandler::extract_whole_pages(const TabDocument& doc, const QString& folder,
                                                      const QString& base, const QList<int>& pages,
                                                      const Signal& s) {
    // Format, mode and naming fall back to 0 when missing, because toInt of an invalid variant is
    // 0; only the resolution has a default of its own.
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
    // `paths` runs parallel to `pages`, which the writing helpers rely on when they index both
    // with the same number. The sequence number n given to the naming starts at 1, hence pages[n -
    // 1].
    for (int n = 1; n <= total; ++n) {
        paths << dir.filePath(extract::page_file_name(naming, base, pages[n - 1], n, suffix));
    }
    const auto progress_text = [](int done, int total) {
        // `done` counts pages already tried, so the text names the next one: 0 of 5 shows
        // "Extracting page 1 of 5…", and 5 of 5 shows "Page 5 of 5 done".
        return done < total ? tr("Extracting page %1 of %2…").arg(done + 1).arg(total)
                            : tr("Page %1 of %2 done").arg(done).arg(total);
    };
    const auto work = [kind, pages, paths, scale = scale_for_dpi(dpi), suffix](IPdfBridge& bridge,
                                                                               JobControl& control) {
        const int total = int(pages.size());
        control.report(0, total);
        const auto tried = [&control, total](int done) { control.report(done, total); };
        const QList<bool> written =
            kind == extract::OutputKind::PdfCopy
                ? copy_pages_to_files(bridge, pages, paths, tried, control)
                : write_rendered_pages(bridge, kind, pages, paths, scale, suffix, tried, control);
        // The job counts as a success even when some files failed or it was cancelled;
        // finish_extract judges the outcome by comparing the written count with the total.
        return JobOutcome::success(
            {{kExtractWritten, int(written.count(true))}, {kExtractCancelled, control.cancelled()}});
    };
    start_writing(doc.bridge(), kExtractOp, progress_text, work,
                  [this, folder, total](bool ok, const QString& error, const QVariantMap& data) {
                      finish_extract(ok, error, data, folder, total, tr("pages"));
                  });
    return ok_result({{QStringLiteral("output_folder"), folder},
                      {payload_keys::kCount, total},
                      {QStringLiteral("running"), true}});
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
    // Which pages hold markups is known only once the pages' annotations are read, on the worker.
    const auto progress_text = [](int done, int total) {
        return total == 0 ? tr("Extracting markups…") : tr("Markup %1 of %2").arg(done).arg(total);
    };
    const auto work = [kind, folder, base, pages, scale = scale_for_dpi(dpi), suffix](IPdfBridge& bridge,
                                                                                      JobControl& control) {
        // A first pass reads the annotations of every page, so the total is known before the first
        // file is written and progress can be shown against it.
        QList<QList<Annotation>> per_page;
        int total = 0;
        for (int page : pages) {
            per_page << bridge.get_annotations(page);
            total += int(per_page.last().size());
        }
        const QDir dir(folder);
        int successes = 0;
        // Numbers the markups across all pages: with 2 on the first page and 3 on the second, k
        // runs from 1 to 5.
        int k = 1;
        control.report(0, total);
        for (int i = 0; i < pages.size() && !control.cancelled(); ++i) {
            const int page = pages[i];
            const QSizeF size = bridge.page_size(page);
            for (const Annotation& a : per_page[i]) {
                // This leaves only the inner loop; the same test in the outer loop's condition
                // ends the rest.
                if (control.cancelled()) break;
                const QString path = dir.filePath(extract::markup_file_name(base, page, k, suffix));
                // normalized() turns a rectangle with negative width or height the right way
                // round, and the intersection clips it to the page: on a page 612 points wide, a
                // box at x 600 with width 30 keeps 12.
                const QRectF box = a.rect.normalized().intersected(QRectF(0, 0, size.width(), size.height()));
                // An empty box is refused before write_page_image sees it, because that function
                // takes an empty box as the whole page. For the other output kind the box goes to
                // the bridge as it is.
                const bool ok =
                    kind == extract::OutputKind::Image
                        ? !box.isEmpty() && write_page_image(bridge, page, scale, box, path,
                                                             extract::image_format_for_suffix(suffix))
                        : bridge.extract_cropped_page(path, page, box);
                successes += ok ? 1 : 0;
                control.report(k, total);
                // k advances after a failure too, so a markup that could not be written leaves its
                // number unused.
                ++k;
            }
        }
        return JobOutcome::success(
            {{kExtractWritten, successes}, {kExtractTotal, total}, {kExtractCancelled, control.cancelled()}});
    };
    start_writing(doc.bridge(), kExtractOp, progress_text, work,
                  [this, folder](bool ok, const QString& error, const QVariantMap& data) {
                      // Testing ok first matters: a failed job may carry no total, which also
                      // reads as 0, and its real error would be replaced by "No annotations
                      // found". The result of extract_refused is dropped because the command was
                      // answered long before.
                      if (ok && data.value(kExtractTotal).toInt() == 0) {
                          emit extract_finished(false, folder, 0);
                          extract_refused(tr("No annotations found"), QString());
                          return;
                      }
                      finish_extract(ok, error, data, folder, data.value(kExtractTotal).toInt(),
                                     tr("markups"));
                  });
    return ok_result({{QStringLiteral("output_folder"), folder}, {QStringLiteral("running"), true}});
}

void DocumentOpsHandler::finish_extract(bool ok, const QString& error, const QVariantMap& data,
                                        const QString& folder, int total, const QString& items) {
    const int written = data.value(kExtractWritten).toInt();
    // Only a complete run is a success: 3 written of 5 reports failure, though extract_finished
    // still carries the 3.
    const bool all = ok && written == total;
    emit operation_finished(kExtractOp, all);
    emit extract_finished(all, folder, written);
    // The reason comes last, so that it is what stays on screen.
    if (!ok) {
        // Cancellation is tested before missing files, since pages never reached would otherwise
        // be reported as unwritable: 3 of 5 then reads "Cancelled after 3 of 5", not "2 of 5 could
        // not be written".
        emit_error(kExtractOp, error);
    } else if (data.value(kExtractCancelled).toBool()) {
        emit_error(kExtractOp, tr("Cancelled after %1 of %2 %3").arg(written).arg(total).arg(items));
    } else if (!all) {
        emit_error(kExtractOp,
                   tr("%1 of %2 %3 could not be written").arg(total - written).arg(total).arg(items));
    }
}

// Every way out emits extract_finished, with a count of 1 on success and 0 otherwise, and the
// write is over when the command answers.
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
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones; the rectangle is not normalized here.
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
