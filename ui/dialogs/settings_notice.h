#pragma once

#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace pelmar::ui::dialogs {

// The one notice at start that says which settings could not be used: problems of the settings file (each
// already a sentence naming the file) and what was ignored in the keyboard shortcuts file at
// `shortcuts_path`. Shown as a warning box over `parent` that does not block the window (it stays until the
// user closes it, then deletes itself); object name "SettingsNotice", plain text. Returns the box, or null
// (and shows nothing) when both lists are empty.
QMessageBox* show_settings_notice(QWidget* parent, const QStringList& settings_problems,
                                  const QString& shortcuts_path, const QStringList& shortcut_problems);

// The notice's text, for the box and for logs.
QString settings_notice_text(const QStringList& settings_problems, const QString& shortcuts_path,
                             const QStringList& shortcut_problems);

}  // namespace pelmar::ui::dialogs
