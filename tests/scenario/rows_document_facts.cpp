// What the window tells about the document itself: its name after Save As (the title the X server holds, the
// tab, File › Properties), the information dictionary another program wrote (read back by poppler's
// pdfinfo), and the author of a comment the file gives none.
#include <QTest>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QTabWidget>

#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/comment_popup.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/viewer/comment_notes.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_document_facts {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// The text of the last File › Properties box, or empty.
QString properties_text(Scenario& s) {
    const int before = int(s.prompts().dialogs.size());
    if (!s.choose({QStringLiteral("File"), QStringLiteral("Properties...")})) return {};
    if (!Scenario::wait([&] { return s.prompts().dialogs.size() > before; })) return {};
    return s.prompts().dialogs.last();
}

// pdfinfo's answer for `key` ("Producer", "CreationDate" with -isodates ...), or empty.
QString pdfinfo_value(const QString& pdf, const QString& key) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), pdf});
    if (!info.waitForFinished(30000) || info.exitCode() != 0) return {};
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
    return {};
}

// The value of the row `name` in the properties box's table.
QString property(const QString& box, const QString& name) {
    const QString start = QStringLiteral("<tr><td><b>%1</b></td><td>").arg(name);
    const int at = box.indexOf(start);
    if (at < 0) return {};
    const int from = at + start.size();
    return box.mid(from, box.indexOf(QStringLiteral("</td>"), from) - from);
}

}  // namespace

// Save As gives the document its new name at once: the window's title as the X server holds it, the tab and
// File › Properties name the new file, never the one first opened.
PELMAR_SCENARIO_ROW(saveAsShowsTheNewNameAtOnce) {
    QVERIFY(s.open(s.make_document(QStringLiteral("draft letter.pdf"), {QStringLiteral("Dear Polly,")})));
    const QString copy = s.path(QStringLiteral("final letter.pdf"));
    s.prompts().files.enqueue(copy);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
    QVERIFY(Scenario::wait([&] { return QFileInfo(copy).size() > 0; }, 10000));

    const auto title = [&] { return scenario::window_title(s.window().winId()).value_or(QString()); };
    QTRY_VERIFY2(title().startsWith(QStringLiteral("final letter.pdf")), qPrintable(title()));
    QTabWidget* tabs = s.window().tab_widget();
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("final letter.pdf"));
    const QString box = properties_text(s);
    QCOMPARE(property(box, QStringLiteral("File")), QStringLiteral("final letter.pdf"));
    QCOMPARE(property(box, QStringLiteral("Size")).isEmpty(), false);
}

// File › Properties shows the information dictionary Ghostscript wrote: the author, title, subject, keywords
// and creator it was given, and the producer and dates it set itself, as poppler reads them.
PELMAR_SCENARIO_ROW(propertiesShowTheFilesInformation) {
    const QString source = s.path(QStringLiteral("info.ps"));
    QFile ps(source);
    QVERIFY(ps.open(QIODevice::WriteOnly));
    ps.write("%!PS\n[ /Author (Test Author) /Title (Quarterly Figures) /Subject (July's numbers) "
             "/Keywords (figures, july) /Creator (Report Writer 2) /DOCINFO pdfmark\n"
             "/Helvetica findfont 12 scalefont setfont 72 700 moveto (Figures.) show showpage\n");
    ps.close();
    const QString pdf = s.path(QStringLiteral("report.pdf"));
    QProcess gs;
    gs.start(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                    QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                                    QStringLiteral("-sOutputFile=") + pdf, source});
    QVERIFY(gs.waitForFinished(60000) && gs.exitCode() == 0);
    const QString producer = pdfinfo_value(pdf, QStringLiteral("Producer"));
    const QDateTime created =
        QDateTime::fromString(pdfinfo_value(pdf, QStringLiteral("CreationDate")), Qt::ISODate);
    QVERIFY2(!producer.isEmpty() && created.isValid(), qPrintable(producer));

    QVERIFY(s.open(pdf));
    const QString box = properties_text(s);
    QCOMPARE(property(box, QStringLiteral("Author")), QStringLiteral("Test Author"));
    QCOMPARE(property(box, QStringLiteral("Title")), QStringLiteral("Quarterly Figures"));
    QCOMPARE(property(box, QStringLiteral("Subject")), QStringLiteral("July's numbers"));
    QCOMPARE(property(box, QStringLiteral("Keywords")), QStringLiteral("figures, july"));
    QCOMPARE(property(box, QStringLiteral("Creator")), QStringLiteral("Report Writer 2"));
    QCOMPARE(property(box, QStringLiteral("Producer")), producer.toHtmlEscaped());
    QCOMPARE(property(box, QStringLiteral("Created")),
             QLocale().toString(created.toLocalTime(), QLocale::ShortFormat));
    QVERIFY(!property(box, QStringLiteral("Modified")).isEmpty());
}

// A note the file gives no author (/T) is listed and opened without one: no made-up name stands in for it.
PELMAR_SCENARIO_ROW(noteWithoutAuthorShowsNoInventedOne) {
    test::RawPage page;
    page.content = test::text_content("Minutes of the July meeting.", 72, 700);
    page.extra = "/Annots [5 0 R]";
    const QString pdf = s.path(QStringLiteral("anonymous.pdf"));
    QVERIFY(test::write_file(
        pdf, test::raw_pdf({page}, {},
                           {"<< /Type /Annot /Subtype /Text /Rect [300 600 320 620] /F 4 /Contents (Who wrote this?) >>"})));
    QVERIFY(s.open(pdf));
    QListWidget* list = s.window().sidebar()->comment_panel()->list();
    QTRY_COMPARE(list->count(), 1);
    const QString item = list->item(0)->text();
    QVERIFY2(item.contains(QStringLiteral("Who wrote this?")) && !item.contains(QStringLiteral("Pelmar")),
             qPrintable(item));

    pelmar::ui::panels::CommentPopup* popup = s.viewer()->tools().comment_popup();
    QVERIFY(popup);
    s.viewer()->tools().interaction().comments().open_comment(list->item(0)->data(Qt::UserRole).toInt());
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->author(), QString());
}

}  // namespace rows_document_facts
