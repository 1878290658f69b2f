#pragma once

#include <thread>

namespace pelmar::app {

// Work the first view needs from libraries that take long to set up and are safe to set up on another
// thread, done on workers while the GUI thread makes the application object and the window:
//  - the system's font configuration (fontconfig's config files and font caches, 10-20 ms), started at once,
//    then the PDF engine's own set-up (a few milliseconds);
//  - Qt's image format plugins: the first image read asks every plugin whether it can read the image, which
//    loads all of them and their libraries (5-15 ms); then Qt's font list and the default font's file and
//    fallbacks. Started by read_image_formats() once the application object exists, since the plugins and
//    fonts are found through it.
// Both libraries guard their own set-up, so a GUI-thread reader that comes first does the work itself or
// waits for the worker's. wait_for_fonts() and wait() block until the work is done (at once when it is); the
// destructor waits too. Make it before the QApplication, on the GUI thread.
class StartUpWarmUp {
public:
    StartUpWarmUp();
    ~StartUpWarmUp();
    StartUpWarmUp(const StartUpWarmUp&) = delete;
    StartUpWarmUp& operator=(const StartUpWarmUp&) = delete;

    void read_image_formats();
    void wait_for_fonts();
    void wait();

private:
    std::thread fonts_;
    std::thread images_;
};

}  // namespace pelmar::app
