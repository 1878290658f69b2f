#include "ui/main_window/document_properties.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSizeF>

#include "bridge/ipdf_bridge.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::main_window {
namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("DocumentProperties", text);
}

QString row(const QString& name, const QString& value) {
    return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
        .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

// "612 × 792 pt (215.9 × 279.4 mm)".
QString page_size_text(const QSizeF& points) {
    constexpr double kMmPerPoint = 25.4 / 72.0;
    const QLocale locale;
    return QStringLiteral("%1 × %2 pt (%3 × %4 mm)")
        .arg(locale.toString(points.width(), 'f', 0), locale.toString(points.height(), 'f', 0),
             locale.toString(points.width() * kMmPerPoint, 'f', 1),
             locale.toString(points.height() * kMmPerPoint, 'f', 1));
}

}  // namespace

void show_document_properties(QWidget* parent, IPdfBridge* bridge) {
    const QString path = bridge && bridge->is_open() ? bridge->current_path() : QString();
    if (path.isEmpty()) {
        base::warn(parent, tr("Document Properties"), tr("Open a document first."));
        return;
    }
    const QFileInfo file(path);
    const int pages = bridge->page_count();
    const QString unknown = tr("(none)");
    const QString title = bridge->document_title();
    const QString author = bridge->document_author();
    QString table = QStringLiteral("<table cellspacing=\"4\">");
    table += row(tr("File"), file.fileName());
    table += row(tr("Folder"), file.absolutePath());
    table += row(tr("Size"), QLocale().formattedDataSize(file.size()));
    table += row(tr("Pages"), QString::number(pages));
    if (pages > 0) table += row(tr("Page size"), page_size_text(bridge->page_size(0)));
    table += row(tr("Title"), title.isEmpty() ? unknown : title);
    table += row(tr("Author"), author.isEmpty() ? unknown : author);
    table += QStringLiteral("</table>");
    QMessageBox box(QMessageBox::Information, tr("Document Properties"), table, QMessageBox::Close, parent);
    box.setTextFormat(Qt::RichText);
    base::prompts().exec(box);
}

}  // namespace pelmar::ui::main_window
