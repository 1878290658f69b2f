#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace pelmar {
class CommandRouter;
class DocumentHandler;
}  // namespace pelmar

namespace pelmar::ui::menu {
class FileMenu;
}

namespace pelmar::ui::main_window {

class TabManager;

// What the user must see of an open or a save until they have seen it, in a box that stays until closed
// (progress and status texts behind it do not take it away), shown from the event loop once the failed
// command has answered:
//  - a file that could not be opened: its path and the reason;
//  - a save that failed: the path and the reason, and Save As… to write the changes elsewhere (the tab keeps
//    them);
//  - a save that found another writer's file at the path (DocumentHandler::written_elsewhere): Overwrite (the
//    save again, told to replace it), Save As…, or Cancel (the file and the tab's changes stay as they are).
// Save As… shows the tab first, then the file menu's chooser. GUI thread.
class DocumentNotices : public QObject {
    Q_OBJECT
public:
    // None of the pointers is owned; `dialog_parent` also parents this object.
    DocumentNotices(DocumentHandler* documents, CommandRouter* router, TabManager* tabs, menu::FileMenu* file,
                    QWidget* dialog_parent);

private:
    void open_failed(const QString& path, const QString& reason);
    void save_failed(int tab, const QString& path, const QString& reason);
    void written_elsewhere(int tab, const QString& path);
    void save_as(int tab);

    CommandRouter* router_;
    TabManager* tabs_;
    menu::FileMenu* file_;
    QWidget* dialog_parent_;
};

}  // namespace pelmar::ui::main_window
