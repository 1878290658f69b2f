// The shipped pdf_inspector module on generated PDFs: styled runs at known sizes and positions, the
// refusal of invalid and encrypted files, a file without text, and a pdf_inspector.py planted in the working
// folder that is never imported.
#include "tests/tagging/scripted_module.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/inspector_reader.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar::brain::tagging;
using pelmar::test::PageSpec;
using pelmar::test::TextRun;

namespace {

const InspectorNode* find(const InspectorResult& result, const QString& text) {
    for (const InspectorNode& n : result.nodes)
        if (n.text == text) return &n;
    return nullptr;
}

}  // namespace

class TestPdfInspector : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir planted_;  // the user's working folder, holding a hostile pdf_inspector.py
    QTemporaryDir dir_;
    QString styled_;

    QString marker() const { return planted_.filePath(QStringLiteral("planted-module-ran")); }

private slots:
    void initTestCase() {
        QFile plant(planted_.filePath(QStringLiteral("pdf_inspector.py")));
        QVERIFY(plant.open(QIODevice::WriteOnly));
        plant.write("open(r'" + marker().toUtf8() + "', 'w').write('x')\n__version__ = 'planted'\n");
        plant.close();
        QVERIFY(::chdir(planted_.path().toLocal8Bit().constData()) == 0);
        python_ = pelmar::test::start_python(pelmar::test::shipped_module_dir());

        styled_ = dir_.filePath(QStringLiteral("styled.pdf"));
        PageSpec first;
        first.text = {TextRun{QStringLiteral("Bold Title"), 72, 700, 18, QStringLiteral("Helvetica-Bold")},
                      TextRun{QStringLiteral("Plain body text that sets the common size."), 72, 650, 12}};
        PageSpec second;
        second.text = {
            TextRun{QStringLiteral("Slanted words"), 100, 500, 11, QStringLiteral("Times-Italic")}};
        QString error;
        QVERIFY2(pelmar::test::make_pdf(styled_, {first, second}, &error), qPrintable(error));
    }
    void cleanupTestCase() { python_.reset(); }

    void styledRunsAtKnownPlaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("hint");
        QTest::newRow("Helvetica-Bold 18")
            << "Bold Title" << 0 << 72.0 << 700.0 << 18.0 << true << false << "Helvetica" << 2;
        QTest::newRow("Helvetica 12") << "Plain body text that sets the common size." << 0 << 72.0 << 650.0
                                      << 12.0 << false << false << "Helvetica" << 1;
        QTest::newRow("Times-Italic 11")
            << "Slanted words" << 1 << 100.0 << 500.0 << 11.0 << false << true << "Times" << 1;
    }
    void styledRunsAtKnownPlaces() {
        QFETCH(QString, text);
        QFETCH(double, baseline);
        QFETCH(double, size);
        const InspectorResult result = InspectorReader::read_all_uncached(styled_);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.page_count, 2);
        const InspectorNode* n = find(result, text);
        QVERIFY2(n, qPrintable(text));
        QTEST(n->page, "page");
        QFETCH(double, x);
        QVERIFY(qAbs(n->bbox.x() - x) < 0.5);
        // The lower-left corner sits on the descender line: at most a third of the size below the baseline.
        QVERIFY2(n->bbox.y() <= baseline + 0.01 && n->bbox.y() >= baseline - size / 3,
                 qPrintable(QString::number(n->bbox.y())));
        QVERIFY(qAbs(n->font_size - size) < 0.05);
        QTEST(n->is_bold, "bold");
        QTEST(n->is_italic, "italic");
        QTEST(n->font_family, "family");
        QTEST(int(n->block_hint), "hint");
    }

    void plantedModuleIsNeverImported() {
        QVERIFY(InspectorReader::is_available());
        QCOMPARE(InspectorReader::module_version(), QStringLiteral("1.0"));
        QVERIFY(InspectorReader::read_all_uncached(styled_).success);
        QVERIFY(!QFile::exists(marker()));
    }

    void invalidFileRaises() {
        const QString path = dir_.filePath(QStringLiteral("invalid.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a PDF at all\n");
        f.close();
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY(!result.success);
        QVERIFY2(result.error.startsWith(QStringLiteral("Python error: ValueError: invalid PDF")),
                 qPrintable(result.error));
    }

    void encryptedFileRaises() {
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (qpdf.isEmpty()) QSKIP("qpdf is not installed");
        const QString path = dir_.filePath(QStringLiteral("encrypted.pdf"));
        QCOMPARE(QProcess::execute(qpdf, {"--encrypt", "user", "owner", "256", "--", styled_, path}), 0);
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY(!result.success);
        QCOMPARE(result.error, QStringLiteral("Python error: ValueError: encrypted PDF"));
    }

    void fileWithoutTextGivesNoRuns() {
        const QString path = dir_.filePath(QStringLiteral("blank.pdf"));
        PageSpec page;
        page.rects = {pelmar::test::FilledRect{QRectF(100, 100, 50, 50)}};
        QVERIFY(pelmar::test::make_pdf(path, {page}));
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY2(result.success, qPrintable(result.error));
        QVERIFY(result.nodes.isEmpty());
        QCOMPARE(result.page_count, 1);
    }
};

QTEST_GUILESS_MAIN(TestPdfInspector)
#include "test_pdf_inspector.moc"
