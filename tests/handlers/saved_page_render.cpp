/*
 * Renders a page of a saved PDF through pdftoppm or the editor's bridge, and finds where two such
 * images differ. A test renders a page before and after an edit, passes both images to
 * changed_area, and compares the result with to_pixels of the edited rectangle. A failed rendering
 * is a null image.
 */
#include "tests/handlers/saved_page_render.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "bridge/pdfium_bridge.h"

namespace pelmar::test {

QImage poppler_page(const QString& pdf, int page) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // pdftoppm counts pages from 1. With -singlefile it adds no page number, so the output is
    // exactly prefix + ".png".
    const QString number = QString::number(page + 1);
    QProcess run;
    run.start(QStringLiteral("/usr/bin/pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                    number, QStringLiteral("-l"), number, QStringLiteral("-png"),
                                                    QStringLiteral("-singlefile"), QStringLiteral("-cropbox"), pdf, prefix});
    if (!run.waitForFinished(60000) || run.exitCode() != 0) return {};
    // The image is loaded before dir goes out of scope and deletes the file.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

QImage editor_page(const QString& pdf, int page) {
    // A reopened file's annotations are all in the page image: the viewer paints over it only what is being
    // edited and the selection.
    PdfiumBridge bridge;
    if (!bridge.open(pdf)) return {};
    return bridge.render_page(page, 1.0f);
}

QRect changed_area(const QImage& plain, const QImage& edited, int threshold) {
    if (plain.size() != edited.size()) return {};
    const QImage a = plain.convertToFormat(QImage::Format_RGB32), b = edited.convertToFormat(QImage::Format_RGB32);
    // The bounds start inside out, so the first differing pixel sets all four; right still at -1
    // means none differed.
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            if (d <= threshold) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// With height 792, a rectangle at y 100, 50 high, starts at row 792 - 100 - 50 = 642. Fractions
// round outwards.
QRect to_pixels(const QRectF& pdf, double height) {
    const QRectF r = pdf.normalized();
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height()).toAlignedRect();
}

}  // namespace pelmar::test
