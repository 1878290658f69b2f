#include <QTest>

#include <QImage>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "handlers/tool_job.h"

using namespace pelmar;

class TestToolJob : public QObject {
    Q_OBJECT

private slots:
    // The window scales and converts page images on its own thread, and Qt splits that work over its global
    // pool and waits for every piece. Tool jobs that each take long (recognition, comparison) must leave that
    // pool free, or the window stands still until they end.
    void longJobsLeaveTheWindowsImageWorkFree() {
        const int jobs = std::max(2, QThread::idealThreadCount());
        QSemaphore gate;
        std::atomic<int> started{0};
        std::vector<std::unique_ptr<ToolJob>> running;
        for (int i = 0; i < jobs; ++i) {
            running.push_back(std::make_unique<ToolJob>());
            QVERIFY(running.back()->start([&](JobControl&) {
                ++started;
                gate.acquire();
                return JobOutcome::success();
            }));
        }
        QTRY_COMPARE(started.load(), jobs);

        std::atomic<bool> released{false};
        std::thread releaser([&] {
            QThread::msleep(3000);
            released = true;
            gate.release(jobs);
        });
        const auto join = qScopeGuard([&] {
            releaser.join();
            for (auto& job : running) job->wait();
        });

        QImage page(2400, 3200, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        const QImage scaled = page.scaled(1200, 1600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage converted = page.convertToFormat(QImage::Format_RGB888);
        QVERIFY2(!released, "the image work waited for the tool jobs to end");
        QCOMPARE(scaled.size(), QSize(1200, 1600));
        QCOMPARE(converted.pixelColor(10, 10), QColor(Qt::white));
    }
};

QTEST_MAIN(TestToolJob)
#include "test_tool_job.moc"
