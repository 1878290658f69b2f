#include "app/start_up_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include "support/logging/startup_trace.h"
#include "bridge/pdfium/engine.h"

namespace pelmar::app {
namespace {

// A 1 x 1 PNG.
constexpr unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void join(std::thread& worker) {
    if (worker.joinable()) worker.join();
}

}  // namespace

StartUpWarmUp::StartUpWarmUp()
    : fonts_([] {
          FcInit();
          startup_trace::mark("fonts read");
          // The PDF engine's set-up, which the first bridge made on the GUI thread would otherwise wait for.
          engine::ensure_initialised();
          startup_trace::mark("engine set up");
      }) {}

StartUpWarmUp::~StartUpWarmUp() {
    wait();
}

void StartUpWarmUp::read_image_formats() {
    if (images_.joinable()) return;
    images_ = std::thread([] {
        QBuffer device;
        device.setData(reinterpret_cast<const char*>(kTinyPng), int(sizeof kTinyPng));
        QImageReader reader(&device, "png");
        const bool read = !reader.read().isNull();
        startup_trace::mark(read ? "image formats loaded" : "image formats loaded (test image unread)");
        // Qt's font list, the default family's fallbacks and its font file are shared by every thread; a
        // text measured here has them ready for the window's first text.
        QFontDatabase::families();
        QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Search text… 100%"));
        startup_trace::mark("fonts listed");
    });
}

void StartUpWarmUp::wait_for_fonts() {
    join(fonts_);
}

void StartUpWarmUp::wait() {
    join(fonts_);
    join(images_);
}

}  // namespace pelmar::app
