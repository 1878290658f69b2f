#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Fixture PDFs made at test time. Ghostscript turns a small PostScript program into a PDF, so text lands with a
// known font, size and position: a test can assert what the engine reads back. All geometry is in PDF points,
// y up, from the page's lower-left corner.
namespace pelmar::test {

struct TextRun {
    QString text;                       // Latin-1 only (the standard fonts' encoding)
    double x = 72;                      // baseline start
    double y = 700;
    double size = 12;
    QString font = QStringLiteral("Helvetica");  // any of the 35 standard PostScript fonts
    QColor color = Qt::black;
    double justify = 0;  // > 0: the word spaces widen so that the line spans this many points, as typeset
};

struct FilledRect {
    QRectF rect;  // x, y = lower-left corner
    QColor color = Qt::black;
};

struct PageSpec {
    QSizeF size{612, 792};
    QList<TextRun> text;
    QList<FilledRect> rects;
    int rotate = 0;  // the page's /Rotate entry: 0, 90, 180 or 270
    QRectF crop_box = {};  // the page's /CropBox (x, y = lower-left corner); empty: none, the MediaBox shows
};

// Writes a PDF with these pages to `path` (overwriting) and returns true. On failure returns false and puts
// Ghostscript's complaint in `error` when given. Pages are never auto-rotated by the converter.
bool make_pdf(const QString& path, const QList<PageSpec>& pages, QString* error = nullptr);

// One page per entry of `page_texts`, each a single Helvetica 12 pt line at (72, 700) on a Letter page.
bool make_text_pdf(const QString& path, const QStringList& page_texts, QString* error = nullptr);

// `count` Letter pages, page i carrying the line "Page <i+1>".
bool make_numbered_pdf(const QString& path, int count, QString* error = nullptr);

// One outline entry: its title (plain text, without parentheses or backslashes) and its 1-based page.
struct OutlineEntry {
    QString title;
    int page = 1;
};

// `count` blank Letter pages with a flat outline of `entries`, in their order.
bool make_outline_pdf(const QString& path, int count, const QList<OutlineEntry>& entries,
                      QString* error = nullptr);

// The PostScript program make_pdf feeds to Ghostscript (exposed for tests that want to vary it).
QByteArray postscript_for(const QList<PageSpec>& pages);

// Runs Ghostscript on a PostScript program; returns true when it wrote `pdf_path`.
bool ps_to_pdf(const QByteArray& postscript, const QString& pdf_path, QString* error = nullptr);

}  // namespace pelmar::test
