// The Python support module loaded on first need by a process that does not link libpython, as the program
// is: nothing of Python is mapped until the interpreter is asked for, then the shipped pdf_inspector reads a
// real sentence, and the standard library's extension modules (not linked to libpython) load too.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/python/embedded_python.h"
#include "brain/tagging/inspector_reader.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/tagging/mapped_objects.h"

using namespace pelmar::brain::tagging;
using pelmar::test::mapped;

class TestPythonSupport : public QObject {
    Q_OBJECT

private slots:
    void firstNeedLoadsPythonAndTheShippedModuleReads() {
        QVERIFY(!mapped(QStringLiteral("libpython3")));
        QVERIFY(!mapped(QStringLiteral("pelmar_python_support.so")));
        QVERIFY(!InspectorReader::interpreter_running());  // asking starts and loads nothing
        QVERIFY(!mapped(QStringLiteral("pelmar_python_support.so")));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        const QString sentence = QStringLiteral("Judge Gray's quips, typed in July, puzzled everybody.");
        QString error;
        QVERIFY2(pelmar::test::make_text_pdf(pdf, {sentence}, &error), qPrintable(error));

        pelmar::app::EmbeddedPython python(pelmar::test::binary_dir() + QStringLiteral("/bin/python"));
        python.release_lock();
        QVERIFY(mapped(QStringLiteral("pelmar_python_support.so")));
        QVERIFY(mapped(QStringLiteral("libpython3.11")));

        const InspectorReader::Availability a = InspectorReader::check_availability();
        QVERIFY2(a.python_initialized && a.module_found, qPrintable(a.error));
        QCOMPARE(a.python_version.section(QLatin1Char('.'), 0, 1), QStringLiteral("3.11"));
        // json's C scanner: an extension module that finds libpython's symbols only when they are global
        // (json falls back to pure Python silently, so the mapping is what tells).
        QVERIFY(mapped(QStringLiteral("lib-dynload/_json.")));

        const InspectorResult read = InspectorReader::read_all_uncached(pdf);
        QVERIFY2(read.success, qPrintable(read.error));
        QStringList words;
        for (const InspectorNode& node : read.nodes) words << node.text;
        // The oracle is poppler's reading of the same file (the apostrophe comes back typeset, as U+2019).
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        const QString expected = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
        QVERIFY(expected.contains(QStringLiteral("puzzled everybody.")));
        QCOMPARE(words.join(QLatin1Char(' ')).simplified(), expected);
    }
};

QTEST_GUILESS_MAIN(TestPythonSupport)
#include "test_python_support.moc"
