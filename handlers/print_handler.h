#pragma once

#include <QImage>
#include <QList>
#include <QObject>

#include <memory>

#include "bus/handler.h"
#include "handlers/bridge_lease.h"
#include "handlers/tool_job.h"

namespace pelmar {

class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// Handler "print": printing, preview and export of the tab's document, the long work off the GUI thread with
// progress. DOC_PRINT prints the page range ("first_page".."last_page", 1-based) in "copies" copies, to the
// printer "printer_name" (pages drawn at the printer's resolution) or to the PDF file "output_file" (the pages
// themselves, so their text stays text). DOC_EXPORT_PNG and DOC_EXPORT_JPG write page images at "dpi"
// ("page", 0-based, or the range), DOC_EXPORT_TEXT the pages' text and DOC_EXPORT_PDF a copy of the document;
// every file goes through the atomic writer. A command missing its printer or file asks for it
// (print_dialog_wanted, preview_wanted, export_wanted) when someone listens, else answers ok false.
// HTML export and the page export, merge, split and imposition family answer ok false "Not implemented".
// DOC_PRINT_PREVIEW with a page range draws those pages at "dpi" on a worker, with progress, for a preview
// dialog to lay out (preview_pages_ready); with "page" (or bare, when nobody asks for a preview dialog) it
// draws that page at 72 dpi on a worker (preview_ready). Both wait for the file's annotation styles in full,
// as printing does.
class PrintHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge "pdfium". Without a store the
    // page count comes from the bridge and the current page reads as 0.
    PrintHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);
    ~PrintHandler() override;

    // "PrintHandler".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;
    bool running() const { return job_.running(); }
    // Blocks until running work has delivered its outcome; for tests.
    void wait() { job_.wait(); }
    // Stops running work at its next page. A preview cancelled after its last page, before its pages are
    // handed over, is cancelled too.
    void cancel() {
        cancel_asked_ = job_.running();
        job_.cancel();
    }

signals:
    // The user is to choose a printer or file, the pages and the copies for tab `tab`.
    void print_dialog_wanted(int tab, int page_count, int current_page);
    void preview_wanted(int tab);
    // The user is to choose a file (and pages, resolution) for an export in `format` ("png", "jpg", "txt").
    void export_wanted(int tab, const QString& format);
    void print_started(const QString& printer_name);
    void print_progress(int current, int total);
    void print_finished();
    void print_error(const QString& msg);
    // One page as it will be printed, at 72 dpi.
    void preview_ready(const QImage& preview);
    // The pages of tab `tab`'s preview are being drawn, `total` of them; preview_progress follows each.
    void preview_started(int tab, int total);
    void preview_progress(int done, int total);
    // Every page of the preview is drawn, in the order asked; cancelled previews end in preview_cancelled.
    void preview_pages_ready(int tab, const QList<QImage>& pages);
    void preview_cancelled(int tab);
    void export_started(const QString& path);
    void export_progress(int percent);
    // Every file of the export was written; `path` is the first.
    void export_finished(const QString& path);
    void export_error(const QString& msg);

private:
    HandlerResult handle_print(const Signal& s);
    HandlerResult handle_preview(const Signal& s);
    HandlerResult handle_export(const Signal& s, const QString& format);
    HandlerResult handle_page_export(const Signal& s);
    HandlerResult handle_page_merge(const Signal& s);
    HandlerResult handle_page_split(const Signal& s);
    HandlerResult handle_impose(const Signal& s, const QString& layout);

    // The tab's page count: its UI state with a store, else the bridge's.
    int total_pages(const TabDocument& doc) const;
    // Which signals report the running work.
    enum class JobKind { Print, Export, Preview, PagePreview };

    HandlerResult start_preview(const TabDocument& doc, const QVariantMap& payload);
    HandlerResult start_page_preview(const TabDocument& doc, int page);
    // Starts `work` on the document's bridge.
    void start(const TabDocument& doc, JobKind kind,
               std::function<JobOutcome(IPdfBridge&, JobControl&)> work);
    void on_finished(bool ok, const QString& error, const QVariantMap& data);
    void on_preview_finished(bool ok, const QString& error, const QVariantMap& data);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    JobKind kind_ = JobKind::Export;
    int tab_ = 0;  // the running work's tab
    bool cancel_asked_ = false;  // cancel() came while the running work's outcome was on its way
    std::unique_ptr<BridgeLease> lease_;
    ToolJob job_;  // after lease_: destroyed (and waited for) first
};

}  // namespace pelmar
