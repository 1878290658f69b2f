/*
 * Builds the document properties box as one rich-text table and shows it through the prompts seam.
 * show_document_properties gathers values from the file on disk and from the bridge, row() escapes
 * and wraps each pair, and pdf_date_text makes the two dates readable. Nothing is kept between
 * calls.
 */
#include "ui/main_window/document_properties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSizeF>
#include <QTimeZone>

#include "bridge/ipdf_bridge.h"
#include "support/pdf_units.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::main_window {
namespace {

// Free functions have no tr() of their own. The context must stay the one used in the
// QT_TRANSLATE_NOOP entries below, or their translations are not found.
QString properties_tr(const char* text) {
    return QCoreApplication::translate("DocumentProperties", text);
}

// Both parts are escaped because the box renders HTML: a title such as "<b>Plan" appears as typed
// and cannot break the table.
QString row(const QString& name, const QString& value) {
    return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
        .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

// "612 × 792 pt (215.9 × 279.4 mm)".
QString page_size_text(const QSizeF& points) {
    const QLocale locale;
    return QStringLiteral("%1 × %2 pt (%3 × %4 mm)")
        .arg(locale.toString(points.width(), 'f', 0), locale.toString(points.height(), 'f', 0),
             locale.toString(points.width() * kMmPerPoint, 'f', 1),
             locale.toString(points.height() * kMmPerPoint, 'f', 1));
}

}  // namespace

QString pdf_date_text(const QString& date) {
    // Groups 1 to 6 are year to second, 7 the zone sign, 8 and 9 the zone's hours and minutes.
    // Parts come in whole pairs of digits, so "20240" does not match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([Zz+-])(?:(\d{2})'?(\d{2})?'?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(date.trimmed());
    if (!m.hasMatch()) return date;
    // A missing month or day counts as 1 and a missing time part as 0: "D:2024" becomes 1 January
    // 2024, 00:00.
    auto part = [&m](int i, int fallback) { return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt(); };
    const QDate day(part(1, 1), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    // Digits can fit the pattern and still be no date, such as month 13; the text is then given
    // back unchanged.
    if (!day.isValid() || !time.isValid()) return date;
    const QString sign = m.captured(7);
    QDateTime when;
    if (sign.isEmpty()) {
        when = QDateTime(day, time);  // no zone given: the time as written
    } else {
        // Offset in seconds: "+01'00'" gives (1 * 60 + 0) * 60 = 3600, so 15:30 there is 14:30 UTC
        // before it is turned into local time. "Z" alone gives 0.
        const int offset = (part(8, 0) * 60 + part(9, 0)) * 60;
        when = QDateTime(day, time, QTimeZone(sign == QLatin1String("-") ? -offset : offset)).toLocalTime();
    }
    return QLocale().toString(when, QLocale::ShortFormat);
}

void show_document_properties(QWidget* parent, IPdfBridge* bridge, const QString& file_path) {
    const QString opened = bridge && bridge->is_open() ? bridge->current_path() : QString();
    if (opened.isEmpty()) {
        base::warn(parent, properties_tr("Document Properties"), properties_tr("Open a document first."));
        return;
    }
    // Name, folder and size are read from this file; the page count, page size and dictionary
    // entries below come from the open document.
    const QFileInfo file(file_path.isEmpty() ? opened : file_path);
    const int pages = bridge->page_count();
    const QString unknown = properties_tr("(none)");
    QString table = QStringLiteral("<table cellspacing=\"4\">");
    table += row(properties_tr("File"), file.fileName());
    table += row(properties_tr("Folder"), file.absolutePath());
    table += row(properties_tr("Size"), QLocale().formattedDataSize(file.size()));
    table += row(properties_tr("Pages"), QString::number(pages));
    if (pages > 0) table += row(properties_tr("Page size"), page_size_text(bridge->page_size(0)));
    // The information dictionary's entries, in the order document viewers show them.
    static const struct {
        // Key asked of the bridge, never translated; the label beside it is only marked here and
        // translated when its row is made.
        const char* key;
        const char* label;
        bool date;
    } kInfo[] = {
        {"Title", QT_TRANSLATE_NOOP("DocumentProperties", "Title"), false},
        {"Author", QT_TRANSLATE_NOOP("DocumentProperties", "Author"), false},
        {"Subject", QT_TRANSLATE_NOOP("DocumentProperties", "Subject"), false},
        {"Keywords", QT_TRANSLATE_NOOP("DocumentProperties", "Keywords"), false},
        {"Creator", QT_TRANSLATE_NOOP("DocumentProperties", "Creator"), false},
        {"Producer", QT_TRANSLATE_NOOP("DocumentProperties", "Producer"), false},
        {"CreationDate", QT_TRANSLATE_NOOP("DocumentProperties", "Created"), true},
        {"ModDate", QT_TRANSLATE_NOOP("DocumentProperties", "Modified"), true},
    };
    for (const auto& entry : kInfo) {
        const QString value = bridge->document_info(QString::fromLatin1(entry.key)).trimmed();
        // An absent or blank entry shows as "(none)"; a date that cannot be parsed shows as its
        // raw text.
        table += row(properties_tr(entry.label), value.isEmpty() ? unknown : entry.date ? pdf_date_text(value) : value);
    }
    table += QStringLiteral("</table>");
    QMessageBox box(QMessageBox::Information, properties_tr("Document Properties"), table, QMessageBox::Close, parent);
    box.setTextFormat(Qt::RichText);
    base::prompts().exec(box);
}

}  // namespace pelmar::ui::main_window
