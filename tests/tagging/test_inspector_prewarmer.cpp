// The inspector prewarmer against a scripted pdf_inspector: settings, one job per path, cancellation before
// and during extraction, the cached answer with its node count, the stored page count, and a destructor that
// joins a worker waiting for the interpreter lock while this thread holds it.
#include "tests/tagging/scripted_module.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_prewarmer.h"
#include "brain/tagging/inspector_reader.h"
#include "core/persistent/storage/doc_cache_paths.h"

using namespace pelmar::brain::tagging;
using pelmar::core::persistent::storage::DocCachePaths;

class TestInspectorPrewarmer : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    QStringList files_;
    const QByteArray key_ = QByteArray(32, 'k');

    static bool module_started() { return pelmar::test::module_flag("STARTED"); }

private slots:
    void initTestCase() {
        python_ = pelmar::test::start_python(pelmar::test::scripted_module_dir());
        for (int i = 0; i < 3; ++i) {
            files_ << pelmar::test::stand_in_file(dir_.path(), QStringLiteral("doc%1.pdf").arg(i));
            QVERIFY(!files_.last().isEmpty());
        }
    }
    void init() {
        pelmar::test::script(
            "import threading\nm.STARTED = False\nm.PAGE_COUNT = 0\n"
            "m.ITEMS = [m.Item(text='a', page=1), m.Item(text='b', page=3)]\n");
        InspectorCache::clear_all();
    }
    void cleanupTestCase() { python_.reset(); }

    void settingsAreClamped() {
        QCOMPARE(InspectorPrewarmer(nullptr, 0).max_threads(), 1);
        QCOMPARE(InspectorPrewarmer(nullptr, 9).max_threads(), 8);
        InspectorPrewarmer p;
        QCOMPARE(p.max_threads(), 2);
        p.set_max_threads(-5);
        QCOMPARE(p.max_threads(), 1);
        p.set_start_delay_ms(-1);
        QCOMPARE(p.start_delay_ms(), 0);
        p.set_start_delay_ms(20000);
        QCOMPARE(p.start_delay_ms(), 10000);
        p.set_timeout_ms(10);
        QCOMPARE(p.timeout_ms(), 1000);
        p.set_timeout_ms(700000);
        QCOMPARE(p.timeout_ms(), 600000);
    }

    void refusals() {
        InspectorPrewarmer p;
        QVERIFY(!p.start(QString(), key_));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot compute hash for"));
        QVERIFY(!p.start(dir_.filePath("missing.pdf"), key_));
        p.set_enabled(false);
        QVERIFY(!p.start(files_[0], key_));
    }

    void duplicateStartMakesOneJob() {
        InspectorPrewarmer p;
        QSignalSpy started(&p, &InspectorPrewarmer::started);
        QVERIFY(p.start(files_[0], key_));
        QVERIFY(p.start(files_[0], key_));
        QCOMPARE(p.stats().requested, 1);
        QCOMPARE(p.active_job_count(), 1);
        QCOMPARE(started.size(), 1);
    }

    void cancelBeforeDelayNeverRuns() {
        InspectorPrewarmer p;
        p.set_start_delay_ms(50);
        QSignalSpy finished(&p, &InspectorPrewarmer::finished);
        QVERIFY(p.start(files_[0], key_));
        p.cancel(files_[0]);
        p.cancel(files_[1]);  // no job: nothing changes
        QCOMPARE(p.stats().cancelled, 1);
        QVERIFY(!finished.wait(500));  // the delay has long passed and nothing ran
        QVERIFY(!module_started());
    }

    void cancelDuringExtractionIsReportedAsCancelled() {
        pelmar::test::script(
            "m.GATE = threading.Event()\n"
            "def f(p):\n    m.STARTED = True\n    m.GATE.wait(10)\n    return [m.Item(text='a', page=1)]\n"
            "m.ITEMS = f\n");
        InspectorPrewarmer p;
        p.set_start_delay_ms(0);
        QSignalSpy failed(&p, &InspectorPrewarmer::failed);
        QSignalSpy finished(&p, &InspectorPrewarmer::finished);
        QVERIFY(p.start(files_[0], key_));
        QTRY_VERIFY_WITH_TIMEOUT(module_started(), 10000);
        p.cancel(files_[0]);
        pelmar::test::script("m.GATE.set()\n");
        QVERIFY(finished.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][1].toString(), QStringLiteral("cancelled"));
        QCOMPARE(finished[0][2].toBool(), false);
        QCOMPARE(finished[0][3].toInt(), 0);
        QCOMPARE(p.stats().cancelled, 1);
        QCOMPARE(p.stats().failed, 0);
        QVERIFY(!InspectorCache::exists(DocCachePaths::document_hash(files_[0])));
    }

    // The stored page count is the one a fresh read settles on (module count or text reach, whichever is
    // larger), so a cached answer never disagrees with a fresh read.
    void storedPageCountMatchesReader() {
        pelmar::test::script("m.PAGE_COUNT = 1\n");
        InspectorPrewarmer p;
        p.set_start_delay_ms(0);
        QSignalSpy finished(&p, &InspectorPrewarmer::finished);
        QVERIFY(p.start(files_[0], key_));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished[0][2].toBool(), true);
        QCOMPARE(finished[0][3].toInt(), 2);
        QVERIFY(p.is_ready(files_[0]));
        const InspectorResult cached = InspectorReader::read_all(files_[0], key_);
        QVERIFY(cached.from_cache);
        QCOMPARE(cached.page_count, 3);
    }

    // A document already in memory is answered at once, with its real node count.
    void memoryHitReportsNodeCount() {
        const QString hash = DocCachePaths::document_hash(files_[1]);
        InspectorNode n;
        n.text = QStringLiteral("x");
        n.page = 0;
        InspectorCache::put_in_memory(hash, {n, n, n}, 1);
        InspectorPrewarmer p;
        QSignalSpy started(&p, &InspectorPrewarmer::started);
        QSignalSpy finished(&p, &InspectorPrewarmer::finished);
        QVERIFY(p.start(files_[1], key_));
        QCOMPARE(finished.size(), 0);  // both signals come after start returned
        QVERIFY(finished.wait(30000));
        QCOMPARE(started.size(), 1);
        QCOMPARE(finished[0][2].toBool(), true);
        QCOMPARE(finished[0][3].toInt(), 3);
        QCOMPARE(p.stats().memory_hits, 1);
        QCOMPARE(p.stats().requested, 1);
        QVERIFY(!p.is_warming(files_[1]));
    }

    void emptyExtractionIsAFailure() {
        pelmar::test::script("m.ITEMS = []\n");
        InspectorPrewarmer p;
        p.set_start_delay_ms(0);
        QSignalSpy failed(&p, &InspectorPrewarmer::failed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Extraction failed: \"empty result\""));
        QVERIFY(p.start(files_[2], key_));
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed[0][1].toString(), QStringLiteral("empty result"));
        QCOMPARE(p.stats().failed, 1);
    }

    void cancelAllAndDisable() {
        InspectorPrewarmer p;
        for (const QString& f : files_) QVERIFY(p.start(f, key_));
        p.cancel_all();
        QCOMPARE(p.stats().cancelled, 3);
        QCOMPARE(p.active_job_count(), 0);
        for (const QString& f : files_) QVERIFY(p.start(f, key_));
        p.set_enabled(false);
        QCOMPARE(p.active_job_count(), 0);
        QCOMPARE(p.stats().cancelled, 3);
    }

    // This thread holds the interpreter lock (as the main thread does before start-up ends) while a worker
    // waits for it: the destructor must let go of it while it joins the worker, or both wait forever.
    void destructorJoinsWorkerWaitingForLock() {
        auto p = std::make_unique<InspectorPrewarmer>();
        p->set_start_delay_ms(0);
        pybind11::gil_scoped_acquire gil;
        QVERIFY(p->start(files_[0], key_));
        QTRY_COMPARE_WITH_TIMEOUT(InspectorReader::reads_in_flight(), 1, 10000);
        QElapsedTimer timer;
        timer.start();
        p.reset();
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(InspectorReader::reads_in_flight(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInspectorPrewarmer)
#include "test_inspector_prewarmer.moc"
