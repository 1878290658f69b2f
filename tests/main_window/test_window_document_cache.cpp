// The window's hookup of the encrypted document cache, with the test session's Secret Service: a document
// opened in a tab gets its cache (once), indexing progress reaches the status bar, the search handler finds
// pages through the index, and closing the tab and the window closes the caches.
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "handlers/search_handler.h"
#include "tests/main_window/window_rig.h"
#include "tests/persistent/held_cache_set_up.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/tab_manager.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;
using core::persistent::orchestrator::PersistentBrain;

namespace {

// A real engine bridge whose text extraction off the GUI thread (the index build's) waits at a gate until the
// test opens it, as a page whose text takes very long would; its deletion is logged.
class StuckTextBridge : public PdfiumBridge {
public:
    StuckTextBridge(QSemaphore* reached, QSemaphore* gate, QStringList* log)
        : reached_(reached), gate_(gate), log_(log) {}
    ~StuckTextBridge() override { log_->append(QStringLiteral("bridge")); }
    QString searchable_page_text(int page) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            reached_->release();
            gate_->acquire();
        }
        return PdfiumBridge::searchable_page_text(page);
    }

private:
    QSemaphore* reached_;
    QSemaphore* gate_;
    QStringList* log_;
};

}  // namespace

class WindowDocumentCacheTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!core::persistent::crypto::CryptoKey::is_keychain_available())
            QFAIL("no Secret Service: run the tests through scripts/with-keyring (make test does)");
    }

    void documentTabGetsItsCacheAndIndexProgressShows() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("menu.pdf"));
        QString error;
        QVERIFY2(test::make_text_pdf(
                     path, {QStringLiteral("Soup of the day"), QStringLiteral("Cafe au lait")}, &error),
                 qPrintable(error));
        SearchHandler search_handler;
        SearchHandler* search = &search_handler;
        test::WindowRig rig(
            [search](CommandRouter& router) { router.register_handler(QStringLiteral("search"), search); });
        PersistentBrain* brain = rig.window().document_cache()->brain();
        QCOMPARE(PersistentBrain::instance(), brain);
        QSignalSpy opened(brain, &PersistentBrain::opened);
        QSignalSpy finished(brain, &PersistentBrain::indexing_finished);
        QStringList messages;
        connect(rig.window().statusBar(), &QStatusBar::messageChanged, this,
                [&messages](const QString& m) { messages.append(m); });

        rig.open_from_cli(path);
        QTRY_COMPARE(opened.size(), 1);
        const int tab = opened[0][0].toInt();
        QCOMPARE(tab, rig.window().tab_manager()->active_tab_id());
        QVERIFY(brain->is_open(tab));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(messages.contains(QStringLiteral("Indexing 2/2 pages…")));
        QVERIFY(messages.contains(QStringLiteral("Indexing complete")));
        QCOMPARE(opened.size(), 1);  // the viewer and the window opened it once between them

        QVERIFY(brain->covers(tab));
        const HandlerResult result =
            search->on_signal(Signal{310,
                                     TabId(tab),
                                     QStringLiteral("SearchPanel"),
                                     {{QStringLiteral("query"), QStringLiteral("lait")}}});
        QVERIFY(result.ok);
        QCOMPARE(result.data.value(QStringLiteral("fast")).toBool(), true);

        QSignalSpy closed(brain, &PersistentBrain::closed);
        rig.window().close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!brain->is_open(tab));
    }

    // Closing a tab whose index build is stuck inside a page returns within a bounded time; the tab's bridge
    // stays alive until the build lets go of it, and the index is saved then.
    void closingTabWithStuckIndexBuildIsBoundedAndKeepsTheBridge() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.pdf"));
        QString error;
        QVERIFY2(test::make_text_pdf(path,
                                     {QStringLiteral("A page whose text takes ages."),
                                      QStringLiteral("Another page, never reached.")},
                                     &error),
                 qPrintable(error));
        QSemaphore reached;
        QSemaphore gate;
        QStringList log;
        test::WindowRig rig;
        PersistentBrain* brain = rig.window().document_cache()->brain();
        rig.window().tab_manager()->set_bridge_factory(
            [&] { return std::make_unique<StuckTextBridge>(&reached, &gate, &log); });
        QSignalSpy opened(brain, &PersistentBrain::opened);
        // A tab of its own, made after the factory, so its bridge is the stuck one.
        const int tab = rig.window().tab_manager()->create_tab(path);
        rig.window().tab_manager()->set_active(tab);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toInt(), tab);
        const QString hash = opened[0][1].toString();
        QVERIFY(reached.tryAcquire(1, 10000));  // the build is inside page 0

        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.window().tab_manager()->close_tab(tab));
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QStringLiteral("close took %1 ms").arg(clock.elapsed())));
        QVERIFY(!brain->is_open(tab));
        QTest::qWait(400);
        QVERIFY2(!log.contains(QStringLiteral("bridge")), "the bridge was deleted under the index build");

        gate.release(100);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("bridge")), 10000);
        QVERIFY(QFileInfo::exists(core::persistent::storage::DocCachePaths::index_file(hash)));
        core::persistent::crypto::CryptoKey::remove(hash);
    }

    // A tab closed while its cache is still being set up: its bridge goes at once, the set-up's result is
    // dropped when it comes (no cache opens for the tab, nothing touches the bridge), and the next document's
    // cache opens as usual.
    void tabClosedWhileItsCacheIsSetUpDropsIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("first.pdf"));
        const QString next = dir.filePath(QStringLiteral("next.pdf"));
        QString error;
        QVERIFY2(test::make_text_pdf(path, {QStringLiteral("The first document.")}, &error),
                 qPrintable(error));
        QVERIFY2(test::make_text_pdf(next, {QStringLiteral("The next document.")}, &error),
                 qPrintable(error));
        test::HeldCacheSetUp held;
        QSemaphore text_reached;
        QSemaphore text_gate(1000);  // the bridge's text is never held here
        QStringList log;
        test::WindowRig rig;
        PersistentBrain* brain = rig.window().document_cache()->brain();
        rig.window().tab_manager()->set_bridge_factory(
            [&] { return std::make_unique<StuckTextBridge>(&text_reached, &text_gate, &log); });
        QSignalSpy opened(brain, &PersistentBrain::opened);
        const int tab = rig.window().tab_manager()->create_tab(path);
        rig.window().tab_manager()->set_active(tab);
        QVERIFY(QTest::qWaitFor([&] { return held.reached().tryAcquire(); }, 10000));
        QVERIFY(brain->is_opening(tab));

        QVERIFY(rig.window().tab_manager()->close_tab(tab));
        QVERIFY(!brain->is_opening(tab));
        QTRY_VERIFY(log.contains(QStringLiteral("bridge")));
        held.gate().release();

        const int other = rig.window().tab_manager()->create_tab(next);
        rig.window().tab_manager()->set_active(other);
        held.gate().release();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QCOMPARE(opened[0][0].toInt(), other);
        QVERIFY(!brain->is_open(tab));
        for (const QString& file : {path, next})
            core::persistent::crypto::CryptoKey::remove(
                core::persistent::storage::DocCachePaths::document_hash(file));
    }
};

QTEST_MAIN(WindowDocumentCacheTest)
#include "test_window_document_cache.moc"
