#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelmar {

class IPdfBridge;

// Answers false to stop; hears after each page.
using PageProgress = std::function<bool(int done, int total)>;

struct ExportOutcome {
    bool ok = false;
    QString error;
    bool cancelled = false;
    QStringList files;  // every file written, in page order
};

// Where page `page` (0-based) of an export of `page_count` pages to `path` goes: `path` itself for one page,
// else "<base>-<page+1, zero-padded>.<suffix>" beside it.
QString page_file_name(const QString& path, int page, int page_count);

// Renders each listed page at `dpi` and writes it as PNG ("png") or JPEG ("jpg", at `quality` 1..100) through
// the atomic writer; the image records its dpi. Stops at the first page that cannot be rendered or written.
ExportOutcome export_page_images(IPdfBridge& bridge, const QList<int>& pages, const QString& path,
                                 const QString& format, int dpi, int quality, const PageProgress& progress = {});

// Writes the text of the listed pages to `path` as UTF-8 through the atomic writer, a form feed after each page.
ExportOutcome export_page_text(IPdfBridge& bridge, const QList<int>& pages, const QString& path,
                               const PageProgress& progress = {});

// The pages first..last (0-based, clamped to the document), or an empty list when the range holds none.
QList<int> page_range(int first, int last, int page_count);

}  // namespace pelmar
