// Viewing a file runs no other program: the book, whose Type 3 pages copy by their glyph names, is paged
// through while the full-text index reads past its first Type 3 pages, and no process is started meanwhile
// (the system's process table, read every millisecond, shows no new child of the program).
#include <QTest>

#include <QFile>

#include "app/composition.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/main_window.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_viewing_reads {

using pelmar::scenario::NewChildren;
using pelmar::scenario::Scenario;

namespace {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
// Past the book's first Type 3 pages (60, 87 and 155, 1-based).
constexpr int kIndexedPast = 160;

}  // namespace

PELMAR_SCENARIO_ROW(viewingTheBookWhileItIsIndexedRunsNoOtherProgram) {
    if (!QFile::exists(kBook)) QSKIP("the book (c++-annotations-pdf) is missing");
    NewChildren started;
    QVERIFY(s.open(kBook));
    auto* brain = s.window().document_cache()->brain();
    const int tab = s.viewer()->tab_id();
    // The user reads on, a page now and then; the index goes on whenever the user is still.
    for (int turn = 0; turn < 30 && brain->indexed_pages(tab) < kIndexedPast; ++turn) {
        QVERIFY(s.input().key(QKeySequence(Qt::Key_PageDown)));
        const int indexed = brain->indexed_pages(tab);
        Scenario::wait([&] { return brain->indexed_pages(tab) > indexed; }, 10000);
    }
    QVERIFY(Scenario::wait([&] { return brain->indexed_pages(tab) >= kIndexedPast; }, 120000));
    QCOMPARE(started.seen(), QStringList());
}

}  // namespace rows_viewing_reads
