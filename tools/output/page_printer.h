#pragma once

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

// Paints one page, drawn by the bridge at `dpi`, centred and scaled to fit `painter`'s device page; the page
// is drawn in horizontal bands so a page at printer resolution never needs one huge image. False when the page
// cannot be drawn.
bool paint_page(QPainter& painter, IPdfBridge& bridge, int page, int dpi);

// Prints `pages` (0-based, in order; repeat a page to print it again) onto `printer`, one sheet each, at the
// printer's resolution. May run off the GUI thread.
PrintOutcome print_pages(IPdfBridge& bridge, QPrinter& printer, const QList<int>& pages,
                         const PageProgress& progress = {});

// The pages of a print job: `range` repeated `copies` times, each copy whole when `collate`, else each page
// `copies` times in a row.
QList<int> print_sequence(const QList<int>& range, int copies, bool collate);

}  // namespace pelmar
