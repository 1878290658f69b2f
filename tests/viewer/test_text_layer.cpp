/*
 * Runs the page text layer and its manager through searching, word and line bounds, hit testing,
 * highlight rectangles, fonts and caching. Nearly all slots lay out characters in a FakeBridge,
 * build a layer or manager on it and compare the answers with positions worked out by hand; two
 * slots write a PDF to a temporary directory and read it through the PDFium bridge instead.
 * Positions are character indexes into the page's text, and boxes are in PDF points with y growing
 * upwards. A layer or manager keeps using the bridge it was given, so the bridge is declared first
 * and outlives it.
 */
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

#include "tests/bridge/elsewhere_pdf.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"
#include "tests/viewer/fake_bridge.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

using pelmar::test::FakeBridge;
using pelmar::test::FakeChar;
using pelmar::ui::viewer::FontInfo;
using pelmar::ui::viewer::TextLayer;
using pelmar::ui::viewer::TextLayerManager;

namespace {

// A fake that counts the font questions it is asked, from any thread.
class FontCountingBridge : public FakeBridge {
public:
    // Atomic because read_fonts() raises it on a worker thread while the test reads it from the
    // main thread.
    std::atomic<int> asked{0};
    // Counts one question per call for a family and then answers as the plain fake does. Size and
    // flag queries are not counted, so the totals below are numbers of characters whose family was
    // fetched.
    QString char_font_family(pelmar::TextPageHandle handle, int index) override {
        ++asked;
        return FakeBridge::char_font_family(handle, index);
    }
};

// Reduces hits to their start indexes, in the order found, so that a table row can state its
// expectation as a plain list of integers.
QList<int> starts(const QList<pelmar::ui::viewer::TextLayerHit>& hits) {
    QList<int> out;
    for (const auto& h : hits) out << h.start;
    return out;
}

}  // namespace

class TestTextLayer : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a page text, a query, the two search options and the start index of every hit
    // expected. The starts are indexes into the page's own characters, even where folding or
    // joining makes the compared text shorter than the page.
    void findsQueryPositions_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<bool>("whole_words");
        QTest::addColumn<QList<int>>("expected");
        // The search moves on by one character after a hit, not by the length of the query, so
        // "aa" is found at 0, 1 and 2.
        QTest::newRow("overlapping") << "aaaa"
                                     << "aa" << true << false << QList<int>{0, 1, 2};
        QTest::newRow("empty query") << "abc"
                                     << "" << true << false << QList<int>{};
        QTest::newRow("longer than page") << "abc"
                                          << "abcd" << true << false << QList<int>{};
        QTest::newRow("case-insensitive") << "xABCx"
                                          << "abc" << false << false << QList<int>{1};
        QTest::newRow("case-sensitive") << "xABCx"
                                        << "abc" << true << false << QList<int>{};
        QTest::newRow("whole word period") << "the cat."
                                           << "cat" << true << true << QList<int>{4};
        QTest::newRow("whole word parens") << "(cat)"
                                           << "cat" << true << true << QList<int>{1};
        // Letters and digits count as word characters and the underscore does not: "cat" is a
        // whole word in "cat_1" but not in "cat5" below.
        QTest::newRow("underscore is no word char") << "cat_1"
                                                    << "cat" << true << true << QList<int>{0};
        QTest::newRow("plural") << "cats"
                                << "cat" << true << true << QList<int>{};
        QTest::newRow("suffix") << "concat"
                                << "cat" << true << true << QList<int>{};
        QTest::newRow("digit") << "cat5"
                               << "cat" << true << true << QList<int>{};
        // The accented letter is a single QChar at index 0 and counts as a letter, so the "cat" at
        // index 1 does not start a word.
        QTest::newRow("letter beyond ascii")
            << QString::fromUtf8("écat") << "cat" << true << true << QList<int>{};
        QTest::newRow("no-break space folds")
            << QString::fromUtf8("a\u00a0b") << "a b" << true << false << QList<int>{0};
        QTest::newRow("thin space folds")
            << QString::fromUtf8("a\u2009b") << "a b" << true << false << QList<int>{0};
        // Not every Unicode space folds: a figure space on the page stays distinct from a plain
        // space in the query, unlike the no-break and thin spaces above.
        QTest::newRow("figure space stays")
            << QString::fromUtf8("a\u2007b") << "a b" << true << false << QList<int>{};
        QTest::newRow("degree sign folds")
            << QString::fromUtf8("5\u00b0C") << "5 C" << true << false << QList<int>{0};
        // The query is folded in the same way as the page. Folding the page alone would leave a
        // no-break space in the query that nothing could match.
        QTest::newRow("query with nbsp reads it as a space")
            << QString::fromUtf8("a\u00a0b") << QString::fromUtf8("a\u00a0b") << true << false
            << QList<int>{0};
        // The two characters CR and LF together match the single space of the query. The hit
        // starts at 2, after "a" and its space.
        QTest::newRow("line break reads as a space") << QStringLiteral("a virtual\r\nfunction")
                                                     << "virtual function" << false << false << QList<int>{2};
        QTest::newRow("white space run reads as one space")
            << QStringLiteral("x,  y, z") << "x, y" << false << false << QList<int>{0};
        // The mark U+0002 drops out of the comparison, so "com" and "piler" read as one word from
        // index 4. Whole-word matching is on, which shows that the mark does not count as a word
        // boundary either.
        QTest::newRow("line-end hyphen joins its word")
            << QStringLiteral("the com\u0002piler") << "compiler" << false << true << QList<int>{4};
        // U+FFFE drops out in the same way. Whole words are off here because the page goes on with
        // an "s" after the match.
        QTest::newRow("whole-text hyphen mark joins too")
            << QStringLiteral("com\uFFFEpilers") << "compiler" << false << false << QList<int>{0};
    }
    void findsQueryPositions() {
        QFETCH(QString, page);
        QFETCH(QString, query);
        QFETCH(bool, case_sensitive);
        QFETCH(bool, whole_words);
        QFETCH(QList<int>, expected);
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.set_line(0, page);
        TextLayer layer(&bridge, 0);
        // The full list is compared, so a missing hit, an extra hit or a change of order fails the
        // row.
        QCOMPARE(starts(layer.find_all(query, case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive,
                                       whole_words)),
                 expected);
    }

    // A hit across a line-end hyphen or a line break covers those characters, so its highlight reaches the
    // word's second half.
    void hitSpansTheCharactersItJoins() {
        FakeBridge bridge;
        bridge.pages = 1;
        // The two lines follow each other in the character list with no break character between
        // them: indexes 0 to 5 are "a com" and the mark, and "piler b" starts at 6.
        bridge.set_line(0, QStringLiteral("a com\u0002"), 72, 700);
        bridge.set_line(0, QStringLiteral("piler b"), 72, 686);
        TextLayer layer(&bridge, 0);
        const auto hits = layer.find_all(QStringLiteral("compiler"), Qt::CaseInsensitive, true);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().start, 2);
        // Three characters of "com", the mark and five of "piler" make 9, one more than the
        // query's 8. A highlight sized by the query would stop one character short.
        QCOMPARE(hits.first().length, 9);
        // Reading text shows the mark as a visible hyphen, whereas the search leaves it out.
        QCOMPARE(layer.reading_text(0, layer.char_count()), QStringLiteral("a com-piler b"));
    }

    void boundsWordsAndLines() {
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.set_line(0, "foo bar");
        TextLayer layer(&bridge, 0);
        // Position 4 is already the start of "bar", so the word start before it is that of "foo".
        // Position 5 lies inside "bar" and goes back only to 4.
        QCOMPARE(layer.word_start(4), 0);
        QCOMPARE(layer.word_start(5), 4);
        QCOMPARE(layer.word_end(4), 7);
        // Position 3 is the end of "foo" with a space after it; the word end stays there and does
        // not run on to the end of "bar".
        QCOMPARE(layer.word_end(3), 3);
        QCOMPARE(layer.line_start(layer.char_count()), 0);
        // A negative position gives the end of the whole text, while the position just past the
        // last character, used above, still belongs to the last line.
        QCOMPARE(layer.line_end(-1), layer.char_count());
        QCOMPARE(layer.line_start(5), 0);
        QCOMPARE(layer.line_end(2), 7);
        // A range reaching past the text is cut to what is there, but a negative start gives an
        // empty string and is not moved up to 0.
        QCOMPARE(layer.text_in_range(4, 100), QStringLiteral("bar"));
        QCOMPARE(layer.text_in_range(-1, 3), QString());
    }

    void subtractsMediaOriginFromBoxes() {
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.media_origin = QPointF(10, 20);
        bridge.set_line(0, "ab", 72, 700);
        TextLayer layer(&bridge, 0);
        // The origin is taken off the position only: 72 - 10 = 62 and 700 - 20 = 680, with the 6
        // by 10 size unchanged.
        QCOMPARE(layer.char_box(0), QRectF(62, 680, 6, 10));
        // An index past the last character gives a null rectangle.
        QCOMPARE(layer.fetch_char_box(5), QRectF());
    }

    void hitsNearestCharacterOnNearestLine() {
        FakeBridge bridge;
        bridge.pages = 1;
        // Boxes are 6 wide, so a, b and c start at 100, 106 and 112. Both lines are 10 high, which
        // puts their centres at y 705 and 685.
        bridge.set_line(0, "abc", 100, 700);
        bridge.set_line(0, "de", 100, 680);
        TextLayer layer(&bridge, 0);
        QCOMPARE(layer.char_at(109, 705, 0, 0), 1);   // right of b's centre
        QCOMPARE(layer.char_at(50, 705, 0, 0), 0);    // left of the line: its leftmost character
        QCOMPARE(layer.char_at(104, 684, 0, 0), 3);   // second line
        QCOMPARE(layer.char_at(104, 760, 0, 0), -1);  // beyond 30 points
        // The distance is taken from the line's centre: 715 is 10 away from 705 and too far,
        // although it is only 5 above the top of the boxes. 712 is 7 away and still hits.
        QCOMPARE(layer.char_at(104, 715, 0, 4), -1);  // tolerance 4: 8-point limit
        QCOMPARE(layer.char_at(104, 712, 0, 4), 0);
    }

    void splitsRectanglesPerLineAndSkipsFlatCharacters() {
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.set_line(0, "ab", 100, 700);
        bridge.set_line(0, "c", 112, 700, 2.5);  // 2.5 points high: no rectangle, but hittable
        bridge.set_line(0, "de", 100, 650);
        TextLayer layer(&bridge, 0);
        const QList<QRectF> rects = layer.rects_in_range(0, layer.char_count());
        QCOMPARE(rects.size(), 2);
        // The boxes of a and b merge into one rectangle 12 wide. The flat c, which continues the
        // line at x 112, does not widen it.
        QCOMPARE(rects[0], QRectF(100, 700, 12, 10));
        QCOMPARE(rects[1], QRectF(100, 650, 12, 10));
        QCOMPARE(layer.char_at(115, 701, 0, 0), 2);  // the flat character itself
        QVERIFY(layer.rects_in_range(0, 0).isEmpty());
    }

    // Bold and italic may come from the descriptor flags or from the font's name. The rows with
    // flags 0 leave only the name to go by, and those named "Foo" leave only the flags.
    void readsFontFlagsAsFontDescriptorFlags_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("fixed pitch is not bold") << "Courier" << FontInfo::kFlagFixedPitch << false << false;
        QTest::newRow("serif is not italic") << "Times" << FontInfo::kFlagSerif << false << false;
        QTest::newRow("italic flag") << "Foo" << FontInfo::kFlagItalic << false << true;
        QTest::newRow("force bold flag") << "Foo" << FontInfo::kFlagForceBold << true << false;
        // "SemiBold" contains "Bold" but must not count as bold, so a bare search of the name for
        // "bold" would fail this row.
        QTest::newRow("semibold name") << "Arial-SemiBold" << 0 << false << false;
        QTest::newRow("bold name") << "Arial-Bold" << 0 << true << false;
        QTest::newRow("black name") << "SansBlack" << 0 << true << false;
        QTest::newRow("italic name") << "Times-Italic" << 0 << false << true;
        QTest::newRow("oblique name") << "Sans-Oblique" << 0 << false << true;
    }
    void readsFontFlagsAsFontDescriptorFlags() {
        QFETCH(QString, family);
        QFETCH(int, flags);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.text[0] = {FakeChar{'x', QRectF(0, 0, 5, 5), family, 11, flags}};
        TextLayer layer(&bridge, 0);
        QCOMPARE(layer.char_is_bold(0), bold);
        QCOMPARE(layer.char_is_italic(0), italic);
    }

    void defaultsUnknownFonts() {
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.text[0] = {FakeChar{'x', QRectF(0, 0, 5, 5), QString(), 0, 0}};
        TextLayer layer(&bridge, 0);
        // An empty family and a size of 0 on an existing character are replaced by Helvetica and
        // 12 points.
        QCOMPARE(layer.char_font_family(0), QStringLiteral("Helvetica"));
        QCOMPARE(layer.char_font_size(0), 12.0);
        // Index 9 is out of range and gets an empty family, not the Helvetica default, so a caller
        // can tell a missing character from one with an unknown font.
        QCOMPARE(layer.char_font_family(9), QString());
        QCOMPARE(layer.char_color(9), QColor(0, 0, 0));
    }

    void groupsCharactersIntoFontRuns() {
        FakeBridge bridge;
        bridge.pages = 1;
        bridge.text[0] = {
            FakeChar{'a', QRectF(0, 0, 5, 5), "A", 10, 0}, FakeChar{'b', QRectF(5, 0, 5, 5), "A", 10, 0},
            FakeChar{'c', QRectF(10, 0, 5, 5), "B", 10, 0}, FakeChar{'d', QRectF(15, 0, 5, 5), "B", 12, 0}};
        TextLayer layer(&bridge, 0);
        const auto& runs = layer.font_runs();
        // A change of family or of size starts a new run. The ends are exclusive: [0, 2) for "A"
        // at 10, [2, 3) for "B" at 10 and [3, 4) for "B" at 12.
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0].start, 0);
        QCOMPARE(runs[0].end, 2);
        QCOMPARE(runs[1].start, 2);
        QCOMPARE(runs[2].end, 4);
        QCOMPARE(runs[2].font.size, 12.0);
    }

    // The fonts of a page may be read on a worker while the window goes on with its text: the font read once
    // before is not asked again, and afterwards every font query answers without asking the engine.
    void fontsReadOnAWorkerAnswerWithoutTheEngine() {
        FontCountingBridge bridge;
        bridge.pages = 1;
        bridge.text[0] = {
            FakeChar{'a', QRectF(0, 0, 5, 5), "A", 10, 0}, FakeChar{'b', QRectF(5, 0, 5, 5), "A", 10, 0},
            FakeChar{'c', QRectF(10, 0, 5, 5), "B-Bold", 10, 0},
            FakeChar{'d', QRectF(15, 0, 5, 5), "B", 12, FontInfo::kFlagItalic}};
        TextLayer layer(&bridge, 0);
        // Fetches the font of character 2 alone, ahead of the full read, which must then reuse it.
        QCOMPARE(layer.char_font_family(2), QStringLiteral("B-Bold"));
        QCOMPARE(bridge.asked.load(), 1);
        QVERIFY(!layer.fonts_read());
        std::thread worker([&layer] { layer.read_fonts(); });
        worker.join();
        QVERIFY(layer.fonts_read());
        // One question from before plus one each for characters 0, 1 and 3.
        QCOMPARE(bridge.asked.load(), 4);
        QCOMPARE(layer.font_runs().size(), 3);
        QCOMPARE(layer.char_font_family(0), QStringLiteral("A"));
        QCOMPARE(layer.char_font_family(1), QStringLiteral("A"));
        QVERIFY(layer.char_is_bold(2) && !layer.char_is_italic(2));
        QCOMPARE(layer.char_font_size(3), 12.0);
        QVERIFY(layer.char_is_italic(3) && !layer.char_is_bold(3));
        QCOMPARE(layer.char_font_family(4), QString());  // out of range
        QVERIFY(layer.read_fonts());  // read once only
        QCOMPARE(bridge.asked.load(), 4);
    }

    // A read that runs out of time keeps what it read and says so; the read that finishes (on a worker) asks
    // no character twice and gives the same runs as one read of the whole page.
    void fontsReadInTimeStopsAndGoesOnLater() {
        FontCountingBridge bridge;
        bridge.pages = 1;
        for (int i = 0; i < 40; ++i)
            bridge.text[0].append(FakeChar{'a', QRectF(5 * i, 0, 5, 5), i < 30 ? "A" : "B", 10, 0});
        TextLayer layer(&bridge, 0);
        // This deadline has already passed when the call starts. The read must still fetch
        // something, or a caller that only ever offers short slots would never get to the end.
        QVERIFY(!layer.read_fonts(QDeadlineTimer(0)));
        QVERIFY(!layer.fonts_read());
        const int asked_in_time = bridge.asked.load();
        QVERIFY2(asked_in_time > 0 && asked_in_time < 40, qPrintable(QString::number(asked_in_time)));
        bool finished = false;
        // The worker writes the flag and the main thread reads it only after join(), so it needs
        // no lock.
        std::thread worker([&layer, &finished] { finished = layer.read_fonts(); });
        worker.join();
        QVERIFY(finished && layer.fonts_read());
        // Forty questions for forty characters, counted over both reads: the second one went on
        // where the first had stopped.
        QCOMPARE(bridge.asked.load(), 40);
        const QList<pelmar::ui::viewer::FontRun> runs = layer.font_runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].start, 0);
        QCOMPARE(runs[0].end, 30);
        QCOMPARE(runs[1].font.family, QStringLiteral("B"));
        QCOMPARE(runs[1].end, 40);
    }

    void readsRealTextThroughEngine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("text.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_text_pdf(path, {"hello world"}, &error), qPrintable(error));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        {
            // The inner scope destroys the layer before the bridge closes the document it reads
            // from.
            TextLayer layer(&bridge, 0);
            QVERIFY(layer.full_text().contains("hello world"));
            const auto hits = layer.find_all("WORLD", Qt::CaseInsensitive, true);
            QCOMPARE(hits.size(), 1);
            // The second argument is a length, not an end index, so a hit's start and length can
            // be passed on as they are.
            const QList<QRectF> rects = layer.rects_in_range(hits[0].start, hits[0].length);
            QCOMPARE(rects.size(), 1);
            QVERIFY(qAbs(rects[0].y() - 700) < 4);  // baseline at 700 points
        }
        bridge.close();
    }

    // The window's quick read of a page holds the engine so as not to wait for it; the glyph names of a font
    // whose codes are not Unicode come from the file, which is never read under the engine: the first such read
    // goes to a worker (layer_loaded follows, with the text by its glyph names); once they are read, a quick read
    // has them at once.
    void aQuickReadLeavesTheFileAloneWhileItHoldsTheEngine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("type3.pdf");
        QVERIFY(pelmar::test::write_file(path, pelmar::test::glyph_named_type3_pdf()));
        // Collapses each run of white space to one space, so the comparison does not depend on
        // where the engine puts line breaks.
        const auto words = [](const TextLayer* layer) {
            return layer->full_text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
        };
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        {
            TextLayerManager manager(&bridge, 20);
            QSignalSpy loaded(&manager, &TextLayerManager::layer_loaded);
            // Null here means "not yet", not "no text": the call has started the worker whose
            // signal is awaited next.
            QCOMPARE(manager.get_unless_busy(0), nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
            const TextLayer* layer = manager.get_unless_busy(0);
            QVERIFY(layer);
            QCOMPARE(words(layer), QStringLiteral("Lorem ipsum dolor sit amet"));
            // Clearing drops the layers but not the glyph names, so the next quick read succeeds
            // without another worker. The old layer pointer is not used again after this.
            manager.clear();
            layer = manager.get_unless_busy(0);
            QVERIFY(layer);
            QCOMPARE(words(layer), QStringLiteral("Lorem ipsum dolor sit amet"));
            manager.clear();
        }
        bridge.close();
    }

    void managerEvictsLeastRecentlyFetchedLayer() {
        FakeBridge bridge;
        bridge.pages = 30;
        for (int p = 0; p < 22; ++p) bridge.set_line(p, "x");
        TextLayerManager manager(&bridge, 20);
        for (int p = 0; p < 20; ++p) QVERIFY(manager.get(p));
        // Pages 0 to 19 fill the cache. Fetching page 0 again leaves page 1 as the oldest, so page
        // 20 pushes out page 1.
        QVERIFY(manager.get(0));  // page 0 becomes the most recent
        QVERIFY(manager.get(20));
        QCOMPARE(manager.size(), 20);
        QVERIFY(manager.is_cached(0));
        QVERIFY(!manager.is_cached(1));
        // The evicted layer closes its text page (on a worker: closing takes the engine).
        QTRY_COMPARE(bridge.text_pages_open.load(), 20);
        manager.clear();
        // Compared without waiting, unlike the eviction above: the text pages must be closed by
        // the time clear() returns.
        QCOMPARE(bridge.text_pages_open.load(), 0);
    }

    void managerRemembersPageWithoutText() {
        FakeBridge bridge;
        bridge.pages = 3;
        TextLayerManager manager(&bridge, 20);
        QCOMPARE(manager.get(1), nullptr);
        QCOMPARE(manager.get(1), nullptr);
        // A cached page may thus have no layer: is_cached() says that the answer is known, and
        // get() can still return null.
        QVERIFY(manager.is_cached(1));
        QCOMPARE(bridge.text_page_requests.load(), 1);  // the failure is remembered, not retried
        QCOMPARE(manager.get(-1), nullptr);
        TextLayerManager no_bridge(nullptr, 20);
        QCOMPARE(no_bridge.get(0), nullptr);
    }
};

// Supplies main() and runs the private slots in turn. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTextLayer)
#include "test_text_layer.moc"
