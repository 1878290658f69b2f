#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "support/ui_state/state_manager.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "handlers/marked_text.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_handler.h"
#include "handlers/paragraph_extractor.h"
#include "handlers/search_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "ui/viewer/selection_clipboard.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

// Text, selection and search on a real book (Debian's c++-annotations, made with LaTeX), checked against an
// independent reader: poppler's pdftotext.
using namespace pelmar;
using core::persistent::orchestrator::PersistentBrain;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_book_text {

namespace {

constexpr int kTab = 37;
const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");

QString pdftotext(const QStringList& options) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), options + QStringList{kBook, QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// White space runs as one space, as a reader (and our search) reads running text.
QString collapsed(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// The plain count a user expects: in pdftotext's text of the page (which joins a word hyphenated across a
// line end) with each run of white space read as one space, every occurrence of the query, overlapping ones
// too; without `case_sensitive` both lower-cased; with `whole` only where no letter or digit touches it.
int plain_count(const QString& page_text, const QString& query, bool case_sensitive, bool whole) {
    const QString hay = case_sensitive ? page_text : page_text.toLower();
    const QString needle = case_sensitive ? query : query.toLower();
    int n = 0;
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if (whole && ((at > 0 && hay.at(at - 1).isLetterOrNumber()) ||
                      (end < hay.size() && hay.at(end).isLetterOrNumber())))
            continue;
        ++n;
    }
    return n;
}

QString search_query(const QString& text, bool case_sensitive, bool whole) {
    return text + (case_sensitive ? QStringLiteral(" (case)") : QString()) +
           (whole ? QStringLiteral(" (whole)") : QString());
}

}  // namespace

class TestBookText : public QObject {
    Q_OBJECT

private:
    QStringList pages_;  // pdftotext's text of each page, white space collapsed
    std::unique_ptr<RegisteredTab> tab_;
    std::unique_ptr<PersistentBrain> brain_;
    // The hits of each query read by the engine alone (the scan rows), for the index rows to match.
    QHash<QString, QList<TextSearchHit>> scanned_;

    // Runs the search to its end and returns the hit count per page, in the order the hits came.
    QList<QPair<int, int>> search(SearchHandler& handler, const QString& text, bool case_sensitive,
                                  bool whole, bool* fast) {
        QSignalSpy finished(&handler, &SearchHandler::search_finished);
        const HandlerResult r = handler.on_signal(
            command(cmd::VIEW_SEARCH,
                    {{"query", text}, {"case", case_sensitive}, {"whole", whole}, {"tab_id", kTab}}));
        *fast = r.data.value("fast").toBool();
        if (finished.isEmpty() && !finished.wait(120000)) return {};
        QList<QPair<int, int>> per_page;
        int last_page = -1;
        int last_start = -1;
        for (const TextSearchHit& h : handler.hits()) {
            // Document order: pages ascending, positions ascending within a page.
            if (h.page < last_page || (h.page == last_page && h.start <= last_start)) return {{-1, -1}};
            if (h.page != last_page) per_page.append({h.page, 0});
            ++per_page.last().second;
            last_page = h.page;
            last_start = h.start;
        }
        return per_page;
    }

private slots:
    void initTestCase() {
        if (!QFile::exists(kBook)) QSKIP("the book from c++-annotations-pdf is not installed");
        const QString text = pdftotext({});
        QVERIFY2(!text.isEmpty(), "pdftotext did not run");
        QStringList pages = text.split(QChar(u'\f'));
        pages.removeLast();  // the text after the last page's form feed
        for (const QString& page : pages) pages_.append(collapsed(page));
        tab_ = std::make_unique<RegisteredTab>(kTab, kBook);
        QVERIFY(tab_->opened());
        QCOMPARE(pages_.size(), tab_->bridge().page_count());
    }

    void cleanupTestCase() {
        if (brain_) brain_->close_all();
        brain_.reset();
        tab_.reset();
    }

    // Page 31, counted by hand from `pdftotext -layout -f 31 -l 31`: 32 printed lines (running head, two
    // headings, body lines, three code lines and two footnotes) in 18 blocks set apart by white space.
    void page31HasItsPrintedLinesAndParagraphs() {
        IPdfBridge* bridge = &tab_->bridge();
        const QRectF page(0, 0, 612, 792);
        QCOMPARE(ParagraphExtractor::extract_lines_from_bbox(bridge, 30, page).size(), 32);
        QCOMPARE(ParagraphExtractor::detect_paragraphs(bridge, 30).size(), 18);
    }

    // The first paragraph of page 31 reads as pdftotext reads it: words in order, with their spaces.
    void markedParagraphReadsLikeTheIndependentReader() {
        const QString layout = pdftotext({"-layout", "-f", "31", "-l", "31"});
        const QStringList lines = layout.split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 9);
        const QString expected = collapsed(lines.mid(5, 4).join(QLatin1Char(' ')));
        QVERIFY(expected.startsWith(QStringLiteral("To compile a C++ program, a C++ compiler is required.")));
        // The paragraph's box, taken from the layer's lines that hold its first and last words.
        const auto nodes = extract_marked_paragraphs(&tab_->bridge(), 30, QRectF(40, 636, 470, 50));
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.first().text, expected);
    }

    // A drag along a printed line of a LaTeX page selects the whole line (the word spaces there have no box),
    // and copy gives its text with the spaces, as pdftotext reads that line.
    void dragAlongALineSelectsItAll() {
        const QString layout = pdftotext({"-layout", "-f", "27", "-l", "27"});
        QString line;
        for (const QString& l : layout.split(QLatin1Char('\n'))) {
            if (l.contains(QStringLiteral("The reader should be forewarned"))) line = collapsed(l);
        }
        QVERIFY(!line.isEmpty());
        ui::viewer::TextLayerManager layers(&tab_->bridge(), 4);
        ui::viewer::TextLayer* layer = layers.get(26);
        QVERIFY(layer);
        const auto found = layer->find_all(QStringLiteral("The reader should"), Qt::CaseSensitive, false);
        QCOMPARE(found.size(), 1);
        const QRectF first = layer->char_box(found.first().start);
        const double y = first.center().y();
        ui::viewer::TextCursor cursor;
        cursor.place_at(26, first.left() + 0.5, y, &layers, 5);
        for (double x = first.left(); x < 560; x += 4) cursor.extend_to(26, x, y, &layers, 5);
        QVERIFY(cursor.has_selection());
        QCOMPARE(cursor.selected_text(&layers), line);
        const auto mime =
            ui::viewer::SelectionClipboard::mime_data(*layer, cursor.start_index(), cursor.end_index());
        QVERIFY(mime);
        QCOMPARE(mime->text(), line);
    }

    // Every query, with the document cache's index and without, finds what pdftotext's text holds, page by
    // page, in document order.
    void searchFindsWhatTheIndependentReaderReads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("indexed");
        const QList<std::tuple<QString, bool, bool>> queries{
            {"the", false, false},      {"exception", false, false},        {"ptr", false, false},
            {"std::", false, false},    {"virtual function", false, false}, {"Exception", true, false},
            {"exception", false, true}, {"compiler", false, false}};
        for (bool indexed : {false, true}) {
            for (const auto& [text, case_sensitive, whole] : queries) {
                const QString name = search_query(text, case_sensitive, whole) +
                                     (indexed ? QStringLiteral(", index") : QStringLiteral(", scan"));
                QTest::newRow(qPrintable(name)) << text << case_sensitive << whole << indexed;
            }
        }
    }
    void searchFindsWhatTheIndependentReaderReads() {
        QFETCH(QString, text);
        QFETCH(bool, case_sensitive);
        QFETCH(bool, whole);
        QFETCH(bool, indexed);
        if (indexed && !brain_) {
            brain_ = std::make_unique<PersistentBrain>();
            QSignalSpy done(brain_.get(), &PersistentBrain::indexing_finished);
            QVERIFY2(brain_->open(kTab, kBook, &tab_->bridge()), qPrintable(brain_->last_error(kTab)));
            QVERIFY(done.wait(240000));
            QVERIFY(brain_->covers(kTab));
        }
        QList<QPair<int, int>> expected;
        int total = 0;
        for (int p = 0; p < pages_.size(); ++p) {
            const int n = plain_count(pages_.at(p), text, case_sensitive, whole);
            if (n > 0) expected.append({p, n});
            total += n;
        }
        SearchHandler handler;
        if (indexed) handler.set_full_text_pages(brain_.get());
        bool fast = false;
        const QList<QPair<int, int>> found = search(handler, text, case_sensitive, whole, &fast);
        QCOMPARE(fast, indexed);
        qInfo().noquote() << search_query(text, case_sensitive, whole) << (indexed ? "index" : "scan")
                          << "hits" << handler.hits().size() << "pdftotext" << total << "pages scanned"
                          << handler.pages_to_scan();
        QCOMPARE(handler.hits().size(), total);
        QCOMPARE(found, expected);
        // With the index the pages are read from the texts it stored: the hits must be the engine's own, to
        // the character and the context shown in the list.
        const QString key = search_query(text, case_sensitive, whole);
        if (!indexed) {
            scanned_.insert(key, handler.hits());
            return;
        }
        QVERIFY(scanned_.contains(key));
        const QList<TextSearchHit>& engine = scanned_.value(key);
        QCOMPARE(handler.hits().size(), engine.size());
        for (qsizetype i = 0; i < engine.size(); ++i) {
            const TextSearchHit& a = handler.hits().at(i);
            const TextSearchHit& b = engine.at(i);
            QVERIFY2(a.page == b.page && a.start == b.start && a.length == b.length && a.context == b.context,
                     qPrintable(QStringLiteral("hit %1: page %2 at %3+%4 \"%5\", the engine's page %6 at %7+%8 \"%9\"")
                                    .arg(i).arg(a.page).arg(a.start).arg(a.length).arg(a.context)
                                    .arg(b.page).arg(b.start).arg(b.length).arg(b.context)));
        }
    }

    // After a page goes, the index (built for the old page list) no longer decides which pages are searched.
    void searchAfterAPageIsDeletedFindsTheTextWhereItIsNow() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("five.pdf"));
        QVERIFY(test::make_numbered_pdf(path, 5));
        constexpr int kFive = 38;
        RegisteredTab five(kFive, path);
        ui_state::UIStateManager state;
        show_tab(state, kFive, 5, 0);
        PersistentBrain brain;
        QSignalSpy done(&brain, &PersistentBrain::indexing_finished);
        QVERIFY(brain.open(kFive, path, &five.bridge()));
        QVERIFY(done.wait(30000));
        SearchHandler search(nullptr, &state);
        search.set_full_text_pages(&brain);
        PageHandler pages(nullptr, &state);
        const auto find = [&](bool* fast) {
            QSignalSpy finished(&search, &SearchHandler::search_finished);
            *fast = search.on_signal(command(cmd::VIEW_SEARCH, {{"query", "Page 5"}, {"tab_id", kFive}}))
                        .data.value("fast")
                        .toBool();
            if (finished.isEmpty()) finished.wait(30000);
            return search.hits();
        };
        bool fast = false;
        QCOMPARE(find(&fast).value(0).page, 4);
        QVERIFY(fast);
        QVERIFY(pages.on_signal(command(cmd::PAGE_DELETE, {{"page", 0}, {"tab_id", kFive}})).ok);
        const QList<TextSearchHit> after = find(&fast);
        QVERIFY(!fast);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().page, 3);
        brain.close_all();
    }
};

}  // namespace test_book_text

QTEST_MAIN(test_book_text::TestBookText)
#include "test_book_text.moc"
