// Opening a document does not hold the window while its encrypted cache is set up (the file's identity, the
// key store's answer and the stores take time): the window keeps turning its event loop, and the cache is
// ready afterwards.
#include <QTest>

#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "app/composition.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/main_window.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_document_cache {

using pelmar::core::persistent::orchestrator::PersistentBrain;
using pelmar::scenario::Scenario;

namespace {

// How long each set-up is made to take: far longer than any pause the window may make.
constexpr int kSlowSetUpMs = 1500;
constexpr int kTickMs = 20;

// What the slowed set-up reports; shared with the set-up's thread, which may outlive the row.
struct SetUpProbe {
    std::atomic<bool> inside{false};
    std::atomic<int> runs{0};
};

}  // namespace

PELMAR_SCENARIO_ROW(openingKeepsTheWindowTurningWhileTheCacheIsSetUp) {
    const QString pdf = s.make_document(QStringLiteral("menu.pdf"),
                                        {QStringLiteral("Soup of the day"), QStringLiteral("Cafe au lait")});
    QVERIFY(!pdf.isEmpty());
    auto probe = std::make_shared<SetUpProbe>();
    PersistentBrain::set_setup_observer([probe] {
        probe->inside = true;
        QThread::msleep(kSlowSetUpMs);
        probe->inside = false;
        ++probe->runs;
    });
    const auto unset = qScopeGuard([] { PersistentBrain::set_setup_observer({}); });
    // A timer of the GUI thread: it fires only while the event loop turns.
    int ticks_during_set_up = 0;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (probe->inside) ++ticks_during_set_up;
    });
    tick.start();

    QVERIFY(s.open(pdf));
    PersistentBrain* brain = s.window().document_cache()->brain();
    const int tab = s.viewer()->tab_id();
    QVERIFY(Scenario::wait([&] { return probe->runs.load() >= 1 && !probe->inside; }, 15000));
    // About 75 ticks fit in the set-up; a window held by it gets none.
    QVERIFY2(
        ticks_during_set_up >= 5,
        qPrintable(QStringLiteral("the window turned %1 times during the set-up").arg(ticks_during_set_up)));

    // The cache is ready afterwards and serves the document: its index is built and answers a search.
    QVERIFY(Scenario::wait([&] { return brain->is_open(tab) && brain->is_indexed(tab); }, 15000));
    QCOMPARE(brain->search(tab, QStringLiteral("lait"), 10).value(0).page, 1);
    QCOMPARE(probe->runs.load(), 1);  // the viewer and the window set it up once between them
}

}  // namespace rows_document_cache
