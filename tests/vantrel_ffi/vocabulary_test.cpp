// The library's shared vocabulary: checked boxes and their text form, margins, page selections, number texts.
#include <QTest>

#include <cmath>

#include "bbox.h"
#include "margins.h"
#include "page_range.h"
#include "pdf_probe.h"
#include "text_format.h"

using namespace pelmar::vantrel;

// These tests work on plain values without any files. The table-driven ones pair an input text or
// selection with either the expected value or the exact error message.
class VocabularyTest : public QObject {
    Q_OBJECT

private slots:
    void readsBoxText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");  // empty: expect the Letter box
        // Tabs, repeated blanks and blanks at either end all count as separators.
        QTest::newRow("letter") << QStringLiteral(" 0\t0 612  792 ") << QString();
        QTest::newRow("three values") << QStringLiteral("0 0 612") << QStringLiteral("expected 4 values, got 3");
        QTest::newRow("bad bottom") << QStringLiteral("0 zero 612 792")
                                    << QStringLiteral("invalid bottom value: invalid float literal");
        // Equal edges are refused as well, so a box must have a real width; the numbers appear in
        // the message without trailing zeros.
        QTest::newRow("empty width") << QStringLiteral("10 0 10 5")
                                     << QStringLiteral("left (10) must be less than right (10)");
        QTest::newRow("upside down") << QStringLiteral("0 5 10 2.5")
                                     << QStringLiteral("bottom (5) must be less than top (2.5)");
    }
    void readsBoxText()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        auto box = BoundingBox::from_str(text.toStdString());
        QCOMPARE(box.ok(), error.isEmpty());
        if (box.ok()) {
            QCOMPARE(box.value().x1, 612.0);
            QCOMPARE(box.value().y1, 792.0);
        } else {
            QCOMPARE(box.error().kind(), ErrorKind::InvalidBoundingBox);
            // message() holds the bare reason; the "Invalid bounding box: " in front of it, seen
            // in the Ghostscript tests, comes from display().
            QCOMPARE(QString::fromStdString(box.error().message()), error);
        }
    }

    void readsMargins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("expected");  // left, top, right, bottom
        QTest::addColumn<QString>("error");
        QTest::newRow("one value") << QStringLiteral("10") << QList<double>{10, 10, 10, 10} << QString();
        // Two values mean horizontal, then vertical: 10 goes to left and right, 20 to top and
        // bottom.
        QTest::newRow("two values") << QStringLiteral("10 20") << QList<double>{10, 20, 10, 20} << QString();
        // Four values run left, top, right, bottom, and a negative margin is accepted.
        QTest::newRow("four values") << QStringLiteral("1 2 3 -4") << QList<double>{1, 2, 3, -4} << QString();
        QTest::newRow("three values") << QStringLiteral("1 2 3") << QList<double>{}
                                      << QStringLiteral("Invalid margins: expected 1, 2, or 4 values, got 3");
        QTest::newRow("bad vertical") << QStringLiteral("1 x") << QList<double>{}
                                      << QStringLiteral("Invalid vertical margin: invalid float literal");
        // The second of four values is the top margin, while the second of two is called vertical,
        // so the message depends on how many values were given.
        QTest::newRow("bad top") << QStringLiteral("1 ? 3 4") << QList<double>{}
                                 << QStringLiteral("Invalid top margin: invalid float literal");
    }
    void readsMargins()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, expected);
        QFETCH(QString, error);
        // The result is a variant holding either the margins or the error text, and here the text
        // already includes its "Invalid ..." opening.
        auto margins = Margins::from_str(text.toStdString());
        if (error.isEmpty()) {
            QVERIFY(std::holds_alternative<Margins>(margins));
            const Margins& m = std::get<Margins>(margins);
            QCOMPARE((QList<double>{m.left, m.top, m.right, m.bottom}), expected);
        } else {
            QVERIFY(std::holds_alternative<std::string>(margins));
            QCOMPARE(QString::fromStdString(std::get<std::string>(margins)), error);
        }
    }

    void marginsWidenTheBox()
    {
        // Left and bottom are subtracted and right and top added: 10 - 1 = 9, 20 - 4 = 16, 30 + 3
        // = 33, 40 + 2 = 42.
        const BoundingBox b = Margins{1, 2, 3, 4}.apply(BoundingBox{10, 20, 30, 40});
        QCOMPARE((QList<double>{b.x0, b.y0, b.x1, b.y1}), (QList<double>{9, 16, 33, 42}));
    }

    void listsSelectedPages_data()
    {
        // Chooses the selection built in the test: 0 all pages, 1 a single page, 2 a range with
        // both ends included, 3 a list.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("args");
        QTest::addColumn<int>("page_count");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("all") << 0 << QList<int>{} << 3 << QList<int>{0, 1, 2};
        QTest::newRow("single inside") << 1 << QList<int>{2} << 3 << QList<int>{2};
        // A single page beyond the end selects nothing, and a list likewise drops such entries.
        QTest::newRow("single past the end") << 1 << QList<int>{5} << 3 << QList<int>{};
        QTest::newRow("range") << 2 << QList<int>{1, 2} << 4 << QList<int>{1, 2};
        // A range is clamped instead: with 4 pages both 7 and 9 become the last index, 3, so the
        // last page is selected.
        QTest::newRow("range past the end") << 2 << QList<int>{7, 9} << 4 << QList<int>{3};
        QTest::newRow("range reversed") << 2 << QList<int>{2, 1} << 4 << QList<int>{};
        // Clamping stops at 0, so a range yields index 0 even when there are no pages; callers
        // cannot take a listed index as proof that the page exists.
        QTest::newRow("range of empty document") << 2 << QList<int>{0, 5} << 0 << QList<int>{0};
        QTest::newRow("list keeps order and duplicates") << 3 << QList<int>{3, 1, 3, 9} << 4 << QList<int>{3, 1, 3};
    }
    void listsSelectedPages()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, args);
        QFETCH(int, page_count);
        QFETCH(QList<int>, expected);
        PageRange range = PageRange::all();
        if (kind == 1)
            range = PageRange::single(args[0]);
        else if (kind == 2)
            range = PageRange::range(args[0], args[1]);
        else if (kind == 3)
            range = PageRange::list(std::vector<std::size_t>(args.begin(), args.end()));
        // Copied to int so that the result can be compared with the table's column type.
        QList<int> got;
        for (std::size_t p : range.to_page_list(page_count))
            got.append(int(p));
        QCOMPARE(got, expected);
    }

    // contains looks only at the selection as written. The range 7 to 9 does not contain 3,
    // although to_page_list gives 3 for it in a document of 4 pages.
    void containsIgnoresDocumentLength()
    {
        QVERIFY(PageRange::range(7, 9).contains(8));
        QVERIFY(!PageRange::range(7, 9).contains(3));
        QVERIFY(PageRange::single(5).contains(5));
        QVERIFY(PageRange::list({4, 1}).contains(1));
        QVERIFY(!PageRange::list({4, 1}).contains(2));
        QVERIFY(PageRange::all().contains(1000000));
    }

    // format_real uses as many digits as the value needs and no exponent, even for 1e20, whereas
    // format_fixed keeps the given number of decimals, zeros included. The page number in the
    // error is printed as passed, with no 1 added.
    void printsNumbersPlainly()
    {
        QCOMPARE(format_real(100.0), std::string("100"));
        QCOMPARE(format_real(12.5), std::string("12.5"));
        QCOMPARE(format_real(0.1), std::string("0.1"));
        QCOMPARE(format_real(1e20), std::string("100000000000000000000"));
        QCOMPARE(format_fixed(9.5, 1), std::string("9.5"));
        QCOMPARE(format_fixed(700, 2), std::string("700.00"));
        QCOMPARE(format_list({2, 4, 5}), std::string("[2, 4, 5]"));
        QCOMPARE(Error::no_content(2).display(), std::string("No content found on page 2"));
    }

    void checksUtf8()
    {
        QVERIFY(is_valid_utf8("plain/path.pdf"));
        QVERIFY(is_valid_utf8("caf\xC3\xA9.pdf"));
        QVERIFY(!is_valid_utf8("bad\xff.pdf"));
        // C0 AF spells "/" in two bytes where one is enough, which UTF-8 forbids.
        QVERIFY(!is_valid_utf8("overlong\xC0\xAF"));
        // ED A0 80 would encode U+D800, a surrogate, which is not a valid character on its own.
        QVERIFY(!is_valid_utf8("surrogate\xED\xA0\x80"));
        // E2 announces three bytes but the text ends after two.
        QVERIFY(!is_valid_utf8("cut\xE2\x82"));
        // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8. The literals are split
        // because a hex escape takes in every hex digit that follows, and "b" is one.
        QCOMPARE(utf8_lossy("a\xff" "b"), std::string("a\xEF\xBF\xBD" "b"));
    }
};

QTEST_GUILESS_MAIN(VocabularyTest)
#include "vocabulary_test.moc"
