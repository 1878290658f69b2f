// The interpreter started on first need: several threads asking at once get one interpreter, started and
// finalised on the runtime's own thread, usable from any thread in between; after stop() it is gone and a late
// request is refused with a reason instead of starting a second one.
#include <pybind11/embed.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "support/python/embedded_python.h"
#include "support/python/python_runtime.h"

namespace py = pybind11;
using pelmar::app::EmbeddedPython;
using pelmar::app::PythonRuntime;

class TestPythonRuntime : public QObject {
    Q_OBJECT

private slots:
    void startsOnceOnFirstNeedAndFinalisesOnStop() {
        QVERIFY(!EmbeddedPython::running());
        std::atomic_int started{0};
        std::vector<std::thread> askers;
        for (int i = 0; i < 4; ++i)
            askers.emplace_back([&] {
                if (PythonRuntime::instance().ensure_started()) ++started;
            });
        for (std::thread& t : askers) t.join();
        QCOMPARE(started.load(), 4);
        QVERIFY(EmbeddedPython::running());

        // Usable from a thread that did not start it, and the main thread holds no lock meanwhile.
        long answer = 0;
        std::thread user([&] {
            py::gil_scoped_acquire gil;
            answer = py::eval("6 * 7").cast<long>();
        });
        user.join();
        QCOMPARE(answer, 42L);
        QVERIFY(!PyGILState_Check());

        PythonRuntime::instance().stop();
        QVERIFY(!EmbeddedPython::running());
        QString error;
        QVERIFY(!PythonRuntime::instance().ensure_started(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!EmbeddedPython::running());
    }
};

QTEST_GUILESS_MAIN(TestPythonRuntime)
#include "test_python_runtime.moc"
