// Structure detection on a slide deck and on a report with numbered lists and a table, each made here with
// its own outline: the slides' titles differ in size from slide to slide (28 to 36 pt over 20 pt bullets) and
// each is its slide's heading; the report's lists, whatever their markers ("1", "1.", "(a)", "a"), are one
// list each while paragraphs that open with a year or a quantity stay paragraphs; its table's wrapped column
// head is one header row. Headings are judged against the document's outline as qpdf reads it.
#include "tests/tagging/scripted_module.h"  // pybind11 first: Qt defines "slots" as a macro

#include <QTemporaryDir>
#include <QTest>

#include "tests/tagging/outline_scores.h"
#include "tests/tagging/slides_lists_documents.h"
#include "tests/tagging/whole_document_detection.h"

using namespace pelmar;
using namespace pelmar::brain::tagging;

class TestStructureSlidesLists : public QObject {
    Q_OBJECT

    std::unique_ptr<app::EmbeddedPython> python_;
    QTemporaryDir dir_;

    // The document of a row, written in the test's folder; empty when Ghostscript failed.
    QString make(const QString& kind) {
        const test::shapes::Document doc =
            kind == QLatin1String("slides") ? test::shapes::slide_deck() : test::shapes::numbered_report();
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        QString error;
        if (!test::shapes::write_document(path, doc, &error)) {
            qWarning() << error;
            return {};
        }
        return path;
    }

    static QList<TagNode> detect(const QString& pdf) { return test::detect_whole_document(pdf); }

    // "P 1998 was the year…" for each tag that is no list, heading or table: what the report's prose became.
    static QStringList prose_opening_with_a_number(const QList<TagNode>& tags) {
        QStringList out;
        for (const TagNode& t : tags)
            if (!t.is_list && !t.is_table && t.text.size() > 1 && t.text.front().isDigit() &&
                t.text.at(1).isDigit())
                out << t.type + QLatin1Char(' ') + t.text.left(20);
        return out;
    }

private slots:
    void initTestCase() {
        python_ = test::start_python(test::shipped_module_dir());
        QVERIFY(dir_.isValid());
    }
    void cleanupTestCase() { python_.reset(); }

    void headingsFollowTheOutline_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("slides whose titles differ in size from slide to slide") << QStringLiteral("slides");
        QTest::newRow("report with numbered lists and a table") << QStringLiteral("report");
    }

    void headingsFollowTheOutline() {
        namespace outline = test::outline;
        QFETCH(QString, kind);
        const QString pdf = make(kind);
        QVERIFY(!pdf.isEmpty());
        const QList<outline::OutlineEntry> entries = outline::outline_of(pdf);
        if (entries.isEmpty()) QSKIP("qpdf is missing");
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());
        const outline::Scores s = outline::score(tags, entries);
        const QString why = outline::describe(s) + QStringLiteral("\n  ") +
                            outline::differences(tags, entries).join(QStringLiteral("\n  "));
        QVERIFY2(s.recall() >= 0.95, qPrintable(why));
        QVERIFY2(s.precision() >= 0.90, qPrintable(why));
        QVERIFY2(s.levels() >= 0.90, qPrintable(why));
    }

    // Each list of the report is one list tag holding its items' words without their markers, and the
    // paragraphs that open with a number are no list.
    void numberedListsAreOneListEach() {
        const QString pdf = make(QStringLiteral("report"));
        QVERIFY(!pdf.isEmpty());
        const QList<TagNode> tags = detect(pdf);
        QVERIFY(!tags.isEmpty());
        QList<QStringList> lists;
        QStringList labels;
        for (const TagNode& t : tags) {
            if (!t.is_list) continue;
            QStringList items;
            for (const TagNode::ListItem& item : t.list_items) {
                items << item.text;
                labels << item.label;
            }
            lists << items;
        }
        QCOMPARE(lists, test::shapes::report_list_items());
        QCOMPARE(labels, (QStringList{"1", "2", "3", "1.", "2.", "3.", "(a)", "(b)", "(c)", "a", "b", "c"}));
        QCOMPARE(prose_opening_with_a_number(tags),
                 (QStringList{"P 1998 was the year th", "P 12 boats took part o"}));
    }

    // Each table's heads are one row, a wrapped head one cell; every data row starts with its first cell.
    void wrappedColumnHeadsAreOneHeaderRow() {
        const QString pdf = make(QStringLiteral("report"));
        QVERIFY(!pdf.isEmpty());
        QStringList rows;
        for (const TagNode& t : detect(pdf)) {
            if (!t.is_table) continue;
            for (const TagNode::TableRow& row : t.table_rows) {
                QStringList cells;
                for (const TagNode::TableCell& cell : row.cells) cells << cell.text.trimmed();
                rows << (row.is_header ? QStringLiteral("head: ") : QString()) +
                            cells.join(QStringLiteral(" | "));
            }
        }
        const QStringList expected = {"head: Site | Median grain size (mm) | Samples",
                                      "Dunmore East | 0.21 | 14",
                                      "Kilmore Quay | 0.35 | 9",
                                      "Passage West | 0.18 | 22",
                                      "Castletownbere | 0.27 | 11",
                                      "head: Season | Median grain size (mm) | Samples taken",
                                      "Spring | 0.22 | 12",
                                      "Summer | 0.19 | 30",
                                      "Autumn | 0.31 | 17"};
        QVERIFY2(rows == expected, qPrintable(QStringLiteral("\n") + rows.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestStructureSlidesLists)
#include "test_structure_slides_lists.moc"
