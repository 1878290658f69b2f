#pragma once

#include <QString>

// A folder of this user's own for short-lived working files (repaired copies, search index files): made under
// the session's runtime folder (else the temporary folder) with mode 0700, and refused when what stands there
// is a link, a file, another user's folder, or cannot be made private.
//
// Threads: a free function without shared state; any thread.
namespace pelmar {

// The path of the private folder `name` (one path segment), made if missing; empty when it cannot be had.
// Callers say why in their own words.
QString private_runtime_folder(const QString& name);

}  // namespace pelmar
