#pragma once

#include <QString>

// Keeps what the cache stores on disk readable by its owner alone: folders 0700, files 0600. Even the
// plaintext metadata (which documents were opened and when, their page counts, which pages were viewed)
// tells other local users too much.
//
// Threads: free functions without shared state; any thread.
namespace pelmar::core::persistent::storage {

// Creates `folder` with its missing parents. Every folder from the application data folder down to `folder`
// (when `folder` lies inside it) is set to 0700, also folders an earlier version made 0755; outside it only
// the folders made here are private. False, with a warning, when the folder cannot be made or a mode cannot
// be set.
bool make_private_folder(const QString& folder);

// Creates `path` empty with mode 0600 when missing (its folder private as above), or sets an existing file to
// 0600. For the SQLite files, which SQLite would otherwise create with the default mode. A link at `path` is
// refused. False, with a warning, on failure.
bool make_private_file(const QString& path);

}  // namespace pelmar::core::persistent::storage
