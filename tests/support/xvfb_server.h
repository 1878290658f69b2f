#pragma once

#include <sys/types.h>
#include <QString>
#include <functional>

// A private X server for one test process: Xvfb started with -displayfd, so the server itself picks an unused
// display and writes its number to our pipe once it accepts connections; parallel tests never collide.
namespace pelmar::test {

// In a child just forked from `parent`, before it runs its program: the child is killed when the thread that
// forked it ends, however that ends, so a test that crashes leaves no server or window manager behind holding
// the test runner's output open. Ends the child at once when `parent` is already gone.
void end_with_parent(int parent);

class PrivateXServer {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;

    ~PrivateXServer() { stop(); }
    // False (with the reason in `error`) when the server did not start.
    bool start(const QString& program, QString* error);
    void stop();
    int display() const { return display_; }

private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// Starts Xvfb, points DISPLAY and the Qt platform at it and calls `run` (which makes the QApplication and
// runs the tests). Returns run's result, or 77 (a ctest skip) when Xvfb is missing or will not start.
int run_on_private_x_server(const std::function<int()>& run);

}  // namespace pelmar::test
