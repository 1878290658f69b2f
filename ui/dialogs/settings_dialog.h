#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;

namespace pelmar::ui::dialogs {

// The "Application Settings" dialog: one preference, how a PDF that arrives while the program runs is opened
// (AppSettings' open behaviour). Only OK writes it, to "Behavior" / "open_behavior" of the settings file;
// Cancel, Escape and the close box leave the file untouched. A stored value outside 0..2 shows as the first
// entry. GUI thread only.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // Selects the entry of AppSettings' current open behaviour (the first entry when none matches).
    void load_from_settings();

public slots:
    void on_accepted();

private:
    QComboBox* behavior_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// Runs a SettingsDialog modally on the stack; returns its result code.
int open_settings(QWidget* parent);

}  // namespace pelmar::ui::dialogs
