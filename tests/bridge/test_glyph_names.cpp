// Text in fonts whose codes are not Unicode (Type 3 fonts without /ToUnicode) reads through the glyph names
// of their /Differences, taken from the file's own objects in the process: the words are pdftotext's. While the
// full-text index reads such pages of the book, a page asked for on screen is drawn at once, not behind a
// reading of the whole file.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "bridge/detail/file_objects.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "core/persistent/search/index_builder.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/text_store.h"
#include "tests/bridge/elsewhere_pdf.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/test_env.h"

using namespace pelmar;

namespace test_glyph_names {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");

// The text the fixtures show, one code per letter of a font of their own.
const QByteArray kText = "Lorem ipsum dolor sit amet";

int code_of(char c) {
    return c == ' ' ? 32 : c - 28;
}

QByteArray stream_object(const QByteArray& data, const QByteArray& keys = {}) {
    return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A /Differences array that names each code of kText by `name_of` its letter.
QByteArray differences(const std::function<QByteArray(char)>& name_of) {
    QByteArray letters;
    for (char c : kText)
        if (c != ' ' && !letters.contains(c)) letters += c;
    std::sort(letters.begin(), letters.end());
    QByteArray out = "[32 /space";
    for (char c : letters) out += " " + QByteArray::number(code_of(c)) + " /" + name_of(c);
    return out + "]";
}

// A Type 3 font of blocks without /ToUnicode; `encoding` is its /Encoding entry (a dictionary, or a reference
// to one). Its glyphs are objects `block` and `blank`.
QByteArray type3_font(const QByteArray& encoding, int block, int blank) {
    QByteArray procs = "<< /space " + QByteArray::number(blank) + " 0 R";
    for (char c = 'a'; c <= 'z'; ++c)
        procs += " /" + QByteArray(1, c) + " " + QByteArray::number(block) + " 0 R";
    procs += " /L " + QByteArray::number(block) + " 0 R /x " + QByteArray::number(block) + " 0 R >>";
    QByteArray widths;
    for (int i = 32; i <= 100; ++i) widths += " 600";
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           "/CharProcs " +
           procs + " /Encoding " + encoding + " /FirstChar 32 /LastChar 100 /Widths [" + widths + "] >>";
}

QByteArray shown_text(const QByteArray& font) {
    QByteArray shown;
    for (char c : kText) shown += char(code_of(c));
    return "BT /" + font + " 24 Tf 72 700 Td (" + shown + ") Tj ET";
}

QByteArray letter_names() {
    return differences([](char c) { return QByteArray(1, c); });
}

// Three pages in a tree of two levels. The first two hold their own font, whose glyphs are all named /x; the
// third has no /Resources of its own and takes the tree's, a font whose /Encoding is an object of its own:
// only the third page's own font, found by its place in the tree, reads as kText.
QByteArray inherited_resources_pdf() {
    const QByteArray xs = differences([](char) { return QByteArray("x"); });
    QList<QByteArray> o;
    o << "<< /Type /Catalog /Pages 2 0 R >>"                                                        // 1
      << "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /Resources << /Font << /T3 10 0 R >> >> >>"  // 2
      << "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"                            // 3
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"                  // 4
      << "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
         "/Resources << /Font << /T4 11 0 R >> >> >>"  // 5
      << "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
         "/Resources << /Font << /T4 11 0 R >> >> >>"                         // 6
      << stream_object(shown_text("T3"))                                      // 7
      << stream_object(shown_text("T4"))                                      // 8
      << "<< /Type /Encoding /Differences " + letter_names() + " >>"          // 9
      << type3_font("9 0 R", 12, 13)                                          // 10
      << type3_font("<< /Type /Encoding /Differences " + xs + " >>", 12, 13)  // 11
      << stream_object("600 0 0 0 500 700 d1 0 0 500 700 re f")               // 12
      << stream_object("600 0 0 0 0 0 d1");                                   // 13
    return test::pdf_of_objects(o);
}

// One page that draws a form object, whose own resources hold the font.
QByteArray form_font_pdf() {
    QList<QByteArray> o;
    o << "<< /Type /Catalog /Pages 2 0 R >>"
      << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /XObject << /Fm 5 0 R >> >> >>"
      << stream_object("q /Fm Do Q")
      << stream_object(
             shown_text("T3"),
             "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /T3 6 0 R >> >>")
      << type3_font("<< /Type /Encoding /Differences " + letter_names() + " >>", 7, 8)
      << stream_object("600 0 0 0 500 700 d1 0 0 500 700 re f") << stream_object("600 0 0 0 0 0 d1");
    return test::pdf_of_objects(o);
}

QString words_of(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
}

// Page `page` (1-based) of `pdf` as pdftotext reads it.
QString poppler_text(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The bridge the index reads, telling which page the index is on.
class WatchedBridge : public PdfiumBridge {
public:
    QString searchable_page_text(int page) override {
        reading.store(page);
        return PdfiumBridge::searchable_page_text(page);
    }
    std::atomic<int> reading{-1};
};

}  // namespace test_glyph_names

using namespace test_glyph_names;

class GlyphNamesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // The page's text, whole and as search reads it, is the text pdftotext reads, by the glyph names of the
    // page's font wherever the font stands.
    void textOfNamedCodesReadsAsItsGlyphNames_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("page");
        QTest::newRow("the page's own font") << test::glyph_named_type3_pdf() << 0;
        QTest::newRow("resources of the page tree, third page") << inherited_resources_pdf() << 2;
        QTest::newRow("a form object's font") << form_font_pdf() << 0;
    }
    void textOfNamedCodesReadsAsItsGlyphNames() {
        QFETCH(QByteArray, file);
        QFETCH(int, page);
        const QString pdf =
            dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
        QVERIFY(test::write_file(pdf, file));
        const QString theirs = words_of(poppler_text(pdf, page + 1));
        QCOMPARE(theirs, QString::fromLatin1(kText));

        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        QCOMPARE(words_of(bridge.extract_text(page)), theirs);
        QCOMPARE(words_of(bridge.searchable_page_text(page)), theirs);
    }

    // A file the reader cannot open is tried once per document: the pages asked after it answer at once, even
    // once a readable file stands at the path.
    void aFileThatCannotBeReadIsTriedOnce() {
        const QString pdf = dir_.filePath(QStringLiteral("damaged.pdf"));
        QVERIFY(test::write_file(pdf, "%PDF-1.4\nnot a PDF file at all\n"));
        detail::FileObjects file(pdf);
        QVERIFY(!file.page(0));
        QVERIFY(!file.opened());
        QVERIFY(test::write_file(pdf, test::glyph_named_type3_pdf()));
        QVERIFY(!file.page(0));
        QVERIFY(!file.opened());
        detail::FileObjects fresh(pdf);
        QVERIFY(fresh.page(0));
        QVERIFY(fresh.opened());
        QVERIFY(!fresh.page(1));
    }

    // The full-text index reads the book's pages in order, the Type 3 pages among them, while a page is asked
    // for on screen again and again: each arrives while the index goes on (a reading of the whole file would
    // hold the engine for seconds).
    void indexOnTypeThreePagesLeavesTheEngineToThePageOnScreen() {
        if (!QFile::exists(kBook)) QSKIP("the book (c++-annotations-pdf) is missing");
        using namespace core::persistent;
        // The book's first Type 3 pages are 60, 87 and 155 (1-based); the index reads up to 200.
        constexpr int kIndexed = 200;
        constexpr int kFirstType3 = 59;
        constexpr int kLastWatched = 154;
        constexpr int kCeilingMs = 30000;
        test::TempXdg xdg;
        const QString hash = QStringLiteral("ab").repeated(32);
        const QByteArray key(32, 'k');
        auto store = std::make_shared<storage::TextStore>(hash, key);
        auto index = std::make_shared<search::SearchIndex>(hash, key);
        QVERIFY(store->is_ready() && index->is_ready());

        WatchedBridge bridge;
        QVERIFY(bridge.open(kBook));
        auto* builder = new search::IndexBuilder(&bridge, store, index, kIndexed, false);
        const auto state = builder->state();
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.start(builder);

        int shown = 0;
        bool late = false;
        int reading_then = -1;  // the index's page when a page on screen was asked for
        QElapsedTimer run;
        run.start();
        while (!state->ended.tryAcquire(1, 5) && bridge.reading.load() <= kLastWatched &&
               run.elapsed() < 10 * kCeilingMs) {
            reading_then = bridge.reading.load();
            if (reading_then < kFirstType3) continue;
            // A page on screen, drawn by a thread of its own so that a render held up is seen, not waited
            // for.
            QSemaphore drawn;
            std::thread render([&] {
                if (!bridge.render_page(shown % 20, 0.5f).isNull()) drawn.release();
            });
            late = !drawn.tryAcquire(1, kCeilingMs);
            render.join();
            if (late) break;
            ++shown;
        }
        const int reached = bridge.reading.load();
        state->cancelled.store(true);
        QVERIFY(pool.waitForDone(10 * kCeilingMs));
        QVERIFY2(!late,
                 qPrintable(QStringLiteral("a page on screen waited more than %1 s while the index read "
                                           "page %2")
                                .arg(kCeilingMs / 1000)
                                .arg(reading_then + 1)));
        QVERIFY(shown > 0);
        QVERIFY2(reached > kLastWatched,
                 qPrintable(QStringLiteral("the index stopped at page %1").arg(reached + 1)));
    }
};

QTEST_GUILESS_MAIN(GlyphNamesTest)
#include "test_glyph_names.moc"
