#include "tests/scenario/window_answer_probe.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite Qt's declarations.
#include <X11/Xlib.h>

namespace pelmar::scenario {
namespace {

using Clock = std::chrono::steady_clock;

// A little pause between an answer and the next ping, so the probe adds no load of its own worth speaking of.
constexpr auto kPause = std::chrono::milliseconds(2);

int elapsed_ms(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

WindowAnswerProbe::WindowAnswerProbe(unsigned long window) : window_(window) {}

WindowAnswerProbe::~WindowAnswerProbe() {
    stop();
}

bool WindowAnswerProbe::start() {
    if (thread_.joinable()) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // The answer goes to the root window for the window manager; any client listening there sees it too.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    XSync(display, False);
    stopping_ = false;
    answered_ = 0;
    sent_ = 0;
    longest_ms_ = -1;
    thread_ = std::thread([this, display] { run(display); });
    return true;
}

int WindowAnswerProbe::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return sent_.load() > 0 ? longest_ms_.load() : -1;
}

void WindowAnswerProbe::run(void* opened) {
    auto* display = static_cast<Display*>(opened);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    long serial = 0;
    while (!stopping_) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = ++serial;
        event.xclient.data.l[2] = long(window_);
        XSendEvent(display, window_, False, NoEventMask, &event);
        XFlush(display);
        const Clock::time_point sent = Clock::now();
        ++sent_;
        bool answered = false;
        while (!answered && !stopping_) {
            while (!answered && XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.window == root &&
                           reply.xclient.message_type == protocols && Atom(reply.xclient.data.l[0]) == ping &&
                           reply.xclient.data.l[1] == serial;
            }
            if (answered) break;
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            poll(&ready, 1, 1);
        }
        longest_ms_ = std::max(longest_ms_.load(), elapsed_ms(sent));
        if (answered) ++answered_;
        std::this_thread::sleep_for(kPause);
    }
    XCloseDisplay(display);
}

}  // namespace pelmar::scenario
