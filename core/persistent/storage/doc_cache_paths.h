#pragma once

#include <QLoggingCategory>
#include <QString>

// Where per-document cache data lives, and the identity of a document. Under the base root (Qt's
// AppDataLocation):
//   cache/HASH/render/page_PPPPP_zZZZ.webp.enc   rendered pages       cache/HASH/manifest.sqlite  their
//   manifest cache/annotations/HASH/page_PPPPP.json.enc   annotation pages     cache/tracking.db quota
//   tracking text/HASH/page_PPPPP.txt.enc                 page text            index/HASH.enc full-text index
// A document's cache, as measured and removed here, is cache/HASH, text/HASH and index/HASH.enc; the
// annotation folder is not part of it.
//
// Threads: static functions without shared state; any thread. Safety: every function that takes a hash checks
// it first (exactly 64 hex characters) and answers empty, 0 or false otherwise, so no caller-supplied text
// ever becomes a path part unchecked.
namespace pelmar::core::persistent::storage {

// "pelmar.persistent.storage.paths".
const QLoggingCategory& lcPaths();

class DocCachePaths {
public:
    // Exactly 64 characters, each 0-9, a-f or A-F.
    static bool is_valid_hash(const QString& hash);

    // The application data folder (not created), or empty with a warning when the platform has none.
    static QString base_root();
    static QString cache_root();
    static QString text_root();
    static QString index_root();

    static QString doc_root(const QString& hash);
    static QString text_dir(const QString& hash);
    static QString index_file(const QString& hash);
    static QString render_dir(const QString& hash);
    static QString manifest_file(const QString& hash);
    // cache/annotations/HASH: beside the document root, not inside it.
    static QString annotation_dir(const QString& hash);

    // "page_00007.txt.enc"; empty for a negative page.
    static QString text_filename(int page);
    // "page_00007_z150.webp.enc"; empty when page or zoom is negative.
    static QString render_filename(int page, int zoom);
    static QString text_file(const QString& hash, int page);
    static QString render_file(const QString& hash, int page, int zoom);

    // Creates the render folder, the text folder and the index root, each private (0700, see
    // private_paths.h).
    static bool ensure_dirs(const QString& hash);
    // Bytes of the document's cache (document root, text folder, index file).
    static qint64 document_size(const QString& hash);
    // Bytes under the cache, text and index roots.
    static qint64 total_cache_size();
    // Deletes the document's cache; true when nothing failed (missing parts count as success). Leaves the
    // annotation folder alone.
    static bool remove_document(const QString& hash);
    // Deletes the document's annotation folder; true when it is gone (or never was).
    static bool remove_annotations(const QString& hash);

    // SHA-256 of (file size as 8 bytes big-endian + SHA-256 of the anchor), 64 lower-case hex characters. The
    // anchor is the whole file up to 2 MiB, else its first MiB followed by its last MiB. Empty for an empty
    // path, a missing or empty file, a folder, or a file that cannot be read.
    static QString document_hash(const QString& pdf_path);
};

}  // namespace pelmar::core::persistent::storage
