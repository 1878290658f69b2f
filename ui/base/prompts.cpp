#include "ui/base/prompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace pelmar::ui::base {
namespace {

Prompts* g_replacement = nullptr;

}  // namespace

QString QtPrompts::open_file(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QStringList QtPrompts::open_files(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString QtPrompts::save_file(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString QtPrompts::existing_folder(QWidget* parent, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

std::optional<QString> QtPrompts::text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& proposal) {
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, proposal, &ok);
    if (!ok) return std::nullopt;
    return typed;
}

std::optional<QString> QtPrompts::secret(QWidget* parent, const QString& title, const QString& label) {
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return typed;
}

QMessageBox::StandardButton QtPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int QtPrompts::exec(QDialog& dialog) {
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

DialogHooks& dialog_hooks() {
    static DialogHooks hooks;
    return hooks;
}

}  // namespace pelmar::ui::base
