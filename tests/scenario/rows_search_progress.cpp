// Searching as a user meets it: the first hit is on screen while the rest of a long document is still being
// searched, and hits found before the document changed (pages deleted, another file opened into the tab) are
// never stepped to: the same query searches afresh.
#include <QTest>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "app/composition.h"
#include "handlers/search_handler.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/search_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_search_progress {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// The current hit is painted orange over the white page: (255, 140, 0) at 160/255 over white.
const QRgb kCurrentHitMark = qRgb(255, 183, 95);

pelmar::SearchHandler* search_of(Scenario& s) {
    return dynamic_cast<pelmar::SearchHandler*>(s.program().handler(QStringLiteral("search")));
}

// The screen rectangle of the text line at (72, 700) of the current page (12 pt Helvetica, ~280 pt long).
QRect first_line(const Scenario& s) {
    return QRect(s.on_page(QPointF(70, 712)), s.on_page(QPointF(350, 696))).normalized();
}

// Orange pixels of the current-hit mark on the current page's text line.
int marked_on_first_line(const Scenario& s) {
    return scenario::pixels_near(scenario::screen_shot(), first_line(s), kCurrentHitMark, 30);
}

// Opens the find bar with Ctrl+F and waits for its text field to take the keys.
QLineEdit* open_find_bar(Scenario& s) {
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+F")))) return nullptr;
    QLineEdit* field = nullptr;
    Scenario::wait([&] {
        auto* panel = s.window().findChild<pelmar::ui::panels::SearchPanel*>();
        field = panel ? panel->findChild<QLineEdit*>(QStringLiteral("SearchInput")) : nullptr;
        return field && field->isVisible() && field->hasFocus();
    });
    return field && field->hasFocus() ? field : nullptr;
}

QString counter_text(Scenario& s) {
    auto* panel = s.window().findChild<pelmar::ui::panels::SearchPanel*>();
    auto* label = panel ? panel->findChild<QLabel*>(QStringLiteral("NavLabel")) : nullptr;
    return label ? label->text() : QString();
}

// One line of text per page at (72, 700).
QString make_pages(const Scenario& s, const QString& name, const QList<QByteArray>& lines) {
    QList<test::RawPage> pages;
    pages.reserve(lines.size());
    for (const QByteArray& line : lines) {
        test::RawPage page;
        page.content = test::text_content(line, 72, 700);
        pages << page;
    }
    const QString path = s.path(name);
    return test::write_file(path, test::raw_pdf(pages)) ? path : QString();
}

}  // namespace

// A word on nearly every page of a long document: the page of its first hit is on screen with the hit marked,
// and the counter says "1/…" with more to come, while the search still reads the remaining pages.
PELMAR_SCENARIO_ROW(firstHitIsShownWhileTheSearchRuns) {
    constexpr int kPages = 3000;
    QList<QByteArray> lines;
    for (int p = 0; p < kPages; ++p)
        lines << (p < 2 ? "Nothing worth finding on this page, number " + QByteArray::number(p + 1) + "."
                        : "The zebra crossing of page " + QByteArray::number(p + 1) + " is painted white.");
    const QString pdf = make_pages(s, QStringLiteral("crossings.pdf"), lines);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    pelmar::SearchHandler* search = search_of(s);
    QVERIFY(search);
    QString query;
    bool finished = false;
    QObject::connect(search, &pelmar::SearchHandler::search_started, &s.window(), [&](const QString& q, int) {
        query = q;
        finished = false;
    });
    QObject::connect(search, &pelmar::SearchHandler::search_finished, &s.window(), [&](int, int) {
        finished = query == QLatin1String("zebra");
    });
    QVERIFY(open_find_bar(s));
    QVERIFY(s.input().type(QStringLiteral("zebra\n")));

    bool shown_while_running = false;
    QString page_shown, counter_shown;
    int marked = 0;
    Scenario::wait(
        [&] {
            if (finished) return true;
            marked = marked_on_first_line(s);
            page_shown = s.window().status_bar()->page_text();
            counter_shown = counter_text(s);
            // Read after the screen: the scan was still running when the screen showed the hit.
            shown_while_running = query == QLatin1String("zebra") && search->is_scanning() && marked > 100 &&
                                  page_shown == QStringLiteral("Page 3 / 3000");
            return shown_while_running;
        },
        120000);
    QVERIFY2(shown_while_running, qPrintable(QStringLiteral("finished %1, shown %2, %3 marked pixels, counter %4")
                                                 .arg(finished)
                                                 .arg(page_shown)
                                                 .arg(marked)
                                                 .arg(counter_shown)));
    QVERIFY2(counter_shown.startsWith(QStringLiteral("1/")) && counter_shown.endsWith(QChar(0x2026)),
             qPrintable(counter_shown));
    // The end of the search keeps the hit on screen and gives the final count.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 120000);
    QTRY_COMPARE(counter_text(s), QStringLiteral("1/%1").arg(kPages - 2));
    QCOMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 3000"));
}

// The word found on page 3; page 1 deleted; Return on the same query finds the word where it is now, page 2,
// instead of going to the third page, which now holds another word.
PELMAR_SCENARIO_ROW(sameQueryAfterPageDeleteSearchesAfresh) {
    const QString pdf =
        make_pages(s, QStringLiteral("words.pdf"),
                   {"The first word is wordalpha.", "The second word is wordbravo.", "The third word is wordcharlie.",
                    "The fourth word is worddelta.", "The fifth word is wordecho."});
    QVERIFY(s.open(pdf));
    QLineEdit* field = open_find_bar(s);
    QVERIFY(field);
    QVERIFY(s.input().type(QStringLiteral("wordcharlie\n")));
    QTRY_COMPARE(counter_text(s), QStringLiteral("1/1"));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 5"));

    // Back to page 1 in the view, and delete it with the toolbar.
    s.input().click(s.on_page(QPointF(300, 300)));
    QVERIFY(s.input().key(QKeySequence(Qt::Key_Home)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 5"));
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->delete_action));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 4"));

    s.input().click(Scenario::centre_of(field));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("wordcharlie"));
    QVERIFY(s.input().key(QKeySequence(Qt::Key_Return)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 4"));
    QTRY_COMPARE(counter_text(s), QStringLiteral("1/1"));
    QVERIFY(Scenario::wait([&] { return marked_on_first_line(s) > 100; }));
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F3)));
    scenario::XInput::settle(300);
    QCOMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 4"));
}

// Hits of the first file; File › Open puts another file into the tab; F3 steps the new file's hits only: the
// word is on its third page alone.
PELMAR_SCENARIO_ROW(findNextAfterOpenStepsOnlyTheNewDocument) {
    const QString first = make_pages(s, QStringLiteral("first.pdf"),
                                     {"Page one holds the word marigold.", "Page two holds marigold as well.",
                                      "Page three has nothing.", "Page four has nothing."});
    const QString second = make_pages(s, QStringLiteral("second.pdf"),
                                      {"Nothing on the first page.", "Nothing on the second page.",
                                       "Only the third page holds marigold."});
    QVERIFY(s.open(first));
    QVERIFY(open_find_bar(s));
    QVERIFY(s.input().type(QStringLiteral("marigold\n")));
    QTRY_COMPARE(counter_text(s), QStringLiteral("1/2"));

    QVERIFY(s.open(second));
    QCOMPARE(s.window().tab_widget()->count(), 1);
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 1 / 3"));
    QVERIFY(s.input().key(QKeySequence(Qt::Key_F3)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 3 / 3"));
    QTRY_COMPARE(counter_text(s), QStringLiteral("1/1"));
    QVERIFY(Scenario::wait([&] { return marked_on_first_line(s) > 100; }));
}

}  // namespace rows_search_progress
