/*
 * Builds PDFs by writing a PostScript program from page descriptions and running Ghostscript on
 * it. The simpler helpers reduce their input to a PageSpec list, postscript_for() turns such a
 * list into program text, and ps_to_pdf() converts the text through a temporary file. Outline
 * entries are appended to the program before the conversion. A page's size, marks and painting
 * have to precede its showpage, which ends the page.
 */
#include "tests/support/fixture_pdf.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

namespace pelmar::test {
namespace {

// Quotes text as a PostScript string literal. Characters outside printable ASCII become
// three-digit octal escapes: code 233 is written \351. The zero padding matters, since a digit
// after a shorter escape would be read as part of it. A code above 255 keeps only its low byte.
QByteArray ps_string(const QString& text) {
    QByteArray out("(");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '(' || u == ')' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            out += '\\' + QByteArray::number(u & 0xff, 8).rightJustified(3, '0');
        }
    }
    out += ')';
    return out;
}

QByteArray num(double v) { return QByteArray::number(v, 'f', 3); }

QByteArray rgb(const QColor& c) {
    return num(c.redF()) + ' ' + num(c.greenF()) + ' ' + num(c.blueF()) + " setrgbcolor\n";
}

}  // namespace

QByteArray postscript_for(const QList<PageSpec>& pages) {
    QByteArray ps("%!PS-Adobe-3.0\n");
    for (const PageSpec& page : pages) {
        // setpagedevice resets the graphics state and clears the page, so it has to come before
        // anything is painted.
        ps += "<< /PageSize [" + num(page.size.width()) + ' ' + num(page.size.height()) + "] >> setpagedevice\n";
        if (page.rotate != 0) ps += "[{ThisPage} << /Rotate " + QByteArray::number(page.rotate) + " >> /PUT pdfmark\n";
        if (!page.crop_box.isEmpty()) {
            const QRectF& c = page.crop_box;
            // The box is written as two opposite corners, not a size: x 10, y 20, width 100,
            // height 50 gives 10 20 110 70.
            ps += "[{ThisPage} << /CropBox [" + num(c.x()) + ' ' + num(c.y()) + ' ' + num(c.x() + c.width()) +
                  ' ' + num(c.y() + c.height()) + "] >> /PUT pdfmark\n";
        }
        for (const FilledRect& r : page.rects) {
            ps += rgb(r.color);
            ps += num(r.rect.x()) + ' ' + num(r.rect.y()) + ' ' + num(r.rect.width()) + ' ' +
                  num(r.rect.height()) + " rectfill\n";
        }
        for (const TextRun& run : page.text) {
            ps += rgb(run.color);
            ps += '/' + run.font.toLatin1() + " findfont " + num(run.size) + " scalefont setfont\n";
            ps += num(run.x) + ' ' + num(run.y) + " moveto ";
            const qsizetype spaces = run.text.count(QLatin1Char(' '));
            // At least one space is required because the spare width is divided by their number.
            // With justify 400, a natural width of 380 and four spaces, each space grows by 5
            // points.
            if (run.justify > 0 && spaces > 0) {
                // widthshow adds the spare width to every space: the line ends at x + justify.
                ps += num(run.justify) + ' ' + ps_string(run.text) + " stringwidth pop sub " +
                      QByteArray::number(spaces) + " div 0 32 " + ps_string(run.text) + " widthshow\n";
            } else {
                ps += ps_string(run.text) + " show\n";
            }
        }
        ps += "showpage\n";
    }
    return ps;
}

bool ps_to_pdf(const QByteArray& postscript, const QString& pdf_path, QString* error) {
    QTemporaryFile ps_file;
    // Ghostscript opens the file by name, so the bytes must have left Qt's buffer before it
    // starts.
    if (!ps_file.open() || ps_file.write(postscript) != postscript.size() || !ps_file.flush()) {
        if (error) *error = QStringLiteral("cannot write the PostScript program");
        return false;
    }
    // Removing an old result lets the exists() test below show that this run wrote the file.
    QFile::remove(pdf_path);
    QProcess gs;
    gs.start(QStringLiteral("/usr/bin/gs"),
             {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
              QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dAutoRotatePages=/None"),
              QStringLiteral("-dCompatibilityLevel=1.7"), QStringLiteral("-sOutputFile=") + pdf_path,
              ps_file.fileName()});
    if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0 ||
        !QFile::exists(pdf_path)) {
        // errorString() covers a process that never started and so left nothing on stderr.
        if (error)
            *error = QStringLiteral("ghostscript failed: ") + QString::fromLocal8Bit(gs.readAllStandardError()) +
                     gs.errorString();
        return false;
    }
    return true;
}

bool make_pdf(const QString& path, const QList<PageSpec>& pages, QString* error) {
    return ps_to_pdf(postscript_for(pages), path, error);
}

bool make_text_pdf(const QString& path, const QStringList& page_texts, QString* error) {
    QList<PageSpec> pages;
    for (const QString& text : page_texts) {
        PageSpec page;
        page.text.append(TextRun{text});
        pages.append(page);
    }
    return make_pdf(path, pages, error);
}

bool make_numbered_pdf(const QString& path, int count, QString* error) {
    QStringList texts;
    for (int i = 0; i < count; ++i) texts << QStringLiteral("Page %1").arg(i + 1);
    return make_text_pdf(path, texts, error);
}

bool make_outline_pdf(const QString& path, int count, const QList<OutlineEntry>& entries, QString* error) {
    // /Page names the target outright, so the marks can follow the last showpage; with no /Count,
    // the entries stay siblings at the top level.
    QByteArray ps = postscript_for(QList<PageSpec>(count));
    for (const OutlineEntry& entry : entries)
        ps += "[/Title (" + entry.title.toLatin1() + ") /Page " + QByteArray::number(entry.page) +
              " /OUT pdfmark\n";
    return ps_to_pdf(ps, path, error);
}

}  // namespace pelmar::test
