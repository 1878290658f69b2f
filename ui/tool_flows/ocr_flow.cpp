/*
 * Turns the OCR handler's signals into dialogs and status messages, and the user's answers into
 * commands. The handler is not called directly: a chosen image or a confirmed page goes out
 * through FlowContext::issue, and the outcome comes back as signals. Only a document pass opens
 * the progress window; the QPointer to it clears itself once the window is deleted, and both the
 * finished and the error signal take the window down.
 */
#include "ui/tool_flows/ocr_flow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "handlers/ocr_handler.h"
#include "handlers/tool_command_ids.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::tool_flows {

OcrFlow::OcrFlow(OcrHandler* handler, FlowContext context, QObject* parent)
    : QObject(parent), handler_(handler), context_(std::move(context)) {
    connect(handler_, &OcrHandler::image_wanted, this, &OcrFlow::ask_image);
    connect(handler_, &OcrHandler::page_has_text, this, &OcrFlow::ask_force);
    connect(handler_, &OcrHandler::ocr_started, this, &OcrFlow::started);
    connect(handler_, &OcrHandler::ocr_progress, this, [this](int percent) {
        // Null while a single page or an image is read, since started() opens the window for the
        // document scope alone.
        if (progress_) progress_->setValue(percent);
        context_.show_status(tr("Recognising text… %1%").arg(percent), 0);
    });
    connect(handler_, &OcrHandler::ocr_text_ready, this, &OcrFlow::show_text);
    connect(handler_, &OcrHandler::pages_recognised, this, &OcrFlow::recognised);
    connect(handler_, &OcrHandler::ocr_finished, this, &OcrFlow::close_progress);
    connect(handler_, &OcrHandler::ocr_error, this, [this](const QString& message) {
        // Goes first so that the progress window does not stay open behind the warning box.
        close_progress();
        context_.warn(tr("Text Recognition"), message);
    });
}

void OcrFlow::ask_image(int tab) {
    const QString path = base::prompts().open_file(context_.window, tr("Recognise the text of an image"), QString(),
                                                   tr("Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp);;All files (*)"));
    if (path.isEmpty()) return;
    context_.issue(cmd::OCR_IMAGE, tab, {{QStringLiteral("path"), path}});
}

void OcrFlow::ask_force(int tab, int page) {
    // Pages are counted from 0 in signals and payloads and from 1 in texts: page 4 is shown as 5
    // and sent back as 4.
    const auto answer = base::prompts().message(
        context_.window, QMessageBox::Question, tr("Text Recognition"),
        tr("Page %1 already has text. Recognise it anyway and add the recognised words?").arg(page + 1),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The force flag tells this second request apart from one that has not been confirmed.
    context_.issue(cmd::OCR_PAGE, tab, {{QStringLiteral("page"), page}, {QStringLiteral("force"), true}});
}

void OcrFlow::started(const QString& scope) {
    if (scope != QLatin1String("document")) {
        context_.show_status(tr("Recognising text…"), 0);
        return;
    }
    // A window left from an earlier pass must go before progress_ is overwritten, or nothing here
    // could close it any more.
    close_progress();
    progress_ = new QProgressDialog(tr("Recognising the text of the document…"), tr("Cancel"), 0, 100,
                                    context_.window);
    progress_->setObjectName(QStringLiteral("ocr_progress"));
    progress_->setWindowTitle(tr("Text Recognition"));
    // By default the dialog resets and hides itself at 100%; with both switches off it stays until
    // close_progress().
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setWindowModality(Qt::NonModal);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        context_.issue(cmd::OCR_CANCEL, context_.active_tab ? context_.active_tab() : 0, {});
    });
    progress_->show();
}

void OcrFlow::close_progress() {
    if (progress_) {
        // Closing a QProgressDialog emits canceled, so without this cut a pass that ended normally
        // would send OCR_CANCEL.
        progress_->disconnect(this);
        progress_->close();
        progress_->deleteLater();
    }
}

void OcrFlow::show_text(const QString& text) {
    context_.show_status(tr("Text recognised"), 5000);
    QDialog dialog(context_.window);
    dialog.setWindowTitle(tr("Recognised Text"));
    auto* view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("ocr_text"));
    view->setReadOnly(true);
    view->setPlainText(text.trimmed().isEmpty() ? tr("No text was found in the image.") : text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    // Copies the recognised text and not the view's content, so the "No text was found" message
    // does not land on the clipboard.
    connect(copy, &QPushButton::clicked, view, [text] { QGuiApplication::clipboard()->setText(text); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(560, 420);
    base::prompts().exec(dialog);
}

void OcrFlow::recognised(int, const QList<int>& pages, int skipped) {
    // Pages that were only skipped have not changed, so an empty list needs no redraw.
    if (!pages.isEmpty() && context_.refresh_pages) context_.refresh_pages();
    QString text = tr("Text added to %n page(s)", nullptr, int(pages.size()));
    if (skipped > 0) text += tr("; %n page(s) already had text and were left as they are", nullptr, skipped);
    context_.show_status(text, 8000);
}

}  // namespace pelmar::ui::tool_flows
