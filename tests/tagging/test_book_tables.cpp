// Tables on pages of Debian's c++-annotations book (c++-annotations-pdf), read by the shipped text inspector
// and the detection pipeline: the table of C++ keywords and the table of permission specifiers are found
// with their printed rows and columns, while pages of running text, the contents, bulleted lists, program
// listings and the two-column index are not tables. What each page is was read off `pdftotext -layout`
// (the whole book gave 586 tables before, nearly every page; now 18, on pages that set tables). Without the
// book the test is skipped.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QFile>
#include <QTest>

#include "brain/tagging/detection_pipeline.h"
#include "bridge/pdfium_bridge.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;

namespace {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");

}  // namespace

class TestBookTables : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    PdfiumBridge bridge_;

    // The tables the pipeline finds on one page (0-based) of the book, run on that page alone.
    QList<DetectedTable> tables_on(int page) {
        PipelineContext ctx;
        ctx.bridge = &bridge_;
        ctx.pdf_path = kBook;
        ctx.page_count = bridge_.page_count();
        ctx.first_page = page;
        ctx.last_page = page;
        DetectionPipeline pipeline;
        pipeline.run_color = false;
        if (!pipeline.run(ctx)) return {};
        return ctx.tables_for(page).tables;
    }

private slots:
    void initTestCase() {
        if (!QFile::exists(kBook)) QSKIP("the book (c++-annotations-pdf) is not installed");
        python_ = test::start_python(test::shipped_module_dir());
        QVERIFY(bridge_.open(kBook));
    }
    void cleanupTestCase() {
        bridge_.close();
        python_.reset();
    }

    void pagesAreTablesOnlyWhereTheBookSetsATable_data() {
        QTest::addColumn<int>("page");  // 0-based; the body's printed page numbers are 23 or 24 lower
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("min_rows");
        QTest::addColumn<int>("min_columns");
        QTest::newRow("keywords table (3.6)") << 88 << 1 << 15 << 5;
        QTest::newRow("permission specifiers table (4.3)") << 124 << 1 << 20 << 3;
        QTest::newRow("running text with inline code") << 30 << 0 << 0 << 0;
        QTest::newRow("justified text with wide spaces") << 361 << 0 << 0 << 0;
        QTest::newRow("contents with dot leaders") << 3 << 0 << 0 << 0;
        QTest::newRow("bulleted list") << 961 << 0 << 0 << 0;
        QTest::newRow("numbered program listing") << 686 << 0 << 0 << 0;
        QTest::newRow("code with aligned operators") << 542 << 0 << 0 << 0;
        QTest::newRow("index, two columns") << 1130 << 0 << 0 << 0;
    }

    void pagesAreTablesOnlyWhereTheBookSetsATable() {
        QFETCH(int, page);
        QFETCH(int, tables);
        QFETCH(int, min_rows);
        QFETCH(int, min_columns);
        const QList<DetectedTable> found = tables_on(page);
        QCOMPARE(found.size(), tables);
        if (tables == 0) return;
        QVERIFY2(found.first().row_count >= min_rows, qPrintable(QString::number(found.first().row_count)));
        QVERIFY2(found.first().column_count >= min_columns,
                 qPrintable(QString::number(found.first().column_count)));
    }
};

QTEST_GUILESS_MAIN(TestBookTables)
#include "test_book_tables.moc"
