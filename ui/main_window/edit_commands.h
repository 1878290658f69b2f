#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;

namespace pelmar::ui {
namespace statusbar {
class StatusBar;
}
namespace viewer {
class ViewerWidget;
}
}  // namespace pelmar::ui

namespace pelmar::ui::main_window {

// The Edit menu's editing entries (and the main toolbar's Undo and Redo, the same actions), carried out on
// what the user works in, whichever widget has the keyboard: a text field that has the focus (the find box,
// the zoom box) edits its own text; otherwise the active tab's viewer. There copy, cut and select all act on
// the page's text selection, undo and redo on the tab's annotation history (one per tab, whatever made the
// change), delete on the selected annotation, and paste puts a copied annotation back (or text into the open
// inline editor). What cannot be done says why in the status bar. Neither the viewers nor the bar are owned.
// GUI thread only.
class EditCommands {
public:
    using ActiveViewer = std::function<viewer::ViewerWidget*()>;

    EditCommands(ActiveViewer active_viewer, statusbar::StatusBar* bar);

    // Carries out `id` when it is one of the editing entries (undo, redo, cut, copy, paste, delete, select
    // all) and answers true; any other id is left alone (false).
    bool run(unsigned id);

private:
    bool run_in_text_field(unsigned id) const;
    void run_in_viewer(unsigned id, viewer::ViewerWidget& viewer);
    void copy(viewer::ViewerWidget& viewer);
    void paste(viewer::ViewerWidget& viewer);
    void tell(const QString& text) const;

    ActiveViewer active_viewer_;
    QPointer<statusbar::StatusBar> bar_;
    // The annotation last copied: its viewer and id, put back by Paste.
    QPointer<viewer::ViewerWidget> copied_from_;
    int copied_id_ = -1;
};

// Keeps Edit › Cut (and every button or key that shares its action) enabled only while it can cut: while the
// keyboard is in an editable text field that has selected text. Text on a page cannot be taken out of it, so
// everywhere else the entry is disabled and its status and tool tips say why. The actions are not owned.
// GUI thread only.
class CutAvailability : public QObject {
    Q_OBJECT
public:
    CutAvailability(QList<QAction*> cut_actions, QObject* parent);

    // True when `focus` is a text field that is not read-only and has a selection.
    static bool can_cut(const QWidget* focus);

private:
    // Follows the selection of the new focus widget, when it is a text field, and updates the actions.
    void follow(QWidget* focus);
    void update();

    QList<QPointer<QAction>> actions_;
    QPointer<QWidget> focus_;
    QMetaObject::Connection selection_;
};

// Keeps Edit › Undo and Redo (and every button or key that shares their actions) enabled only while they
// will do something: while the keyboard is in an editable text field (which undoes its own typing), or while
// the active tab's annotation history has a step to undo (redo). Deleted, inserted and moved pages are not in
// that history (a page turned from the View menu is), so after such a change alone the entries are disabled
// and their status and tool tips say why. The actions and viewers are not owned. GUI thread only.
class UndoAvailability : public QObject {
    Q_OBJECT
public:
    UndoAvailability(QList<QAction*> undo_actions, QList<QAction*> redo_actions,
                     EditCommands::ActiveViewer active_viewer, QObject* parent);

    // Follows `viewer`'s history from now on (a new tab's viewer); the entries speak for the active one.
    void watch(viewer::ViewerWidget* viewer);
    // Sets the entries from the active viewer and the focus as they are now.
    void update();

private:
    QList<QPointer<QAction>> undo_;
    QList<QPointer<QAction>> redo_;
    EditCommands::ActiveViewer active_viewer_;
};

}  // namespace pelmar::ui::main_window
