#pragma once

#include <QStringList>
#include <functional>

#include "ui/base/base_menu.h"
#include "ui/base/doc_ops_flows.h"

class QAction;

namespace pelmar::ui_state {
class UIStateManager;
}

namespace pelmar::ui::menu {

// The File menu: document and tab commands, the open and save-as choosers, the recent-files list (newest
// first, at most 10, stored in the settings INI file under "Recent/files") and the Document Operations
// submenu, whose flows ask the user and issue page-list commands. Every command goes out as "FileMenu". The
// state store is not owned and may be null. GUI thread only.
class FileMenu : public base::BaseMenu {
    Q_OBJECT
public:
    FileMenu(CommandRouter* router, ui_state::UIStateManager* state, QWidget* parent);
    QString source_name() const override { return QStringLiteral("FileMenu"); }

    // The active tab, written by the window on every tab change; Save As and the page-list flows use it. The
    // menu's component keeps 0, so its command entries take the tab from the window.
    int current_tab_id() const { return current_tab_id_; }
    void set_current_tab_id(int tab) { current_tab_id_ = tab; }

    // Asked before the active tab's document is replaced or closed (New, Open, Close): true when it may go
    // (nothing unsaved, the user discarded it, or saving worked). Without a guard nothing is asked.
    using LeaveGuard = std::function<bool()>;
    void set_leave_guard(LeaveGuard guard) { leave_guard_ = std::move(guard); }

    const QStringList& recent_files() const { return recent_files_; }
    static constexpr int max_recent = 10;

    // Moves `path` to the top (no duplicate), keeps 10, rebuilds the submenu, saves and announces. An empty
    // path changes nothing.
    void add_recent_file(const QString& path);
    void clear_recent_files();
    // Replaces the list (cut to 10) and rebuilds; neither saves nor announces.
    void set_recent_files(const QStringList& files);
    // Reads the stored list: empty entries and repeats dropped, stored order, at most 10.
    void load_recent_files();
    void save_recent_files();
    void rebuild_recent_menu();

    QAction* new_action = nullptr;
    QAction* open_action = nullptr;
    QAction* save_action = nullptr;
    QAction* save_as_action = nullptr;
    QMenu* recent_menu = nullptr;
    QMenu* export_menu = nullptr;
    QMenu* doc_ops_menu = nullptr;
    QAction* extract_action = nullptr;
    QAction* delete_pages_action = nullptr;
    QAction* merge_action = nullptr;
    QAction* split_action = nullptr;

public slots:
    void open_file_dialog();
    void save_as_dialog();
    void extract_dialog();
    void delete_pages_dialog();
    void merge_dialog();
    void split_dialog();

signals:
    void recent_file_clicked(const QString& path);
    void recent_files_changed();
    void new_tab_requested();
    void close_tab_requested();
    // File › Exit: the window closes through its own unsaved-changes questions.
    void exit_requested();

protected:
    bool before_send(unsigned id) override;

private:
    void build();
    void build_recent_menu();
    void build_doc_ops_submenu();
    // An entry of the Document Operations submenu that runs `flow`.
    QAction* add_flow(const QString& text, const QString& icon, const QString& tool_tip,
                      void (FileMenu::*flow)());
    QWidget* dialog_parent() const;
    // current_tab_id, or the window's active tab while the window has not told the menu yet.
    int active_tab() const;
    // The page-list flows' way of sending: through this menu, as "FileMenu".
    base::doc_ops::Send flow_sender();

    // The folder and name Save As proposes: the active document's own, or the documents folder.
    QString save_as_proposal() const;
    bool may_leave_document() const { return !leave_guard_ || leave_guard_(); }

    ui_state::UIStateManager* state_;
    LeaveGuard leave_guard_;
    int current_tab_id_ = 0;
    QStringList recent_files_;
};

}  // namespace pelmar::ui::menu
