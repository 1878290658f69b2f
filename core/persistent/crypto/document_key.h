#pragma once

#include <QByteArray>
#include <QString>

// How a document's cache gets its key when it opens. The key store is asked once: a stored key is used; a new
// key is made only when the store answers that no entry exists, and then the document's old cache files
// (which no key can read any more) are removed before the new key is stored. Any other answer (the store
// unreachable, a read failure, an entry that is not a 32-byte key) leaves the entry untouched and the cache
// closed for the document, with the reason in `error`.
//
// Threads: any thread, one call at a time (it calls the key store and deletes folders); the cache's set-ups
// run one after another on a worker. The result owns its key; the caller wipes it (Crypto::wipe) when the
// cache closes.
namespace pelmar::core::persistent::crypto {

struct DocumentKeyResult {
    QByteArray key;        // 32 bytes on success, else empty
    bool created = false;  // true when the key was made now (and the document's old cache files removed)
    QString error;         // the reason when `key` is empty, in the words the cache reports to the user
    bool no_key_store = false;  // true when `key` is empty because no key store answers at all
};

class DocumentKey {
public:
    // Reasons: "OS keychain unavailable — persistent cache disabled", "key load failed: %1",
    // "key generation failed", "key store failed: %1" (%1 the key store's error text), or "invalid doc_hash".
    static DocumentKeyResult obtain(const QString& doc_hash);
};

}  // namespace pelmar::core::persistent::crypto
