/*
 * Filters what is dropped on the window down to existing local PDF files, judged by name and not
 * by content.
 */
#include "ui/main_window/file_drop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace pelmar::ui::main_window {

QString dropped_pdf_path(const QUrl& url) {
    const QString local = url.toLocalFile();
    // Empty for URLs that are not local files.
    if (local.isEmpty()) return {};
    const QFileInfo info(local);
    if (!info.exists() || !info.isFile()) return {};
    // Only the part after the last dot counts: "a.PDF" passes, "a.pdf.txt" does not.
    if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) return {};
    return info.absoluteFilePath();
}

QStringList dropped_pdf_paths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        const QString path = dropped_pdf_path(url);
        if (!path.isEmpty()) paths.append(path);
    }
    return paths;
}

}  // namespace pelmar::ui::main_window
