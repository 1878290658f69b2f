// The inspector reader against a scripted pdf_inspector: which items become nodes and how, the error texts,
// the reading order, the page count, the cache round trip and reads on other threads while the main thread
// runs its event loop.
#include "tests/tagging/scripted_module.h"

#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_reader.h"

using namespace pelmar::brain::tagging;

// Tests that extract first set what the Python module will answer and then read the same file_, so
// the expected values come from the script and not from the file. One interpreter serves the whole
// class, so module state and cached answers would leak from one test into the next if init did not
// reset them.
class TestInspectorReader : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir dir_;
    QString file_;  // any existing file: the scripted module never opens it
    // Reads with this key may use the cache; tests that must bypass it pass an empty QByteArray or
    // call read_all_uncached.
    const QByteArray key_ = QByteArray(32, 'k');

private slots:
    void initTestCase() {
        python_ = pelmar::test::start_python(pelmar::test::scripted_module_dir());
        file_ = pelmar::test::stand_in_file(dir_.path(), QStringLiteral("doc.pdf"));
        QVERIFY(!file_.isEmpty());
    }
    // Qt Test runs this before each test function and again before each data row, so a row starts
    // with no items, a page count of 0 and an empty cache.
    void init() {
        pelmar::test::script("m.ITEMS = []\nm.PAGE_COUNT = 0\n");
        // The tests share one file and so one document hash; an answer left in the cache by an
        // earlier test would be served here instead of the newly scripted one.
        InspectorCache::clear_all();
    }
    void cleanupTestCase() { python_.reset(); }

    // The box columns follow from the text and the font size: width is characters x size x 0.5 and
    // height is size x 1.2. For 'abc' at size 10 that gives 3 x 10 x 0.5 = 15 and 12. The source
    // column is the item's position in the module's list, so it also counts items that were
    // dropped before it.
    void itemsBecomeNodes_data() {
        QTest::addColumn<QString>("items");
        QTest::addColumn<int>("count");  // nodes kept
        QTest::addColumn<int>("page");   // of the first kept node
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("hint");
        const QString three = QStringLiteral("m.Item(text='abc', page=1, x=5, y=6, font_size=%1)");
        QTest::newRow("1-based page, estimated box")
            << three.arg(10) << 1 << 0 << 15.0 << 12.0 << 10.0 << 0 << 1;
        QTest::newRow("size 0 is 12") << three.arg(0) << 1 << 0 << 18.0 << 14.4 << 12.0 << 0 << 1;
        QTest::newRow("negative size is 12") << three.arg(-3) << 1 << 0 << 18.0 << 14.4 << 12.0 << 0 << 1;
        QTest::newRow("missing size is 12")
            << "m.Item(text='abc', page=2)" << 1 << 1 << 18.0 << 14.4 << 12.0 << 0 << 1;
        QTest::newRow("string size is 12") << three.arg("'9'") << 1 << 0 << 18.0 << 14.4 << 12.0 << 0 << 1;
        // Sizes are capped at 200 before the box is estimated: 3 x 200 x 0.5 = 300 wide and 200 x
        // 1.2 = 240 high, the same as in the next row.
        QTest::newRow("250 is 200") << three.arg(250) << 1 << 0 << 300.0 << 240.0 << 200.0 << 0 << 1;
        QTest::newRow("200 stays") << three.arg(200) << 1 << 0 << 300.0 << 240.0 << 200.0 << 0 << 1;
        // Soft hyphens are removed before measuring, so the second item counts as two characters:
        // 2 x 10 x 0.5 = 10. Its source index is 1 because the dropped item keeps its place in the
        // count.
        QTest::newRow("soft hyphens only: dropped, still counted")
            << "m.Item(text='\\u00ad\\u00ad', page=1), m.Item(text='a\\u00adb', page=1, font_size=10)" << 1
            << 0 << 10.0 << 12.0 << 10.0 << 1 << 1;
        QTest::newRow("page 0 dropped") << "m.Item(text='a', page=0), m.Item(text='b', page=1, font_size=10)"
                                        << 1 << 0 << 5.0 << 12.0 << 10.0 << 1 << 1;
        // A page must be a real Python integer: 2.0 and '1' are rejected, not converted. Rows with
        // count 0 fill the other columns only because each column needs a value; the test returns
        // before using them.
        QTest::newRow("float page dropped")
            << "m.Item(text='a', page=2.0)" << 0 << 0 << 0.0 << 0.0 << 0.0 << 0 << 0;
        QTest::newRow("string page dropped")
            << "m.Item(text='a', page='1')" << 0 << 0 << 0.0 << 0.0 << 0.0 << 0 << 0;
        QTest::newRow("no text dropped") << "m.Item(page=1)" << 0 << 0 << 0.0 << 0.0 << 0.0 << 0 << 0;
        QTest::newRow("mapping has no attributes")
            << "{'text': 'a', 'page': 1}" << 0 << 0 << 0.0 << 0.0 << 0.0 << 0 << 0;
        // An unknown block_type falls back to 1, paragraph. The next two rows show the order of
        // lookup: block_type wins over type, and type is used when block_type is absent.
        QTest::newRow("block_type 7 is paragraph") << "m.Item(text='a', page=1, font_size=10, block_type=7)"
                                                   << 1 << 0 << 5.0 << 12.0 << 10.0 << 0 << 1;
        QTest::newRow("block_type 3 kept") << "m.Item(text='a', page=1, font_size=10, block_type=3, type=4)"
                                           << 1 << 0 << 5.0 << 12.0 << 10.0 << 0 << 3;
        QTest::newRow("type 4 when no block_type")
            << "m.Item(text='a', page=1, font_size=10, type=4)" << 1 << 0 << 5.0 << 12.0 << 10.0 << 0 << 4;
    }
    void itemsBecomeNodes() {
        QFETCH(QString, items);
        QFETCH(int, count);
        pelmar::test::script(QStringLiteral("m.ITEMS = [%1]\n").arg(items));
        const InspectorResult result = InspectorReader::read_all_uncached(file_);
        // Dropping items is not an error: a read whose items were all rejected still succeeds,
        // with no nodes.
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.nodes.size(), count);
        // nodes.first() must not be called on an empty list, so rows that keep nothing stop here.
        if (count == 0) return;
        const InspectorNode& n = result.nodes.first();
        QTEST(n.page, "page");
        QTEST(n.bbox.width(), "width");
        QTEST(n.bbox.height(), "height");
        QTEST(n.font_size, "size");
        QTEST(n.source_index, "source");
        QTEST(int(n.block_hint), "hint");
    }

    // The negative y is kept as it is, and x and y become the top left corner of the box. The item
    // passes no confidence, yet the node must report 1.0.
    void attributesCarriedOver() {
        pelmar::test::script(
            "m.ITEMS = [m.Item(text='Ab', page=1, x=72.5, y=-3, font_size=9, is_bold=True, is_italic=True, "
            "font_family='Times')]\n");
        const InspectorResult result = InspectorReader::read_all_uncached(file_);
        QCOMPARE(result.nodes.size(), 1);
        const InspectorNode& n = result.nodes.first();
        QCOMPARE(n.bbox.topLeft(), QPointF(72.5, -3));
        QVERIFY(n.is_bold && n.is_italic);
        QCOMPARE(n.font_family, QStringLiteral("Times"));
        QCOMPARE(n.confidence, 1.0);
    }

    // Python exceptions and C++ exceptions get different prefixes. A module count of the wrong
    // type fails on the C++ side while it is converted, hence "std error: ".
    void failuresBecomeTexts_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("extraction raises") << "def f(p): raise ValueError('bad file')\nm.ITEMS = f\n"
                                           << "Python error: ValueError: bad file";
        QTest::newRow("not iterable") << "m.ITEMS = lambda p: 42\n"
                                      << "Python error: TypeError";
        QTest::newRow("page count not an integer") << "m.PAGE_COUNT = 'ten'\n"
                                                   << "std error: ";
    }
    void failuresBecomeTexts() {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        // The row's setup has to run first, because the added line looks at m.ITEMS: a callable
        // from the setup stays, while the empty list from init is replaced by one valid item. The
        // page count row therefore fails on the count and not on an empty extraction.
        pelmar::test::script(setup +
                             "\nm.ITEMS = m.ITEMS if callable(m.ITEMS) else [m.Item(text='a', page=1)]\n");
        const InspectorResult result = InspectorReader::read_all(file_, key_);
        QVERIFY(!result.success);
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        QVERIFY(result.nodes.isEmpty());
        // A failed read must leave nothing in the cache, or later reads of the document would be
        // answered from it.
        QVERIFY(!InspectorCache::exists(result.doc_hash));
    }

    // A page count that raises is tolerated, unlike one that returns the wrong type. The uncached
    // read then reports 0, while read_all takes the highest page with text, which is 3 here.
    void failingPageCountIsSwallowed() {
        pelmar::test::script(
            "def f(p): raise RuntimeError('x')\nm.PAGE_COUNT = f\nm.ITEMS = [m.Item(text='a', page=3)]\n");
        const InspectorResult result = InspectorReader::read_all_uncached(file_);
        QVERIFY(result.success);
        QCOMPARE(result.page_count, 0);
        QCOMPARE(InspectorReader::read_all(file_, QByteArray()).page_count, 3);
    }

    // The module's count is kept when it is larger than the text's reach: a book whose last pages hold only
    // pictures still has them.
    void pageCountIsTheLargerOfModuleAndText_data() {
        QTest::addColumn<int>("module_count");
        QTest::addColumn<int>("expected");
        QTest::newRow("module knows more pages") << 10 << 10;
        QTest::newRow("text reaches further") << 3 << 7;
    }
    void pageCountIsTheLargerOfModuleAndText() {
        QFETCH(int, module_count);
        pelmar::test::script(
            QStringLiteral("m.PAGE_COUNT = %1\nm.ITEMS = [m.Item(text='a', page=7)]\n").arg(module_count));
        // The uncached read passes the module's count through without comparing it with the text:
        // in the second row it stays 3 although an item lies on page 7. read_all then makes it
        // max(3, 7) = 7.
        QCOMPARE(InspectorReader::read_all_uncached(file_).page_count, module_count);
        QTEST(InspectorReader::read_all(file_, key_).page_count, "expected");
        QTEST(InspectorReader::read_all(file_, key_).page_count, "expected");  // from the cache alike
    }

    // Page comes first, then line, then x. The y values 100 and 101.5 count as one line, so 'left'
    // at x=50 precedes 'right' at x=300 despite its larger y. 97.5 is 2.5 away from 100 and forms
    // a line of its own, so 'low' comes first even with x=400.
    void readingOrderSmallerYFirst() {
        pelmar::test::script(
            "m.ITEMS = [m.Item(text='p2', page=2, y=0), m.Item(text='right', page=1, x=300, y=100), "
            "m.Item(text='left', page=1, x=50, y=101.5), m.Item(text='low', page=1, x=400, y=97.5)]\n");
        const InspectorResult result = InspectorReader::read_all_uncached(file_);
        QStringList texts;
        for (const InspectorNode& n : result.nodes) texts << n.text;
        QCOMPARE(texts, (QStringList{"low", "left", "right", "p2"}));
    }

    // Closeness in y is not transitive: 0 and 1.5 share a line, 1.5 and 3 do too, but 0 and 3 do
    // not. A comparator built directly on such a tolerance breaks the strict weak ordering
    // std::sort requires and can make it run outside the list. Only the size and the page order
    // are checked, since the order inside a chain is not fixed here.
    void sortStaysInBoundsForChainedLines() {
        InspectorNodes nodes;
        for (int i = 0; i < 500; ++i) {
            InspectorNode n;
            n.page = i % 3;
            n.bbox = QRectF((i * 37) % 101, (i * 13) % 7 * 1.5, 1, 1);  // y steps of 1.5 chain together
            nodes.append(n);
        }
        InspectorReader::sort_nodes(nodes);
        QCOMPARE(nodes.size(), 500);
        for (int i = 1; i < nodes.size(); ++i) QVERIFY(nodes[i - 1].page <= nodes[i].page);
    }

    void cachedReadRoundTrip() {
        pelmar::test::script("m.PAGE_COUNT = 2\nm.ITEMS = [m.Item(text='a', page=1, font_size=10)]\n");
        const InspectorResult fresh = InspectorReader::read_all(file_, key_);
        QVERIFY(fresh.success && !fresh.from_cache);
        QCOMPARE(fresh.doc_hash.size(), 64);
        // The script now gives another text for the same file, so a second read that still returns
        // the old nodes can only have come from the cache.
        pelmar::test::script("m.ITEMS = [m.Item(text='changed', page=1)]\n");
        const InspectorResult cached = InspectorReader::read_all(file_, key_);
        QVERIFY(cached.from_cache);
        QCOMPARE(cached.nodes, fresh.nodes);
        QCOMPARE(cached.page_count, 2);
        InspectorReader::set_cache_enabled(false);
        QCOMPARE(InspectorReader::read_all(file_, key_).nodes.first().text, QStringLiteral("changed"));
        // The switch is static and outlives this test; left off, it would make later tests run
        // without the cache.
        InspectorReader::set_cache_enabled(true);
    }

    // Without a key the read itself works as usual, but its result is not stored.
    void emptyKeyKeepsCacheOut() {
        pelmar::test::script("m.ITEMS = [m.Item(text='a', page=1)]\n");
        const InspectorResult result = InspectorReader::read_all(file_, QByteArray());
        QVERIFY(result.success && !result.from_cache);
        QVERIFY(!InspectorCache::exists(result.doc_hash));
    }

    void pathErrors() {
        QCOMPARE(InspectorReader::read_all(QString(), key_).error, QStringLiteral("Empty pdf_path"));
        const QString missing = dir_.filePath("missing.pdf");
        QCOMPARE(InspectorReader::read_all(missing, key_).error,
                 QStringLiteral("File not found: ") + missing);
        // An existing directory gets the same error as a missing file: the path has to name a
        // file.
        QCOMPARE(InspectorReader::read_all(dir_.path(), key_).error,
                 QStringLiteral("File not found: ") + dir_.path());
    }

    // Page indexes are 0-based here while the items are 1-based. Index 1 is a page without text
    // and counts as a success with no nodes; index 2 holds 'c'.
    void pagesAndStreaming() {
        pelmar::test::script("m.ITEMS = [m.Item(text='a', page=1), m.Item(text='c', page=3)]\n");
        QVERIFY(InspectorReader::read_page(file_, 1, key_).success);
        QVERIFY(InspectorReader::read_page(file_, 1, key_).nodes.isEmpty());
        QCOMPARE(InspectorReader::read_page(file_, 2, key_).nodes.first().text, QStringLiteral("c"));
        QList<int> sizes;
        // The callback runs for each page in order, including the empty one in the middle, which
        // gives the sizes 1, 0, 1. The comma expression makes it return true, meaning go on.
        QVERIFY(InspectorReader::read_streaming(
            file_, [&](int, const InspectorNodes& nodes) { return sizes.append(int(nodes.size())), true; },
            key_));
        QCOMPARE(sizes, (QList<int>{1, 0, 1}));
        int calls = 0;
        // Returning false stops the stream after the first page, and read_streaming itself then
        // returns false. A null callback is refused in the same way.
        QVERIFY(!InspectorReader::read_streaming(
            file_, [&](int, const InspectorNodes&) { return ++calls, false; }, key_));
        QCOMPARE(calls, 1);
        QVERIFY(!InspectorReader::read_streaming(file_, nullptr, key_));
    }

    void availability() {
        QVERIFY(InspectorReader::is_available());
        const InspectorReader::Availability a = InspectorReader::check_availability();
        QVERIFY(a.python_initialized && a.module_found);
        QVERIFY(a.python_version.startsWith(QStringLiteral("3.11")));
        QCOMPARE(a.module_version, QStringLiteral("scripted-1"));
        QCOMPARE(InspectorReader::module_version(), QStringLiteral("scripted-1"));
        // 42 is outside the known error values, so the text lookup must have a fallback for
        // numbers it does not recognise.
        QCOMPARE(InspectorReader::error_string(InspectorReader::Error(42)), QStringLiteral("Unknown error"));
    }

    // The main thread gave the lock up after start-up: a read on a pool thread completes while this thread
    // spins its event loop.
    void backgroundReadFinishesWhileEventLoopRuns() {
        pelmar::test::script("m.ITEMS = [m.Item(text='a', page=1)]\n");
        QFutureWatcher<InspectorResult> watcher;
        // The spy is connected before setFuture, so the finished signal of a very short read
        // cannot be missed.
        QSignalSpy done(&watcher, &QFutureWatcher<InspectorResult>::finished);
        watcher.setFuture(QtConcurrent::run([this] { return InspectorReader::read_all_uncached(file_); }));
        // wait runs the event loop on this thread. If the thread still held the interpreter lock,
        // the pool thread could not enter Python and the wait would time out after 10 seconds.
        QVERIFY(done.wait(10000));
        QVERIFY(watcher.result().success);
    }
};

QTEST_GUILESS_MAIN(TestInspectorReader)
#include "test_inspector_reader.moc"
