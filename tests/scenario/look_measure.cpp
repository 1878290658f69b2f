#include "tests/scenario/look_measure.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "tests/scenario/outside_checks.h"

namespace pelmar::scenario {

// Poppler's drawing of page `number` (1 for the first) at `dpi`; null when pdftoppm fails.
QImage poppler_page(const QString& pdf, double dpi, int number) {
    QTemporaryDir out;
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QString::number(dpi, 'f', 3), QStringLiteral("-f"),
                   QString::number(number), QStringLiteral("-l"), QString::number(number),
                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, out.filePath("page")});
    if (!poppler.waitForFinished(30000) || poppler.exitCode() != 0) return {};
    return QImage(out.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
}

namespace {

int distance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// The measure above, for `ours` (screen pixels) against `theirs` (poppler's pixels) over same-sized areas.
Agreement agreement(const QImage& shot, const QRect& ours, const QImage& page, const QRect& theirs) {
    Agreement a;
    const int w = std::min(ours.width(), theirs.width()), h = std::min(ours.height(), theirs.height());
    if (w <= 0 || h <= 0) return a;
    double sum = 0;
    int far = 0;
    int inked = 0;
    auto paper = [](QRgb c) { return qRed(c) >= 235 && qGreen(c) >= 235 && qBlue(c) >= 235; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb mine = shot.pixel(ours.x() + x, ours.y() + y);
            const QPoint at(theirs.x() + x, theirs.y() + y);
            // Only where either drawing has ink: paper agreeing with paper says nothing.
            if (paper(mine) && (!page.rect().contains(at) || paper(page.pixel(at)))) continue;
            ++inked;
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint p(theirs.x() + x + dx, theirs.y() + y + dy);
                    if (page.rect().contains(p)) best = std::min(best, distance(mine, page.pixel(p)));
                }
            sum += best;
            if (best > kFarDistance) ++far;
        }
    }
    if (inked == 0) {
        a.mean = 0;
        a.share = 0;
        return a;
    }
    a.mean = sum / inked;
    a.share = double(far) / inked;
    qInfo("look measure: %s", qPrintable(a.said()));
    return a;
}

// Where a page-space rectangle lies in poppler's image of a Letter page turned by `rotation` at `scale`.
QRect in_poppler(const QRectF& r, int rotation, double scale) {
    const QRectF n = r.normalized();
    QRectF out = rotation == 90 ? QRectF(n.y(), n.x(), n.height(), n.width())
                                : QRectF(n.x(), 792 - n.y() - n.height(), n.width(), n.height());
    out = QRectF(out.x() * scale, out.y() * scale, out.width() * scale, out.height() * scale);
    return out.toAlignedRect().adjusted(-2, -2, 2, 2);
}

// Pixels of the window per point of the page shown at its current zoom, measured across most of the page's
// width so that the rounding of the two ends to whole pixels costs little at a zoom that is no whole number.
double window_scale(Scenario& s) {
    return (s.on_page(QPointF(600, 0)) - s.on_page(QPointF(0, 0))).manhattanLength() / 600.0;
}

// Where poppler's rectangle for `r` lies on the screen: the same pixels counted from the page's top-left
// corner as the window shows it. Placing each rectangle by its own rounded corners instead would shift it
// by a pixel against poppler's at a zoom that is no whole number.
QRect on_screen_as_in_poppler(const Scenario& s, const QRectF& r, int rotation, double scale) {
    const QPoint corner = s.on_page(rotation == 90 ? QPointF(0, 0) : QPointF(0, 792));
    return in_poppler(r, rotation, scale).translated(corner);
}

// Waits until the window agrees with `theirs` (poppler's drawing of the page turned by `rotation`, at
// `scale`) in every rectangle of `compared`; empty then, else every rectangle that disagrees, named after
// `label`, so one run shows all of them.
QString disagreement(Scenario& s, const QImage& theirs, const QList<QRectF>& compared, int rotation,
                     double scale, const QString& label) {
    QString failure;
    Scenario::wait(
        [&] {
            const QImage shot = screen_shot();
            failure.clear();
            for (const QRectF& r : compared) {
                const Agreement a = agreement(shot, on_screen_as_in_poppler(s, r, rotation, scale), theirs,
                                              in_poppler(r, rotation, scale));
                if (!a.ok())
                    failure += label + QStringLiteral("rect (%1, %2, %3 x %4): %5; ")
                                           .arg(r.x())
                                           .arg(r.y())
                                           .arg(r.width())
                                           .arg(r.height())
                                           .arg(a.said());
            }
            return failure.isEmpty();
        },
        4000);
    return failure;
}

}  // namespace pelmar::scenario
