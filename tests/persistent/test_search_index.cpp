// The full-text index: query building, accent folding, limits, snippets, the encrypted image across objects,
// the private plaintext working copy, and the index builder's counting (textless pages included) and threads.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTest>

#include <sys/stat.h>

#include "bridge/pdfium/engine.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/search/index_builder.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/search/working_folder.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "core/persistent/storage/text_store.h"
#include "tests/persistent/text_bridge.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

using namespace pelmar::core::persistent::search;
using pelmar::core::persistent::crypto::Crypto;
using pelmar::core::persistent::storage::DocCachePaths;
using pelmar::core::persistent::storage::TextStore;
using pelmar::test::TempXdg;
using pelmar::test::TextBridge;

namespace {

// Makes a document hash no other fixture shares: 32 random bytes written as 64 hex characters, so
// the caches of two fixtures never meet.
QString fresh_hash() {
    return QString::fromLatin1(Crypto::random_bytes(32).toHex());
}

// The permission bits of the entry at `path` itself: lstat does not follow a symbolic link, so a
// link would show its own mode. The file type is masked off, and -1, which equals no mode, stands
// for a path that cannot be examined.
int mode_of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Keeps the hits' order and any repeats, so comparing the result also checks the ranking and that
// no page is listed twice.
QList<int> pages_of(const QList<SearchHit>& hits) {
    QList<int> pages;
    for (const SearchHit& hit : hits) pages.append(hit.page);
    return pages;
}

// The hash and key are kept here so that a test can open the same document's index a second time.
// `xdg` is declared first, so it is set up before anything that depends on it and torn down after
// it.
struct Fixture {
    TempXdg xdg;
    QString hash = fresh_hash();
    QByteArray key = Crypto::random_key();
};

// An index builder's surroundings: a fresh document's stores and a bridge whose pages hold `texts`.
struct BuilderRig {
    explicit BuilderRig(const QStringList& texts) { bridge.texts = texts; }
    // Must stay ahead of `store` and `index`, whose initialisers read its hash and key. Members
    // are destroyed in reverse, so both are gone before the fixture is.
    Fixture f;
    std::shared_ptr<TextStore> store = std::make_shared<TextStore>(f.hash, f.key);
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>(f.hash, f.key);
    TextBridge bridge;
};

// `count` page texts made from `pattern` with the page's number.
QStringList numbered_pages(int count, const QString& pattern) {
    // Numbering starts at 0, so text i belongs to page i: with "page %1 text", page 7 holds "page
    // 7 text".
    QStringList texts;
    for (int i = 0; i < count; ++i) texts.append(pattern.arg(i));
    return texts;
}

}  // namespace

class SearchIndexTest : public QObject {
    Q_OBJECT

private slots:
    // Plain words are each quoted and joined by one space. A query with a star, a quote, a
    // parenthesis or the word "or" counts as written in the query language and passes through
    // unchanged.
    void matchExpressionFollowsTheQueryKind_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expression");
        QTest::newRow("two words") << "cat dog"
                                   << "\"cat\" \"dog\"";
        QTest::newRow("runs of space") << "cat \t  dog"
                                       << "\"cat\" \"dog\"";
        QTest::newRow("prefix is raw") << "cat*"
                                       << "cat*";
        QTest::newRow("or is raw, any case") << "cats or dogs"
                                             << "cats or dogs";
        // An unbalanced quote is not repaired here. The failure comes when the query is run, as
        // queriesReportTheirFailures shows with "alpha behind a lone quote.
        QTest::newRow("quote is raw") << "say \"hi"
                                      << "say \"hi";
        QTest::newRow("parenthesis is raw") << "(a)"
                                            << "(a)";
        // Within the quotes the hyphen is part of the text to find and cannot be taken for query
        // syntax.
        QTest::newRow("hyphen word is one phrase") << "co-op"
                                                   << "\"co-op\"";
    }
    void matchExpressionFollowsTheQueryKind() {
        QFETCH(QString, query);
        QFETCH(QString, expression);
        QCOMPARE(SearchIndex::match_expression(query), expression);
    }

    void plainSnippetDropsMarksAndIsCut_data() {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("plain");
        QTest::newRow("marks") << "a <b>cat</b> sat"
                               << "a cat sat";
        // Whatever stands between < and the next > is dropped, whether or not it is a mark. The
        // spaces on both sides stay, which leaves two between a and c.
        QTest::newRow("angle text") << "a < b > c"
                                    << "a  c";
        QTest::newRow("lone >") << "x > y"
                                << "x > y";
        // The cut keeps 400 characters and adds the ellipsis after them, so the result is again
        // 401 characters long.
        QTest::newRow("401 chars") << QString(401, QLatin1Char('x')) << QString(400, QLatin1Char('x')) + "…";
    }
    void plainSnippetDropsMarksAndIsCut() {
        QFETCH(QString, snippet);
        QFETCH(QString, plain);
        QCOMPARE(SearchIndex::plain_snippet(snippet), plain);
    }

    void unaccentedWordFindsAccentedText() {
        Fixture f;
        SearchIndex index(f.hash, f.key);
        QVERIFY(index.is_ready());
        QVERIFY(index.insert(0, QStringLiteral("Le Café de Flore")));
        QVERIFY(index.insert(1, QStringLiteral("nothing here")));
        const QList<SearchHit> hits = index.query(QStringLiteral("cafe"), 10);
        // A failed QCOMPARE leaves the test, so hits[0] below is read only when there is exactly
        // one hit.
        QCOMPARE(pages_of(hits), QList<int>{0});
        // The marks go around the word as the page spells it, accent included, not around the
        // folded form that was searched.
        QVERIFY(hits[0].snippet.contains(QStringLiteral("<b>Café</b>")));
        QCOMPARE(hits[0].plain_snippet, QStringLiteral("Le Café de Flore"));
        QCOMPARE(index.query_pages(QStringLiteral("CAFE"), 10), QList<int>{0});
        QCOMPARE(index.last_error(), SearchError::Ok);
    }

    void queriesReportTheirFailures() {
        Fixture f;
        SearchIndex index(f.hash, f.key);
        QVERIFY(index.insert(0, QStringLiteral("alpha beta")));
        QVERIFY(index.query(QStringLiteral("  \t "), 10).isEmpty());
        QCOMPARE(index.last_error(), SearchError::EmptyQuery);
        // The quote makes this a raw query, and its missing partner makes the database refuse it.
        // That gives a different code from a query that is blank.
        QVERIFY(index.query(QStringLiteral("\"alpha"), 10).isEmpty());
        QCOMPARE(index.last_error(), SearchError::QueryFailed);
        QVERIFY(!index.insert(-1, QStringLiteral("x")));
        QCOMPARE(index.last_error(), SearchError::DatabaseError);
        // The refused calls before this leave the index usable. The words may stand in either
        // order on the page, but all must be there: "alpha gamma" finds nothing.
        QCOMPARE(pages_of(index.query(QStringLiteral("beta alpha"), 10)), QList<int>{0});
        QVERIFY(index.query(QStringLiteral("alpha gamma"), 10).isEmpty());
    }

    void limitsAreClamped_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        // A limit of zero or less means the default of 100, not "no hits" and not "no limit".
        QTest::newRow("zero") << 0 << 100;
        QTest::newRow("negative") << -5 << 100;
        QTest::newRow("250") << 250 << 250;
        // 5000 is cut to the ceiling of 1000, while 250 lies inside the range and is used as
        // given.
        QTest::newRow("5000") << 5000 << 1000;
    }
    void limitsAreClamped() {
        QFETCH(int, limit);
        QFETCH(int, expected);
        Fixture f;
        SearchIndex index(f.hash, f.key);
        QList<QString> texts;
        // With 1200 matching pages, more than the ceiling, a result of 1000 can come only from the
        // limit and not from a lack of rows.
        for (int i = 0; i < 1200; ++i) texts.append(QStringLiteral("common word %1").arg(i));
        QCOMPARE(index.insert_bulk(texts), 1200);
        const QList<SearchHit> hits = index.query(QStringLiteral("common"), limit);
        QCOMPARE(hits.size(), expected);
        // Both kinds of query must apply the same limit and give the pages in the same order.
        QCOMPARE(index.query_pages(QStringLiteral("common"), limit), pages_of(hits));
    }

    void imageCarriesRowsToTheNextObject() {
        Fixture f;
        {
            SearchIndex index(f.hash, f.key);
            QVERIFY(index.insert(3, QStringLiteral("persistent words")));
            // Inserting a page again adds a second row and replaces nothing, so indexed_count is 2
            // for one page. A caller that wants one row a page has to ask has_page first.
            QVERIFY(index.insert(3, QStringLiteral("twice")));
            QCOMPARE(index.indexed_count(), 2);
            QVERIFY(index.close());
            // After close the index takes no more rows and counts as empty, instead of giving the
            // number it last held.
            QVERIFY(!index.insert(4, QStringLiteral("late")));
            QCOMPARE(index.last_error(), SearchError::NotReady);
            QCOMPARE(index.indexed_count(), 0);
        }
        QVERIFY(QFileInfo::exists(DocCachePaths::index_file(f.hash)));
        // Looks at the bytes as they lie on disk: the page's words must not be readable in them.
        QVERIFY(!pelmar::core::persistent::storage::EncryptedFile::read_raw(DocCachePaths::index_file(f.hash))
                     .contains("persistent words"));
        SearchIndex again(f.hash, f.key);
        QCOMPARE(again.indexed_count(), 2);
        QVERIFY(again.has_page(3));
        QCOMPARE(pages_of(again.query(QStringLiteral("persistent"), 5)), QList<int>{3});

        // An image this key cannot read is derived data that can never be read again: it goes, and the index
        // starts empty to be built anew, rather than leaving the document's cache closed on every open.
        SearchIndex wrong_key(f.hash, Crypto::random_key());
        QVERIFY(wrong_key.is_ready());
        QCOMPARE(wrong_key.indexed_count(), 0);
        QVERIFY(!QFileInfo::exists(DocCachePaths::index_file(f.hash)));
        QVERIFY(wrong_key.insert(0, QStringLiteral("rebuilt words")));
        QCOMPARE(pages_of(wrong_key.query(QStringLiteral("rebuilt"), 5)), QList<int>{0});
    }

    void workingCopyIsPrivateAndGoneAfterClose() {
        Fixture f;
        SearchIndex index(f.hash, f.key);
        QVERIFY(index.insert(0, QStringLiteral("secret page text")));
        // Kept from before the close, so that the check below looks for the very file that held
        // the plaintext.
        const QString working = index.working_path();
        QVERIFY(QFileInfo::exists(working));
        QCOMPARE(QFileInfo(working).absolutePath(), WorkingFolder::path());
        QCOMPARE(mode_of(working), 0600);
        QCOMPARE(mode_of(WorkingFolder::path()), 0700);
        QVERIFY(index.close());
        QVERIFY(!QFileInfo::exists(working));
        // Hidden names are listed too, so a side file left next to the working copy would also
        // fail the test.
        QVERIFY(QDir(WorkingFolder::path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void staleWorkingCopiesAreRemovedAtStart() {
        TempXdg xdg;
        const QString stale = WorkingFolder::create_file("left by a crashed run");
        QVERIFY(QFileInfo::exists(stale));
        // The return value is the number of files removed. It is exactly 1 because the temporary
        // surroundings are new and hold just the file made above.
        QCOMPARE(WorkingFolder::remove_stale(), 1);
        QVERIFY(!QFileInfo::exists(stale));
    }

    void builderReportsProgressEveryInterval() {
        BuilderRig rig(numbered_pages(250, QStringLiteral("page %1 text")));
        // Binds by position, so the names must follow the order in which BuilderRig declares its
        // members. They refer to the rig's own members; nothing is copied.
        auto& [f, store, index, bridge] = rig;
        auto* builder = new IndexBuilder(&bridge, store, index, 250, true);
        builder->setAutoDelete(false);
        builder->set_progress_interval(100);
        QSignalSpy progress(builder, &IndexBuilder::progress);
        QSignalSpy finished(builder, &IndexBuilder::finished);
        // Called directly, not through a pool, so the build runs on this thread and both spies are
        // complete when it returns.
        builder->run();
        // With 250 pages and an interval of 100, reports come at 100 and 200, and a last one at
        // 250 although that is no multiple of the interval.
        QCOMPARE(progress.size(), 3);
        QCOMPARE(progress[0], (QVariantList{100, 250}));
        QCOMPARE(progress[1], (QVariantList{200, 250}));
        QCOMPARE(progress[2], (QVariantList{250, 250}));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), true);
        QCOMPARE(index->indexed_count(), 250);
        QCOMPARE(store->load(7), QStringLiteral("page 7 text"));
        delete builder;

        // A second pass skips every indexed page without extracting.
        auto* again = new IndexBuilder(&bridge, store, index, 250, true);
        again->setAutoDelete(false);
        QSignalSpy again_progress(again, &IndexBuilder::progress);
        again->run();
        // The counter still stands at the first pass's 250, so the second pass read no page. It
        // reports progress just once.
        QCOMPARE(bridge.extractions.load(), 250);
        QCOMPARE(again_progress.size(), 1);
        delete again;
    }

    // The builder puts its rows into the index a batch of pages at a time; a build cancelled partway (the tab
    // closed) still keeps every page it read, and the next run reads only the rest.
    void aCancelledBuildKeepsEveryPageItRead() {
        BuilderRig rig(numbered_pages(40, QStringLiteral("page %1 text")));
        auto& [f, store, index, bridge] = rig;
        // Set before the build starts, so that page 0 is already held at the gate.
        bridge.gated = true;
        auto* builder = new IndexBuilder(&bridge, store, index, 40, true);
        // Taken before the start, because the pool deletes the builder once its run ends. The
        // state can still be used after that.
        const auto state = builder->state();
        // Declared after the rig, so it is destroyed first: its destructor waits for running work,
        // and the builder never outlives the bridge it reads from.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.start(builder);
        // Each round waits until the builder has reached a page and lets it go on, except at page
        // 20. The loop therefore ends with pages 0 to 19 read and page 20 held at the gate.
        for (int page = 0; page <= 20; ++page) {
            QVERIFY(bridge.reached.tryAcquire(1, 10000));
            if (page < 20) bridge.gate.release();
        }
        state->cancelled.store(true);  // while page 20 is being read
        bridge.gate.release();
        QVERIFY(pool.waitForDone(10000));
        // Page 20 was in hand when the cancel came and is still finished and indexed: pages 0 to
        // 20 make 21.
        QCOMPARE(bridge.extractions.load(), 21);
        QCOMPARE(index->indexed_count(), 21);

        // The second run is on this thread, where nobody would be left to open the gate, so the
        // gate has to be off.
        bridge.gated = false;
        IndexBuilder again(&bridge, store, index, 40, true);
        again.setAutoDelete(false);
        again.run();
        // 21 pages from the cancelled run and the remaining 19 from this one; a page read twice
        // would push the count above 40.
        QCOMPARE(bridge.extractions.load(), 40);
        QCOMPARE(index->indexed_count(), 40);
        QCOMPARE(pages_of(index->query(QStringLiteral("\"page 33\""), 5)), QList<int>{33});
    }

    void pagesWithoutTextStillMarkTheDocumentIndexed() {
        BuilderRig rig({QString(), QStringLiteral("only text"), QString()});
        auto& [f, store, index, bridge] = rig;
        IndexBuilder builder(&bridge, store, index, 3, true);
        builder.setAutoDelete(false);
        QSignalSpy finished(&builder, &IndexBuilder::finished);
        builder.run();
        QCOMPARE(finished[0][0].toBool(), true);
        // A page without text gets a row too. Without it the count would stay at 1 of 3 and the
        // document would never look fully indexed.
        QCOMPARE(index->indexed_count(), 3);
        QVERIFY(index->has_page(0));
        QCOMPARE(pages_of(index->query(QStringLiteral("text"), 10)), QList<int>{1});
    }

    void builderStopsWhenCancelledOrMissingParts() {
        BuilderRig rig({QStringLiteral("a"), QStringLiteral("b")});
        auto& [f, store, index, bridge] = rig;
        IndexBuilder cancelled(&bridge, store, index, 2, true);
        cancelled.setAutoDelete(false);
        cancelled.cancel();
        QSignalSpy progress(&cancelled, &IndexBuilder::progress);
        QSignalSpy finished(&cancelled, &IndexBuilder::finished);
        cancelled.run();
        QCOMPARE(progress[0], (QVariantList{0, 2}));
        QCOMPARE(finished[0][0].toBool(), false);
        QCOMPARE(bridge.extractions.load(), 0);
        // `ended` is released after a cancelled run as well, so whoever waits for the build to end
        // is not left waiting.
        QVERIFY(cancelled.state()->ended.tryAcquire());

        IndexBuilder missing(&bridge, store, nullptr, 2, true);
        missing.setAutoDelete(false);
        QSignalSpy error(&missing, &IndexBuilder::error);
        missing.run();
        QCOMPARE(error[0][0].toString(), QStringLiteral("IndexBuilder: missing dependency"));
        QCOMPARE(bridge.extractions.load(), 0);
    }

    void builderThreadAndGuiThreadEachUseTheirOwnConnection() {
        BuilderRig rig(numbered_pages(400, QStringLiteral("needle %1 hay")));
        auto& [f, store, index, bridge] = rig;
        pelmar::test::LogCapture log;
        auto* builder = new IndexBuilder(&bridge, store, index, 400, true);
        auto state = builder->state();
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.start(builder);
        // Searching and counting on this thread while the builder writes on its own.
        int last = 0;
        // Waits at most 1 ms for the end of the build, then searches again, so reads on this
        // thread keep overlapping the builder's writes.
        while (!state->ended.tryAcquire(1, 1)) {
            const int count = index->indexed_count();
            // Rows are only added during a build, so a count that falls would mean this connection
            // saw an inconsistent state.
            QVERIFY(count >= last);
            last = count;
            index->query(QStringLiteral("needle"), 50);
        }
        pool.waitForDone();
        QCOMPARE(index->indexed_count(), 400);
        // The limit is given as 1000 because the default of 100 would cut the 400 hits.
        QCOMPARE(index->query(QStringLiteral("needle"), 1000).size(), 400);
        QVERIFY(index->close());
        // Qt's own complaint when a connection is used from a thread that did not open it.
        QVERIFY(!log.contains(QStringLiteral("does not belong to the calling thread")));
    }

    // While the user turns pages, the builder takes no further page: the page in hand when the user began is
    // finished, the rest waits, however long the user keeps reading (longer than any fixed pause). Once the user
    // stops, the build ends.
    void builderStandsBackWhileTheUserNavigates_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("reading_ms");
        QTest::addColumn<int>("turn_every_ms");
        QTest::addColumn<int>("most_pages_read");
        // The allowance is two pages here and one in the slower row. Both documents are far
        // longer, so a builder that did not wait would overrun it.
        QTest::newRow("quick page turns") << 2000 << 400 << 10 << 2;
        QTest::newRow("a page a tenth of a second for 7 s") << 300 << 7000 << 100 << 1;
    }

    void builderStandsBackWhileTheUserNavigates() {
        QFETCH(int, pages);
        QFETCH(int, reading_ms);
        QFETCH(int, turn_every_ms);
        QFETCH(int, most_pages_read);
        BuilderRig rig(numbered_pages(pages, QStringLiteral("page %1 text")));
        auto& [f, store, index, bridge] = rig;
        bridge.gated = true;
        auto* builder = new IndexBuilder(&bridge, store, index, pages, true);
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.start(builder);
        QVERIFY(bridge.reached.tryAcquire(1, 10000));  // the builder is on page 0

        // Noted before page 0 is let go, so the builder already finds the user active when it
        // looks for its next page.
        pelmar::engine::note_foreground_activity();
        // Switched off before the permit is given. In the other order the builder could reach page
        // 1 with the gate still on and wait there for a permit that never comes.
        bridge.gated = false;
        bridge.gate.release();
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < reading_ms) {
            pelmar::engine::note_foreground_activity();
            QThread::msleep(turn_every_ms);
        }
        const int taken = bridge.extractions.load();
        QVERIFY2(taken <= most_pages_read,
                 qPrintable(QStringLiteral("%1 pages read while the user read on").arg(taken)));

        // No more activity is noted from here on, so the build has to resume by itself for this
        // wait to end.
        pool.waitForDone();
        QCOMPARE(index->indexed_count(), pages);
    }

    // The builder reads pages on a thread of lowered priority (nice 10), so the visible page's render and the
    // window come first for the processor.
    void builderReadsAtLowPriority() {
        BuilderRig rig(numbered_pages(3, QStringLiteral("page %1")));
        auto& [f, store, index, bridge] = rig;
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        // Run in the pool because the bridge records the nice value of the thread that reads, and
        // the lowered priority should fall on a worker, not on the test's own thread.
        pool.start(new IndexBuilder(&bridge, store, index, 3, true));
        pool.waitForDone();
        QCOMPARE(bridge.extractions.load(), 3);
        QCOMPARE(bridge.reader_nice.load(), 10);
    }
};

QTEST_GUILESS_MAIN(SearchIndexTest)
#include "test_search_index.moc"
