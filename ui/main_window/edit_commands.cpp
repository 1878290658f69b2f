/*
 * Routes the editing commands to whatever has the keyboard and keeps the matching actions enabled
 * or disabled. EditCommands::run tries a focused text field first and then the active viewer, and
 * reports in the status bar what the viewer could not do. CutAvailability and UndoAvailability
 * work apart from it: they listen to focus, selection and history signals and recompute the state
 * of their actions from scratch each time. The active viewer is asked for through a callback at
 * each use, so a tab switch leaves no stale pointer here.
 */
#include "ui/main_window/edit_commands.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "handlers/page_command_ids.h"
#include "ui/base/disabled_reason.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/text_editor.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {
namespace {

// Gate for run(): an id missing here never reaches the field or viewer code, so a new editing
// command has to be added here as well as in the switches below.
bool is_edit_entry(unsigned id) {
    switch (id) {
        case cmd::EDIT_UNDO:
        case cmd::EDIT_REDO:
        case cmd::EDIT_CUT:
        case cmd::EDIT_COPY:
        case cmd::EDIT_PASTE:
        case menu::menu_cmd::EDIT_DELETE:
        case cmd::EDIT_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

// The standard edits of a one-line or multi-line text widget.
template <class Field>
void edit_field(Field& field, unsigned id) {
    // A template because the three Qt field classes offer these slots under the same names but
    // share no base class that declares them.
    switch (id) {
        case cmd::EDIT_UNDO:
            field.undo();
            break;
        case cmd::EDIT_REDO:
            field.redo();
            break;
        case cmd::EDIT_CUT:
            field.cut();
            break;
        case cmd::EDIT_COPY:
            field.copy();
            break;
        case cmd::EDIT_PASTE:
            field.paste();
            break;
        case cmd::EDIT_SELECT_ALL:
            field.selectAll();
            break;
        default:
            break;
    }
}

}  // namespace

EditCommands::EditCommands(ActiveViewer active_viewer, statusbar::StatusBar* bar)
    : active_viewer_(std::move(active_viewer)), bar_(bar) {}

// True means the entry was dealt with, even if all that happened was a message; only an id that is
// no editing entry gives false.
bool EditCommands::run(unsigned id) {
    if (!is_edit_entry(id)) return false;
    // A focused field takes the command even when it has nothing to undo or copy, so the page
    // behind it is never changed by surprise.
    if (run_in_text_field(id)) return true;
    viewer::ViewerWidget* viewer = active_viewer_ ? active_viewer_() : nullptr;
    if (!viewer || !viewer->has_document()) {
        tell(QApplication::translate("EditCommands", "Open a document first"));
        return true;
    }
    run_in_viewer(id, *viewer);
    return true;
}

bool EditCommands::run_in_text_field(unsigned id) const {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // Handled here because del() exists on QLineEdit only; it removes the selection or,
        // without one, the character after the cursor.
        if (id == menu::menu_cmd::EDIT_DELETE)
            line->del();
        else
            edit_field(*line, id);
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        edit_field(*text, id);
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        edit_field(*plain, id);
        return true;
    }
    return false;
}

// Expects a viewer with an open document, which run() has checked.
void EditCommands::run_in_viewer(unsigned id, viewer::ViewerWidget& viewer) {
    viewer::ViewerInteraction& interaction = viewer.tools().interaction();
    viewer::AnnotationHistory& history = viewer.annotation_history();
    switch (id) {
        case cmd::EDIT_UNDO: {
            if (!history.can_undo()) return tell(QApplication::translate("EditCommands", "Nothing to undo"));
            // A step whose page was deleted runs nothing: the user hears why.
            const QString refused = history.undo_refusal();
            // The refusal is fetched before this call, since undoing can change which step the
            // history would answer for. Redo below keeps the same order.
            interaction.annotations().undo_annotation();
            if (!refused.isEmpty()) tell(refused);
            return;
        }
        case cmd::EDIT_REDO: {
            if (!history.can_redo()) return tell(QApplication::translate("EditCommands", "Nothing to redo"));
            const QString refused = history.redo_refusal();
            interaction.annotations().redo_annotation();
            if (!refused.isEmpty()) tell(refused);
            return;
        }
        case cmd::EDIT_COPY:
            return copy(viewer);
        case cmd::EDIT_CUT:
            // Reached only while the entry is disabled elsewhere (a shared action triggered in code).
            return tell(QApplication::translate("EditCommands", "Text on the page cannot be cut; use Copy"));
        case cmd::EDIT_PASTE:
            return paste(viewer);
        case menu::menu_cmd::EDIT_DELETE:
            // A negative id means that no annotation is selected.
            if (interaction.annotations().selected_id() < 0)
                return tell(QApplication::translate("EditCommands", "Select an annotation to delete"));
            interaction.annotations().delete_selected_annotation();
            return;
        case cmd::EDIT_SELECT_ALL:
            interaction.select_all_text();
            // Success is judged by the selection that results: a page without text leaves none.
            if (!interaction.cursor().has_selection())
                tell(QApplication::translate("EditCommands", "This page has no text to select"));
            return;
        default:
            return;
    }
}

// Selected text wins over a selected annotation. For an annotation only the viewer and the id are
// remembered; nothing is put on the system clipboard.
void EditCommands::copy(viewer::ViewerWidget& viewer) {
    viewer::ViewerInteraction& interaction = viewer.tools().interaction();
    if (interaction.cursor().has_selection()) {
        interaction.copy_selection();
        return;
    }
    const int selected = interaction.annotations().selected_id();
    if (selected >= 0) {
        copied_from_ = &viewer;
        copied_id_ = selected;
        tell(QApplication::translate("EditCommands", "Annotation copied"));
        return;
    }
    tell(QApplication::translate("EditCommands", "Select text or an annotation to copy"));
}

// An open inline editor comes first and takes the clipboard; otherwise the remembered annotation
// is duplicated.
void EditCommands::paste(viewer::ViewerWidget& viewer) {
    viewer::ViewerInteraction& interaction = viewer.tools().interaction();
    viewer::TextEditor* editor = interaction.text_editor();
    if (editor && editor->is_editing()) {
        interaction.paste_from_clipboard();
        return;
    }
    // Checked left to right, so duplicate() runs only for an annotation copied in this same
    // viewer. One copied in another tab, or a negative result from duplicate(), ends in the
    // message below.
    if (copied_from_ == &viewer && copied_id_ >= 0 && interaction.annotations().duplicate(copied_id_) >= 0)
        return;
    tell(QApplication::translate("EditCommands", "Copy an annotation of this document first to paste it"));
}

void EditCommands::tell(const QString& text) const {
    // The bar is held by a QPointer; once it is gone, messages are dropped.
    if (bar_) bar_->show_message(text, statusbar::StatusBar::kNoticeMs);
}

CutAvailability::CutAvailability(QList<QAction*> cut_actions, QObject* parent) : QObject(parent) {
    for (QAction* action : cut_actions) actions_.append(action);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // Sets the actions once now, without waiting for the first focus change.
    follow(QApplication::focusWidget());
}

// A null or non-text widget matches none of the casts and gives false. Both conditions count: a
// read-only field can hold a selection, but its text cannot be removed.
bool CutAvailability::can_cut(const QWidget* focus) {
    if (auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly() && line->hasSelectedText();
    if (auto* text = qobject_cast<const QTextEdit*>(focus))
        return !text->isReadOnly() && text->textCursor().hasSelection();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        return !plain->isReadOnly() && plain->textCursor().hasSelection();
    return false;
}

void CutAvailability::follow(QWidget* focus) {
    // At most one field is followed at a time. Without this the field that lost the focus would go
    // on triggering updates.
    disconnect(selection_);
    focus_ = focus;
    // Each class has its own selectionChanged signal, hence the three branches; any other widget
    // leaves nothing connected.
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        selection_ = connect(line, &QLineEdit::selectionChanged, this, &CutAvailability::update);
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
        selection_ = connect(text, &QTextEdit::selectionChanged, this, &CutAvailability::update);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        selection_ = connect(plain, &QPlainTextEdit::selectionChanged, this, &CutAvailability::update);
    // The new field may already hold a selection, for which no signal will come.
    update();
}

namespace {

// True when `focus` is a text field that takes typing (it undoes and redoes its own).
bool editable_text_field(const QWidget* focus) {
    // Unlike can_cut(), this asks for no selection: undo and redo do not need one.
    if (auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    return false;
}

}  // namespace

UndoAvailability::UndoAvailability(QList<QAction*> undo_actions, QList<QAction*> redo_actions,
                                   EditCommands::ActiveViewer active_viewer, QObject* parent)
    : QObject(parent), active_viewer_(std::move(active_viewer)) {
    for (QAction* action : undo_actions) undo_.append(action);
    for (QAction* action : redo_actions) redo_.append(action);
    // update() takes no arguments, so Qt drops the two widgets the signal carries and the focus is
    // read afresh.
    connect(qApp, &QApplication::focusChanged, this, &UndoAvailability::update);
    update();
}

void UndoAvailability::watch(viewer::ViewerWidget* viewer) {
    if (!viewer) return;
    // The unique connections let the same viewer be passed in again without update() running twice
    // per signal.
    connect(viewer, &viewer::ViewerWidget::annotation_history_changed, this, &UndoAvailability::update,
            Qt::UniqueConnection);
    // Opening or closing a document changes both the state of the entries and the reason shown.
    connect(viewer, &viewer::ViewerWidget::document_state_changed, this, &UndoAvailability::update,
            Qt::UniqueConnection);
    update();
}

void UndoAvailability::update() {
    // An editable field enables both entries by itself; whether it has a step to undo is not
    // asked.
    const bool in_field = editable_text_field(QApplication::focusWidget());
    viewer::ViewerWidget* viewer = active_viewer_ ? active_viewer_() : nullptr;
    const bool document = viewer && viewer->has_document();
    // Stays null without a document, which makes both history checks below false.
    const viewer::AnnotationHistory* history = document ? &viewer->annotation_history() : nullptr;
    const auto set = [&](const QList<QPointer<QAction>>& actions, bool can, const char* nothing) {
        for (QAction* action : actions) {
            if (!action) continue;
            const bool enabled = in_field || can;
            // With a document open the reason is that the history has no step; without one it is
            // that a document is needed. The text arrives untranslated and is translated here.
            const QString reason =
                document ? QApplication::translate("EditCommands", nothing) : base::needs_a_document(action);
            base::set_enabled_with_reason(action, enabled, enabled ? QString() : reason);
        }
    };
    set(undo_, history && history->can_undo(),
        QT_TRANSLATE_NOOP("EditCommands",
                          "Nothing to undo: comments, drawings and turned pages are undone; deleted, inserted "
                          "and moved pages are not"));
    set(redo_, history && history->can_redo(), QT_TRANSLATE_NOOP("EditCommands", "Nothing to redo"));
}

void CutAvailability::update() {
    // If the followed field has been deleted, focus_ reads as null and Cut is disabled.
    const bool enabled = can_cut(focus_);
    const QString reason =
        enabled ? QString()
                : QApplication::translate("EditCommands",
                                          "Only text selected in a text field can be cut; text on the page can be copied");
    for (QAction* action : actions_) base::set_enabled_with_reason(action, enabled, reason);
}

}  // namespace pelmar::ui::main_window
