/*
 * Runs a print preview in steps linked by the handler's signals: ask() sends the command with
 * pages and resolution, started() opens the progress window, and show() lays the finished images
 * out in a preview dialog. The cancelled_ flag links the steps: cancel() sets it, show() drops the
 * pages while it is set, and started() clears it for the next run.
 */
#include "ui/tool_flows/print_preview.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/page_command_ids.h"
#include "handlers/print_handler.h"
#include "tools/output/page_printer.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::tool_flows {

namespace {

// The preview shows this many pages from the first: enough to judge a layout, few enough to draw quickly.
constexpr int kPreviewPages = 20;

}  // namespace

PrintPreview::PrintPreview(PrintHandler* handler, FlowContext context, QObject* parent)
    : QObject(parent), handler_(handler), context_(std::move(context)) {
    connect(handler_, &PrintHandler::preview_wanted, this, &PrintPreview::ask);
    connect(handler_, &PrintHandler::preview_started, this, &PrintPreview::started);
    connect(handler_, &PrintHandler::preview_progress, this, [this](int done, int total) {
        if (progress_) progress_->setValue(done);
        context_.show_status(tr("Drawing the print preview: page %1 of %2…").arg(done).arg(total), 0);
    });
    connect(handler_, &PrintHandler::preview_pages_ready, this, &PrintPreview::show);
    connect(handler_, &PrintHandler::preview_cancelled, this, [this] {
        close_progress();
        context_.show_status(tr("Print preview cancelled"), 5000);
    });
    // Only tidies up here; PrintFlow listens to the same signal and shows the message.
    connect(handler_, &PrintHandler::print_error, this, &PrintPreview::close_progress);
}

void PrintPreview::ask(int tab) {
    // The pages are drawn at the resolution the preview's printer lays them out at.
    const QPrinter printer(QPrinter::ScreenResolution);
    // Asks for pages 1 to 20 without looking at the document's length.
    context_.issue(cmd::DOC_PRINT_PREVIEW, tab,
                   {{QStringLiteral("first_page"), 1},
                    {QStringLiteral("last_page"), kPreviewPages},
                    {QStringLiteral("dpi"), printer.resolution()}});
}

void PrintPreview::started(int, int total) {
    // Removes the window of an earlier run before progress_ is overwritten.
    close_progress();
    cancelled_ = false;
    progress_ = new QProgressDialog(tr("Drawing the pages of the print preview…"), tr("Cancel"), 0, total,
                                    context_.window);
    progress_->setObjectName(QStringLiteral("print_preview_progress"));
    progress_->setWindowTitle(tr("Print Preview"));
    // Keeps the window open at the last page until close_progress(), where the default would hide
    // it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setWindowModality(Qt::WindowModal);
    connect(progress_, &QProgressDialog::canceled, this, &PrintPreview::cancel);
    progress_->show();
    context_.show_status(tr("Drawing the print preview…"), 0);
}

void PrintPreview::cancel() {
    // The worker stops after the page in hand; whatever it brings back is not shown.
    cancelled_ = true;
    // The flag is set before this call, so pages that arrive from here on are already dropped by
    // show().
    handler_->cancel();
    close_progress();
    context_.show_status(tr("Print preview cancelled"), 5000);
}

void PrintPreview::close_progress() {
    if (progress_) {
        // Closing the dialog emits canceled. Still connected, that would run cancel() and set
        // cancelled_, and show() would then discard a preview that was complete.
        progress_->disconnect(this);
        progress_->close();
        // Deletion has to wait for the event loop, because cancel() gets here from inside the
        // dialog's own signal.
        progress_->deleteLater();
    }
}

void PrintPreview::show(int tab, const QList<QImage>& pages) {
    close_progress();
    if (cancelled_) return;
    context_.show_status(QString(), 0);
    // Same mode as in ask(), so the layout matches the resolution that was requested for the
    // images.
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintPreviewDialog preview(&printer, context_.window);
    preview.setObjectName(QStringLiteral("print_preview"));
    // Laying out again (zoom, page setup) scales the drawn pages; nothing is drawn again.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&pages](QPrinter* target) {
        QPainter painter(target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < pages.size(); ++i) {
            // The painter starts on the first page, so three images need two page breaks.
            if (i > 0) target->newPage();
            paint_page_image(painter, pages[i]);
        }
    });
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    const int count = bridge ? bridge->page_count() : 0;
    // With 45 pages and 20 images the title says "the first 20 of 45 pages"; a short document, or
    // a tab without a bridge, keeps the default title.
    if (count > pages.size()) {
        preview.setWindowTitle(tr("Print Preview (the first %1 of %2 pages)").arg(pages.size()).arg(count));
    }
    base::prompts().exec(preview);
}

}  // namespace pelmar::ui::tool_flows
