/*
 * Lists the registry's bindings and lets the user change the selected one, holding the changes in
 * pending_ until OK. Selecting a row sets selected_ and loads the capture field. A captured or
 * reset key then goes into pending_, the row's text and the conflict banner together. accept()
 * replays pending_ onto the registry and saves the overrides, while reject() drops it. With a null
 * registry the tree stays empty and nothing is saved.
 */
#include "ui/dialogs/shortcut_editor_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bus/keyboard_policy.h"
#include "bus/shortcut_registry.h"
#include "ui/dialogs/shortcut_capture_edit.h"

namespace pelmar::ui::dialogs {

namespace {

// These roles are stored on column 0 of a row. kFixedRole is set on fixed rows only; elsewhere the
// missing value reads as false.
constexpr int kIdRole = Qt::UserRole;
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kDefaultRole = Qt::UserRole + 2;
constexpr int kFixedRole = Qt::UserRole + 3;

// Keys the window or the page viewer handle themselves: the registry never binds them, so a change here
// could not take effect.
bool is_fixed(CommandId id) {
    // A command without an entry in the keyboard policy counts as changeable.
    const KeyBinding* binding = keyboard::find_binding(id);
    return binding &&
           (binding->scope == BindingScope::WindowKey || binding->scope == BindingScope::ViewerKey);
}

// Text in the platform's own notation, used here for display and for the filter.
QString native(const QKeySequence& seq) {
    return seq.isEmpty() ? QString() : seq.toString(QKeySequence::NativeText);
}

void set_bold(QTreeWidgetItem* item, bool bold) {
    for (int column : {0, 1}) {
        // Starts from the cell's present font, so only the weight changes. The column with the
        // default key is left alone.
        QFont font = item->font(column);
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        item->setFont(column, font);
    }
}

}  // namespace

ShortcutEditorDialog::ShortcutEditorDialog(ShortcutRegistry* registry, QWidget* parent)
    : QDialog(parent), registry_(registry) {
    setWindowTitle(tr("Keyboard Shortcuts"));
    setMinimumSize(820, 600);
    setModal(true);
    // build_ui() has to run first: populate_tree() fills tree_ and reads filter_.
    build_ui();
    populate_tree();
}

int open_shortcut_editor(ShortcutRegistry* registry, QWidget* parent) {
    ShortcutEditorDialog dialog(registry, parent);
    return dialog.exec();
}

QString ShortcutEditorDialog::overrides_path() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/shortcuts.json");
}

void ShortcutEditorDialog::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(tr("Filter by name or key…"));
    filter_->setClearButtonEnabled(true);
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("category"));
    // -1 stands for every category; the other entries carry their enum value as data.
    category_->addItem(tr("All"), -1);
    for (ShortcutCategory c : ShortcutRegistry::all_categories())
        category_->addItem(ShortcutRegistry::category_name(c), int(c));
    top->addWidget(new QLabel(tr("Search:")));
    top->addWidget(filter_, 1);
    top->addSpacing(12);
    top->addWidget(new QLabel(tr("Category:")));
    top->addWidget(category_, 1);
    layout->addLayout(top);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("commands"));
    tree_->setHeaderLabels({tr("Command"), tr("Shortcut"), tr("Default")});
    tree_->setRootIsDecorated(false);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With sorting on, a new text in the sorted column can move its row. A command is therefore
    // found through its item and kIdRole, not through a row number.
    tree_->setSortingEnabled(true);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(tree_, 1);

    auto* edit_box = new QGroupBox(tr("Edit Selected Shortcut"));
    auto* edit_layout = new QVBoxLayout(edit_box);
    auto* row = new QHBoxLayout;
    capture_ = new ShortcutCaptureEdit;
    capture_->setObjectName(QStringLiteral("capture"));
    reset_ = new QPushButton(tr("Reset"));
    row->addWidget(new QLabel(tr("Keys:")));
    row->addWidget(capture_, 1);
    row->addWidget(reset_);
    edit_layout->addLayout(row);
    conflict_ = new QLabel;
    conflict_->setObjectName(QStringLiteral("conflict"));
    conflict_->setWordWrap(true);
    conflict_->setStyleSheet(QStringLiteral("color: #ef4444; font-weight: bold;"));
    conflict_->hide();
    edit_layout->addWidget(conflict_);
    layout->addWidget(edit_box);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                     QDialogButtonBox::RestoreDefaults);
    // Restore Defaults sends neither accepted() nor rejected(), so its click is connected
    // separately below.
    reset_all_ = box->button(QDialogButtonBox::RestoreDefaults);
    reset_all_->setText(tr("Reset All"));
    layout->addWidget(box);

    // The connections come after the widgets are filled. Adding the first category changes the
    // combo box's current index, and that must not reach a handler before tree_ exists.
    connect(filter_, &QLineEdit::textChanged, this, &ShortcutEditorDialog::on_filter_changed);
    connect(category_, &QComboBox::currentIndexChanged, this, &ShortcutEditorDialog::on_category_changed);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this,
            &ShortcutEditorDialog::on_item_selection_changed);
    connect(capture_, &ShortcutCaptureEdit::sequenceChanged, this, &ShortcutEditorDialog::on_capture_changed);
    connect(reset_, &QPushButton::clicked, this, &ShortcutEditorDialog::on_reset_clicked);
    connect(reset_all_, &QPushButton::clicked, this, &ShortcutEditorDialog::on_reset_all_clicked);
    connect(box, &QDialogButtonBox::accepted, this, &ShortcutEditorDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ShortcutEditorDialog::reject);
}

void ShortcutEditorDialog::populate_tree() {
    if (!registry_) return;
    tree_->clear();
    for (const ShortcutInfo& info : registry_->all_info()) {
        auto* item = new QTreeWidgetItem(tree_);
        item->setText(0, info.name);
        item->setToolTip(0, info.description);
        item->setData(0, kIdRole, uint(info.id));
        item->setData(0, kCategoryRole, int(info.category));
        item->setData(0, kDefaultRole, native(info.default_seq));
        // A pending sequence takes the place of the registry's current one. The test is whether an
        // entry exists, not whether it is empty, so a pending clear shows as an empty cell.
        const auto pending = pending_.constFind(info.id);
        const bool has_pending = pending != pending_.cend();
        item->setText(1, native(has_pending ? *pending : info.current_seq));
        item->setText(2, native(info.default_seq));
        // Bold marks a key that differs from its default.
        set_bold(item, has_pending ? *pending != info.default_seq : info.customized);
        // Fixed rows can still be selected but are drawn as disabled, and the tooltip set here
        // replaces the description on column 0. on_item_selection_changed() locks the editing
        // controls for them.
        if (is_fixed(info.id)) {
            item->setData(0, kFixedRole, true);
            const QString fixed = tr("This key is fixed and cannot be changed");
            for (int column = 0; column < 3; ++column) {
                item->setForeground(column, tree_->palette().brush(QPalette::Disabled, QPalette::Text));
                item->setToolTip(column, fixed);
            }
        }
    }
    // New rows start visible, so the text filter has to be applied to them again.
    on_filter_changed();
    tree_->sortItems(0, Qt::AscendingOrder);
}

void ShortcutEditorDialog::on_filter_changed() {
    const QString filter = filter_->text().trimmed();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        // Matches any part of the name or of the shown key, pending keys included; the default key
        // is not searched. "ctrl+s" finds "Ctrl+S" and also "Ctrl+Shift+S".
        const bool shown = filter.isEmpty() || item->text(0).contains(filter, Qt::CaseInsensitive) ||
                           item->text(1).contains(filter, Qt::CaseInsensitive);
        item->setHidden(!shown);
    }
}

void ShortcutEditorDialog::on_category_changed(int index) {
    // A combo box reports -1 when it has no current entry; the rows then stay as they are.
    if (index < 0 || !tree_) return;
    const int category = category_->itemData(index).toInt();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        item->setHidden(category != -1 && item->data(0, kCategoryRole).toInt() != category);
    }
}

void ShortcutEditorDialog::on_item_selection_changed() {
    const QList<QTreeWidgetItem*> items = tree_->selectedItems();
    if (items.isEmpty()) {
        // 0 means that no command is selected; the editing methods return at once while it is set.
        selected_ = 0;
        capture_->setEnabled(false);
        capture_->setSequence(QKeySequence());
        reset_->setEnabled(false);
        conflict_->hide();
        return;
    }
    // Set before apply_to_capture(), which looks the sequence up by selected_.
    selected_ = items.first()->data(0, kIdRole).toUInt();
    const bool fixed = items.first()->data(0, kFixedRole).toBool();
    capture_->setEnabled(!fixed);
    reset_->setEnabled(!fixed);
    apply_to_capture();
}

void ShortcutEditorDialog::apply_to_capture() {
    if (!registry_ || selected_ == 0) return;
    const auto pending = pending_.constFind(selected_);
    // An unsaved edit wins over the registry, so returning to a row shows the key entered earlier.
    // setSequence() emits nothing, so merely selecting a row creates no pending entry.
    const QKeySequence seq = pending != pending_.cend() ? *pending : registry_->current(selected_);
    capture_->setSequence(seq);
    update_conflict_banner(seq);
}

void ShortcutEditorDialog::show_pending(const QKeySequence& sequence) {
    const QList<QTreeWidgetItem*> items = tree_->selectedItems();
    // The tree allows a single selection, so the first selected item is the row that belongs to
    // selected_.
    if (!items.isEmpty()) items.first()->setText(1, native(sequence));
}

void ShortcutEditorDialog::on_capture_changed(const QKeySequence& sequence) {
    if (selected_ == 0) return;
    // A later capture overwrites an earlier one for the same command. An empty sequence is stored
    // too, and accept() turns it into an unbind.
    pending_.insert(selected_, sequence);
    show_pending(sequence);
    update_conflict_banner(sequence);
}

void ShortcutEditorDialog::update_conflict_banner(const QKeySequence& sequence) {
    if (!registry_ || sequence.isEmpty()) {
        conflict_->hide();
        return;
    }
    // The registry is asked, and it receives pending keys only on OK. The selected command's id is
    // passed along with the sequence.
    const QList<CommandId> others = registry_->conflicts_for(sequence, selected_);
    if (others.isEmpty()) {
        conflict_->hide();
        return;
    }
    QString name;
    for (const ShortcutInfo& info : registry_->all_info()) {
        // Only the first conflicting command is named. The banner is a warning: it does not stop
        // the key from being kept or OK from being pressed.
        if (info.id == others.first()) name = info.name;
    }
    conflict_->setText(tr("⚠ Conflict: %1 is already assigned to \"%2\"").arg(native(sequence), name));
    conflict_->show();
}

void ShortcutEditorDialog::on_reset_clicked() {
    if (selected_ == 0 || !registry_) return;
    const QKeySequence def = registry_->default_sequence(selected_);
    // The reset is stored as a pending entry equal to the default, which accept() recognises and
    // turns into a registry reset. Since setSequence() emits nothing, the row and the banner are
    // updated by hand below.
    pending_.insert(selected_, def);
    capture_->setSequence(def);
    show_pending(def);
    update_conflict_banner(def);
}

void ShortcutEditorDialog::on_reset_all_clicked() {
    // No is the default button, so pressing Return by reflex resets nothing.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Reset All Shortcuts"),
                              tr("Reset ALL shortcuts to their default values?\n\nThis cannot be undone."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    if (registry_) registry_->reset_all();
    // Cleared before the tree is rebuilt, or populate_tree() would show the dropped edits again.
    pending_.clear();
    populate_tree();
}

void ShortcutEditorDialog::accept() {
    if (registry_) {
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
            const CommandId id = it.key();
            const QKeySequence& seq = it.value();
            // Tested first, so a key equal to the default is reset rather than assigned. With
            // Ctrl+S as default, a pending Ctrl+S resets, Ctrl+K is assigned and an empty sequence
            // unbinds. A command whose default is itself empty is reset when cleared.
            if (seq == registry_->default_sequence(id)) {
                registry_->reset(id);
            } else if (!seq.isEmpty()) {
                registry_->assign(id, seq, true);
            } else {
                // A cleared field means "no key for this command", not "keep the old one".
                registry_->unbind(id);
            }
        }
        const QString path = overrides_path();
        // The configuration folder may not exist yet; mkpath() also creates missing parent folders
        // and accepts one that is already there.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Saved even when nothing is pending, so a Reset All followed by OK reaches the file as
        // well.
        registry_->save_user_overrides(path);
    }
    pending_.clear();
    // The base call closes the dialog and sets the result code that exec() returns.
    QDialog::accept();
}

void ShortcutEditorDialog::reject() {
    pending_.clear();
    QDialog::reject();
}

}  // namespace pelmar::ui::dialogs
