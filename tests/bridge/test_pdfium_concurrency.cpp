// The engine is not thread-safe: pool-thread rendering on one bridge must not overlap character queries and
// calls on other bridges. Every result here must match the one computed with no other thread running.
#include <QAtomicInt>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTest>

#include <atomic>
#include <thread>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

class PdfiumConcurrencyTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString pdf_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        pdf_ = dir_.filePath(QStringLiteral("pages.pdf"));
        test::PageSpec page;
        page.text.append(test::TextRun{QStringLiteral("Concurrent engine access"), 72, 700, 14});
        page.rects.append(test::FilledRect{QRectF(100, 100, 200, 200), QColor(0, 0, 255)});
        QVERIFY(test::make_pdf(pdf_, {page, page, page}));
    }

    void poolRenderingOnTwoBridgesDoesNotDisturbTextQueriesOnOthers() {
        PdfiumBridge renderer, second_renderer, reader, third;
        QVERIFY(renderer.open(pdf_));
        QVERIFY(second_renderer.open(pdf_));
        QVERIFY(reader.open(pdf_));
        QVERIFY(third.open(pdf_));

        const QImage expected_image = renderer.render_page(0, 1.0f);
        TextPageHandle handle = reader.load_text_page(0);
        QVERIFY(handle);
        const int count = reader.text_char_count(handle);
        QVERIFY(count > 10);
        QList<QRectF> boxes;
        QList<QColor> colours;
        for (int i = 0; i < count; ++i) {
            boxes << reader.char_box(handle, i);
            colours << reader.char_color(handle, i);
        }
        const QString expected_text = third.extract_text(1);

        QAtomicInt mismatches = 0;
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QList<QFuture<void>> jobs;
        for (int t = 0; t < 4; ++t) {
            PdfiumBridge& bridge = t % 2 ? renderer : second_renderer;
            jobs << QtConcurrent::run(&pool, [&] {
                for (int i = 0; i < 60; ++i) {
                    if (bridge.render_page(i % 3, 1.0f) != expected_image) mismatches.ref();
                    if (third.page_count() != 3) mismatches.ref();
                }
            });
        }
        int rounds = 0;
        while (std::any_of(jobs.cbegin(), jobs.cend(), [](const QFuture<void>& f) { return !f.isFinished(); }) ||
               rounds < 3) {
            for (int i = 0; i < count; ++i) {
                QCOMPARE(reader.char_box(handle, i), boxes.at(i));
                QCOMPARE(reader.char_color(handle, i), colours.at(i));
            }
            QCOMPARE(third.extract_text(1), expected_text);
            ++rounds;
        }
        for (auto& job : jobs) job.waitForFinished();
        reader.close_text_page(handle);
        QCOMPARE(mismatches.loadRelaxed(), 0);
    }

    // What the window asks while it paints and pages (is a document open, its path, its page count, a page's
    // size) is answered while another thread holds the engine, as a long render does; and a page-list
    // change is seen at once.
    void windowFactsAnswerWhileAnotherThreadHoldsTheEngine() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf_));
        const QSizeF size = bridge.page_size(1);
        QVERIFY(size.width() > 0);

        QSemaphore holding, done;
        std::atomic<bool> still_holding{false};
        std::thread engine_user([&] {
            engine::EngineLock engine;
            still_holding = true;
            holding.release();
            // Held until this thread is told, or for 3 s at most (so a waiting caller cannot hang the test).
            done.tryAcquire(1, 3000);
            still_holding = false;
        });
        holding.acquire();
        const bool open = bridge.is_open();
        const QString path = bridge.current_path();
        const int pages = bridge.page_count();
        const QSizeF second = bridge.page_size(1);
        const bool answered_meanwhile = still_holding;
        done.release();
        engine_user.join();
        QVERIFY2(answered_meanwhile, "the answers waited for the engine");
        QVERIFY(open);
        QCOMPARE(path, pdf_);
        QCOMPARE(pages, 3);
        QCOMPARE(second, size);

        QVERIFY(bridge.delete_page(0));
        QCOMPARE(bridge.page_count(), 2);
        QVERIFY(bridge.insert_page(0, 200, 300));
        QCOMPARE(bridge.page_count(), 3);
        QCOMPARE(bridge.page_size(0), QSizeF(200, 300));
        QVERIFY(bridge.rotate_page(0, 90));
        QCOMPARE(bridge.page_size(0), QSizeF(300, 200));
        bridge.close();
        QVERIFY(!bridge.is_open());
        QCOMPARE(bridge.page_count(), 0);
        QCOMPARE(bridge.page_size(0), QSizeF(-1, -1));
    }
};

QTEST_GUILESS_MAIN(PdfiumConcurrencyTest)
#include "test_pdfium_concurrency.moc"
