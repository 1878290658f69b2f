// A separate process around the program's painting thread, for the test of its lifetime: a job that paints
// text is taken by the thread, and the application object goes while the job is still in hand. Prints PAINTED
// when the job has drawn its text, APPLICATION GONE once the application object is destroyed, and then
// whether the thread takes another job (TAKEN) or refuses it (REFUSED).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bridge/detail/painting_thread.h"

int main(int argc, char** argv) {
    using pelmar::detail::PaintingThread;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        QGuiApplication app(argc, argv);
        std::atomic_bool begun{false};
        const bool taken = PaintingThread::shared().offer([&begun] {
            begun = true;
            // Still in hand as the application object starts to go.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QImage image(240, 40, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawText(10, 25, QStringLiteral("Painted as the program ends"));
            painter.end();
            std::puts("PAINTED");
            std::fflush(stdout);
        });
        if (!taken) return 1;
        while (!begun) std::this_thread::yield();
    }
    std::puts("APPLICATION GONE");
    std::puts(PaintingThread::shared().offer([] {}) ? "TAKEN" : "REFUSED");
    std::fflush(stdout);
    return 0;
}
