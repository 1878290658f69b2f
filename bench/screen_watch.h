#pragma once

// Reading the X server's screen for the benchmarks that time what a user sees (bench_startup, bench_viewing):
// a sampled copy of the screen (every kStride-th pixel each way, enough to see a window or a page change and
// cheap to keep), and the moment a series of such frames settled. Include after Qt's headers: Xlib's macros
// (Bool, Status, None) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace pelmar::bench {

inline constexpr int kStride = 4;

struct Frame {
    double ms;
    std::vector<uint32_t> pixels;
};

class ScreenReader {
public:
    ScreenReader() : display_(XOpenDisplay(nullptr)) {}
    ~ScreenReader() {
        if (display_) XCloseDisplay(display_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    int width() const { return display_ ? DisplayWidth(display_, DefaultScreen(display_)) : 0; }
    int height() const { return display_ ? DisplayHeight(display_, DefaultScreen(display_)) : 0; }
    // The whole screen, sampled.
    std::vector<uint32_t> grab() { return grab(0, 0, width(), height()); }
    // The rectangle (x, y, w, h) of the screen, sampled.
    std::vector<uint32_t> grab(int x, int y, int w, int h) {
        const int screen = DefaultScreen(display_);
        XImage* image = XGetImage(display_, RootWindow(display_, screen), x, y, unsigned(w), unsigned(h),
                                  AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (!image) return out;
        out.reserve(size_t(w / kStride + 1) * size_t(h / kStride + 1));
        for (int row = 0; row < h; row += kStride)
            for (int col = 0; col < w; col += kStride) out.push_back(uint32_t(XGetPixel(image, col, row)));
        XDestroyImage(image);
        return out;
    }

private:
    Display* display_;
};

inline double differing_share(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return double(differ) / double(a.size());
}

// The first moment from which every frame stays within 1% of the last one.
inline double settled_at(const std::vector<Frame>& frames) {
    if (frames.size() < 2) return -1;
    const std::vector<uint32_t>& last = frames.back().pixels;
    double at = frames.back().ms;
    for (size_t i = frames.size(); i-- > 1;) {
        if (differing_share(frames[i].pixels, last) >= 0.01) break;
        at = frames[i].ms;
    }
    return at;
}

}  // namespace pelmar::bench
