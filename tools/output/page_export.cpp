/*
 * Turns a list of 0-based page numbers into files on disk: one image file per page, or one text
 * file for the whole list. In both exports the bridge draws or reads a page, the result is built
 * in memory, and the atomic writer puts it on disk. Images are written page by page, so an early
 * stop leaves the earlier files in place, while text is gathered first and written once at the
 * end. A false answer from the progress callback ends either export with both `ok` and `cancelled`
 * set.
 */
#include "tools/output/page_export.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "bridge/atomic_file.h"
#include "bridge/ipdf_bridge.h"
#include "support/pdf_units.h"

namespace pelmar {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PageExport", text);
}

constexpr double kInchesPerMetre = 39.37007874;

}  // namespace

QString page_file_name(const QString& path, int page, int page_count) {
    if (page_count <= 1) return path;
    const QFileInfo info(path);
    const int digits = QString::number(page_count).size();
    // At least three digits, more for long exports, so names sort in page order: page 4 of 12 to
    // "out.png" gives "out-005.png", and with 1500 pages "out-0005.png".
    const QString number = QStringLiteral("%1").arg(page + 1, qMax(digits, 3), 10, QLatin1Char('0'));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // completeBaseName keeps inner dots: "a.b.png" splits into "a.b" and "png".
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('-') + number + suffix);
}

QList<int> page_range(int first, int last, int page_count) {
    QList<int> pages;
    // With 5 pages, a range of -2 to 9 gives 0 to 4; a range whose first lies past its last gives
    // an empty list.
    for (int p = qMax(first, 0); p <= qMin(last, page_count - 1); ++p) pages.append(p);
    return pages;
}

ExportOutcome export_page_images(IPdfBridge& bridge, const QList<int>& pages, const QString& path,
                                 const QString& format, int dpi, int quality, const PageProgress& progress) {
    ExportOutcome outcome;
    const bool jpeg = format == QLatin1String("jpg") || format == QLatin1String("jpeg");
    if (!jpeg && format != QLatin1String("png")) {
        outcome.error = tr("Unknown image format %1").arg(format);
        return outcome;
    }
    if (dpi < 1 || dpi > 2400) {
        outcome.error = tr("The resolution must be between 1 and 2400 dpi");
        return outcome;
    }
    if (pages.isEmpty()) {
        outcome.error = tr("No pages to export");
        return outcome;
    }
    const float scale = float(dpi / kPointsPerInch);
    for (int i = 0; i < pages.size(); ++i) {
        QImage image = bridge.render_page_with_annotations(pages[i], scale);
        if (image.isNull()) {
            outcome.error = tr("Page %1 could not be drawn").arg(pages[i] + 1);
            return outcome;
        }
        image = image.convertToFormat(jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        // QImage keeps its density in dots per metre, so 300 dpi becomes 11811.
        const int dots_per_metre = qRound(dpi * kInchesPerMetre);
        image.setDotsPerMeterX(dots_per_metre);
        image.setDotsPerMeterY(dots_per_metre);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, jpeg ? "JPG" : "PNG", jpeg ? qBound(1, quality, 100) : -1)) {
            outcome.error = tr("Page %1 could not be encoded").arg(pages[i] + 1);
            return outcome;
        }
        // The count is that of the exported pages, not of the document. The width is only a
        // minimum, so page 1200 in an export of two still gets its full number, 1201.
        const QString file = page_file_name(path, pages[i], pages.size());
        QString reason;
        if (!write_file_atomically(file, bytes, &reason)) {
            outcome.error = tr("%1 could not be written: %2").arg(file, reason);
            return outcome;
        }
        outcome.files.append(file);
        // Asked after the file is written and listed, so a cancelled export still reports this
        // page's file.
        if (progress && !progress(i + 1, pages.size())) {
            outcome.cancelled = true;
            break;
        }
    }
    outcome.ok = true;
    return outcome;
}

ExportOutcome export_page_text(IPdfBridge& bridge, const QList<int>& pages, const QString& path,
                               const PageProgress& progress) {
    ExportOutcome outcome;
    if (pages.isEmpty()) {
        outcome.error = tr("No pages to export");
        return outcome;
    }
    QString text;
    for (int i = 0; i < pages.size(); ++i) {
        text += bridge.extract_text(pages[i]);
        text += QLatin1Char('\f');
        if (progress && !progress(i + 1, pages.size())) {
            outcome.cancelled = true;
            outcome.ok = true;
            return outcome;  // a cancelled text export writes nothing
        }
    }
    QString reason;
    if (!write_file_atomically(path, text.toUtf8(), &reason)) {
        outcome.error = tr("%1 could not be written: %2").arg(path, reason);
        return outcome;
    }
    outcome.files.append(path);
    outcome.ok = true;
    return outcome;
}

}  // namespace pelmar
