// A Python support module that cannot be loaded: every feature that needs Python says why ("Python support
// could not be loaded: ..." with the loader's reason) through the path of a failed interpreter start, claims
// no success, and nothing crashes or maps libpython.
#include <QTemporaryDir>
#include <QTest>

#include "support/python/embedded_python.h"
#include "support/python/python_runtime.h"
#include "support/python/python_support_loader.h"
#include "brain/tagging/inspector_reader.h"
#include "tests/support/fixture_pdf.h"
#include "tests/tagging/mapped_objects.h"

using namespace pelmar::brain::tagging;
using pelmar::test::mapped;

// The slots run in the order declared, so the module path set in initTestCase holds for both
// tests, and missing_ and reason_ stay unchanged after it.
class TestPythonSupportMissing : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString missing_;
    QString reason_;

private slots:
    void initTestCase() {
        // The directory exists but nothing creates this file in it, so loading fails on the file
        // itself.
        missing_ = dir_.filePath(QStringLiteral("pelmar_python_support.so"));
        pelmar::app::PythonSupportLoader::use_module_file(missing_);
        // The text the dynamic loader gives for an absent file, path first; the tests compare it
        // whole, not by a part.
        reason_ = QStringLiteral("Python support could not be loaded: %1: cannot open shared object file: "
                                 "No such file or directory")
                      .arg(missing_);
    }

    void runtimeRefusesWithTheReason() {
        QString error;
        QVERIFY(!pelmar::app::PythonRuntime::instance().ensure_started(&error));
        QCOMPARE(error, reason_);
        QVERIFY(!pelmar::app::EmbeddedPython::running());
        try {
            // The constructor reports failure by throwing, with the same reason that
            // ensure_started gives through its error argument.
            pelmar::app::EmbeddedPython python(dir_.path());
            QFAIL("an interpreter started without its module");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason_);
        }
    }

    void inspectorReportsItAndClaimsNothing() {
        const InspectorReader::Availability a = InspectorReader::check_availability();
        QVERIFY(!a.python_initialized);
        QCOMPARE(a.error, QStringLiteral("Python init failed: ") + reason_);
        QVERIFY(!InspectorReader::is_available());
        QCOMPARE(InspectorReader::last_error(), QStringLiteral("Python init failed: ") + reason_);

        const QString pdf = dir_.filePath(QStringLiteral("letter.pdf"));
        QString error;
        // A real PDF is written, so the failed read below cannot come from a missing document.
        QVERIFY2(pelmar::test::make_text_pdf(pdf, {QStringLiteral("A quick, lazy fox.")}, &error),
                 qPrintable(error));
        const InspectorResult read = InspectorReader::read_all_uncached(pdf);
        QVERIFY(!read.success);
        QVERIFY(read.nodes.isEmpty());
        QCOMPARE(read.error, QStringLiteral("Python init failed: ") + reason_);
        // A read that fails early must not leave itself counted as running.
        QCOMPARE(InspectorReader::reads_in_flight(), 0);
        // Checked last, after both tests have tried their ways into Python.
        QVERIFY(!mapped(QStringLiteral("libpython3")));
    }
};

QTEST_GUILESS_MAIN(TestPythonSupportMissing)
#include "test_python_support_missing.moc"
