// The embedded interpreter's safe start: the shipped module folder first, nothing from the working folder or the
// environment, and the interpreter lock released after start-up.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <QTest>
#include <memory>
#include <thread>
#include <unistd.h>

#include "support/python/embedded_python.h"

namespace py = pybind11;
using pelmar::app::EmbeddedPython;

// The tests share one interpreter, started in initTestCase() and used in slot order. They call
// Python directly from the main thread, so the test that gives up the lock has to stay last.
class EmbeddedPythonTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir planted_;  // stands for the user's working folder
    QTemporaryDir shipped_;  // stands for the program's own module folder
    std::unique_ptr<EmbeddedPython> python_;

    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString marker() const { return planted_.filePath(QStringLiteral("imported-from-working-folder")); }

private slots:
    void initTestCase() {
        // Importing either planted module writes the marker file, so even an import whose result
        // is thrown away leaves a trace.
        const QByteArray plant = "open(" + ("r'" + marker().toUtf8() + "'") + ", 'w').write('x')\nSOURCE = 'planted'\n";
        write(planted_.filePath("pdf_inspector.py"), plant);
        write(planted_.filePath("planted_only.py"), plant);
        write(shipped_.filePath("pdf_inspector.py"), "SOURCE = 'shipped'\n");
        // The working folder and the environment are prepared before the constructor runs, because
        // Python reads such settings while it starts.
        QVERIFY(::chdir(planted_.path().toLocal8Bit().constData()) == 0);
        qputenv("PYTHONPATH", planted_.path().toLocal8Bit());
        qputenv("PYTHONHOME", "/nonexistent");  // honoured, this would stop the interpreter from starting
        python_ = std::make_unique<EmbeddedPython>(shipped_.path());
    }

    void shippedFolderComesFirst() {
        const auto path = py::module_::import("sys").attr("path").cast<std::vector<std::string>>();
        QVERIFY(!path.empty());
        QCOMPARE(QString::fromStdString(path.front()), QDir::cleanPath(shipped_.path()));
    }

    void workingFolderAndEnvironmentAreNotOnPath() {
        const auto path = py::module_::import("sys").attr("path").cast<std::vector<std::string>>();
        for (const std::string& entry : path) {
            const QString e = QString::fromStdString(entry);
            // An empty entry or "." on the search path stands for the working folder, so both are
            // rejected along with its full name.
            QVERIFY2(!e.isEmpty() && e != "." && QDir::cleanPath(e) != QDir::cleanPath(planted_.path()), qPrintable(e));
        }
        py::object flags = py::module_::import("sys").attr("flags");
        QCOMPARE(flags.attr("ignore_environment").cast<int>(), 1);
        QCOMPARE(flags.attr("safe_path").cast<bool>(), true);
        QCOMPARE(flags.attr("no_user_site").cast<int>(), 1);
    }

    void plantedModuleIsNotImported() {
        // Both folders hold a pdf_inspector, so the value of SOURCE tells which one was found.
        QCOMPARE(QString::fromStdString(py::module_::import("pdf_inspector").attr("SOURCE").cast<std::string>()),
                 QStringLiteral("shipped"));
        bool not_found = false;
        try {
            py::module_::import("planted_only");
        } catch (const py::error_already_set& e) {
            // Only the "module not found" error counts; another Python error leaves the flag false
            // and fails the test.
            not_found = e.matches(PyExc_ModuleNotFoundError);
        }
        QVERIFY(not_found);
        QVERIFY(!QFile::exists(marker()));
    }

    // The process already has its interpreter, so a second one must be refused with an exception
    // while the first stays usable for the next test.
    void secondStartIsRefused() {
        bool refused = false;
        try {
            EmbeddedPython again(shipped_.path());
        } catch (const std::runtime_error&) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // Runs last (slot order): once released, the main thread no longer holds the lock and any thread may take it.
    void lockIsReleasedAfterStartUp() {
        QCOMPARE(PyGILState_Check(), 1);
        python_->release_lock();
        QCOMPARE(PyGILState_Check(), 0);
        int answer = 0;
        // The worker needs the lock that the main thread has just given up; if it were still held,
        // join() would wait forever. Reading the answer after join() needs no further
        // synchronisation.
        std::thread worker([&] {
            py::gil_scoped_acquire gil;
            answer = py::eval("6 * 7").cast<int>();
        });
        worker.join();
        QCOMPARE(answer, 42);
    }

    // Destroyed here, while both temporary folders still exist; they are removed later, together
    // with the test object.
    void cleanupTestCase() { python_.reset(); }
};

QTEST_MAIN(EmbeddedPythonTest)
#include "test_embedded_python.moc"
