#pragma once

#include <QList>

#include "bus/signal.h"

namespace pelmar {

// The whole command vocabulary: 340 rows, in a fixed order that is neither id nor name order. Builds a new
// list on every call (callers own it) and logs "[all_contracts] Built 340 contracts" at info level. Any
// thread.
QList<SignalContract> all_contracts();

}  // namespace pelmar
