#pragma once

#include <QString>

// The private folder that holds the plaintext working copies of open full-text indexes. It lies in the user's
// runtime folder (else the system temporary folder), is named after the user id and the cache it serves (so
// two caches of one user never share it), and must be a real folder owned by the user with mode 0700; a
// folder that fails that check is refused rather than used. Working copies are made there with mode 0600.
//
// Threads: static functions without shared state; any thread.
namespace pelmar::core::persistent::search {

class WorkingFolder {
public:
    // The folder, created when missing; empty when it cannot be made private.
    static QString path();
    // A new, empty working copy "pelmar_<uuid>.fts5" created exclusively with mode 0600, holding `content`;
    // empty on failure (nothing is left behind then).
    static QString create_file(const QByteArray& content);
    // Deletes every working copy in the folder; runs at start-up, when no index of this cache is open.
    // Returns how many were deleted.
    static int remove_stale();
};

}  // namespace pelmar::core::persistent::search
