/*
 * Covers both halves of working with signatures: gathering what is needed to sign a document, and
 * showing the signatures found in one. Signing asks for certificate, password and target in turn
 * and then issues SIGN_ADD; the outcome returns as document_signed or sign_error. A verification
 * result arrives as a finished list and is only displayed, either as a message when empty or as a
 * table with a count of the valid ones.
 */
#include "ui/tool_flows/sign_flow.h"

#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "handlers/sign_handler.h"
#include "handlers/tool_command_ids.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::tool_flows {

SignFlow::SignFlow(SignHandler* handler, FlowContext context, QObject* parent)
    : QObject(parent), handler_(handler), context_(std::move(context)) {
    connect(handler_, &SignHandler::signing_wanted, this, &SignFlow::ask_signing);
    connect(handler_, &SignHandler::signatures_listed, this, &SignFlow::show_signatures);
    connect(handler_, &SignHandler::document_signed, this,
            [this](const QString&, const QString& target, const QString& signer) {
                const QString text = tr("Signed by %1 → %2").arg(signer, target);
                context_.show_status(text, 8000);
                base::prompts().message(context_.window, QMessageBox::Information, tr("Add Signature"), text,
                                        QMessageBox::Ok, QMessageBox::Ok);
            });
    connect(handler_, &SignHandler::sign_error, this,
            [this](const QString& message) { context_.warn(tr("Signature"), message); });
}

// Each question can end the flow, and nothing is sent until all three are answered, so backing out
// midway leaves no half-filled command.
void SignFlow::ask_signing(int tab, const QString& source) {
    const QString certificate = base::prompts().open_file(context_.window, tr("Sign with certificate"), QString(),
                                                          tr("Certificate files (*.p12 *.pfx);;All files (*)"));
    if (certificate.isEmpty()) return;
    const std::optional<QString> password =
        base::prompts().secret(context_.window, tr("Add Signature"), tr("Password of the certificate file:"));
    // Only a missing value stops here; an empty password is a real answer and is passed on.
    if (!password) return;
    const QFileInfo info(source);
    // Proposes a name beside the source. completeBaseName drops only the last suffix, so
    // "plan.v2.pdf" becomes "plan.v2-signed.pdf".
    const QString proposal = info.dir().filePath(info.completeBaseName() + tr("-signed") + QStringLiteral(".pdf"));
    const QString target =
        base::prompts().save_file(context_.window, tr("Save the signed document as"), proposal, tr("PDF files (*.pdf)"));
    if (target.isEmpty()) return;
    context_.issue(cmd::SIGN_ADD, tab,
                   {{QStringLiteral("certificate"), certificate},
                    {QStringLiteral("password"), *password},
                    {QStringLiteral("path"), target}});
}

void SignFlow::show_signatures(const QString& path, const QList<DocumentSignature>& list) {
    // Handled apart so that the user gets a clear sentence instead of an empty table.
    if (list.isEmpty()) {
        context_.show_status(tr("The document has no signatures"), 5000);
        base::prompts().message(context_.window, QMessageBox::Information, tr("Verify Signature"),
                                tr("%1 has no signatures.").arg(QFileInfo(path).fileName()), QMessageBox::Ok,
                                QMessageBox::Ok);
        return;
    }
    QDialog dialog(context_.window);
    dialog.setWindowTitle(tr("Signatures of %1").arg(QFileInfo(path).fileName()));
    // The table and the buttons are children of the dialog on the stack and are deleted with it.
    auto* table = new QTableWidget(int(list.size()), 4, &dialog);
    table->setObjectName(QStringLiteral("signature_table"));
    table->setHorizontalHeaderLabels({tr("Signer"), tr("Signed"), tr("Status"), tr("Details")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < list.size(); ++row) {
        const DocumentSignature& s = list.at(row);
        // A signature without a valid time shows "unknown"; the others are converted to local time
        // and the user's locale.
        const QString when = s.signed_at.isValid()
                                 ? QLocale().toString(s.signed_at.toLocalTime(), QLocale::ShortFormat)
                                 : tr("unknown");
        // Must keep the order and number of the four headers above, as the position in this list
        // is the column.
        const QStringList cells{s.signer, when, status_text(s.status), s.detail};
        for (int column = 0; column < cells.size(); ++column) {
            // The table takes ownership of each item.
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog.resize(720, 240);
    int valid = 0;
    // The comparison adds 1 or 0, so two valid signatures out of three give "2 of 3"; every other
    // status counts as not valid.
    for (const DocumentSignature& s : list) valid += s.status == SignatureStatus::Valid;
    // Comes before exec(), which blocks until the dialog is closed, so the count is reported while
    // the table is open.
    context_.show_status(tr("%1 of %2 signatures valid").arg(valid).arg(list.size()), 8000);
    base::prompts().exec(dialog);
}

}  // namespace pelmar::ui::tool_flows
