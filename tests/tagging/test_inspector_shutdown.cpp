// Finalising the interpreter while a read runs on another thread: the read is interrupted and waited for,
// finalisation ends in bounded time, and a read asked for afterwards fails at once without touching Python.
#include "tests/tagging/scripted_module.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "brain/tagging/inspector_reader.h"

using namespace pelmar::brain::tagging;

class TestInspectorShutdown : public QObject {
    Q_OBJECT

private slots:
    void shutdownWithReadInFlightEndsInBoundedTime() {
        QTemporaryDir dir;
        const QString file = pelmar::test::stand_in_file(dir.path(), QStringLiteral("doc.pdf"));
        QVERIFY(!file.isEmpty());

        auto python = pelmar::test::start_python(pelmar::test::scripted_module_dir());
        pelmar::test::script("m.ITEMS = m.busy_forever\n");
        InspectorResult result;
        std::thread reader([&] { result = InspectorReader::read_all_uncached(file); });
        QTRY_VERIFY_WITH_TIMEOUT(pelmar::test::module_flag("STARTED"), 10000);
        QCOMPARE(InspectorReader::reads_in_flight(), 1);

        QElapsedTimer timer;
        timer.start();
        python.reset();  // finalises the interpreter
        reader.join();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!result.success);
        QVERIFY2(result.error.startsWith(QStringLiteral("Python error: InterruptedError")),
                 qPrintable(result.error));
        QCOMPARE(InspectorReader::reads_in_flight(), 0);

        const InspectorResult late = InspectorReader::read_all_uncached(file);
        QCOMPARE(late.error, QStringLiteral("Cancelled"));
        QVERIFY(!Py_IsInitialized());  // no second interpreter was started for it
    }
};

QTEST_GUILESS_MAIN(TestInspectorShutdown)
#include "test_inspector_shutdown.moc"
