/*
 * Checks how raw block kind numbers turn into a word, a short label and a tag, and how verdict
 * numbers fall into verdict classes. Each _data method fills a table, and Qt Test calls the method
 * of the same name without the suffix once per row. The rows use plain integers instead of enum
 * names, so renumbering the kinds or verdicts fails here.
 */
#include <QTest>

#include "brain/tagging/block_kinds.h"

using namespace pelmar::brain::tagging;
using Verdict = Validation::Verdict;

class TestBlockKinds : public QObject {
    Q_OBJECT

private slots:
    void kindTexts_data();
    void kindTexts();
    void verdictClasses_data();
    void verdictClasses();
};

void TestBlockKinds::kindTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tag");
    QTest::newRow("unknown") << 0 << 0 << "unknown"
                             << "?"
                             << "P";
    QTest::newRow("paragraph") << 1 << 0 << "paragraph"
                               << "P"
                               << "P";
    // Level 0 names no heading, and the two functions fill the gap differently: the label becomes
    // H1 while the tag becomes H2.
    QTest::newRow("heading level 0") << 2 << 0 << "heading"
                                     << "H1"
                                     << "H2";
    QTest::newRow("heading level 3") << 2 << 3 << "heading"
                                     << "H3"
                                     << "H3";
    QTest::newRow("list") << 3 << 0 << "list"
                          << "List"
                          << "List";
    QTest::newRow("caption") << 4 << 0 << "caption"
                             << "Cap"
                             << "Caption";
    QTest::newRow("callout") << 5 << 0 << "callout"
                             << "Callout"
                             << "Callout";
    QTest::newRow("sidebar") << 6 << 0 << "sidebar"
                             << "Sidebar"
                             << "P";
    QTest::newRow("table") << 7 << 0 << "table"
                           << "Table"
                           << "Table";
    QTest::newRow("figure") << 8 << 0 << "figure"
                            << "Fig"
                            << "Figure";
    QTest::newRow("footnote") << 9 << 0 << "footnote"
                              << "Fn"
                              << "P";
    QTest::newRow("blockquote") << 10 << 0 << "blockquote"
                                << "BQ"
                                << "P";
    // Kinds 11 to 13 have a word of their own, but their label and tag are the same "?" and P that
    // an unknown kind gets.
    QTest::newRow("code") << 11 << 0 << "code"
                          << "?"
                          << "P";
    QTest::newRow("header_footer") << 12 << 0 << "header_footer"
                                   << "?"
                                   << "P";
    QTest::newRow("quote") << 13 << 0 << "quote"
                           << "?"
                           << "P";
    // 14 is the first number after the last kind. Its level of 2 shows that a level alone does not
    // produce H2.
    QTest::newRow("beyond the kinds") << 14 << 2 << "unknown"
                                      << "?"
                                      << "P";
    QTest::newRow("far beyond") << 255 << 0 << "unknown"
                                << "?"
                                << "P";
}

void TestBlockKinds::kindTexts() {
    QFETCH(int, kind);
    QFETCH(int, level);
    const auto type = static_cast<BlockType>(kind);
    // QTEST compares with the current row's column of that name, so these strings must match the
    // addColumn calls.
    QTEST(block_type_word(type), "word");
    QTEST(block_type_label(type, level), "label");
    QTEST(block_type_tag(type, level), "tag");
}

void TestBlockKinds::verdictClasses_data() {
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("expected");
    QTest::newRow("High") << 0 << int(VerdictClass::accepted);
    QTest::newRow("Medium") << 1 << int(VerdictClass::accepted);
    QTest::newRow("Low") << 2 << int(VerdictClass::rejected);
    QTest::newRow("Review") << 3 << int(VerdictClass::escalated);
    // Blocked shares a class with Low, not with Review, although its number is the highest of the
    // five.
    QTest::newRow("Blocked") << 4 << int(VerdictClass::rejected);
    // 5 and 7 lie past Blocked and must give none, not a rejection.
    QTest::newRow("5") << 5 << int(VerdictClass::none);
    QTest::newRow("7") << 7 << int(VerdictClass::none);
}

void TestBlockKinds::verdictClasses() {
    QFETCH(int, verdict);
    QFETCH(int, expected);
    QCOMPARE(int(verdict_class(static_cast<Verdict>(verdict))), expected);
}

QTEST_GUILESS_MAIN(TestBlockKinds)
#include "test_block_kinds.moc"
