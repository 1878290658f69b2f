// What a user does while a long document is still loading stays when the load ends: search marks found
// meanwhile, a selection made meanwhile, and a change of the page list made meanwhile.
#include <QTest>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "app/composition.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/search_handler.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_loading {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

const QByteArray kFirstLine = "Quickly, the gypsy jury judged the glossy puppy.";

// A long document whose pages each carry many small squares: its load (the sizes, then every page's
// annotations) takes seconds, while finding a word reads only the pages' short text. Page 1 holds kFirstLine
// at (72, 700); no other page holds "gypsy".
QString make_slow_loading_document(const Scenario& s, int pages = 240, int squares_per_page = 300) {
    QList<test::RawPage> list;
    list.reserve(pages);
    for (int p = 0; p < pages; ++p) {
        test::RawPage page;
        page.content = test::text_content(
            p == 0 ? kFirstLine
                   : "Page " + QByteArray::number(p + 1) + " of the appendix, with nothing to find.",
            72, 700);
        QByteArray annots = "/Annots [";
        for (int i = 0; i < squares_per_page; ++i) {
            // Below the text line, in rows of 20.
            const int x = 60 + (i % 20) * 24, y = 80 + (i / 20) * 24;
            annots += "<< /Type /Annot /Subtype /Square /Rect [" + QByteArray::number(x) + ' ' +
                      QByteArray::number(y) + ' ' + QByteArray::number(x + 10) + ' ' +
                      QByteArray::number(y + 10) + "] /C [0.2 0.4 0.8] /Border [0 0 1] >> ";
        }
        page.extra = annots + "]";
        list << page;
    }
    const QString path = s.path(QStringLiteral("long appendix.pdf"));
    return test::write_file(path, test::raw_pdf(list)) ? path : QString();
}

// Starts opening `pdf` with Ctrl+O and waits until the viewer shows it while the rest still loads.
bool start_opening(Scenario& s, const QString& pdf) {
    s.prompts().files.enqueue(pdf);
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+O")))) return false;
    return Scenario::wait(
        [&] { return s.viewer() && s.viewer()->has_document() && s.viewer()->document_path() == pdf; },
        15000);
}

// The screen rectangle of the first line of the current page (kFirstLine in 12 pt Helvetica at (72, 700)).
QRect first_line(const Scenario& s) {
    return QRect(s.on_page(QPointF(70, 712)), s.on_page(QPointF(350, 696))).normalized();
}

}  // namespace

// A word found while the document is still loading stays marked on the page after the load ends.
PELMAR_SCENARIO_ROW(searchMarksFoundWhileLoadingStayPainted) {
    const QString pdf = make_slow_loading_document(s);
    QVERIFY(!pdf.isEmpty());
    auto* search = dynamic_cast<pelmar::SearchHandler*>(s.program().handler(QStringLiteral("search")));
    QVERIFY(search);
    int found = -1;
    bool found_while_loading = false;
    QObject::connect(search, &pelmar::SearchHandler::search_hits_ready, &s.window(),
                     [&](const QList<pelmar::TextSearchHit>& hits, int) {
                         found = int(hits.size());
                         found_while_loading = s.viewer() && s.viewer()->is_loading();
                     });
    QVERIFY(start_opening(s, pdf));
    QVERIFY2(s.viewer()->is_loading(), "the document loaded before the search could start");
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+F"))));
    QVERIFY(s.input().type(QStringLiteral("gypsy\n")));
    QTRY_VERIFY_WITH_TIMEOUT(found >= 0, 60000);
    QCOMPARE(found, 1);
    QVERIFY2(found_while_loading, "the search ended after the load: nothing to show");
    QTRY_VERIFY_WITH_TIMEOUT(!s.viewer()->is_loading(), 120000);
    scenario::XInput::settle(300);
    // The end of the load took nothing from the find field: further keys still go there.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY2(field && field->text() == QStringLiteral("gypsy"),
             qPrintable(field ? field->objectName() + QLatin1Char(' ') + field->text()
                              : QStringLiteral("no field")));
    // The current hit is painted orange over the white page: (255, 140, 0) at 160/255 over white.
    const int marked = scenario::pixels_near(scenario::screen_shot(), first_line(s), qRgb(255, 183, 95), 30);
    QVERIFY2(marked > 100, qPrintable(QStringLiteral("%1 marked pixels on the first line").arg(marked)));
}

// Text selected while the document is still loading is still selected after the load: Ctrl+C copies it.
PELMAR_SCENARIO_ROW(selectionMadeWhileLoadingIsKept) {
    const QString pdf = make_slow_loading_document(s);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(start_opening(s, pdf));
    QVERIFY2(s.viewer()->is_loading(), "the document loaded before the selection could be made");
    QVERIFY(s.click_toolbar(s.window().mode_toolbar()->select_action));
    s.input().drag(s.on_page(QPointF(73, 703)), s.on_page(QPointF(400, 703)), 20);
    QVERIFY(Scenario::wait([&] { return s.viewer()->tools().interaction().cursor().has_selection(); }));
    QVERIFY2(s.viewer()->is_loading(), "the load ended before the selection was made: nothing to show");
    QTRY_VERIFY_WITH_TIMEOUT(!s.viewer()->is_loading(), 120000);
    QVERIFY(scenario::set_clipboard_text(QStringLiteral("SENTINEL")));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+C"))));
    QString copied;
    Scenario::wait([&] {
        copied = scenario::clipboard_text().value_or(QString()).simplified();
        return copied != QStringLiteral("SENTINEL");
    });
    QCOMPARE(copied, QString::fromLatin1(kFirstLine));
}

// A page duplicated while the document is still loading is in the view once the load ends: the page total,
// the thumbnails and the layout count it.
PELMAR_SCENARIO_ROW(pageAddedWhileLoadingIsInTheView) {
    const QString pdf = make_slow_loading_document(s);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(start_opening(s, pdf));
    QVERIFY2(s.viewer()->is_loading(), "the document loaded before the page could be added");
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->duplicate_action));
    QTRY_COMPARE_WITH_TIMEOUT(s.viewer()->bridge()->page_count(), 241, 20000);
    QVERIFY2(s.viewer()->is_loading(), "the load ended before the page was added: nothing to show");
    QTRY_VERIFY_WITH_TIMEOUT(!s.viewer()->is_loading(), 120000);
    scenario::XInput::settle(300);
    QCOMPARE(s.viewer()->page_count(), 241);
    QCOMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 241"));
    QTRY_COMPARE(s.window().sidebar()->thumbnail_panel()->list()->count(), 241);
    // The last page is reachable: End shows it as page 241.
    QVERIFY(s.input().key(QKeySequence(Qt::Key_End)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 241 / 241"));
}

}  // namespace rows_loading
