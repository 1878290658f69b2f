/*
 * Runs the user's side of comparing two PDFs: asks for the second file, reports progress and
 * errors, and shows the differing pages side by side. The comparing itself is left to the handler,
 * which reports by signals, while this code answers with commands issued through the flow context.
 * Stepping goes round in a loop: the dialog's buttons only issue a command, the handler announces
 * the new current difference, and the flow selects that row, which draws both pages and takes the
 * tab to its page.
 */
#include "ui/tool_flows/compare_flow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "bridge/pdfium_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/compare_handler.h"
#include "handlers/tool_command_ids.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::tool_flows {
namespace {

// "1 page differs", "3 pages differ".
QString pages_differ(int count) {
    // A count of 0 would read "0 pages differ", but show_result() deals with an empty list before
    // coming here.
    return count == 1 ? QCoreApplication::translate("CompareFlow", "1 page differs")
                      : QCoreApplication::translate("CompareFlow", "%1 pages differ").arg(count);
}

}  // namespace

// The differences of one comparison, and the two pages of the selected one side by side. Each row takes the
// tab to its page (through the compare handler's step commands, which the dialog follows).
class CompareResultsDialog : public QDialog {
public:
    CompareResultsDialog(const QString& path_a, const QString& path_b, const QList<PageDifference>& differences,
                         const FlowContext& context, int tab, QWidget* parent)
        : QDialog(parent), differences_(differences), context_(context), tab_(tab) {
        setWindowTitle(tr("Comparison: %1").arg(pages_differ(int(differences.size()))));
        // Closing the dialog also deletes it, and with it the two documents it holds open.
        setAttribute(Qt::WA_DeleteOnClose);
        // The dialog opens both files for itself, only to draw pages. If one does not open,
        // render() leaves its picture empty.
        a_.open(path_a);
        b_.open(path_b);
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("compare_differences"));
        for (const PageDifference& d : differences) {
            // Pages count from 0, and a negative number means the page has no partner in that
            // document: page_a 4 with page_b -1 reads "Page 5 ↔ page –".
            const QString a = d.page_a >= 0 ? QString::number(d.page_a + 1) : QStringLiteral("–");
            const QString b = d.page_b >= 0 ? QString::number(d.page_b + 1) : QStringLiteral("–");
            list_->addItem(tr("Page %1 ↔ page %2: %3").arg(a, b, describe(d.kind)));
        }
        image_a_ = new QLabel(this);
        image_b_ = new QLabel(this);
        auto* pages = new QHBoxLayout;
        pages->addWidget(image_a_);
        pages->addWidget(image_b_);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* previous = buttons->addButton(tr("&Previous"), QDialogButtonBox::ActionRole);
        QPushButton* next = buttons->addButton(tr("&Next"), QDialogButtonBox::ActionRole);
        buttons->addButton(QDialogButtonBox::Close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(tr("%1 ↔ %2").arg(QFileInfo(path_a).fileName(), QFileInfo(path_b).fileName()),
                                     this));
        layout->addWidget(list_);
        layout->addLayout(pages);
        layout->addWidget(buttons);
        // The list is not touched here. Which difference comes next is the handler's decision, and
        // it returns through select().
        connect(previous, &QPushButton::clicked, this, [this] { context_.issue(cmd::COMPARE_PREV_DIFF, tab_, {}); });
        connect(next, &QPushButton::clicked, this, [this] { context_.issue(cmd::COMPARE_NEXT_DIFF, tab_, {}); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
        // Mouse, keyboard and select() all change the current row, so this one connection serves
        // all three.
        connect(list_, &QListWidget::currentRowChanged, this, &CompareResultsDialog::show_difference);
    }

    // The handler made difference `index` the current one.
    void select(int index) {
        // A changed row goes on to show_difference(), which draws the pages and issues the page
        // jump; a row that is already current does neither.
        if (list_->currentRow() != index) list_->setCurrentRow(index);
    }

private:
    void show_difference(int index) {
        // The list reports row -1 when no item is current.
        if (index < 0 || index >= differences_.size()) return;
        const PageDifference& d = differences_.at(index);
        image_a_->setPixmap(render(a_, d.page_a));
        image_b_->setPixmap(render(b_, d.page_b));
        // The tab shows the first document, so a page found only in the second one leaves the tab
        // where it is. The number is passed on counting from 0.
        if (d.page_a >= 0) context_.issue(cmd::NAV_GOTO_PAGE, tab_, {{QStringLiteral("page"), d.page_a}});
    }

    static QPixmap render(PdfiumBridge& bridge, int page) {
        if (page < 0 || !bridge.is_open()) return {};
        const QSizeF size = bridge.page_size(page);
        // Brings each page to a height of 360, so both pictures match whatever the page sizes: a
        // height of 792 gives a scale of about 0.4545. A page without a height gets 0.5 instead of
        // a division by zero.
        const float scale = size.height() > 0 ? float(360.0 / size.height()) : 0.5f;
        return QPixmap::fromImage(bridge.render_page(page, scale));
    }

    QList<PageDifference> differences_;
    FlowContext context_;
    int tab_;
    PdfiumBridge a_;
    PdfiumBridge b_;
    QListWidget* list_;
    QLabel* image_a_;
    QLabel* image_b_;
};

CompareFlow::CompareFlow(CompareHandler* handler, FlowContext context, QObject* parent)
    : QObject(parent), handler_(handler), context_(std::move(context)) {
    connect(handler_, &CompareHandler::second_document_wanted, this, &CompareFlow::ask_second_document);
    connect(handler_, &CompareHandler::compare_progress, this,
            [this](int percent) { context_.show_status(tr("Comparing… %1%").arg(percent), 0); });
    connect(handler_, &CompareHandler::differences_found, this, &CompareFlow::show_result);
    connect(handler_, &CompareHandler::compare_error, this,
            [this](const QString& message) { context_.warn(tr("Compare"), message); });
    // Only the last argument is used, the place in the list of differences. The signal can also
    // come while no dialog is open.
    connect(handler_, &CompareHandler::diff_highlighted, this, [this](int, int, int index) {
        if (dialog_) dialog_->select(index);
    });
}

void CompareFlow::ask_second_document(int tab) {
    const QString path = base::prompts().open_file(context_.window, tr("Compare with"), QString(),
                                                   tr("PDF files (*.pdf);;All files (*)"));
    if (path.isEmpty()) return;
    // Stored before the command goes out: the result does not name its tab, and show_result()
    // takes it from here even if the answer arrives while the command is still running.
    tab_ = tab;
    context_.issue(cmd::COMPARE_PDF, tab, {{QStringLiteral("path_b"), path}});
}

void CompareFlow::show_result(const QList<PageDifference>& differences, int pages_a, int pages_b) {
    if (differences.isEmpty()) {
        context_.show_status(tr("The documents are identical"), 5000);
        base::prompts().message(context_.window, QMessageBox::Information, tr("Compare"),
                                tr("The documents are identical (%1 pages).").arg(pages_a), QMessageBox::Ok,
                                QMessageBox::Ok);
        return;
    }
    context_.show_status(pages_differ(int(differences.size())), 5000);
    // The old dialog deletes itself on closing, so only the new one has to be kept track of.
    if (dialog_) dialog_->close();
    dialog_ = new CompareResultsDialog(handler_->path_a(), handler_->path_b(), differences, context_, tab_,
                                       context_.window);
    // Shown without blocking, so the user can go on working in the tab while stepping through the
    // differences.
    dialog_->show();
    Q_UNUSED(pages_b);
}

}  // namespace pelmar::ui::tool_flows
