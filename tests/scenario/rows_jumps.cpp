// Opening the book and jumping through it leave the engine to the workers: from Ctrl+O until the first page is
// shown the window's thread takes the engine lock once, for the open itself (the first pages' sizes come
// with it), and End, Home, Ctrl+End, Ctrl+Home and a run of Page Down keys take it not at all (the engine's
// own count of the takings by the thread that asked for it, here the window's). A taking there waits for
// whatever a worker draws meanwhile, a page of Type 3 glyphs for a tenth of a second and more, and the window
// does not answer for that long.
#include <QTest>

#include <QFile>

#include "bridge/pdfium/engine.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"

namespace rows_jumps {

using pelmar::scenario::Scenario;

namespace {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
constexpr int kBookPages = 1151;

// Types `key` and waits until the status line names `page` (1-based) and the page area shows paper.
bool jump(Scenario& s, const QKeySequence& key, int page) {
    if (!s.input().key(key)) return false;
    const QString label = QStringLiteral("Page %1 / %2").arg(page).arg(kBookPages);
    return Scenario::wait([&] {
        return s.window().status_bar()->page_text() == label &&
               pelmar::scenario::pixels_near(pelmar::scenario::screen_shot(), s.page_area(), 0xFFFFFF, 8) > 2000;
    });
}

}  // namespace

PELMAR_SCENARIO_ROW(openingAndJumpingThroughTheBookLeaveTheEngineToTheWorkers) {
    if (!QFile::exists(kBook)) QSKIP("the book (c++-annotations-pdf) is missing");
    // The engine's first use in the process starts it up, under the lock of its own.
    pelmar::engine::ensure_initialised();
    pelmar::engine::count_takings_by_this_thread();
    s.prompts().files.enqueue(kBook);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+O"))));
    QVERIFY(Scenario::wait([&] {
        return s.viewer() && s.viewer()->document_path() == kBook && s.viewer()->page_shown();
    }));
    QCOMPARE(pelmar::engine::takings_by_counted_thread(), 1LL);

    pelmar::engine::count_takings_by_this_thread();
    QVERIFY(jump(s, QKeySequence(Qt::Key_End), kBookPages));
    QVERIFY(jump(s, QKeySequence(Qt::Key_Home), 1));
    QVERIFY(jump(s, QKeySequence(QStringLiteral("Ctrl+End")), kBookPages));
    QVERIFY(jump(s, QKeySequence(QStringLiteral("Ctrl+Home")), 1));
    for (int page = 2; page <= 20; ++page) QVERIFY(s.input().key(QKeySequence(Qt::Key_PageDown)));
    QVERIFY(jump(s, QKeySequence(Qt::Key_PageDown), 21));
    QCOMPARE(pelmar::engine::takings_by_counted_thread(), 0LL);
}

}  // namespace rows_jumps
