#pragma once

#include <sys/types.h>
#include <QString>

// A small real window manager (openbox) on the harness's private X server, as a desktop user has one: it
// decorates and places windows, gives the keyboard to a newly shown or re-activated window and hands it back
// after a dialog closes. Without one, nothing moves focus between top-level windows and a row could pass or fail
// for reasons no user ever meets.
namespace pelmar::scenario {

class PrivateWindowManager {
public:
    ~PrivateWindowManager() { stop(); }
    // Starts openbox on the display named by DISPLAY and waits until it has taken the screen (it announces
    // itself on the root window). False, with the reason in `error`, when the program is missing, exits or never
    // takes the screen; the server is then left without a manager.
    bool start(const QString& program, QString* error);
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace pelmar::scenario
