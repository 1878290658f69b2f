// The window's hookup of the encrypted document cache, with the test session's Secret Service: a document
// opened in a tab gets its cache (once), indexing progress reaches the status bar, the search handler finds
// pages through the index, and closing the tab and the window closes the caches.
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "handlers/search_handler.h"
#include "tests/main_window/window_rig.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/tab_manager.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;
using core::persistent::orchestrator::PersistentBrain;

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
        QVERIFY(messages.contains(QStringLiteral("Indexing 2/2 pages...")));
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
};

QTEST_MAIN(WindowDocumentCacheTest)
#include "test_window_document_cache.moc"
