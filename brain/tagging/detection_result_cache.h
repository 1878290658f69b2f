#pragma once

#include "brain/tagging/brain_options.h"
#include "brain/tagging/tag_node.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The tags of the last complete detection run over a document, so that running detection again on an
// unchanged document reads them back instead of reading, rendering and judging every page again. One
// encrypted file per document, "<app data>/detection_cache/<doc hash>.tags.enc", holding the run's
// fingerprint (its pages and every option, with the format version) beside the tags: a run with another
// fingerprint, a file of an older format, one that does not decrypt or does not decode is a miss, never an
// error, and the next complete run replaces it. The structure store keeps the user's block edits; this file
// holds only what detection derives, so deleting it loses nothing.
//
// Threads: stateless static functions; any thread. Reads and writes go through EncryptedFile (atomic).
namespace pelmar::brain::tagging {

struct CachedDetection {
    QList<TagNode> tags;
    int page_count = 0;
};

class DetectionResultCache {
public:
    // What a run's tags depend on besides the document: its pages (first, last as requested) and options.
    static QByteArray fingerprint(int first_page, int last_page, const BrainOptions& options);
    // Empty when the platform has no application data folder or the hash is empty.
    static QString file_path(const QString& doc_hash);
    // The stored run when its fingerprint matches; nullopt on any miss (no file, other key, other
    // fingerprint, older format, damage).
    static std::optional<CachedDetection> load(const QString& doc_hash, const QByteArray& key,
                                               const QByteArray& fingerprint);
    // Replaces the document's file; false (the old file left as it was) when it cannot be written.
    static bool save(const QString& doc_hash, const QByteArray& key, const QByteArray& fingerprint,
                     const CachedDetection& run);
    static bool remove(const QString& doc_hash);

    // The byte form, apart from encryption; decode() gives nullopt for bytes it did not write.
    static QByteArray encode(const QByteArray& fingerprint, const CachedDetection& run);
    static std::optional<CachedDetection> decode(const QByteArray& bytes, const QByteArray& fingerprint);
};

}  // namespace pelmar::brain::tagging
