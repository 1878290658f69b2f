#pragma once

// The lease of a tab's bridge lives with the bridges, where structure detection borrows it too.
#include "bridge/bridge_lease.h"
