#pragma once

#include <QString>

// File names and output kinds of page extraction, kept apart from the handler so they can be checked alone.
namespace pelmar::extract {

// How one extracted page (or markup) is written.
enum class OutputKind {
    PdfCopy,      // the page itself, copied into a one-page PDF
    RasterPdf,    // the page rendered to an image, wrapped in a PDF
    Image,        // the page rendered and written in the image format its suffix names
    Unsupported,  // a format this program cannot write; refused before any file is made
};

// The file suffix of a "format" value: 0 "pdf", 1 "eps", 2 "svg", 3 "jpg", 4 "png", 5 "tiff", 6 "bmp"; any
// other value, negative ones included, "pdf".
QString suffix_for_format(int format);

// How whole pages of `format` are written under "mode" `mode` (1 rasterises whatever the format). Raster
// image suffixes give Image only when the Qt image plugins can write that format; "eps" and "svg" are
// Unsupported (writing PDF bytes under those names would hand the user a file no reader of that format
// opens).
OutputKind whole_page_output(int format, int mode);

// How one markup file of `format` is written: PdfCopy (the page cut to the markup) for the "pdf" suffix,
// Image for a writable raster format, Unsupported otherwise.
OutputKind markup_output(int format);

// The image format name QImageWriter takes for a raster suffix ("jpg", "png", "tiff", "bmp"); empty
// otherwise.
QByteArray image_format_for_suffix(const QString& suffix);

// The file name of the n-th extracted whole page (n from 1, written with at least three digits) showing page
// `page` (0-based): "naming" 1 "%1_page%2_%3.%4", 2 "%1_page%2_markup_%3.%4", 3 "%1_%2.%3", any other value
// "%1_page-%2.%3". `base` must already be a plain file-name component.
QString page_file_name(int naming, const QString& base, int page, int n, const QString& suffix);

// The file name of the k-th markup (k from 1, three digits) of the extraction, found on page `page`
// (0-based): "%1_page%2_markup%3.%4".
QString markup_file_name(const QString& base, int page, int k, const QString& suffix);

// The base name taken from an output path: the file name up to its first dot ("report.v2.pdf" gives
// "report").
QString base_name_of(const QString& path);

}  // namespace pelmar::extract
