#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// Comments as an XFDF file (the XML exchange form of PDF annotations that other PDF programs read and write):
// notes (<text>), text boxes (<freetext>) and clouds (<square>), each with its 0-based page, its rectangle in
// the page's own coordinates ("left,bottom,right,top"), colour, opacity, author (title) and text
// (<contents>). Pure functions on values; any thread.
namespace pelmar::ui::main_window {

struct XfdfComment {
    enum class Kind { Note, TextBox, Cloud };
    Kind kind = Kind::Note;
    int page = 0;
    QRectF rect;  // PDF points, y up, in the page's own coordinates (not shifted to the MediaBox corner)
    QColor color{255, 215, 0};
    double opacity = 1.0;  // 0..1
    QString author;
    QString contents;
};

// The XFDF document for `comments`, naming `pdf_name` as the file they belong to.
QByteArray write_xfdf(const QList<XfdfComment>& comments, const QString& pdf_name);

// What an XFDF file holds. A file that is not well-formed XFDF, or that holds a comment whose page is not
// 0 .. page_count - 1, whose rectangle is not four numbers enclosing at least 1 x 1 point, whose colour or
// opacity cannot be read, gives `error` (naming the line) and no comments: an import takes all or nothing.
// Annotation kinds other than the three above are not an error: they are named in `skipped`, one per entry.
struct XfdfRead {
    QList<XfdfComment> comments;
    QStringList skipped;
    QString error;
};
XfdfRead read_xfdf(const QByteArray& bytes, int page_count);

}  // namespace pelmar::ui::main_window
