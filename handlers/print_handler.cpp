/*
 * Turns print, preview and export commands into background jobs on a tab's document, and the jobs'
 * outcomes into signals. on_signal picks a handler by command id; the handlers that start work
 * check for a document, a free job and a valid page choice, then pass a lambda to start(). That
 * records the job's kind and tab and takes a bridge lease before the work begins. When the job
 * ends, on_finished reads the recorded kind to choose the signals. One job runs at a time, so the
 * recorded state describes that job alone.
 */
#include "handlers/print_handler.h"

#include <QMetaMethod>
#include <QPrinter>
#include <QPrinterInfo>

#include "support/ui_state/state_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/print_options.h"
#include "handlers/tab_document.h"
#include "tools/output/page_export.h"
#include "tools/output/page_printer.h"

namespace pelmar {

namespace {

const QString kNotImplemented = QStringLiteral("Not implemented");
const QString kFiles = QStringLiteral("files");
const QString kSheets = QStringLiteral("sheets");
const QString kImages = QStringLiteral("images");
const QString kCancelled = QStringLiteral("cancelled");

// Nothing was printed or written: the answer says so and still repeats what was asked.
HandlerResult not_implemented(const QVariantMap& data) {
    HandlerResult r = error_result(kNotImplemented);
    r.data = data;
    return r;
}

// The command's pages, 0-based: "page" alone, else the 1-based range "first_page".."last_page" (0 or absent:
// to the end), else every page.
QList<int> requested_pages(const QVariantMap& payload, int page_count) {
    // "first_page" overrides "page" when both are present, while "last_page" alone does not. A
    // "page" of 4 asks for the 0-based range 4 to 4.
    if (payload.contains(payload_keys::kPage) && !payload.contains(QStringLiteral("first_page"))) {
        return page_range(payload.value(payload_keys::kPage).toInt(), payload.value(payload_keys::kPage).toInt(),
                          page_count);
    }
    const PrintOptions options = PrintOptions::from_payload(payload);
    // The options count from 1 and page_range from 0, hence the two subtractions below. With
    // first_page 2 and last_page 0 on ten pages, last becomes 10 and the call is page_range(1, 9,
    // 10).
    const int last = options.last_page >= 1 ? options.last_page : page_count;
    return page_range(options.first_page - 1, last - 1, page_count);
}

// Adapts the job's control to the callback the page tools take: it passes progress on and answers
// false once the job is cancelled. The lambda holds a reference to the control, so it must not
// outlive the work function that received it.
PageProgress reporter(JobControl& control) {
    return [&control](int done, int total) {
        control.report(done, total);
        return !control.cancelled();
    };
}

// The failure of writing `file`: that it was cancelled, or why it could not be written.
JobOutcome not_written(const QString& file, const Status& written) {
    // The failure's own kind decides, not the control's cancel state, so a write that failed for
    // another reason keeps that reason even if a cancel arrived meanwhile.
    if (written.error().kind() == FailureKind::Cancelled)
        return JobOutcome::failure(PrintHandler::tr("Writing %1 was cancelled").arg(file));
    return JobOutcome::failure(PrintHandler::tr("%1 could not be written: %2").arg(file, written.reason()));
}

// Packs the export's result under the keys on_finished reads; the file list travels as data
// because the outcome is a variant map.
JobOutcome outcome_of(const ExportOutcome& e) {
    if (!e.ok) return JobOutcome::failure(e.error);
    return JobOutcome::success({{kFiles, e.files}, {kCancelled, e.cancelled}});
}

}  // namespace

PrintHandler::PrintHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    // Connected once for the handler's whole life. The slot reads kind_ when progress arrives, so
    // kind_ must stay unchanged until the running job has finished.
    connect(&job_, &ToolJob::progress, this, [this](int done, int total) {
        switch (kind_) {
            case JobKind::Print:
                emit print_progress(done, total);
                break;
            case JobKind::Export:
                // Exports report a percentage in whole numbers, rounded down: 3 of 8 gives 37. A
                // total of 0 gives 100, which also avoids dividing by zero.
                emit export_progress(total > 0 ? done * 100 / total : 100);
                break;
            case JobKind::Preview:
                emit preview_progress(done, total);
                break;
            // A single page has no steps worth reporting; its listeners just get the finished
            // image or an error.
            case JobKind::PagePreview:
                break;
        }
    });
    connect(&job_, &ToolJob::finished, this, &PrintHandler::on_finished);
}

PrintHandler::~PrintHandler() = default;

QString PrintHandler::name() const {
    return QStringLiteral("PrintHandler");
}

HandlerResult PrintHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::DOC_EXPORT_PDF:
            return handle_export(s, QStringLiteral("pdf"));
        case cmd::DOC_EXPORT_TEXT:
            return handle_export(s, QStringLiteral("txt"));
        case cmd::DOC_EXPORT_HTML: {
            // The refusal goes out twice, as a signal for listeners and as the result for the
            // sender. No document is looked up, so the answer is the same with or without an open
            // tab.
            emit export_error(kNotImplemented);
            return not_implemented({{payload_keys::kPath, s.payload.value(payload_keys::kPath)}});
        }
        case cmd::DOC_PRINT:
            return handle_print(s);
        case cmd::DOC_PRINT_PREVIEW:
            return handle_preview(s);
        case cmd::DOC_EXPORT_PNG:
            return handle_export(s, QStringLiteral("png"));
        case cmd::DOC_EXPORT_JPG:
            return handle_export(s, QStringLiteral("jpg"));
        case cmd::PAGE_EXPORT_UNLISTED:
            return handle_page_export(s);
        case cmd::PAGE_MERGE:
            return handle_page_merge(s);
        case cmd::PAGE_SPLIT_UNLISTED:
            return handle_page_split(s);
        case cmd::PAGE_IMPOSE_UNLISTED:
            return handle_impose(s, QStringLiteral("impose"));
        case cmd::PAGE_BOOKLET_UNLISTED:
            return handle_impose(s, QStringLiteral("booklet"));
        case cmd::PAGE_NUP_UNLISTED:
            return handle_impose(s, QStringLiteral("nup"));
        case cmd::PAGE_POSTER_UNLISTED:
            return handle_impose(s, QStringLiteral("poster"));
        // Any id not listed above is answered ok with no work done.
        default:
            return ok_result();
    }
}

int PrintHandler::total_pages(const TabDocument& doc) const {
    if (state_) {
        return state_->state_for_tab(doc.tab()).page_count;
    }
    return doc.page_count();
}

void PrintHandler::start(const TabDocument& doc, JobKind kind,
                         std::function<JobOutcome(IPdfBridge&, JobControl&)> work) {
    // Callers must have made sure that job_ is idle, because everything set here would overwrite
    // the running job's state. It is set before start_on so that the progress and finished slots
    // find it in place. Clearing cancel_asked_ keeps a cancel meant for an earlier preview from
    // discarding this one.
    kind_ = kind;
    tab_ = doc.tab();
    cancel_asked_ = false;
    // Held in a member because the work goes on after this function returns; on_finished gives it
    // up.
    lease_ = std::make_unique<BridgeLease>(doc.bridge());
    job_.start_on(*lease_, std::move(work));
}

void PrintHandler::on_finished(bool ok, const QString& error, const QVariantMap& data) {
    // Released before any signal goes out. If a slot starts new work directly, start() stores a
    // new lease, and a reset placed after the signal would drop that one instead.
    lease_.reset();
    // Both preview kinds carry images rather than files, so they are unpacked separately.
    if (kind_ == JobKind::Preview || kind_ == JobKind::PagePreview) {
        on_preview_finished(ok, error, data);
        return;
    }
    if (kind_ == JobKind::Print) {
        if (ok) {
            emit print_finished();
        } else {
            emit print_error(error);
        }
        return;
    }
    const QStringList files = data.value(kFiles).toStringList();
    // The list must hold a file before first() is called. A job that ended ok without writing one
    // is reported as an error.
    if (ok && !files.isEmpty()) {
        emit export_finished(files.first());
    } else {
        emit export_error(ok ? tr("Nothing was exported") : error);
    }
}

// Prints to a file or a printer after a chain of checks; every refusal is both emitted as
// print_error and returned. The result only says that the work has started, and its outcome
// arrives later through print_finished or print_error.
HandlerResult PrintHandler::handle_print(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit print_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const PrintOptions options = PrintOptions::from_payload(s.payload);
    const int n = doc.page_count();
    if (options.printer_name.isEmpty() && options.output_file.isEmpty()) {
        // The dialog is requested only if something is connected to the signal; otherwise the
        // sender would get an ok answer and nothing would follow. "asked" in the result, in place
        // of "running", shows that no job has started. This comes before the busy test, so the
        // dialog can be requested while a job runs.
        if (isSignalConnected(QMetaMethod::fromSignal(&PrintHandler::print_dialog_wanted))) {
            emit print_dialog_wanted(doc.tab(), n, doc.current_page());
            return ok_result({{QStringLiteral("asked"), QStringLiteral("printer")}});
        }
        emit print_error(tr("Choose a printer or a file to print to"));
        return error_result(tr("No printer or file chosen"));
    }
    if (job_.running()) {
        emit print_error(tr("Printing or exporting is already running"));
        return error_result(tr("Busy"));
    }
    const QList<int> range = requested_pages(s.payload, n);
    if (range.isEmpty()) {
        emit print_error(tr("The page range holds no page of the document"));
        return error_result(tr("No pages"));
    }
    // Copies are written out as repeated entries, so both branches below just walk one list.
    // Progress therefore counts sheets: three pages in two copies make a total of 6.
    const QList<int> sheets = print_sequence(range, options.copies, options.collate);
    // Emitted before the job starts, so listeners hear of it ahead of any progress. An output file
    // takes precedence when a printer is named too.
    emit print_started(options.output_file.isEmpty() ? options.printer_name : options.output_file);
    if (!options.output_file.isEmpty()) {
        // A file keeps the pages themselves, text and all, in the order a printer would print them.
        const QString file = options.output_file;
        // The lambda takes copies of the file name and the sheet list, since the locals here are
        // gone while the work is still running.
        start(doc, JobKind::Print, [file, sheets](IPdfBridge& bridge, JobControl& control) {
            // print_to_file is given no progress callback, so progress goes from 0 straight to the
            // full count.
            control.report(0, int(sheets.size()));
            const Status written = bridge.print_to_file(file, sheets, control.given_up());
            if (!written) return not_written(file, written);
            control.report(int(sheets.size()), int(sheets.size()));
            return JobOutcome::success({{kSheets, int(sheets.size())}});
        });
    } else {
        const QString printer_name = options.printer_name;
        const bool duplex = options.duplex, color = options.color;
        start(doc, JobKind::Print,
              [printer_name, duplex, color, sheets](IPdfBridge& bridge, JobControl& control) {
                  // The printer is looked up by name inside the job. A name that matches no
                  // printer gives a null info, and the job fails here before a QPrinter is built
                  // from it.
                  const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
                  if (info.isNull())
                      return JobOutcome::failure(PrintHandler::tr("No printer named %1").arg(printer_name));
                  QPrinter printer(info, QPrinter::HighResolution);
                  printer.setCopyCount(1);  // the copies are in the sheet list
                  printer.setDuplex(duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
                  printer.setColorMode(color ? QPrinter::Color : QPrinter::GrayScale);
                  const PrintOutcome outcome = print_pages(bridge, printer, sheets, reporter(control));
                  if (!outcome.ok) return JobOutcome::failure(outcome.error);
                  return JobOutcome::success({{kSheets, outcome.sheets}});
              });
    }
    // "pages" counts the pages of the range, not the sheets: three pages in two copies answer 3
    // and 2. The copies are raised to at least 1 in the answer.
    return ok_result({{payload_keys::kPages, int(range.size())},
                      {QStringLiteral("copies"), qMax(options.copies, 1)},
                      {QStringLiteral("running"), true}});
}

// Chooses between three answers: a range draws all its pages, a "page" draws that one, and a bare
// command asks for the preview dialog. If nobody listens for the dialog, the bare command draws
// the tab's current page.
HandlerResult PrintHandler::handle_preview(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit print_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    // Either end alone makes a range; requested_pages fills in the other.
    const bool range =
        s.payload.contains(QStringLiteral("first_page")) || s.payload.contains(QStringLiteral("last_page"));
    if (!range && !s.payload.contains(payload_keys::kPage) &&
        isSignalConnected(QMetaMethod::fromSignal(&PrintHandler::preview_wanted))) {
        emit preview_wanted(doc.tab());
        return ok_result({{QStringLiteral("asked"), QStringLiteral("preview")}});
    }
    if (job_.running()) {
        emit print_error(tr("Printing or exporting is already running"));
        return error_result(tr("Busy"));
    }
    if (range) return start_preview(doc, s.payload);
    return start_page_preview(doc, s.payload.contains(payload_keys::kPage)
                                       ? s.payload.value(payload_keys::kPage).toInt()
                                       : doc.current_page());
}

// Expects handle_preview to have checked the document and the idle job. It adds the page check and
// draws on the worker.
HandlerResult PrintHandler::start_preview(const TabDocument& doc, const QVariantMap& payload) {
    const QList<int> pages = requested_pages(payload, doc.page_count());
    if (pages.isEmpty()) {
        emit print_error(tr("The page range holds no page of the document"));
        return error_result(tr("No pages"));
    }
    // Bounded because the value comes from the payload and sets the size of every image: 10
    // becomes 36, 1200 becomes 600, and an absent value is 96. The answer returns the bounded
    // figure.
    const int dpi = qBound(36, payload.value(QStringLiteral("dpi"), 96).toInt(), 600);
    // Goes out before start(), so a listener knows the tab and the page count before the first
    // preview_progress.
    emit preview_started(doc.tab(), int(pages.size()));
    start(doc, JobKind::Preview, [pages, dpi](IPdfBridge& bridge, JobControl& control) {
        const PreviewOutcome outcome = draw_preview_pages(bridge, pages, dpi, reporter(control));
        if (!outcome.ok) return JobOutcome::failure(outcome.error);
        // The outcome carries a variant map, so the images are wrapped one by one in page order.
        // QImage shares its pixel data, so wrapping does not duplicate the pictures.
        QVariantList images;
        for (const QImage& image : outcome.images) images.append(image);
        // A cancel that came after the last page still means the user no longer wants the preview.
        return JobOutcome::success(
            {{kImages, images}, {kCancelled, outcome.cancelled || control.cancelled()}});
    });
    return ok_result({{payload_keys::kPages, int(pages.size())},
                      {QStringLiteral("dpi"), dpi},
                      {QStringLiteral("running"), true}});
}

HandlerResult PrintHandler::start_page_preview(const TabDocument& doc, int page) {
    // The index may come straight from the payload, so it is checked here before it reaches the
    // renderer. Messages count from 1: index 12 in a ten-page document is reported as page 13.
    if (page < 0 || page >= doc.page_count()) {
        emit print_error(tr("Page %1 could not be drawn").arg(page + 1));
        return error_result(tr("No such page"));
    }
    // One page at 72 dpi, as it will be printed.
    start(doc, JobKind::PagePreview, [page](IPdfBridge& bridge, JobControl&) {
        const QImage image = bridge.render_page_for_print(page, 1.0f);
        if (image.isNull())
            return JobOutcome::failure(PrintHandler::tr("Page %1 could not be drawn").arg(page + 1));
        return JobOutcome::success({{kImages, QVariantList{image}}});
    });
    return ok_result({{payload_keys::kPage, page}, {QStringLiteral("running"), true}});
}

// Unpacks the images of either preview kind and picks the closing signal. It relies on kind_, tab_
// and cancel_asked_ still describing the job that has just ended.
void PrintHandler::on_preview_finished(bool ok, const QString& error, const QVariantMap& data) {
    if (!ok) {
        emit print_error(error);
        return;
    }
    QList<QImage> images;
    // Keeps the order in which the worker appended them, so the list matches the pages asked for.
    for (const QVariant& image : data.value(kImages).toList()) images.append(image.value<QImage>());
    if (kind_ == JobKind::PagePreview) {
        // value(0) yields a null image if the list is empty, where first() would need an entry.
        emit preview_ready(images.value(0));
    } else if (data.value(kCancelled).toBool() || cancel_asked_) {
        // Reached in two ways: the worker saw the cancel and set the flag in its data, or cancel()
        // was called after the worker had read its control but before this outcome was delivered.
        // The second case is known only from cancel_asked_.
        emit preview_cancelled(tab_);
    } else {
        emit preview_pages_ready(tab_, images);
    }
}

// Serves PDF, text and image exports with the same checks, and branches on the format only at the
// end. Refusals are both emitted as export_error and returned.
HandlerResult PrintHandler::handle_export(const Signal& s, const QString& format) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit export_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const QString path = s.payload.value(payload_keys::kPath).toString();
    if (path.isEmpty()) {
        // Without a path the command turns into a request for one, provided someone is connected
        // to export_wanted. "asked" then names the missing payload key.
        if (isSignalConnected(QMetaMethod::fromSignal(&PrintHandler::export_wanted))) {
            emit export_wanted(doc.tab(), format);
            return ok_result({{QStringLiteral("asked"), payload_keys::kPath}});
        }
        emit export_error(QStringLiteral("No path"));
        return error_result(QStringLiteral("No path"));
    }
    if (job_.running()) {
        emit export_error(tr("Printing or exporting is already running"));
        return error_result(tr("Busy"));
    }
    // With neither "page" nor a range in the payload, this is the whole document.
    const QList<int> pages = requested_pages(s.payload, doc.page_count());
    if (pages.isEmpty()) {
        emit export_error(tr("The page range holds no page of the document"));
        return error_result(tr("No pages"));
    }
    // Only the image branch uses the resolution and the quality, though the answer below repeats
    // the dpi for every format.
    const int dpi = s.payload.value(QStringLiteral("dpi"), 150).toInt();
    const int quality = s.payload.value(QStringLiteral("quality"), 90).toInt();
    emit export_started(path);
    if (format == QLatin1String("pdf")) {
        // Every page in order is the document itself, written whole (outline and all); fewer pages are copied
        // as a printer gets them, each with its boxes, annotations and form fields.
        const bool whole = pages == page_range(0, doc.page_count() - 1, doc.page_count());
        // The choice is made before the job starts, by comparing the lists: on three pages, 0, 1,
        // 2 counts as whole and goes to save_document, while 0, 1 goes to print_to_file.
        start(doc, JobKind::Export, [path, pages, whole](IPdfBridge& bridge, JobControl& control) {
            const Status saved =
                whole ? bridge.save_document(path) : bridge.print_to_file(path, pages, control.given_up());
            if (!saved.ok()) return not_written(path, saved);
            // A list of one, so that on_finished can treat this like an export of many files.
            return JobOutcome::success({{kFiles, QStringList{path}}});
        });
    } else if (format == QLatin1String("txt")) {
        start(doc, JobKind::Export, [path, pages](IPdfBridge& bridge, JobControl& control) {
            return outcome_of(export_page_text(bridge, pages, path, reporter(control)));
        });
    } else {
        // Every format other than "pdf" and "txt" lands here, and its name is passed on to the
        // image writer.
        start(doc, JobKind::Export,
              [path, pages, format, dpi, quality](IPdfBridge& bridge, JobControl& control) {
                  return outcome_of(
                      export_page_images(bridge, pages, path, format, dpi, quality, reporter(control)));
              });
    }
    return ok_result({{QStringLiteral("format"), format},
                      {payload_keys::kPages, int(pages.size())},
                      {QStringLiteral("dpi"), dpi},
                      {payload_keys::kPath, path},
                      {QStringLiteral("running"), true}});
}

HandlerResult PrintHandler::handle_page_export(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        emit export_error(kNoDocumentMessage);
        return error_result(kNoDocumentError);
    }
    const QString path = s.payload.value(payload_keys::kPath).toString();
    // The defaults span the whole tab, so on ten pages a command without a range is answered with
    // 1 and 10.
    const int first = s.payload.value(QStringLiteral("first_page"), 1).toInt();
    const int last = s.payload.value(QStringLiteral("last_page"), total_pages(doc)).toInt();
    emit export_error(kNotImplemented);
    return not_implemented(
        {{payload_keys::kPath, path}, {QStringLiteral("first_page"), first}, {QStringLiteral("last_page"), last}});
}

// Needs no open document, since its input is a list of file paths; the answer gives their number
// and the target path.
HandlerResult PrintHandler::handle_page_merge(const Signal& s) {
    const QStringList paths = s.payload.value(QStringLiteral("paths")).toStringList();
    const QString path = s.payload.value(payload_keys::kPath).toString();
    return not_implemented({{payload_keys::kCount, qint64(paths.size())}, {payload_keys::kPath, path}});
}

HandlerResult PrintHandler::handle_page_split(const Signal& s) {
    // The document is checked first, so a tab without one gets that error rather than "Not
    // implemented". Neither answer is emitted as a signal here.
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        return error_result(kNoDocumentError);
    }
    return not_implemented({});
}

// Shared by the four layout commands, which differ only in the layout name on_signal passes in.
// The answer repeats that name with the requested "n_up", or 2 when absent.
HandlerResult PrintHandler::handle_impose(const Signal& s, const QString& layout) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        return error_result(kNoDocumentError);
    }
    const int n_up = s.payload.value(QStringLiteral("n_up"), 2).toInt();
    const QString path = s.payload.value(payload_keys::kPath).toString();
    return not_implemented(
        {{QStringLiteral("layout"), layout}, {QStringLiteral("n_up"), n_up}, {payload_keys::kPath, path}});
}

}  // namespace pelmar
