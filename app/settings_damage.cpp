#include "app/settings_damage.h"

#include <QCoreApplication>

namespace pelmar::core {

namespace {

// How much of a damaged line a message quotes.
constexpr int kQuotedChars = 60;

enum class LineKind { Kept, Header, BrokenHeader, Damaged };

// What QSettings makes of one line (without its line end), read as its INI reader reads: leading blanks
// skipped, ";" starts a comment, a backslash takes the next character with it, a double quote opens or closes
// a quoted part.
LineKind kind_of(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith(';')) return LineKind::Kept;
    if (text.startsWith('[')) return text.contains(']') ? LineKind::Header : LineKind::BrokenHeader;
    const qsizetype equals = text.indexOf('=');
    if (equals < 0 || text.left(equals).trimmed().isEmpty()) return LineKind::Damaged;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\') {
            // A backslash at the end joins the next line to this one.
            if (i + 1 == text.size()) return LineKind::Damaged;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            break;  // the rest is a comment
        }
    }
    return quoted ? LineKind::Damaged : LineKind::Kept;
}

QString quoted_text(const QByteArray& line) {
    QString text = QString::fromUtf8(line.trimmed());
    if (text.size() > kQuotedChars) text = text.left(kQuotedChars) + QChar(0x2026);
    return text;
}

}  // namespace

SettingsDamage find_settings_damage(const QByteArray& text) {
    SettingsDamage damage;
    // The dropped entry of the broken header the lines now read fall under, or -1.
    qsizetype broken_section = -1;
    qsizetype start = 0;
    int number = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray whole = text.mid(start, end - start);
        QByteArray line = whole;
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        ++number;
        start = end;
        switch (kind_of(line)) {
            case LineKind::Header:
                broken_section = -1;
                damage.mended += whole;
                break;
            case LineKind::BrokenHeader:
                damage.dropped.append({number, quoted_text(line), 0});
                broken_section = damage.dropped.size() - 1;
                break;
            case LineKind::Damaged:
                if (broken_section >= 0) {
                    ++damage.dropped[broken_section].lines_with_it;
                } else {
                    damage.dropped.append({number, quoted_text(line), 0});
                }
                break;
            case LineKind::Kept:
                if (broken_section >= 0) {
                    if (!line.trimmed().isEmpty()) ++damage.dropped[broken_section].lines_with_it;
                } else {
                    damage.mended += whole;
                }
                break;
        }
    }
    return damage;
}

QString describe(const DroppedSettingsEntry& entry) {
    const QString where =
        QCoreApplication::translate("SettingsFile", "line %1 “%2”").arg(entry.line).arg(entry.text);
    if (entry.lines_with_it == 0) return where;
    if (entry.lines_with_it == 1)
        return QCoreApplication::translate("SettingsFile", "%1 and the line under it").arg(where);
    return QCoreApplication::translate("SettingsFile", "%1 and the %2 lines under it")
        .arg(where)
        .arg(entry.lines_with_it);
}

}  // namespace pelmar::core
