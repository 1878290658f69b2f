/*
 * Joins two lists of problems into one message and shows it in a message box that does not hold up
 * the caller. show_settings_notice() leaves the wording to settings_notice_text(), which works
 * without a window and gives an empty string for two empty lists.
 */
#include "ui/dialogs/settings_notice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace pelmar::ui::dialogs {

namespace {

QString tr(const char* text) {
    // Free functions have no QObject::tr(), so the texts are looked up under the context
    // "SettingsNotice"; translations must use the same context.
    return QCoreApplication::translate("SettingsNotice", text);
}

QString bullets(const QStringList& lines) {
    QString text;
    // Each entry brings its own leading line break, so the result can follow a heading directly.
    for (const QString& line : lines) text += QStringLiteral("\n\u2022 ") + line;
    return text;
}

}  // namespace

QString settings_notice_text(const QStringList& settings_problems, const QString& shortcuts_path,
                             const QStringList& shortcut_problems) {
    QString text;
    if (!settings_problems.isEmpty()) text += tr("Settings:") + bullets(settings_problems);
    if (!shortcut_problems.isEmpty()) {
        // The blank line is added only when a settings section stands above.
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        // The bullets are appended after arg() has run, so a "%1" inside a problem line is left as
        // it is.
        text += tr("Keyboard shortcuts file %1:").arg(shortcuts_path) + bullets(shortcut_problems) +
                QStringLiteral("\n") +
                tr("The file was left as it is; should you change a shortcut, it is first kept as %1.bad.")
                    .arg(QFileInfo(shortcuts_path).fileName());
    }
    return text;
}

QMessageBox* show_settings_notice(QWidget* parent, const QStringList& settings_problems,
                                  const QString& shortcuts_path, const QStringList& shortcut_problems) {
    if (settings_problems.isEmpty() && shortcut_problems.isEmpty()) return nullptr;
    auto* box = new QMessageBox(parent);  // owned by parent, deleted on close
    box->setObjectName(QStringLiteral("SettingsNotice"));
    // The box is gone once closed, so a caller must not use a kept pointer after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Some settings could not be used"));
    box->setTextFormat(Qt::PlainText);
    box->setText(settings_notice_text(settings_problems, shortcuts_path, shortcut_problems));
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
    return box;
}

}  // namespace pelmar::ui::dialogs
