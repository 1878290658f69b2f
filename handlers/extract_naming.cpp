/*
 * Decides what kind of file page extraction writes and what it is called, using functions that
 * keep no state. A format number is first turned into a suffix, and the output kind follows from
 * that suffix and from what Qt can write. The name builders take the suffix as given, so the kind
 * has to be checked separately.
 */
#include "handlers/extract_naming.h"

#include <QFileInfo>
#include <QImageWriter>

namespace pelmar::extract {

namespace {

// The width is a minimum: 7 gives "007", while 1234 stays "1234".
QString three_digits(int n) {
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Support depends on the image plugins present at run time, so one format number can give Image on
// one machine and Unsupported on another.
bool writable_image(const QString& suffix) {
    const QByteArray format = image_format_for_suffix(suffix);
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format);
}

}  // namespace

QString suffix_for_format(int format) {
    switch (format) {
        case 1:
            return QStringLiteral("eps");
        case 2:
            return QStringLiteral("svg");
        case 3:
            return QStringLiteral("jpg");
        case 4:
            return QStringLiteral("png");
        case 5:
            return QStringLiteral("tiff");
        case 6:
            return QStringLiteral("bmp");
        default:
            return QStringLiteral("pdf");
    }
}

// The match is exact and in lower case: "JPG" and "jpeg" both give an empty name.
QByteArray image_format_for_suffix(const QString& suffix) {
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png") || suffix == QLatin1String("tiff") ||
        suffix == QLatin1String("bmp")) {
        return suffix.toLatin1();
    }
    return {};
}

// Format 0 with mode 0 is copied and with mode 1 rasterised; format 9 also has the suffix "pdf"
// but gives RasterPdf in either mode.
OutputKind whole_page_output(int format, int mode) {
    const QString suffix = suffix_for_format(format);
    if (suffix == QLatin1String("pdf")) {
        // Format 0 is copied unless rasterising was asked for; unknown formats have always been rasterised.
        return format == 0 && mode != 1 ? OutputKind::PdfCopy : OutputKind::RasterPdf;
    }
    return writable_image(suffix) ? OutputKind::Image : OutputKind::Unsupported;
}

// Unlike whole pages, an unknown format such as 9 gives PdfCopy here.
OutputKind markup_output(int format) {
    const QString suffix = suffix_for_format(format);
    if (suffix == QLatin1String("pdf")) {
        return OutputKind::PdfCopy;
    }
    return writable_image(suffix) ? OutputKind::Image : OutputKind::Unsupported;
}

// With base "report", page 4, n 7 and "png", naming 1 gives "report_page5_007.png" and naming 0
// "report_page-007.png". All parts go into one arg() call, so a "%2" inside the base is kept as
// text and not replaced.
QString page_file_name(int naming, const QString& base, int page, int n, const QString& suffix) {
    switch (naming) {
        case 1:
            return QStringLiteral("%1_page%2_%3.%4")
                .arg(base, QString::number(page + 1), three_digits(n), suffix);
        case 2:
            return QStringLiteral("%1_page%2_markup_%3.%4")
                .arg(base, QString::number(page + 1), three_digits(n), suffix);
        case 3:
            return QStringLiteral("%1_%2.%3").arg(base, three_digits(n), suffix);
        default:
            return QStringLiteral("%1_page-%2.%3").arg(base, three_digits(n), suffix);
    }
}

QString markup_file_name(const QString& base, int page, int k, const QString& suffix) {
    return QStringLiteral("%1_page%2_markup%3.%4")
        .arg(base, QString::number(page + 1), three_digits(k), suffix);
}

// Folders are dropped too, and a name that starts with a dot, such as ".pdf", gives an empty base.
QString base_name_of(const QString& path) {
    return QFileInfo(path).baseName();
}

}  // namespace pelmar::extract
