/*
 * Checks that ids taken from the process-wide generator are consecutive within a range, distinct
 * across ranges and threads, and refused for a range it does not know. The expected numbers carry
 * over from one test function to the next, so adding, removing or moving a call shifts what later
 * ones must expect.
 */
#include <QTest>

#include <memory>
#include <vector>

#include "tests/support/log_capture.h"
#include "support/layout/id_generator.h"

using pelmar::IdGenerator;

// One process, one generator: the test functions run in declaration order and share its counters.
class TestIdGenerator : public QObject {
    Q_OBJECT

private slots:
    void freshProcessStartsAtFirstIds() {
        QCOMPARE(IdGenerator::instance().next(u"runtime"), 1000);
        QCOMPARE(IdGenerator::instance().next(u"loaded"), 5000000);
        QCOMPARE(IdGenerator::instance().next(u"runtime"), 1001);
        QCOMPARE(IdGenerator::instance().next(u"loaded"), 5000001);
    }

    // Takes a runtime id after the refusal to show that no number was used up: 1001 was the last
    // one given, so 1002 must follow.
    void unknownRangeGivesNoId() {
        pelmar::test::LogCapture log;
        QCOMPARE(IdGenerator::instance().next(u"markup"), -1);
        QVERIFY(log.contains("[IdGenerator]"));
        // The known ranges are untouched by the refused call.
        QCOMPARE(IdGenerator::instance().next(u"runtime"), 1002);
    }

    void runtimeWrapsToFirstIdWithCriticalLog() {
        auto& gen = IdGenerator::instance();
        // 1003 is next; take ids up to and including 999,999.
        int last = 0;
        // QFAIL leaves the test function at the first wrong id, so a gap or repeat does not
        // produce a failure for each later number.
        for (int expected = 1003; expected <= 999999; ++expected) {
            last = gen.next(u"runtime");
            if (last != expected) {
                QFAIL(qPrintable(QStringLiteral("expected %1, got %2").arg(expected).arg(last)));
            }
        }
        QCOMPARE(last, 999999);
        // Capturing starts only after the loop, so the single entry expected below can come from
        // nothing but the wrap.
        pelmar::test::LogCapture log;
        QCOMPARE(gen.next(u"runtime"), 1000);  // the 999,001st id of the range
        QCOMPARE(log.count("OVERFLOW in range"), 1);
        const auto entries = log.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].type, QtCriticalMsg);
        QVERIFY(entries[0].message.contains("runtime"));
        QCOMPARE(gen.next(u"runtime"), 1001);
    }

    void rangesNeverMeet() {
        auto& gen = IdGenerator::instance();
        for (int i = 0; i < 1000; ++i) {
            QVERIFY(gen.next(u"runtime") < 1000000);
            QVERIFY(gen.next(u"loaded") >= 5000000);
        }
    }

    void concurrentTakesAreUnique() {
        auto& gen = IdGenerator::instance();
        constexpr int kPerThread = 2000;
        // One list per thread, so the only thing the threads share is the generator; the lists are
        // read after every thread has been waited for.
        QList<int> ids[4];
        std::vector<std::unique_ptr<QThread>> threads;
        for (auto& list : ids) {
            threads.emplace_back(QThread::create([&gen, &list] {
                for (int i = 0; i < kPerThread; ++i) {
                    list << gen.next(u"loaded");
                }
            }));
        }
        for (auto& t : threads) {
            t->start();
        }
        for (auto& t : threads) {
            QVERIFY(t->wait(30000));
        }
        QSet<int> all;
        for (const auto& list : ids) {
            for (int id : list) {
                all.insert(id);
            }
        }
        // The set drops repeated values, so its size reaches 4 * 2000 = 8000 only if no id was
        // handed out twice.
        QCOMPARE(all.size(), 4 * kPerThread);
    }
};

QTEST_GUILESS_MAIN(TestIdGenerator)
#include "test_id_generator.moc"
