/*
 * Turns three failure signals of the document handler into message boxes and carries out the
 * user's answer. Each signal arrives through a queued connection, its slot words the text and
 * hands the buttons to base::choose, and the answer is read as the button's place in that list.
 * Overwrite goes back to the router as a save command; both Save As… buttons end in save_as.
 */
#include "ui/main_window/document_notices.h"

#include <QFileInfo>
#include <QVariantMap>
#include <QWidget>

#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/payload_keys.h"
#include "support/logging/log_categories.h"
#include "ui/base/prompts.h"
#include "ui/main_window/tab_manager.h"
#include "ui/menu/file_menu.h"

namespace pelmar::ui::main_window {

namespace {

// A reason as a sentence's end: "file not found" stays as it is, a reason in the system's words ("No space
// left on device") begins in lower case.
QString as_clause(const QString& reason) {
    // The callers put the reason between a colon and a full stop, so an empty one would leave a
    // bare ": ." in the box.
    if (reason.isEmpty()) return DocumentNotices::tr("the reason is not known");
    // A lower-case second letter marks an ordinary word: "No space" becomes "no space", while "PDF
    // error" and "I/O error" keep their capitals.
    const bool word = reason.size() > 1 && reason.at(1).isLower();
    return word ? reason.at(0).toLower() + reason.mid(1) : reason;
}

}  // namespace

DocumentNotices::DocumentNotices(DocumentHandler* documents, CommandRouter* router, TabManager* tabs,
                                 menu::FileMenu* file, QWidget* dialog_parent)
    : QObject(dialog_parent), router_(router), tabs_(tabs), file_(file), dialog_parent_(dialog_parent) {
    // Without a handler nothing is connected, so this object never shows a box.
    if (!documents) return;
    // Queued: the box waits in its own event loop, which must not run inside the command that failed.
    connect(
        documents, &DocumentHandler::open_failed, this,
        [this](int, const QString& path, const QString& reason) { open_failed(path, reason); },
        Qt::QueuedConnection);
    connect(documents, &DocumentHandler::save_failed, this, &DocumentNotices::save_failed, Qt::QueuedConnection);
    connect(documents, &DocumentHandler::written_elsewhere, this, &DocumentNotices::written_elsewhere,
            Qt::QueuedConnection);
}

void DocumentNotices::open_failed(const QString& path, const QString& reason) {
    qCInfo(ui_log()).noquote() << "[DocumentNotices] telling the user that" << path << "did not open:" << reason;
    // Both arguments go into one arg() call, so a path that itself contains "%2" is not filled in
    // a second time.
    base::choose(dialog_parent_, QMessageBox::Warning, tr("Could Not Open"),
                 tr("“%1” could not be opened: %2.").arg(path, as_clause(reason)),
                 {{tr("Close"), QMessageBox::RejectRole}});
}

void DocumentNotices::save_failed(int tab, const QString& path, const QString& reason) {
    qCInfo(ui_log()).noquote() << "[DocumentNotices] telling the user that the save to" << path
                               << "failed:" << reason;
    const int answer = base::choose(
        dialog_parent_, QMessageBox::Warning, tr("Could Not Save"),
        tr("“%1” was not saved: %2.").arg(path, as_clause(reason)) + QStringLiteral("\n\n") +
            tr("The changes are still in the window. Save As… writes them to another file."),
        {{tr("Save As…"), QMessageBox::AcceptRole}, {tr("Close"), QMessageBox::RejectRole}});
    // 0 is Save As…, the first button in the list; Close needs no action.
    if (answer == 0) save_as(tab);
}

void DocumentNotices::written_elsewhere(int tab, const QString& path) {
    const int answer = base::choose(
        dialog_parent_, QMessageBox::Warning, tr("File Changed on Disk"),
        tr("“%1” was changed by another program or another tab since it was opened or last saved here.")
                .arg(QFileInfo(path).fileName()) +
            QStringLiteral("\n\n") +
            tr("Overwrite it with this document, save this document under another name, or leave the file as "
               "it is?"),
        {{tr("Overwrite"), QMessageBox::DestructiveRole},
         {tr("Save As…"), QMessageBox::AcceptRole},
         {tr("Cancel"), QMessageBox::RejectRole}},
        2);
    qCInfo(ui_log()).noquote() << "[DocumentNotices]" << path << "was written elsewhere; answer" << answer;
    // The answers follow the button list: 0 overwrites, 1 saves under another name, and Cancel (2)
    // falls through with nothing done.
    if (answer == 0 && router_) {
        router_->issue_async(cmd::DOC_SAVE, TabId(tab), QStringLiteral("Menu"),
                             QVariantMap{{payload_keys::kTabId, tab}, {payload_keys::kOverwrite, true}});
    } else if (answer == 1) {
        save_as(tab);
    }
}

void DocumentNotices::save_as(int tab) {
    // The tab can be closed while the notice is queued or the box is open; there is then nothing
    // left to save.
    if (tabs_ && !tabs_->find_tab(tab)) return;
    // save_as_dialog() takes no tab, so the right one has to be active before the chooser opens.
    if (tabs_) tabs_->set_active(tab);
    if (file_) file_->save_as_dialog();
}

}  // namespace pelmar::ui::main_window
