// The cache orchestrator against the test session's Secret Service: signal order of open and close, search
// through the index, the plaintext working copy, a close while pages are indexed or saved, and a real
// eviction under a small quota that spares documents still open and takes annotation files and key along.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QSqlDatabase>
#include <QTest>
#include <thread>

#include "bridge/pdfium/engine.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "core/persistent/search/working_folder.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "support/work_pools/work_pools.h"
#include "tests/persistent/held_cache_set_up.h"
#include "tests/persistent/text_bridge.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent;
using orchestrator::PersistentBrain;
using pelmar::test::HeldCacheSetUp;
using pelmar::test::TempXdg;
using pelmar::test::TextBridge;
using storage::DocCachePaths;

namespace {

// A document file of its own (random bytes, so a fresh identity) with scripted page texts.
struct Document {
    QTemporaryDir dir;
    TextBridge bridge;
    explicit Document(const QList<QString>& texts) {
        bridge.path = dir.filePath(QStringLiteral("doc.pdf"));
        QFile file(bridge.path);
        if (file.open(QIODevice::WriteOnly)) file.write(crypto::Crypto::random_bytes(4096));
        bridge.texts = texts;
    }
    QString hash() const { return DocCachePaths::document_hash(bridge.path); }
};

// The index's answer to `question`, asked on a thread of its own as the search handler asks it.
std::optional<QList<int>> asked_on_worker(const pelmar::IFullTextPages::PageQuery& question) {
    std::optional<QList<int>> answer;
    std::thread worker([&] { answer = question(); });
    worker.join();
    return answer;
}

// At the end of a test that holds a build at the gate: lets it go and closes the tab, whatever the checks did
// meanwhile (a build left at the gate would keep the brain waiting for it forever).
auto let_go_at_end(PersistentBrain& brain, Document& doc, int tab) {
    return qScopeGuard([&brain, &bridge = doc.bridge, tab] {
        bridge.gated = false;
        bridge.gate.release(1000);
        brain.close(tab);
    });
}

// The orchestrator's signals in arrival order, as "tab what".
class Recorder : public QObject {
public:
    QStringList events;
    explicit Recorder(PersistentBrain& brain) {
        connect(&brain, &PersistentBrain::opened, this, [this](int t, const QString&) { add("opened", t); });
        connect(&brain, &PersistentBrain::closed, this, [this](int t) { add("closed", t); });
        connect(&brain, &PersistentBrain::indexing_progress, this,
                [this](int t, int d, int n) { add(QStringLiteral("progress %1/%2").arg(d).arg(n), t); });
        connect(&brain, &PersistentBrain::indexing_finished, this,
                [this](int t, bool ok) { add(ok ? "finished ok" : "finished failed", t); });
    }
    void add(const QString& what, int tab) { events.append(QStringLiteral("%1 %2").arg(tab).arg(what)); }
};

}  // namespace

class PersistentBrainTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!crypto::CryptoKey::is_keychain_available())
            QFAIL("no Secret Service: run the tests through scripts/with-keyring (make test does)");
    }

    void invalidOpensAnswerFalse() {
        TempXdg xdg;
        PersistentBrain brain;
        QCOMPARE(PersistentBrain::instance(), &brain);
        Document doc({QStringLiteral("x")});
        QVERIFY(!brain.open(0, doc.bridge.path, &doc.bridge));
        QVERIFY(!brain.open(-1, doc.bridge.path, &doc.bridge));
        QVERIFY(!brain.open(1, QString(), &doc.bridge));
        QVERIFY(!brain.open(1, doc.bridge.path, nullptr));
        QCOMPARE(brain.last_error(1), QStringLiteral("no context"));
        QVERIFY(!brain.save_page(1, 0, 100, QImage(4, 4, QImage::Format_RGB32), -1));
        QSignalSpy closed(&brain, &PersistentBrain::closed);
        brain.close(7);
        QCOMPARE(closed.size(), 0);
    }

    void openCloseSignalOrder() {
        TempXdg xdg;
        PersistentBrain brain;
        Recorder rec(brain);
        Document doc({QStringLiteral("one"), QStringLiteral("two")});
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QCOMPARE(rec.events, QStringList{"1 opened"});
        QTRY_VERIFY(rec.events.contains("1 finished ok"));
        QCOMPARE(rec.events, (QStringList{"1 opened", "1 progress 2/2", "1 finished ok"}));
        QVERIFY(brain.is_indexed(1));
        rec.events.clear();

        // Opening the tab again closes it first; the complete index reports before the new opened.
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QCOMPARE(rec.events, (QStringList{"1 closed", "1 progress 2/2", "1 finished ok", "1 opened"}));
        rec.events.clear();
        QVERIFY(!brain.open(1, QString(), &doc.bridge));
        QCOMPARE(rec.events, QStringList{"1 closed"});
        QVERIFY(!brain.is_open(1));
    }

    void cafeFindsCafeThroughTheIndex() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("menu"), QStringLiteral("Le Café de Flore"), QString()});
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        QVERIFY(finished.wait(30000));
        QVERIFY(brain.covers(3));
        QCOMPARE(brain.search(3, QStringLiteral("cafe"), 10).value(0).page, 1);
        QVERIFY(!brain.covers(4));
    }

    // The search handler's pre-filter: every page that holds the string, inside a longer word and in any
    // case; no answer where trigrams cannot say; none at all once the document changed.
    void indexNamesEveryPageThatMayHoldAString_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("inside a word") << "enu" << true << QList<int>{0};
        QTest::newRow("any case, accents kept") << QString::fromUtf8("CAFÉ") << true << QList<int>{1};
        QTest::newRow("across a line-end hyphen") << "paragraph" << true << QList<int>{3};
        QTest::newRow("two words") << "de flore" << true << QList<int>{1};
        QTest::newRow("nowhere") << "zorblax" << true << QList<int>{};
        QTest::newRow("too short to say") << "de" << false << QList<int>{};
    }
    void indexNamesEveryPageThatMayHoldAString() {
        QFETCH(QString, query);
        QFETCH(bool, answers);
        QFETCH(QList<int>, pages);
        TempXdg xdg;
        PersistentBrain brain;
        QString hyphenated = QStringLiteral("one para-graph");
        hyphenated[8] = QChar(0xFFFE);  // the engine's mark of a hyphen that breaks a word at a line end
        Document doc({QStringLiteral("menu"), QString::fromUtf8("Le Café de Flore"), QString(), hyphenated});
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        QVERIFY(finished.wait(30000));
        QVERIFY(brain.covers(3));
        const std::optional<QList<int>> named = brain.pages_that_may_hold(3, query);
        QCOMPARE(named.has_value(), answers);
        if (answers) QCOMPARE(*named, pages);
        const pelmar::IFullTextPages::PageQuery question = brain.page_query(3, query);
        QVERIFY(question);
        QCOMPARE(asked_on_worker(question), named);
        brain.document_changed(3);
        QVERIFY(!brain.covers(3));
        QVERIFY(!brain.pages_that_may_hold(3, query).has_value());
        QVERIFY(!brain.page_query(3, query));
    }

    // An index found whole when the document opens again (no build runs) is counted by the first question,
    // on the worker that asks it, not on the window's thread.
    void aReopenedDocumentsIndexIsCountedByItsQuestion() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("menu"), QString::fromUtf8("Le Café de Flore")});
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        QVERIFY(finished.wait(30000));
        brain.close(3);
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        const pelmar::IFullTextPages::PageQuery question = brain.page_query(3, QStringLiteral("flore"));
        QVERIFY(question);
        QCOMPARE(asked_on_worker(question), std::optional<QList<int>>(QList<int>{1}));
        QVERIFY(brain.covers(3));
    }

    void noPlaintextWorkingCopyLeftAfterClose() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("secret words")});
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QVERIFY(finished.wait(30000));
        const QDir work(search::WorkingFolder::path());
        QCOMPARE(work.entryList(QDir::Files | QDir::Hidden).size(), 1);
        brain.close(1);
        QVERIFY(work.entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(QFileInfo(DocCachePaths::index_file(doc.hash())).size() > 0);
    }

    // The stored texts stand in for the pages (the search reads its count from them) only where they are
    // kept by character, as this version stores them, and only while the document is the file's.
    void storedTextsStandInOnlyInTheirOwnNumbering() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("menu"), QString::fromUtf8("Le Café de Flore"), QString()});
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        QVERIFY(finished.wait(30000));
        const pelmar::IFullTextPages::PageText text = brain.page_text(3);
        QVERIFY(text);
        std::optional<QString> read;
        std::thread worker([&] { read = text(1); });
        worker.join();
        QCOMPARE(read, std::optional<QString>(QString::fromUtf8("Le Café de Flore")));
        QCOMPARE(text(2), std::optional<QString>(QLatin1String("")));  // a page without characters
        QVERIFY(!text(7).has_value());                                   // no such page
        brain.document_changed(3);
        QVERIFY(!brain.page_text(3));
        brain.close(3);

        // An older store: the same texts, but no mark that they are by character.
        QVERIFY(QFile::remove(QDir(DocCachePaths::text_dir(doc.hash())).filePath(QStringLiteral("by-character"))));
        QVERIFY(brain.open(3, doc.bridge.path, &doc.bridge));
        QVERIFY(brain.covers(3));
        QVERIFY(!brain.page_text(3));
        brain.close(3);
    }

    // A change to the document stops its index build before the next page: a page read from the changed
    // document (another page's text after a deletion) would be stored as the file's.
    void aChangeStopsTheBuildBeforeItsNextPage() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        doc.bridge.gated = true;
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        const auto let_go = let_go_at_end(brain, doc, 1);
        QVERIFY(doc.bridge.reached.tryAcquire(1, 30000));  // the build is inside page 0
        brain.document_changed(1);
        doc.bridge.gate.release(1000);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].toBool(), false);
        QCOMPARE(doc.bridge.extractions.load(), 1);
    }

    // Run under the sanitizer build as well: the close must not free what the index build and a page save
    // still use.
    void closeWhileIndexingAndSavingTouchesNoFreedStore() {
        TempXdg xdg;
        PersistentBrain brain;
        QList<QString> texts;
        for (int i = 0; i < 50; ++i) texts.append(QStringLiteral("page %1").arg(i));
        Document doc(texts);
        doc.bridge.gated = true;
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        const auto let_go = let_go_at_end(brain, doc, 1);
        QVERIFY(doc.bridge.reached.tryAcquire(1, 30000));  // the build is inside page 0
        // The first save is queued; later ones may be turned away while the page-save queue is full.
        QList<int> refused;
        for (int i = 0; i < 4; ++i)
            if (!brain.save_page(1, i, 100, QImage(300, 400, QImage::Format_RGB32), -1)) refused << i;
        QVERIFY(!refused.contains(0));
        std::thread release([&doc] {
            QThread::msleep(100);
            doc.bridge.gate.release(1000);
        });
        brain.close(1);
        release.join();
        QVERIFY(!brain.is_open(1));
        QVERIFY(doc.bridge.extractions.load() < texts.size());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].toBool(), false);

        // What was indexed before the close survives; a new build resumes.
        doc.bridge.gated = false;
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        QVERIFY(brain.indexed_pages(1) >= 1);
        QTRY_VERIFY(brain.is_indexed(1));
        // A page whose save was turned away was not stored behind the caller's back.
        for (int page : refused) QVERIFY(!brain.has_page(1, page, 100));
    }

    // Saves wait until the user stops: while a large page image (a page zoomed in) waits, another large one is
    // turned away rather than held too, and a small one still goes in beside it.
    void pageSavesWaitingHoldFewBytes() {
        TempXdg xdg;
        PersistentBrain brain;
        Document doc({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        QVERIFY(brain.open(1, doc.bridge.path, &doc.bridge));
        // The user is paging: the saves wait for a still moment.
        pelmar::engine::note_foreground_activity();
        const QImage large(2000, 1500, QImage::Format_RGB32);  // 12 MB
        QVERIFY(brain.save_page(1, 0, 300, large, -1));
        QVERIFY(!brain.save_page(1, 1, 300, large, -1));
        QVERIFY(brain.save_page(1, 2, 100, QImage(40, 40, QImage::Format_RGB32), -1));
        QTRY_VERIFY_WITH_TIMEOUT(brain.has_page(1, 0, 300) && brain.has_page(1, 2, 100), 30000);
        QVERIFY(!brain.has_page(1, 1, 300));
        // Once it is stored, the next large one is taken.
        QVERIFY(brain.save_page(1, 1, 300, large, -1));
        QTRY_VERIFY_WITH_TIMEOUT(brain.has_page(1, 1, 300), 30000);
        brain.close(1);
    }

    // The window's open: the set-up runs on a worker, which lets go of the stores' connections; the GUI
    // thread takes them over, so every connection stays with the thread that opened it (Qt warns otherwise),
    // and the index, the page store and the annotations all serve the tab.
    void backgroundOpenHandsTheStoresToTheGuiThread() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to the calling thread")));
        TempXdg xdg;
        PersistentBrain brain;
        Recorder rec(brain);
        Document doc({QStringLiteral("menu"), QStringLiteral("Le Café de Flore")});
        QVERIFY(brain.open_in_background(1, doc.bridge.path, &doc.bridge));
        QVERIFY(!brain.is_open(1));
        QVERIFY(brain.is_opening(1));
        QCOMPARE(brain.pdf_path(1), doc.bridge.path);
        QVERIFY(!brain.save_page(1, 0, 100, QImage(4, 4, QImage::Format_RGB32), -1));  // not ready yet
        QTRY_VERIFY(rec.events.contains("1 finished ok"));
        QCOMPARE(rec.events.first(), QStringLiteral("1 opened"));
        QVERIFY(!brain.is_opening(1));
        // No connection stays behind on the set-up's thread: every one left is this thread's own (asking for
        // another thread's connection warns).
        QVERIFY(!QSqlDatabase::connectionNames().isEmpty());
        for (const QString& name : QSqlDatabase::connectionNames())
            QVERIFY2(QSqlDatabase::database(name, false).isValid(), qPrintable(name));
        QCOMPARE(brain.search(1, QStringLiteral("cafe"), 10).value(0).page, 1);
        QVERIFY(brain.save_page(1, 0, 100, QImage(40, 40, QImage::Format_RGB32), 80));
        QTRY_VERIFY(brain.has_page(1, 0, 100));
        QVERIFY(brain.save_annotations(1, 0, {}));
        brain.close(1);
        QVERIFY(QFileInfo(DocCachePaths::index_file(doc.hash())).size() > 0);
        crypto::CryptoKey::remove(doc.hash());
    }

    // A set-up overtaken by a close, another open of the tab or the end of the cache itself is dropped: no
    // cache opens for it, and nothing it made is used after it went (the sanitizer build runs this too).
    void setUpOvertakenIsDropped() {
        TempXdg xdg;
        Document first({QStringLiteral("first")});
        Document second({QStringLiteral("second")});
        HeldCacheSetUp held;
        QElapsedTimer clock;
        {
            PersistentBrain brain;
            Recorder rec(brain);
            QSignalSpy failed(&brain, &PersistentBrain::open_failed);
            // Closed while setting up.
            QVERIFY(brain.open_in_background(1, first.bridge.path, &first.bridge));
            QVERIFY(held.reached().tryAcquire(1, 30000));
            brain.close(1);
            QVERIFY(!brain.is_opening(1));
            // Replaced while setting up: only the second document opens.
            QVERIFY(brain.open_in_background(2, first.bridge.path, &first.bridge));
            QVERIFY(brain.open_in_background(2, second.bridge.path, &second.bridge));
            QCOMPARE(brain.pdf_path(2), second.bridge.path);
            held.gate().release(2);  // the first tab's set-up and the second document's; the replaced one never starts
            QTRY_VERIFY(brain.is_open(2));
            QCOMPARE(rec.events.filter(QStringLiteral("opened")), QStringList{"2 opened"});
            QCOMPARE(brain.doc_hash(2), second.hash());
            QVERIFY(!brain.is_open(1));
            QCOMPARE(failed.size(), 0);
            brain.close(2);
            // The cache goes while a set-up is under way (still held at the gate): it does not wait for it,
            // and the set-up lets its result go on its own thread when it ends.
            while (held.reached().tryAcquire()) {
            }
            QVERIFY(brain.open_in_background(3, first.bridge.path, &first.bridge));
            QVERIFY(held.reached().tryAcquire(1, 30000));
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 5000, "the cache waited for a set-up held at the gate");
        held.gate().release();
        QVERIFY(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(10000));
        for (const Document* doc : {&first, &second}) crypto::CryptoKey::remove(doc->hash());
    }

    void realEvictionUnderASmallQuota() {
        TempXdg xdg;
        PersistentBrain brain;
        brain.set_quota_bytes(1024);
        auto texts = [](QChar c) { return QList<QString>{QString(3000, c), QString(3000, c)}; };
        Document old_doc(texts(QLatin1Char('a')));
        Document open_doc(texts(QLatin1Char('b')));
        Document closing_doc(texts(QLatin1Char('c')));
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);

        QVERIFY(brain.open(1, old_doc.bridge.path, &old_doc.bridge));
        QVERIFY(finished.wait(30000));
        QVERIFY(brain.save_annotations(1, 0, {}));
        const QString old_hash = old_doc.hash();
        brain.close(1);  // alone in the table; its own close spares it
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(old_hash)));

        QVERIFY(brain.open(2, open_doc.bridge.path, &open_doc.bridge));
        QVERIFY(finished.wait(30000));
        brain.close(2);  // over the quota now: the older document goes, with annotations and key
        QVERIFY(!QFileInfo::exists(DocCachePaths::index_file(old_hash)));
        QVERIFY(!QFileInfo::exists(DocCachePaths::annotation_dir(old_hash)));
        QVERIFY(!crypto::CryptoKey::exists(old_hash));
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(open_doc.hash())));

        // A document open in a tab is never evicted, however old.
        QVERIFY(brain.open(2, open_doc.bridge.path, &open_doc.bridge));
        QVERIFY(brain.open(3, closing_doc.bridge.path, &closing_doc.bridge));
        QTRY_VERIFY(brain.is_indexed(3));
        brain.close(3);
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(open_doc.hash())));
        QVERIFY(crypto::CryptoKey::exists(open_doc.hash()));
        brain.close(2);
        for (const QString& h : {open_doc.hash(), closing_doc.hash()}) crypto::CryptoKey::remove(h);
    }

    // A document whose cache is still being set up on a worker is not known to the quota by its identity
    // yet, but it is opening: the quota takes nothing while a set-up runs, and applies once it has ended.
    void quotaNeverEvictsADocumentWhoseSetUpIsRunning() {
        TempXdg xdg;
        PersistentBrain brain;
        auto texts = [](QChar c) { return QList<QString>{QString(3000, c), QString(3000, c)}; };
        Document opening_doc(texts(QLatin1Char('a')));
        Document closing_doc(texts(QLatin1Char('b')));
        Document old_doc(texts(QLatin1Char('c')));
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        // Two documents with a cache on disk, the one to be opened again the least recently used.
        for (Document* doc : {&opening_doc, &old_doc}) {
            QVERIFY(brain.open(1, doc->bridge.path, &doc->bridge));
            QVERIFY(finished.wait(30000));
            brain.close(1);
        }
        brain.set_quota_bytes(1024);
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(opening_doc.hash())));
        storage::DocumentRecord row;
        QVERIFY(brain.quota()->get_doc(opening_doc.hash(), row));

        QVERIFY(brain.open(3, closing_doc.bridge.path, &closing_doc.bridge));
        QTRY_VERIFY(brain.is_indexed(3));
        HeldCacheSetUp held;
        QVERIFY(brain.open_in_background(2, opening_doc.bridge.path, &opening_doc.bridge));
        QVERIFY(held.reached().tryAcquire(1, 30000));
        // Another tab's close, over the quota, while tab 2's set-up is held.
        brain.close(3);
        QVERIFY2(QFileInfo::exists(DocCachePaths::index_file(opening_doc.hash())),
                 "the quota evicted a document whose set-up was running");
        QVERIFY(crypto::CryptoKey::exists(opening_doc.hash()));

        held.gate().release();
        QTRY_VERIFY(brain.is_open(2));
        QCOMPARE(brain.doc_hash(2), opening_doc.hash());
        // The quota held back meanwhile applies now, sparing the open document.
        QVERIFY(!QFileInfo::exists(DocCachePaths::index_file(old_doc.hash())));
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(opening_doc.hash())));
        brain.close(2);
        for (const Document* doc : {&opening_doc, &closing_doc, &old_doc}) crypto::CryptoKey::remove(doc->hash());
    }

    // The window's cache opens its quota database on a worker. Until it is in, nothing is evicted; then the
    // GUI thread holds the quota's connection, the documents opened meanwhile are recorded, and the quota
    // applies. A cache that goes before its quota opened does not wait for it (the sanitizer build runs this
    // too).
    void quotaOpenedInTheBackgroundEvictsNothingUntilItIsIn() {
        TempXdg xdg;
        auto texts = [](QChar c) { return QList<QString>{QString(3000, c), QString(3000, c)}; };
        Document old_doc(texts(QLatin1Char('a')));
        Document new_doc(texts(QLatin1Char('b')));
        {
            PersistentBrain brain;
            QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
            QVERIFY(brain.open(1, old_doc.bridge.path, &old_doc.bridge));
            QVERIFY(finished.wait(30000));
            brain.close(1);
        }
        auto gate = std::make_shared<QSemaphore>();
        auto reached = std::make_shared<QSemaphore>();
        PersistentBrain::set_quota_open_observer([gate, reached] {
            reached->release();
            gate->tryAcquire(1, 10000);
        });
        const auto unset = qScopeGuard([gate] {
            PersistentBrain::set_quota_open_observer({});
            gate->release(10);
            static_cast<void>(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(20000));
        });
        QElapsedTimer clock;
        clock.start();
        {
            PersistentBrain gone_early(nullptr, PersistentBrain::QuotaOpening::InBackground);
            QVERIFY(reached->tryAcquire(1, 30000));
        }
        QVERIFY2(clock.elapsed() < 5000, "the cache waited for its quota's open");
        gate->release();
        // The open left behind takes that permit before the next cache's open comes to the gate.
        QVERIFY(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(10000));

        PersistentBrain brain(nullptr, PersistentBrain::QuotaOpening::InBackground);
        QVERIFY(reached->tryAcquire(1, 30000));
        QVERIFY(!brain.quota_ready());
        brain.set_quota_bytes(1024);
        QSignalSpy finished(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(1, new_doc.bridge.path, &new_doc.bridge));
        QVERIFY(finished.wait(30000));
        brain.close(1);  // over the quota, but the quota is not in: nothing goes
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(old_doc.hash())));
        QVERIFY(brain.open(2, new_doc.bridge.path, &new_doc.bridge));

        gate->release();
        QTRY_VERIFY(brain.quota_ready());
        // The quota's connection is this thread's own (asking for another thread's connection warns).
        for (const QString& name : QSqlDatabase::connectionNames())
            QVERIFY2(QSqlDatabase::database(name, false).isValid(), qPrintable(name));
        storage::DocumentRecord row;
        QVERIFY2(brain.quota()->get_doc(new_doc.hash(), row), "the document opened meanwhile was not recorded");
        QCOMPARE(row.page_count, 2);
        QCOMPARE(brain.quota_bytes(), 1024);
        brain.close(2);  // now the quota applies: the older document goes
        QVERIFY(!QFileInfo::exists(DocCachePaths::index_file(old_doc.hash())));
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(new_doc.hash())));
        for (const QString& h : {old_doc.hash(), new_doc.hash()}) crypto::CryptoKey::remove(h);
    }
};

QTEST_GUILESS_MAIN(PersistentBrainTest)
#include "test_persistent_brain.moc"
