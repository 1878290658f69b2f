/*
 * Runs fontconfig's start-up on a worker thread that begins at construction.
 */
#include "app/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include "app/logging/startup_trace.h"

namespace pelmar::app {

FontWarmUp::FontWarmUp()
    : worker_([] {
          FcInit();
          startup_trace::mark("fonts read");
      }) {}

FontWarmUp::~FontWarmUp() {
    wait();
}

void FontWarmUp::wait() {
    // False after the first join, so later calls return at once.
    if (worker_.joinable()) worker_.join();
}

}  // namespace pelmar::app
