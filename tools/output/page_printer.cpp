/*
 * Draws pages from the bridge onto a painter's device, either straight to a printer or for a
 * preview. Printing walks a page list, such as print_sequence builds, and paints each entry on its
 * own device page through paint_page. The preview works in two steps: draw_preview_pages collects
 * whole page images, and paint_page_image places each one later. Both ways use Placement, which
 * keeps the position and the scaling the same.
 */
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

// Where a page of `pixels` lands on `device`: centred, scaled by `fit` to fit it.
struct Placement {
    double fit = 1;
    QPointF origin;

    // The smaller ratio wins, so the whole page fits and the other direction is centred. 500x800
    // pixels on a 1000x1000 device give min(2, 1.25) = 1.25, a width of 625 and a left margin of
    // 187.5. `pixels` must not be empty, as its sides are divisors; both callers check first.
    Placement(const QRect& device, const QSize& pixels)
        : fit(qMin(device.width() / double(pixels.width()), device.height() / double(pixels.height()))),
          origin(device.x() + (device.width() - pixels.width() * fit) / 2,
                 device.y() + (device.height() - pixels.height() * fit) / 2) {}

    // Stays in floating point so that neighbouring bands share an edge: at a fit of 1.25, rows 0
    // to 512 end at 640, where the next band starts.
    QRectF of(const QRect& part) const {
        return QRectF(origin.x() + part.x() * fit, origin.y() + part.y() * fit, part.width() * fit,
                      part.height() * fit);
    }
};

// The page's size in pixels at `scale`, as the bridge draws it (already turned by the page's rotation).
QSize page_pixels(IPdfBridge& bridge, int page, float scale) {
    const QSizeF points = bridge.page_size(page);
    if (points.width() <= 0 || points.height() <= 0) return {};
    return QSize(int(points.width() * scale), int(points.height() * scale));
}

}  // namespace

bool paint_page(QPainter& painter, IPdfBridge& bridge, int page, int dpi) {
    if (dpi <= 0) return false;
    const float scale = float(dpi / kPointsPerInch);
    const QSize pixels = page_pixels(bridge, page, scale);
    // Also catches a page so small that truncating to whole pixels leaves a side of 0.
    if (pixels.isEmpty()) return false;
    const Placement placed(painter.viewport(), pixels);
    // A page of 1200 rows is drawn as bands of 512, 512 and 176.
    for (int top = 0; top < pixels.height(); top += kBandRows) {
        const QRect band(0, top, pixels.width(), qMin(kBandRows, pixels.height() - top));
        const QImage image = bridge.render_page_for_print(page, scale, band);
        if (image.isNull()) return false;
        // Placed by the size of the image that came back, not of the band asked for, so a
        // differing image is not stretched.
        painter.drawImage(placed.of(QRect(band.topLeft(), image.size())), image);
    }
    return true;
}

void paint_page_image(QPainter& painter, const QImage& image) {
    if (image.isNull()) return;
    painter.drawImage(Placement(painter.viewport(), image.size()).of(image.rect()), image);
}

PreviewOutcome draw_preview_pages(IPdfBridge& bridge, const QList<int>& pages, int dpi,
                                  const PageProgress& progress) {
    PreviewOutcome outcome;
    const float scale = float(qMax(dpi, 1) / kPointsPerInch);
    for (int i = 0; i < pages.size(); ++i) {
        const QImage image = page_pixels(bridge, pages[i], scale).isEmpty()
                                 ? QImage()
                                 : bridge.render_page_for_print(pages[i], scale);
        if (image.isNull()) {
            outcome.error = printer_text("Page %1 could not be drawn").arg(pages[i] + 1);
            return outcome;
        }
        outcome.images.append(image);
        if (progress && !progress(i + 1, pages.size())) {
            outcome.cancelled = true;
            break;
        }
    }
    outcome.ok = true;
    return outcome;
}

QList<int> print_sequence(const QList<int>& range, int copies, bool collate) {
    QList<int> pages;
    // Zero or negative copies count as one.
    copies = qMax(copies, 1);
    // Pages {0, 1} in two copies give 0, 1, 0, 1 when collated, else 0, 0, 1, 1.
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
        // begin() has already opened the first page, so a new one is needed only from the second
        // entry on.
        if (i > 0 && !printer.newPage()) {
            outcome.error = printer_text("The printer refused a new page");
            painter.end();
            return outcome;
        }
        if (!paint_page(painter, bridge, pages[i], dpi)) {
            outcome.error = printer_text("Page %1 could not be drawn").arg(pages[i] + 1);
            // Abort comes before end(), which would otherwise finish the job with the pages
            // painted so far.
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
    // After a cancel the job was aborted, so the result of end() does not matter and the outcome
    // still counts as ok.
    outcome.ok = painter.end() || outcome.cancelled;
    if (!outcome.ok) outcome.error = printer_text("The printer did not accept the job");
    return outcome;
}

}  // namespace pelmar
