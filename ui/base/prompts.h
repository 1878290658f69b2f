#pragma once

#include <QList>
#include <QMessageBox>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace pelmar {
class ShortcutRegistry;
}

namespace pelmar::ui::base {

// Everything a menu or toolbar asks the user goes through this seam: file and folder choosers, one-line text
// input, message boxes, ready-made modal boxes and the desktop URL opener. The program uses the Qt widgets
// (QtPrompts); tests install a replacement that answers without showing anything. Process-wide, GUI thread
// only.
class Prompts {
public:
    virtual ~Prompts() = default;
    // The chosen file, or an empty string when cancelled.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& folder,
                              const QString& filter) = 0;
    // The chosen existing files in the dialog's order, or an empty list.
    virtual QStringList open_files(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& folder,
                              const QString& filter) = 0;
    // An existing folder, or an empty string.
    virtual QString existing_folder(QWidget* parent, const QString& caption, const QString& folder) = 0;
    // The typed line, or nothing when cancelled (an accepted empty line is an empty string).
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& proposal) = 0;
    // A typed secret (a password), not shown while typed; by default asked like text().
    virtual std::optional<QString> secret(QWidget* parent, const QString& title, const QString& label) {
        return text(parent, title, label, QString());
    }
    // A message box with these buttons; the answer, or QMessageBox::NoButton when closed otherwise.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) = 0;
    // Runs a dialog the caller made (an About box) modally and returns its result.
    virtual int exec(QDialog& dialog) = 0;
    virtual void open_url(const QUrl& url) = 0;
};

// The Qt widgets themselves.
class QtPrompts : public Prompts {
public:
    QString open_file(QWidget* parent, const QString& caption, const QString& folder,
                      const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString save_file(QWidget* parent, const QString& caption, const QString& folder,
                      const QString& filter) override;
    QString existing_folder(QWidget* parent, const QString& caption, const QString& folder) override;
    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                const QString& proposal) override;
    std::optional<QString> secret(QWidget* parent, const QString& title, const QString& label) override;
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    int exec(QDialog& dialog) override;
    void open_url(const QUrl& url) override;
};

// The seam in use: a QtPrompts unless a replacement was installed.
Prompts& prompts();
// Installs `replacement` (not owned; null restores the Qt widgets) and returns the previous one.
Prompts* set_prompts(Prompts* replacement);

// A warning box with one OK button.
void warn(QWidget* parent, const QString& title, const QString& text);

// A message box whose buttons say what they do ("Overwrite", "Save As…"), run through the seam's exec():
// the index in `buttons` of the one clicked, or -1 when the box was closed otherwise.
struct BoxButton {
    QString text;
    QMessageBox::ButtonRole role;
};
int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QList<BoxButton>& buttons, int default_button = 0);

// What the extract dialog is opened on, and what the user chose in it (pages 0-based, in the dialog's order;
// the integers are the dialog's enumeration values, copied unchanged into the command).
struct ExtractRequest {
    QString source_path;
    int page_count = 0;
    int current_page = 0;
    QSizeF page_size;
};
struct ExtractChoice {
    QList<int> pages;
    int format = 0;
    int mode = 0;
    int content_mode = 0;
    int naming = 0;
    QString output_folder;
    QString base_name;
    int dpi = 0;
    int quality = 0;
};
struct CropRequest {
    QSizeF page_size;
    int page_count = 0;
    int current_page = 0;
};
struct CropChoice {
    QRectF rect;  // PDF points
    int scope = 0;
    QList<int> pages;
    bool media_box_too = false;  // the MediaBox shrinks with the CropBox
};

// The dialogs other folders build, reached through hooks the program installs at start-up. Each hook runs its
// dialog modally; nothing back (std::nullopt) means the user closed it without asking for anything. An empty
// hook makes the entry log a warning and do nothing. Process-wide, GUI thread only.
struct DialogHooks {
    std::function<std::optional<ExtractChoice>(QWidget* parent, const ExtractRequest&)> extract_pages;
    std::function<std::optional<CropChoice>(QWidget* parent, const CropRequest&)> crop_pages;
    std::function<void(QWidget* parent, ShortcutRegistry* registry)> edit_shortcuts;
};
DialogHooks& dialog_hooks();

}  // namespace pelmar::ui::base
