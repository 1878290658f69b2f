/*
 * Checks how range text and page scopes turn into page lists, and how such a list is summarised
 * for the user. Text and summaries count pages from 1, while the lists hold zero-based indexes, so
 * "7" becomes 6 and 6 is printed as 7. The functions are plain calls with no dialog or shared
 * state, which is why the program runs without a GUI.
 */
#include <QTest>

#include "ui/dialogs/page_range.h"

using namespace pelmar::ui::dialogs;

class TestPageRange : public QObject {
    Q_OBJECT
private slots:
    void rangeTextSelectsPages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page_count");
        QTest::addColumn<QList<int>>("pages");
        // A bare string literal is stored by QTest as a QString, which matches the column type.
        QTest::newRow("list and ranges") << "1-5, 7, 9-11" << 20 << QList<int>{0, 1, 2, 3, 4, 6, 8, 9, 10};
        // A missing start means page 1, but a missing end, in the next row, is not completed to
        // the last page.
        QTest::newRow("open start") << "-3" << 20 << QList<int>{0, 1, 2};
        QTest::newRow("open end") << "5-" << 20 << QList<int>{};
        QTest::newRow("reversed") << "5-3" << 20 << QList<int>{};
        QTest::newRow("three pieces") << "1-2-3" << 20 << QList<int>{};
        QTest::newRow("double hyphen") << "1--3" << 20 << QList<int>{};
        QTest::newRow("letters") << "abc" << 20 << QList<int>{};
        QTest::newRow("zero") << "0" << 20 << QList<int>{};
        QTest::newRow("empty") << "" << 20 << QList<int>{};
        // Ranges are clipped to the document at both ends: 0-2 starts at page 1, and 18-25 stops
        // at page 20.
        QTest::newRow("from zero") << "0-2" << 20 << QList<int>{0, 1};
        QTest::newRow("past the end") << "18-25" << 20 << QList<int>{17, 18, 19};
        QTest::newRow("repeated") << "7, 7,7" << 20 << QList<int>{6};
        QTest::newRow("blanks and empty part") << "  1 - 3 ,, 9  " << 20 << QList<int>{0, 1, 2, 8};
        // An end that does not fit an int drops the part altogether; it is not clipped to the last
        // page as 18-25 is.
        QTest::newRow("beyond 32 bits") << "1-99999999999" << 3 << QList<int>{};
        // The result is in ascending page order, whatever the order typed.
        QTest::newRow("unordered") << "9, 2" << 20 << QList<int>{1, 8};
    }
    void rangeTextSelectsPages() {
        QFETCH(QString, text);
        QFETCH(int, page_count);
        QFETCH(QList<int>, pages);
        QCOMPARE(pages_for_scope(CustomRange, page_count, 0, text), pages);
    }

    void summaryListsEightPagesThenCountsTheRest() {
        QCOMPARE(scope_summary(parse_page_range(QStringLiteral("1-5, 7, 9-11"), 20)),
                 QStringLiteral("→ 9 page(s): 1, 2, 3, 4, 5, 7, 9, 10, ... (+1 more)"));
        // Exactly one page gets no ellipsis or remainder, and index 2 is shown as page 3.
        QCOMPARE(scope_summary({2}), QStringLiteral("→ 1 page(s): 3"));
        QCOMPARE(scope_summary({}), QStringLiteral("⚠️ No pages selected"));
    }

    void scopesOfAOnePageDocument() {
        QCOMPARE(pages_for_scope(EvenPages, 1, 0, QString()), QList<int>{});
        QCOMPARE(pages_for_scope(OddPages, 1, 0, QString()), QList<int>{0});
        // Odd refers to the page numbers 1, 3 and 5, so the indexes returned are even.
        QCOMPARE(pages_for_scope(OddPages, 5, 0, QString()), (QList<int>{0, 2, 4}));
        QCOMPARE(pages_for_scope(AllPages, 3, 0, QString()), (QList<int>{0, 1, 2}));
        // The current page is passed through as given, without being checked against the page
        // count of 3.
        QCOMPARE(pages_for_scope(CurrentPage, 3, 7, QString()), QList<int>{7});
    }
};

QTEST_GUILESS_MAIN(TestPageRange)
#include "test_page_range.moc"
