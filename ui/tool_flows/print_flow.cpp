/*
 * Collects what a print or export command still lacks and sends the completed command through
 * FlowContext::issue. The handler's print_dialog_wanted and export_wanted signals open the
 * dialogs, an accepted dialog becomes a payload, and progress, success and error signals go to the
 * status line, errors also to a warning box. The export menu entries send commands without a
 * payload, leaving path and pages to the export dialog. Page numbers need care: signals count the
 * current page from 0, while first_page and last_page count from 1.
 */
#include "ui/tool_flows/print_flow.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "handlers/print_handler.h"
#include "ui/base/prompts.h"
#include "ui/tool_flows/print_preview.h"

namespace pelmar::ui::tool_flows {

namespace {

// Maps the format keys that the menu entries and the export dialog share to commands; a key not
// tested here, "png" included, gives the PNG export.
CommandId export_command(const QString& format) {
    if (format == QLatin1String("pdf")) return cmd::DOC_EXPORT_PDF;
    if (format == QLatin1String("jpg")) return cmd::DOC_EXPORT_JPG;
    if (format == QLatin1String("txt")) return cmd::DOC_EXPORT_TEXT;
    return cmd::DOC_EXPORT_PNG;
}

// The export dialog: what to write (format), which pages, at what resolution, and where.
class ExportDialog : public QDialog {
public:
    ExportDialog(const QString& format, int page_count, int current_page, QWidget* parent) : QDialog(parent) {
        setWindowTitle(tr("Export"));
        format_ = new QComboBox(this);
        format_->setObjectName(QStringLiteral("export_format"));
        format_->addItem(tr("PDF"), QStringLiteral("pdf"));
        format_->addItem(tr("PNG image"), QStringLiteral("png"));
        format_->addItem(tr("JPEG image"), QStringLiteral("jpg"));
        format_->addItem(tr("Text"), QStringLiteral("txt"));
        // findData returns -1 for an unknown key, which qMax turns into index 0, so the dialog
        // then starts with PDF.
        format_->setCurrentIndex(qMax(0, format_->findData(format)));
        // Both radio buttons have the dialog as parent, which makes them exclude each other;
        // payload() therefore needs to ask only this one.
        current_ = new QRadioButton(tr("Current page (%1)").arg(current_page + 1), this);
        current_->setObjectName(QStringLiteral("export_current"));
        current_->setChecked(true);
        range_ = new QRadioButton(tr("Pages"), this);
        first_ = new QSpinBox(this);
        first_->setObjectName(QStringLiteral("export_first"));
        last_ = new QSpinBox(this);
        last_->setObjectName(QStringLiteral("export_last"));
        // A page count of 0, as ask_export() passes when the tab has no bridge, still gives the
        // valid range 1 to 1.
        for (QSpinBox* box : {first_, last_}) box->setRange(1, qMax(page_count, 1));
        first_->setValue(1);
        last_->setValue(qMax(page_count, 1));
        auto* range_row = new QHBoxLayout;
        range_row->addWidget(range_);
        range_row->addWidget(first_);
        range_row->addWidget(new QLabel(tr("to"), this));
        range_row->addWidget(last_);
        dpi_ = new QSpinBox(this);
        dpi_->setObjectName(QStringLiteral("export_dpi"));
        dpi_->setRange(36, 1200);
        dpi_->setValue(150);
        dpi_->setSuffix(tr(" dpi"));
        path_ = new QLineEdit(this);
        path_->setObjectName(QStringLiteral("export_path"));
        auto* browse = new QPushButton(tr("Choose…"), this);
        auto* path_row = new QHBoxLayout;
        path_row->addWidget(path_);
        path_row->addWidget(browse);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* form = new QFormLayout(this);
        form->addRow(tr("Format"), format_);
        form->addRow(tr("Pages"), current_);
        form->addRow(QString(), range_row);
        form->addRow(tr("Resolution"), dpi_);
        form->addRow(tr("File"), path_row);
        form->addRow(buttons);
        // Text and PDF pages are written as they are, not drawn at a resolution.
        const auto follow_format = [this] {
            // The constructor's parameter hides the method of the same name, so this-> is needed
            // to read the format now selected instead of the one the dialog was opened with.
            dpi_->setEnabled(this->format() != QLatin1String("txt") &&
                             this->format() != QLatin1String("pdf"));
        };
        connect(format_, &QComboBox::currentIndexChanged, this, follow_format);
        // The starting format was selected before the signal was connected, so the resolution box
        // has to be set once by hand.
        follow_format();
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = base::prompts().save_file(this, tr("Export to"), path_->text(),
                                                             filter_for(this->format()));
            if (!chosen.isEmpty()) path_->setText(chosen);
        });
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // With a blank path OK does nothing and the dialog stays open, so payload() is not
            // read without a file name after an accepted dialog.
            if (!path_->text().trimmed().isEmpty()) accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    QString format() const { return format_->currentData().toString(); }

    // Builds the command's arguments from the widgets; current_page must be the value given to the
    // constructor, or the page sent would differ from the one named on the radio button.
    QVariantMap payload(int current_page) const {
        QString path = path_->text().trimmed();
        // "report" with PNG selected becomes "report.png"; a name that already has a suffix stays
        // as typed.
        if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + format();
        // The resolution is sent for every format, also for text and PDF, where its box is
        // disabled.
        QVariantMap p{{QStringLiteral("path"), path}, {QStringLiteral("dpi"), dpi_->value()}};
        if (current_->isChecked()) {
            // Counted from 0, unlike the range below: the fifth page is sent as page 4.
            p.insert(QStringLiteral("page"), current_page);
        } else {
            // The two boxes do not limit each other, so they are put in order here: 7 to 3 is sent
            // as first_page 3 and last_page 7.
            p.insert(QStringLiteral("first_page"), qMin(first_->value(), last_->value()));
            p.insert(QStringLiteral("last_page"), qMax(first_->value(), last_->value()));
        }
        return p;
    }

private:
    static QString filter_for(const QString& format) {
        if (format == QLatin1String("jpg")) return tr("JPEG images (*.jpg *.jpeg)");
        if (format == QLatin1String("txt")) return tr("Text files (*.txt)");
        if (format == QLatin1String("pdf")) return tr("PDF files (*.pdf)");
        return tr("PNG images (*.png)");
    }

    QComboBox* format_;
    QRadioButton* current_;
    QRadioButton* range_;
    QSpinBox* first_;
    QSpinBox* last_;
    QSpinBox* dpi_;
    QLineEdit* path_;
};

}  // namespace

PrintFlow::PrintFlow(PrintHandler* handler, FlowContext context, QMenu* export_menu, QObject* parent)
    : QObject(parent), handler_(handler), context_(std::move(context)) {
    connect(handler_, &PrintHandler::print_dialog_wanted, this, &PrintFlow::ask_print);
    // Owned by this flow through its parent, and given context_ because the parameter was moved
    // from. It must be created before print_error is connected below: slots run in the order of
    // connection, so the preview closes its progress window before the warning box opens.
    new PrintPreview(handler_, context_, this);
    connect(handler_, &PrintHandler::export_wanted, this, &PrintFlow::ask_export);
    connect(handler_, &PrintHandler::print_progress, this, [this](int done, int total) {
        context_.show_status(tr("Printing page %1 of %2…").arg(done).arg(total), 0);
    });
    connect(handler_, &PrintHandler::print_finished, this,
            [this] { context_.show_status(tr("Printed"), 5000); });
    connect(handler_, &PrintHandler::print_error, this,
            [this](const QString& message) { context_.warn(tr("Print"), message); });
    connect(handler_, &PrintHandler::export_progress, this,
            [this](int percent) { context_.show_status(tr("Exporting… %1%").arg(percent), 0); });
    connect(handler_, &PrintHandler::export_finished, this,
            [this](const QString& path) { context_.show_status(tr("Exported → %1").arg(path), 5000); });
    connect(handler_, &PrintHandler::export_error, this,
            [this](const QString& message) { context_.warn(tr("Export"), message); });
    if (export_menu) {
        // QT_TR_NOOP only marks the texts for translation; the lookup is the tr() call in the
        // loop. The format is the key that export_command() understands.
        const struct {
            const char* text;
            const char* format;
        } entries[] = {{QT_TR_NOOP("Pages as P&DF…"), "pdf"},
                       {QT_TR_NOOP("Pages as &PNG Images…"), "png"},
                       {QT_TR_NOOP("Pages as &JPEG Images…"), "jpg"},
                       {QT_TR_NOOP("&Text…"), "txt"}};
        for (const auto& entry : entries) {
            QAction* action = export_menu->addAction(tr(entry.text));
            const QString format = QString::fromLatin1(entry.format);
            action->setObjectName(QStringLiteral("export_") + format);
            connect(action, &QAction::triggered, this,
                    [this, format] {
                        // The tab is asked for at the click, not when the menu is built. Without
                        // an active tab it is 0, and issue() then leaves tab_id out.
                        context_.issue(export_command(format), context_.active_tab ? context_.active_tab() : 0, {});
                    });
        }
        export_menu->setEnabled(true);
    }
}

void PrintFlow::ask_print(int tab, int page_count, int current_page) {
    // Only holds the choices made in the dialog; nothing is painted on it here, and the handler
    // receives them as plain payload values.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, context_.window);
    // Keeps the range valid for a page count of 0, which becomes 1 to 1.
    dialog.setMinMax(1, qMax(page_count, 1));
    dialog.setFromTo(1, qMax(page_count, 1));
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (base::prompts().exec(dialog) != QDialog::Accepted) return;
    QVariantMap payload{{QStringLiteral("copies"), printer.copyCount()},
                        {QStringLiteral("collate"), printer.collateCopies()}};
    // Only a page range or the current page adds page keys; for all pages the payload names none.
    switch (dialog.printRange()) {
        case QAbstractPrintDialog::PageRange:
            payload.insert(QStringLiteral("first_page"), dialog.fromPage());
            payload.insert(QStringLiteral("last_page"), dialog.toPage());
            break;
        case QAbstractPrintDialog::CurrentPage:
            // The signal counts from 0 and the payload from 1, so current page 4 is sent as 5 to
            // 5.
            payload.insert(QStringLiteral("first_page"), current_page + 1);
            payload.insert(QStringLiteral("last_page"), current_page + 1);
            break;
        default:
            break;
    }
    // Either sign of printing to a file is enough. The payload then carries output_file and none
    // of the printer's own settings; copies and collate are sent in both cases.
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        // PDF output without a file name has no destination, so the user is told and no command is
        // sent.
        if (printer.outputFileName().isEmpty()) {
            context_.warn(tr("Print"), tr("Choose a file to print to"));
            return;
        }
        payload.insert(QStringLiteral("output_file"), printer.outputFileName());
    } else {
        payload.insert(QStringLiteral("printer_name"), printer.printerName());
        payload.insert(QStringLiteral("duplex"), printer.duplex() != QPrinter::DuplexNone);
        payload.insert(QStringLiteral("color"), printer.colorMode() == QPrinter::Color);
    }
    context_.issue(cmd::DOC_PRINT, tab, payload);
}

void PrintFlow::ask_export(int tab, const QString& format) {
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    // A tab without a bridge gives 0 pages, which the dialog turns into a range of one page.
    const int count = bridge ? bridge->page_count() : 0;
    const int current = context_.current_page ? context_.current_page(tab) : 0;
    ExportDialog dialog(format, count, current, context_.window);
    if (base::prompts().exec(dialog) != QDialog::Accepted) return;
    // Takes the command from the dialog's format, not from the parameter, since the user may have
    // changed it: opened for "png" and switched to Text, it sends DOC_EXPORT_TEXT.
    context_.issue(export_command(dialog.format()), tab, dialog.payload(current));
}

}  // namespace pelmar::ui::tool_flows
