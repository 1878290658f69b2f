/*
 * Builds the File menu, runs its open and save-as choosers and keeps the recent-files list. An
 * entry either sends its command as it is, emits a signal for others to act on, or runs a slot
 * that asks the user first and sends the result. before_send holds back New, Close and Exit until
 * the leave guard or the window has had its say. recent_files_ is the master copy of the recent
 * list, from which the submenu and the stored list are written. The page-list entries hand
 * flow_sender() to shared flows, so their commands leave through this menu too.
 */
#include "ui/menu/file_menu.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "app/settings_file.h"
#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "ui/base/doc_ops_flows.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/menu/menu_table.h"

namespace pelmar::ui::menu {
namespace {

// Changing the group or the key name leaves lists already stored under the old one unread.
const QString kRecentGroup = QStringLiteral("Recent");
const QString kRecentKey = QStringLiteral("files");

}  // namespace

// state_ is set before build() runs. Building also reads the settings file, by way of
// build_recent_menu, so constructing the menu touches the disk.
FileMenu::FileMenu(CommandRouter* router, ui_state::UIStateManager* state, QWidget* parent)
    : BaseMenu(tr("&File"), router, parent), state_(state) {
    build();
}

// Dialogs hang on the menu's parent and not on the menu, which is a popup and closes as soon as an
// entry is chosen.
QWidget* FileMenu::dialog_parent() const {
    return parentWidget();
}

void FileMenu::build() {
    new_action = add_command(tr("&New"), cmd::DOC_NEW, QKeySequence::New, QStringLiteral("file-plus"));
    // The tab entries and Open, Save As carry their commands' ids, so their keys are the registry's.
    QAction* new_tab = bind_to_command(add_plain_action(this, tr("New &Tab"), QStringLiteral("file-plus"),
                                                        QKeySequence(QStringLiteral("Ctrl+T"))),
                                       menu_cmd::TAB_NEW);
    new_tab->setStatusTip(tr("Open a new empty tab"));
    connect(new_tab, &QAction::triggered, this, &FileMenu::new_tab_requested);
    QAction* close_tab = bind_to_command(add_plain_action(this, tr("Close Ta&b"), QStringLiteral("file-x"),
                                                          QKeySequence(QStringLiteral("Ctrl+W"))),
                                         menu_cmd::TAB_CLOSE);
    close_tab->setStatusTip(tr("Close the current tab"));
    connect(close_tab, &QAction::triggered, this, &FileMenu::close_tab_requested);
    add_separator();

    // DOC_OPEN needs a path, so this entry runs the chooser, which sends the command itself once a
    // file is picked. Save As works the same way.
    open_action = bind_to_command(
        add_plain_action(this, tr("&Open…"), QStringLiteral("folder-open"), QKeySequence::Open), cmd::DOC_OPEN);
    open_action->setStatusTip(tr("Open a PDF file"));
    connect(open_action, &QAction::triggered, this, &FileMenu::open_file_dialog);
    // The calls run in menu order: made here, Open Recent stands right below Open.
    build_recent_menu();
    add_separator();

    save_action = add_command(tr("&Save"), cmd::DOC_SAVE, QKeySequence::Save, QStringLiteral("save"));
    // Some desktops define no standard Save As key; the program's own binding stands in for it there.
    const QKeySequence save_as_key = QKeySequence(QKeySequence::SaveAs).isEmpty()
                                         ? QKeySequence(QStringLiteral("Ctrl+Shift+S"))
                                         : QKeySequence(QKeySequence::SaveAs);
    save_as_action =
        bind_to_command(add_plain_action(this, tr("Save &As…"), QStringLiteral("save"), save_as_key), cmd::DOC_SAVE_AS);
    save_as_action->setStatusTip(tr("Save as a new file"));
    connect(save_as_action, &QAction::triggered, this, &FileMenu::save_as_dialog);
    add_command(tr("&Close"), cmd::DOC_CLOSE, QKeySequence::Close, QStringLiteral("file-x"));
    add_separator();

    export_menu = addMenu(base::menu_icon(QStringLiteral("file-output")), tr("&Export"));
    export_menu->setEnabled(false);
    build_doc_ops_submenu();
    add_command(tr("&Print…"), cmd::DOC_PRINT, QKeySequence::Print, QStringLiteral("printer"));
    add_command(tr("Print Pre&view"), cmd::DOC_PRINT_PREVIEW, QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    add_separator();
    add_command(tr("Propert&ies…"), cmd::DOC_PROPERTIES, QKeySequence(QStringLiteral("Ctrl+D")),
                QStringLiteral("info"));
    add_separator();
    add_command(tr("E&xit"), cmd::DOC_EXIT, QKeySequence(QStringLiteral("Alt+F4")), QStringLiteral("x"));
}

// doc_ops_menu has to exist already, because the action is put into it; build_doc_ops_submenu
// makes it first for that reason.
QAction* FileMenu::add_flow(const QString& text, const QString& icon, const QString& tool_tip,
                            void (FileMenu::*flow)()) {
    QAction* action = add_plain_action(doc_ops_menu, text, icon);
    action->setToolTip(tool_tip);
    connect(action, &QAction::triggered, this, flow);
    return action;
}

void FileMenu::build_doc_ops_submenu() {
    doc_ops_menu = addMenu(base::menu_icon(QStringLiteral("layers")), tr("&Document Operations"));
    extract_action =
        add_flow(tr("&Extract Pages…"), QStringLiteral("file-output"),
                 tr("Extract a page range or specific pages to new files"), &FileMenu::extract_dialog);
    delete_pages_action =
        add_flow(tr("&Delete Pages…"), QStringLiteral("trash-2"),
                 tr("Remove specific pages from the current PDF"), &FileMenu::delete_pages_dialog);
    doc_ops_menu->addSeparator();
    merge_action = add_flow(tr("&Merge PDF Files…"), QStringLiteral("file-plus"),
                            tr("Combine multiple PDF files into one"), &FileMenu::merge_dialog);
    split_action = add_flow(tr("&Split to Files…"), QStringLiteral("scissors"),
                            tr("Save each page as a separate PDF file"), &FileMenu::split_dialog);
}

void FileMenu::build_recent_menu() {
    recent_menu = addMenu(base::menu_icon(QStringLiteral("clock")), tr("Open &Recent"));
    recent_menu->setObjectName(QStringLiteral("RecentMenu"));
    // Read before the submenu is filled, since load_recent_files changes recent_files_ but does
    // not touch the menu.
    load_recent_files();
    rebuild_recent_menu();
}

// A missing key reads as an empty list. The result then equals what was stored, so nothing is
// written back.
void FileMenu::load_recent_files() {
    QSettings ini(core::settings_file_path(), QSettings::IniFormat);
    ini.beginGroup(kRecentGroup);
    const QStringList stored = ini.value(kRecentKey).toStringList();
    ini.endGroup();
    recent_files_.clear();
    for (const QString& path : stored) {
        // Stored a, empty, b, a gives a, b: the first of two equal paths keeps its place. The
        // match is exact, so two spellings of one path count as two entries.
        if (path.isEmpty() || recent_files_.contains(path)) continue;
        recent_files_ << path;
        // Counts the entries kept, not those read, so skipped ones do not use up a place.
        if (recent_files_.size() >= max_recent) break;
    }
    // A list grown past its size (written by another program, or an older one) is cut back in the file too,
    // so it is not read whole at every start.
    if (recent_files_ != stored) save_recent_files();
}

// Replaces the whole stored list. load_recent_files can call this while its own QSettings on the
// same file is still alive, which Qt supports within one process.
void FileMenu::save_recent_files() {
    QSettings ini(core::settings_file_path(), QSettings::IniFormat);
    ini.beginGroup(kRecentGroup);
    ini.setValue(kRecentKey, recent_files_);
    ini.endGroup();
    ini.sync();
}

void FileMenu::add_recent_file(const QString& path) {
    if (path.isEmpty()) return;
    // Removing before prepending is what avoids a duplicate: with a, b, c, adding c gives c, a, b.
    // If ten other paths are listed already, the last one drops off.
    recent_files_.removeAll(path);
    recent_files_.prepend(path);
    while (recent_files_.size() > max_recent) recent_files_.removeLast();
    rebuild_recent_menu();
    save_recent_files();
    // Emitted last, so a listener finds the list and the submenu already up to date and the save
    // already done.
    emit recent_files_changed();
}

void FileMenu::clear_recent_files() {
    recent_files_.clear();
    rebuild_recent_menu();
    // Without saving the empty list, the old entries would come back at the next start.
    save_recent_files();
    emit recent_files_changed();
}

// Only the length is limited here. The filtering of load_recent_files is not repeated, so blanks
// and duplicates in the given list stay.
void FileMenu::set_recent_files(const QStringList& files) {
    recent_files_ = files;
    while (recent_files_.size() > max_recent) recent_files_.removeLast();
    rebuild_recent_menu();
}

void FileMenu::rebuild_recent_menu() {
    if (!recent_menu) return;
    // Deletes the old entries together with their connections, so the submenu is made anew from
    // recent_files_ each time.
    recent_menu->clear();
    if (recent_files_.isEmpty()) {
        recent_menu->addAction(tr("(No recent files)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < recent_files_.size(); ++i) {
        const QString path = recent_files_.at(i);
        const QString name = QFileInfo(path).fileName();
        // The number goes in first and the name second, so a name that itself contains %1 is left
        // alone. For /docs/a.pdf in first place the text is "&1  a.pdf", with 1 as its access key.
        // A path ending in a slash has no file name and is shown whole.
        QAction* entry =
            recent_menu->addAction(QStringLiteral("&%1  %2").arg(i + 1).arg(name.isEmpty() ? path : name));
        // The entry's text holds only the name, so the full path in the tips tells two files of
        // the same name apart.
        entry->setToolTip(path);
        entry->setStatusTip(path);
        // The path is copied into the lambda, so the entry does not depend on what recent_files_
        // holds by the time of the click.
        connect(entry, &QAction::triggered, this, [this, path] { emit recent_file_clicked(path); });
    }
    recent_menu->addSeparator();
    QAction* clear = recent_menu->addAction(base::menu_icon(QStringLiteral("trash-2")), tr("Clear Recent"));
    connect(clear, &QAction::triggered, this, &FileMenu::clear_recent_files);
}

// False keeps the command from going out. Exit always ends that way, because the signal hands the
// closing over to the window. Open is not listed, as open_file_dialog asks the guard itself.
bool FileMenu::before_send(unsigned id) {
    switch (id) {
        case cmd::DOC_NEW:
        case cmd::DOC_CLOSE:
            return may_leave_document();
        case cmd::DOC_EXIT:
            emit exit_requested();
            return false;
        default:
            return BaseMenu::before_send(id);
    }
}

// The file is chosen before the guard is asked. A cancelled chooser gives an empty path, and the
// || then skips the guard, so nobody is asked about unsaved changes for a file never picked.
void FileMenu::open_file_dialog() {
    const QString path =
        base::prompts().open_file(dialog_parent(), tr("Open PDF File"), base::doc_ops::documents_folder(),
                                  tr("PDF Files (*.pdf);;All Files (*)"));
    // The file replaces the active tab's document: unsaved changes there are asked about first.
    if (path.isEmpty() || !may_leave_document()) return;
    send(cmd::DOC_OPEN, QVariantMap{{QStringLiteral("path"), path}});
}

QString FileMenu::save_as_proposal() const {
    const IPdfBridge* bridge = BridgeManager::instance().get_by_tab(active_tab());
    const QString current = bridge ? bridge->current_path() : QString();
    // Only a bridge can give a path that is not empty, so past this line bridge is known not to be
    // null.
    if (current.isEmpty()) return base::doc_ops::documents_folder();
    // A document repaired on opening is not what its file holds: the name proposed is another one beside it.
    if (bridge->read_from_repaired_copy()) {
        const QFileInfo file(current);
        // completeBaseName() drops only the last suffix: /docs/report.v2.pdf gives /docs/report.v2
        // (repaired).pdf.
        return file.dir().filePath(file.completeBaseName() + tr(" (repaired)") + QStringLiteral(".pdf"));
    }
    return current;
}

// Cancelling sends nothing. A name without a suffix gets one, so report becomes report.pdf, while
// a name that has a suffix is sent as typed.
void FileMenu::save_as_dialog() {
    QString path = base::prompts().save_file(dialog_parent(), tr("Save PDF As"), save_as_proposal(),
                                             tr("PDF Files (*.pdf)"));
    if (path.isEmpty()) return;
    // A name typed without an extension is still a PDF.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    send(cmd::DOC_SAVE_AS,
         QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("tab_id"), current_tab_id_}});
}

// Merge and split are handed no tab, unlike delete and extract, which work from active_tab().
void FileMenu::merge_dialog() {
    base::doc_ops::run_merge(dialog_parent(), flow_sender());
}

void FileMenu::split_dialog() {
    base::doc_ops::run_split(dialog_parent(), flow_sender());
}

// The returned function captures this, so it must not be called once the menu is destroyed.
base::doc_ops::Send FileMenu::flow_sender() {
    return [this](unsigned id, const QVariantMap& payload) { send(id, payload); };
}

// With current_tab_id_ at 3 the answer is 3; at its starting value 0 the window is asked.
int FileMenu::active_tab() const {
    return current_tab_id_ > 0 ? current_tab_id_ : base::UiComponent::window_active_tab(this);
}

void FileMenu::delete_pages_dialog() {
    base::doc_ops::run_delete_pages(dialog_parent(), active_tab(), flow_sender());
}

// Gathers all the flow needs before it starts. The bridge is checked first because the page count
// and page size come from it.
void FileMenu::extract_dialog() {
    IPdfBridge* bridge = base::doc_ops::open_bridge(active_tab());
    if (!bridge) {
        base::warn(dialog_parent(), tr("Extract Pages"), tr("No document open"));
        return;
    }
    base::ExtractRequest request;
    // The state store may be null, and ui is then null as well, so each use below tests it. The
    // request falls back to document.pdf and page 0 in that case.
    const ui_state::UIState* ui = state_ ? &state_->state() : nullptr;
    request.source_path = ui ? ui->file_path : QString();
    // Full path, then bare file name, then a fixed name: the flow never gets an empty source path.
    if (request.source_path.isEmpty() && ui) request.source_path = ui->file_name;
    if (request.source_path.isEmpty()) request.source_path = QStringLiteral("document.pdf");
    request.page_count = bridge->page_count();
    const int current = ui ? ui->current_page : 0;
    // Pages count from 0: with 5 pages, 0 to 4 are kept, while 5 or -1 becomes 0. The page size is
    // read afterwards, for the page settled here.
    request.current_page = current >= 0 && current < request.page_count ? current : 0;
    request.page_size = base::doc_ops::page_size_or_default(bridge, request.current_page);
    base::doc_ops::run_extract(dialog_parent(), request, flow_sender());
}

}  // namespace pelmar::ui::menu
