#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Finds the lines of a settings file (INI text as QSettings writes it) that QSettings cannot read as written,
// so that each costs only itself instead of the whole file. Damaged are: a section header without its closing
// "]" (with it go the lines under it up to the next good header: which group they belong to is not known); a
// line that is neither blank, a ";" comment, a header nor "key=value" with a key; a value with an unmatched
// double quote (QSettings would read every line after it into that value); a line ending in a lone backslash
// (QSettings would join the next line to it). QSettings writes none of these. Everything else is kept byte
// for byte, line ends included. Pure function of its input; any thread.
namespace pelmar::core {

// One entry left out: where it was and what it said.
struct DroppedSettingsEntry {
    int line = 0;           // 1-based line number in the file
    QString text;           // the line as written, trimmed and cut to a readable length
    int lines_with_it = 0;  // for a broken section header: the lines under it that went with it
};

struct SettingsDamage {
    QByteArray mended;                    // the text without the damaged entries
    QList<DroppedSettingsEntry> dropped;  // in file order; empty when nothing was damaged
};

// The damage of `text` and the text without it. Text without damage comes back unchanged.
SettingsDamage find_settings_damage(const QByteArray& text);

// "line 3 “[Viewer” and the 2 lines under it", for a message that names what was dropped.
QString describe(const DroppedSettingsEntry& entry);

}  // namespace pelmar::core
