/*
 * Builds the find-and-replace form and turns its state into signals, without touching any tags
 * itself. A search empties the result list and emits the type; whoever handles it answers through
 * show_results(), which fills the list and enables the replace buttons if there are matches. Both
 * replace buttons send a snapshot from current_options(), and Replace All asks for confirmation
 * first. The chosen colour is kept in a field, since the colour button can only display it.
 */
#include "ui/tagging/tag_find_replace_panel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/base/prompts.h"

namespace pelmar::ui::panels {

namespace {

// The disabled rule is needed because the first rule applies in every state; without it the button
// would stay red while it cannot be clicked.
constexpr auto kReplaceAllStyle =
    "QPushButton {  background: #E74C3C; color: white;  font-weight: bold; padding: 4px 12px;}"
    "QPushButton:hover { background: #C0392B; }QPushButton:disabled { background: #555555; }";

// A flag check box with its control in one row; the flag enables the control.
QHBoxLayout* flag_row(QCheckBox* flag, QWidget* control) {
    auto* row = new QHBoxLayout();
    row->addWidget(flag);
    row->addWidget(control, 1);
    // A new check box is unchecked and toggled fires only on a change, so the control's starting
    // state has to be set by hand to match.
    control->setEnabled(false);
    QObject::connect(flag, &QCheckBox::toggled, control, &QWidget::setEnabled);
    return row;
}

}  // namespace

TagFindReplacePanel::TagFindReplacePanel(QWidget* parent) : QDockWidget(tr("Find and Replace Tags"), parent) {
    // Lets ReplaceOptions travel as a signal argument through queued connections and signal spies,
    // which need the type known at run time.
    qRegisterMetaType<ReplaceOptions>();
    setObjectName(QStringLiteral("TagFindReplacePanel"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // Closable, so that its toggle action (the dock menu) works and the user can put it away again.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    build_ui();
}

void TagFindReplacePanel::build_ui() {
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* title = new QLabel(tr("Find & Replace Tags"), content);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    layout->addWidget(title);

    auto* type_group = new QGroupBox(tr("Tag Type"), content);
    auto* type_form = new QFormLayout(type_group);
    // Checked before any connection exists; unlike the font flags below, this box does not enable
    // or disable the fields next to it.
    replace_tag_check_ = new QCheckBox(tr("Replace tag type"), type_group);
    replace_tag_check_->setChecked(true);
    find_list_ = new QComboBox(type_group);
    // Editable, so a type that is missing from the offered list can be typed; on_find_all() and
    // current_options() therefore read the text and not the index.
    find_list_->setEditable(true);
    replace_list_ = new QComboBox(type_group);
    replace_list_->setEditable(true);
    type_form->addRow(replace_tag_check_);
    type_form->addRow(tr("Find:"), find_list_);
    type_form->addRow(tr("Replace:"), replace_list_);
    layout->addWidget(type_group);

    auto* font_group = new QGroupBox(tr("Font Format (Optional)"), content);
    auto* font_form = new QFormLayout(font_group);
    size_check_ = new QCheckBox(tr("Size"), font_group);
    size_spin_ = new QSpinBox(font_group);
    size_spin_->setRange(1, 200);
    size_spin_->setValue(12);
    size_spin_->setSuffix(tr(" pt"));
    family_check_ = new QCheckBox(tr("Family"), font_group);
    family_list_ = new QFontComboBox(font_group);
    color_check_ = new QCheckBox(tr("Color"), font_group);
    color_btn_ = new QPushButton(font_group);
    color_btn_->setFixedSize(60, 24);
    // Paints the button in the initial colour, so that what it shows and chosen_color_ agree from
    // the start.
    update_color_button(color_btn_, chosen_color_);
    // Bold and italic each take two boxes: the first says whether the setting is to change, the
    // second what it becomes. First on and second off asks for bold to be removed.
    bold_check_ = new QCheckBox(tr("Bold"), font_group);
    bold_value_ = new QCheckBox(tr("→ Bold"), font_group);
    italic_check_ = new QCheckBox(tr("Italic"), font_group);
    italic_value_ = new QCheckBox(tr("→ Italic"), font_group);
    font_form->addRow(flag_row(size_check_, size_spin_));
    font_form->addRow(flag_row(family_check_, family_list_));
    font_form->addRow(flag_row(color_check_, color_btn_));
    font_form->addRow(flag_row(bold_check_, bold_value_));
    font_form->addRow(flag_row(italic_check_, italic_value_));
    layout->addWidget(font_group);

    auto* results_label = new QLabel(tr("Results:"), content);
    results_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(results_label);
    results_ = new QListWidget(content);
    results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The stretch factor gives spare height to the result list, and the other parts keep their
    // natural size.
    layout->addWidget(results_, 1);
    status_ = new QLabel(tr("Ready"), content);
    status_->setStyleSheet(QStringLiteral("color: #888888; font-size: 9pt;"));
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    find_btn_ = new QPushButton(tr("Find All"), content);
    replace_btn_ = new QPushButton(tr("Replace"), content);
    // Both replace buttons wait for show_results() to report at least one match.
    replace_btn_->setEnabled(false);
    replace_all_btn_ = new QPushButton(tr("Replace All"), content);
    replace_all_btn_->setEnabled(false);
    replace_all_btn_->setStyleSheet(QString::fromLatin1(kReplaceAllStyle));
    buttons->addWidget(find_btn_);
    buttons->addWidget(replace_btn_);
    buttons->addWidget(replace_all_btn_);
    layout->addLayout(buttons);
    setWidget(content);

    connect(color_btn_, &QPushButton::clicked, this, &TagFindReplacePanel::on_color_clicked);
    connect(find_btn_, &QPushButton::clicked, this, &TagFindReplacePanel::on_find_all);
    // The options are read at the moment of the click, so edits made after the search are
    // included.
    connect(replace_btn_, &QPushButton::clicked, this, [this] { emit replace_requested(current_options()); });
    connect(replace_all_btn_, &QPushButton::clicked, this, &TagFindReplacePanel::on_replace_all);
    connect(results_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item) status_->setText(tr("Selected: %1").arg(item->text()));
    });
}

void TagFindReplacePanel::set_available_tags(const QList<QString>& tags) {
    // Both boxes get the same choices in the same order. Clearing first keeps repeated calls from
    // piling up duplicates.
    for (QComboBox* list : {find_list_, replace_list_}) {
        list->clear();
        list->addItems(tags);
    }
}

// Copies every value whether or not its flag is set, so a reader must check the flag first. With
// Size unchecked and the spin box at 12, the result has set_size false and size 12. Spaces around
// the two types are trimmed, and either may be empty.
ReplaceOptions TagFindReplacePanel::current_options() const {
    ReplaceOptions o;
    o.replace_tag = replace_tag_check_->isChecked();
    o.find_tag = find_list_->currentText().trimmed();
    o.new_tag = replace_list_->currentText().trimmed();
    o.set_size = size_check_->isChecked();
    o.size = size_spin_->value();
    o.set_family = family_check_->isChecked();
    o.family = family_list_->currentText();
    o.set_color = color_check_->isChecked();
    o.color = chosen_color_;
    o.set_bold = bold_check_->isChecked();
    o.bold = bold_value_->isChecked();
    o.set_italic = italic_check_->isChecked();
    o.italic = italic_value_->isChecked();
    return o;
}

void TagFindReplacePanel::show_results(const QList<std::pair<int, QString>>& results) {
    results_->clear();
    for (const auto& [page, label] : results) {
        // Passing the list as parent adds the item to it and gives the list ownership. Page 0 with
        // label "H1" reads "Page 1: <H1>".
        auto* item = new QListWidgetItem(tr("Page %1: <%2>").arg(page + 1).arg(label), results_);
        // The item data keeps the raw page, still counted from 0, and the bare label, so nobody
        // has to parse them out of the translated text.
        item->setData(Qt::UserRole, page);
        item->setData(Qt::UserRole + 1, label);
    }
    status_->setText(tr("Found %1 matches").arg(results.size()));
    // An empty result disables the buttons again, which undoes the state left by an earlier search
    // that had matches.
    replace_btn_->setEnabled(!results.isEmpty());
    replace_all_btn_->setEnabled(!results.isEmpty());
}

// Returns the result area to its state after construction; the search fields and font settings
// keep their values.
void TagFindReplacePanel::clear_results() {
    results_->clear();
    status_->setText(tr("Ready"));
    replace_btn_->setEnabled(false);
    replace_all_btn_->setEnabled(false);
}

void TagFindReplacePanel::update_color_button(QPushButton* button, const QColor& color) {
    button->setStyleSheet(
        QStringLiteral("QPushButton {  background: %1;  border: 2px solid #333333;  border-radius: 4px;}")
            .arg(color.name()));
}

void TagFindReplacePanel::on_find_all() {
    const QString text = find_list_->currentText().trimmed();
    // Text of nothing but spaces counts as empty after trimming. The previous results stay in
    // place, because no new search starts.
    if (text.isEmpty()) {
        status_->setText(tr("⚠️ Enter a tag to find"));
        return;
    }
    // Cleared before the signal, since a directly connected handler may call show_results() during
    // the emit and its rows must survive.
    results_->clear();
    emit find_all_requested(text);
}

void TagFindReplacePanel::on_replace_all() {
    // One snapshot serves both the question and the signal, so the user's answer applies to
    // exactly the values that were shown.
    const ReplaceOptions o = current_options();
    const QString dash = QStringLiteral("—");
    // The count fills %1 first and the four texts then fill %2 to %5 in a single call, so a
    // percent sign typed into the new type is not taken for a placeholder. With size 14 set and
    // the other flags off, the lines read "14 pt" and three dashes.
    const QString question =
        tr("Replace all %1 matches with:\n\n• Tag: %2\n• Font Size: %3\n• Font Family: %4\n• Color: %5\n\n"
           "Continue?")
            .arg(results_->count())
            .arg(o.new_tag, o.set_size ? QStringLiteral("%1 pt").arg(o.size) : dash,
                 o.set_family ? o.family : dash, o.set_color ? o.color.name() : dash);
    const auto answer = base::prompts().message(this, QMessageBox::Question, tr("Replace All"), question,
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Closing the question or answering No emits nothing and leaves the results as they are.
    if (answer == QMessageBox::Yes) emit replace_all_requested(o);
}

void TagFindReplacePanel::on_color_clicked() {
    const QColor picked = QColorDialog::getColor(chosen_color_, this, tr("Choose Color"));
    // The dialog returns an invalid colour when it is cancelled; the earlier choice then stays.
    if (!picked.isValid()) return;
    chosen_color_ = picked;
    update_color_button(color_btn_, chosen_color_);
}

}  // namespace pelmar::ui::panels
