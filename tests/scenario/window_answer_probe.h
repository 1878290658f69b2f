#pragma once

#include <atomic>
#include <thread>

// How long the program's window takes to answer, measured from outside: another X client sends the window the
// window manager's ping (_NET_WM_PING, as a window manager asks whether a window still answers) again and
// again, each as soon as the last was answered, and times each answer. The program answers from its GUI
// thread's event loop, so the longest wait is (within a millisecond or two of the X server's round trip) the
// longest time its GUI thread was busy in one go while the probe ran. Needs DISPLAY to point at the (private)
// server; start and stop on one thread.
namespace pelmar::scenario {

class WindowAnswerProbe {
public:
    // `window`: the X window of the program's top-level window (QWidget::winId()).
    explicit WindowAnswerProbe(unsigned long window);
    // Stops the pings.
    ~WindowAnswerProbe();
    WindowAnswerProbe(const WindowAnswerProbe&) = delete;
    WindowAnswerProbe& operator=(const WindowAnswerProbe&) = delete;

    // Starts pinging on a thread of its own, counting afresh; false when the display cannot be opened.
    bool start();
    // Stops pinging and answers the longest wait for an answer, in milliseconds (a ping never answered counts
    // from its sending to the stop); -1 when no ping was sent.
    int stop();
    // How many pings were answered so far.
    int answered() const { return answered_.load(); }

private:
    void run(void* display);

    unsigned long window_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> sent_{0};
    std::atomic<int> longest_ms_{-1};
};

}  // namespace pelmar::scenario
