#pragma once

#include <QLoggingCategory>

// The program's logging categories. Each accessor constructs its category once, on first use, with every
// message type enabled; what finally passes is decided by the filter rules that install_logging() sets.
// Callable from any thread.
namespace pelmar {

const QLoggingCategory& brain_log();    // "pelmar.brain"
const QLoggingCategory& bridge_log();   // "pelmar.bridge"
const QLoggingCategory& handler_log();  // "pelmar.handler"
const QLoggingCategory& ui_log();       // "pelmar.ui"
const QLoggingCategory& layout_log();   // "pelmar.layout"
const QLoggingCategory& source_log();   // "pelmar.sources"
const QLoggingCategory& search_log();   // "pelmar.handlers.search"

// Categories of the encrypted cache live under "pelmar.persistent"; `area` names the sub-category
// ("crypto", "storage", ...). The same area always yields the same category object.
const QLoggingCategory& persistent_log(const char* area);

}  // namespace pelmar
