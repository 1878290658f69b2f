#include "ui/base/prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QPushButton>

namespace pelmar::ui::base {
namespace {

Prompts* g_replacement = nullptr;

// The folder an open dialog starts in: `folder` or its nearest existing parent, ending in a separator. The
// dialog takes the last part of a path that is not an existing folder (~/Documents on a machine without one)
// as a file name and pre-fills it, where the user expects an empty name.
QString starting_folder(const QString& folder) {
    if (folder.isEmpty()) return folder;
    QDir dir(QFileInfo(folder).absoluteFilePath());
    while (!dir.exists() && !dir.isRoot())
        if (!dir.cdUp()) break;
    if (!dir.exists()) return QDir::homePath() + QLatin1Char('/');
    QString path = dir.absolutePath();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// Gives the keyboard back to the window a dialog was shown over once the dialog has gone. Otherwise, under
// openbox for one, the window manager's focus comes back while Qt still counts the dialog as modal, Qt keeps
// no window active, and keys do nothing until the user clicks into the window.
class KeyboardBack {
public:
    explicit KeyboardBack(QWidget* parent) : window_(parent ? parent->window() : nullptr) {}
    ~KeyboardBack() {
        if (!window_ || !window_->isVisible() || window_->isMinimized()) return;
        window_->activateWindow();
        // A manager that gave the focus back while the dialog was still the modal window (Qt then keeps no
        // window active) sends no second focus event for a window it already counts as active.
        if (!QApplication::activeWindow()) QApplication::setActiveWindow(window_);
    }
    KeyboardBack(const KeyboardBack&) = delete;
    KeyboardBack& operator=(const KeyboardBack&) = delete;

private:
    QPointer<QWidget> window_;
};

}  // namespace

QString QtPrompts::open_file(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) {
    const KeyboardBack back(parent);
    return QFileDialog::getOpenFileName(parent, caption, starting_folder(folder), filter);
}

QStringList QtPrompts::open_files(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter) {
    const KeyboardBack back(parent);
    return QFileDialog::getOpenFileNames(parent, caption, starting_folder(folder), filter);
}

QString QtPrompts::save_file(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) {
    const KeyboardBack back(parent);
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString QtPrompts::existing_folder(QWidget* parent, const QString& caption, const QString& folder) {
    const KeyboardBack back(parent);
    return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

std::optional<QString> QtPrompts::text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& proposal) {
    const KeyboardBack back(parent);
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, proposal, &ok);
    if (!ok) return std::nullopt;
    return typed;
}

std::optional<QString> QtPrompts::secret(QWidget* parent, const QString& title, const QString& label) {
    const KeyboardBack back(parent);
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return typed;
}

QMessageBox::StandardButton QtPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    const KeyboardBack back(parent);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int QtPrompts::exec(QDialog& dialog) {
    const KeyboardBack back(dialog.parentWidget());
    return dialog.exec();
}

void QtPrompts::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

Prompts& prompts() {
    static QtPrompts qt;
    return g_replacement ? *g_replacement : qt;
}

Prompts* set_prompts(Prompts* replacement) {
    Prompts* previous = g_replacement;
    g_replacement = replacement;
    return previous;
}

void warn(QWidget* parent, const QString& title, const QString& text) {
    prompts().message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QList<BoxButton>& buttons, int default_button) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> made;
    for (const BoxButton& button : buttons) made << box.addButton(button.text, button.role);
    if (default_button >= 0 && default_button < made.size()) box.setDefaultButton(made.at(default_button));
    prompts().exec(box);
    return int(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

DialogHooks& dialog_hooks() {
    static DialogHooks hooks;
    return hooks;
}

}  // namespace pelmar::ui::base
