#include "tools/output/page_printer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "bridge/ipdf_bridge.h"
#include "support/pdf_units.h"

namespace pelmar {

namespace {

QString printer_text(const char* text) {
    return QCoreApplication::translate("PagePrinter", text);
}

constexpr int kBandRows = 512;

}  // namespace

bool paint_page(QPainter& painter, IPdfBridge& bridge, int page, int dpi) {
    const QSizeF points = bridge.page_size(page);
    if (points.width() <= 0 || points.height() <= 0 || dpi <= 0) return false;
    const float scale = float(dpi / kPointsPerInch);
    // The page as the bridge draws it (its size already turned by the page's rotation).
    const QSize pixels(int(points.width() * scale), int(points.height() * scale));
    if (pixels.isEmpty()) return false;
    const QRect device = painter.viewport();
    const double fit = qMin(device.width() / double(pixels.width()), device.height() / double(pixels.height()));
    const QSizeF drawn(pixels.width() * fit, pixels.height() * fit);
    const QPointF origin(device.x() + (device.width() - drawn.width()) / 2,
                         device.y() + (device.height() - drawn.height()) / 2);
    for (int top = 0; top < pixels.height(); top += kBandRows) {
        const QRect band(0, top, pixels.width(), qMin(kBandRows, pixels.height() - top));
        const QImage image = bridge.render_page_for_print(page, scale, band);
        if (image.isNull()) return false;
        const QRectF target(origin.x(), origin.y() + band.y() * fit, image.width() * fit, image.height() * fit);
        painter.drawImage(target, image);
    }
    return true;
}

QList<int> print_sequence(const QList<int>& range, int copies, bool collate) {
    QList<int> pages;
    copies = qMax(copies, 1);
    if (collate) {
        for (int c = 0; c < copies; ++c) pages += range;
    } else {
        for (int page : range) {
            for (int c = 0; c < copies; ++c) pages.append(page);
        }
    }
    return pages;
}

PrintOutcome print_pages(IPdfBridge& bridge, QPrinter& printer, const QList<int>& pages,
                         const PageProgress& progress) {
    PrintOutcome outcome;
    if (pages.isEmpty()) {
        outcome.error = printer_text("No pages to print");
        return outcome;
    }
    printer.setFullPage(false);
    QPainter painter;
    if (!painter.begin(&printer)) {
        outcome.error = printer_text("The printer could not be started");
        return outcome;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int dpi = printer.resolution();
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0 && !printer.newPage()) {
            outcome.error = printer_text("The printer refused a new page");
            painter.end();
            return outcome;
        }
        if (!paint_page(painter, bridge, pages[i], dpi)) {
            outcome.error = printer_text("Page %1 could not be drawn").arg(pages[i] + 1);
            printer.abort();
            painter.end();
            return outcome;
        }
        ++outcome.sheets;
        if (progress && !progress(i + 1, pages.size())) {
            outcome.cancelled = true;
            printer.abort();
            break;
        }
    }
    outcome.ok = painter.end() || outcome.cancelled;
    if (!outcome.ok) outcome.error = printer_text("The printer did not accept the job");
    return outcome;
}

}  // namespace pelmar
