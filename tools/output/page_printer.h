#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "tools/output/page_export.h"

class QPainter;
class QPrinter;

namespace pelmar {

class IPdfBridge;

struct PrintOutcome {
    bool ok = false;
    QString error;
    bool cancelled = false;
    int sheets = 0;  // pages sent to the printer
};

// The pages of a print preview, each drawn whole as it will be printed, in the order asked.
struct PreviewOutcome {
    bool ok = false;
    QString error;
    bool cancelled = false;
    QList<QImage> images;
};

// Paints one page, drawn by the bridge at `dpi`, centred and scaled to fit `painter`'s device page; the page
// is drawn in horizontal bands so a page at printer resolution never needs one huge image. False when the page
// cannot be drawn.
bool paint_page(QPainter& painter, IPdfBridge& bridge, int page, int dpi);

// Paints `image` (a page drawn at some resolution) centred and scaled to fit `painter`'s device page, where
// paint_page would put that page.
void paint_page_image(QPainter& painter, const QImage& image);

// Draws `pages` (0-based) whole at `dpi` as they will be printed, for a preview laid out later by
// paint_page_image. Waits for the file's annotation styles as printing does, so run it off the GUI thread.
// Stops at the first page that cannot be drawn (ok false, saying which) or when `progress` answers false
// (cancelled, with the pages drawn so far).
PreviewOutcome draw_preview_pages(IPdfBridge& bridge, const QList<int>& pages, int dpi,
                                  const PageProgress& progress = {});

// Prints `pages` (0-based, in order; repeat a page to print it again) onto `printer`, one sheet each, at the
// printer's resolution. May run off the GUI thread.
PrintOutcome print_pages(IPdfBridge& bridge, QPrinter& printer, const QList<int>& pages,
                         const PageProgress& progress = {});

// The pages of a print job: `range` repeated `copies` times, each copy whole when `collate`, else each page
// `copies` times in a row.
QList<int> print_sequence(const QList<int>& range, int copies, bool collate);

}  // namespace pelmar
