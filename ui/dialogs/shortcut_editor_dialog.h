#pragma once

#include <QDialog>
#include <QHash>
#include <QKeySequence>

#include "bus/signal.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace pelmar {
class ShortcutRegistry;
}

namespace pelmar::ui::dialogs {

class ShortcutCaptureEdit;

// The modal "Keyboard Shortcuts" dialog over a ShortcutRegistry (not owned; may be null): every binding in a
// filterable tree, a capture field for the selected command, Reset and Reset All. Edits wait as pending
// changes and reach the registry only on OK, which then writes "shortcuts.json" in the application
// configuration folder; Cancel drops them (a confirmed Reset All has already reset the registry). A binding
// cleared in the capture field is removed from the registry on OK. GUI thread only.
class ShortcutEditorDialog : public QDialog {
    Q_OBJECT
public:
    ShortcutEditorDialog(ShortcutRegistry* registry, QWidget* parent = nullptr);

    // Where OK writes the overrides: the writable application configuration folder + "/shortcuts.json".
    static QString overrides_path();

public slots:
    void accept() override;
    void reject() override;
    void on_filter_changed();
    void on_category_changed(int index);
    void on_item_selection_changed();
    void on_capture_changed(const QKeySequence& sequence);
    void on_reset_clicked();
    void on_reset_all_clicked();

private:
    void build_ui();
    void populate_tree();
    void apply_to_capture();
    void update_conflict_banner(const QKeySequence& sequence);
    void show_pending(const QKeySequence& sequence);

    ShortcutRegistry* registry_ = nullptr;
    QHash<CommandId, QKeySequence> pending_;
    QLineEdit* filter_ = nullptr;
    QComboBox* category_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    ShortcutCaptureEdit* capture_ = nullptr;
    QLabel* conflict_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* reset_all_ = nullptr;
    CommandId selected_ = 0;
};

// Runs a ShortcutEditorDialog over `registry` modally on the stack; returns its result code.
int open_shortcut_editor(ShortcutRegistry* registry, QWidget* parent);

}  // namespace pelmar::ui::dialogs
