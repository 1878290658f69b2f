/*
 * Shows the open behaviour in one combo box and carries its value between the widget and
 * AppSettings. The constructor builds the form and then loads the stored value. OK passes through
 * on_accepted(), which stores the choice before it closes the dialog, while Cancel goes straight
 * to QDialog::reject().
 */
#include "ui/dialogs/settings_dialog.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/app_settings.h"
#include "support/logging/log_categories.h"

namespace pelmar::ui::dialogs {

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Application Settings"));
    setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QLabel(tr("<b>Document Behavior</b>"));
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setSpacing(10);
    behavior_ = new QComboBox;
    behavior_->setObjectName(QStringLiteral("open_behavior"));
    // Each entry carries its enum value as item data. Loading and saving go by that value, so the
    // entries can be reordered or translated without changing what is stored.
    behavior_->addItem(tr("Same Window (Tabs)"), int(OpenTabs));
    behavior_->addItem(tr("New Window"), int(OpenWindow));
    behavior_->addItem(tr("Ask Each Time"), int(OpenAsk));
    behavior_->setToolTip(tr("How new PDFs open when Pelmar is already running"));
    form->addRow(tr("Open PDFs in:"), behavior_);
    layout->addLayout(form);

    auto* note =
        new QLabel(tr("<small style='color:#666;'>Tabs appear below the toolbar. Switch tabs with "
                      "<b>Ctrl+Tab</b>.</small>"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::on_accepted);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);

    // Must come after the entries are added, since it looks the stored value up among them.
    load_from_settings();
}

int open_settings(QWidget* parent) {
    SettingsDialog dialog(parent);
    return dialog.exec();
}

void SettingsDialog::load_from_settings() {
    const int index = behavior_->findData(int(AppSettings::instance()->open_behavior()));
    // findData() gives -1 for a value that no entry carries. Passing that on would clear the
    // selection, so the first entry stays selected instead.
    if (index >= 0) behavior_->setCurrentIndex(index);
}

void SettingsDialog::on_accepted() {
    // The shown entry is written even if the user changed nothing, so OK also replaces a stored
    // value that matched no entry.
    const int value = behavior_->currentData().toInt();
    AppSettings::instance()->set_open_behavior(OpenBehavior(value));
    qCInfo(ui_log()) << "[SettingsDialog] saved: open_behavior =" << value;
    accept();
}

}  // namespace pelmar::ui::dialogs
