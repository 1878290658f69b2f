#pragma once

#include <QString>

namespace pelmar {

// The filter rules the program sets at start-up: debug and info are dropped before any handler sees them;
// warnings and critical messages pass the filter.
inline constexpr const char* kLogFilterRules = "*.debug=false\n*.info=false\n*.warning=true\n*.critical=true\n";

// Installs the program's message handler, which discards every message it receives, and sets the filter rules.
// Called once, early in start-up, before any other object exists. Tests that need to see log output install
// their own handler afterwards (tests/support/log_capture.h).
void install_logging();

}  // namespace pelmar
