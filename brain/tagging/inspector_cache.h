#pragma once

#include "brain/tagging/inspector_records.h"

#include <QByteArray>
#include <QString>

// Inspector results per document, so that a document passes through the interpreter once: a memory level
// (64 MiB by estimate, least recently used first out) and a disk level of encrypted files in
// "inspector_cache" under the application data folder (512 MiB, oldest-written first out). Entries are keyed
// by the document identity hash; the caller passes the document key on every save, load and verify and the
// cache keeps none.
//
// Threads: static operations on process-wide state behind one mutex; any thread. Files are read, written and
// deleted with the mutex released (only the folder listing of a disk scan runs under it), so two threads
// missing the same hash at once both read the file. A hash that is not exactly 64 lower-case hex characters
// never reaches the disk: its file path is empty and the disk level is skipped for it.
namespace pelmar::brain::tagging {

class InspectorCache {
public:
    struct Stats {
        int memory_entries = 0;
        qint64 memory_bytes = 0;
        qint64 memory_hits = 0;
        qint64 memory_misses = 0;
        int disk_files = 0;
        qint64 disk_bytes = 0;
        qint64 disk_hits = 0;
        qint64 disk_misses = 0;
        qint64 writes = 0;
        qint64 total_hits = 0;
        qint64 removals = 0;
        qint64 evictions = 0;
    };

    static constexpr qint64 kDefaultMemoryMaxBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kDefaultDiskMaxBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kMinMaxBytes = 1024 * 1024;

    // False for an empty hash or while disabled; true when held in memory or as a file (even one that would
    // not decode). Changes no counter.
    static bool exists(const QString& hash);
    // Ignores the switch.
    static bool is_in_memory(const QString& hash);
    // Memory first, then the file (a good file is promoted to memory). A miss returns success false with only
    // doc_hash set. A file that does not decode is deleted; one that does not decrypt (another key) is kept.
    static InspectorResult load(const QString& hash, const QByteArray& key);
    // The memory level only; ignores the switch.
    static InspectorResult get_from_memory(const QString& hash);
    // Applies the disk bound (before writing, so the folder may exceed it by this file), writes the file,
    // then stores the memory entry. False for an empty hash or list, while disabled, or when the write fails
    // (the memory level is then left as it was).
    static bool save(const QString& hash, const QByteArray& key, const InspectorNodes& nodes, int page_count);
    // Stores the memory entry only (while enabled).
    static void put_in_memory(const QString& hash, const InspectorNodes& nodes, int page_count);
    // Drops the memory entry and deletes the file; true when either was there. Ignores the switch.
    static bool remove(const QString& hash);
    // Whether the file exists, decrypts and holds at least one node. No lock, no counter, no change.
    static bool verify(const QString& hash, const QByteArray& key);

    static void clear_memory();
    // Deletes every cache file (memory entries stay); returns how many were deleted.
    static int clear_disk();
    static int clear_all();
    // Applies the disk bound now; returns how many files were deleted.
    static int evict_lru_disk();

    static void set_enabled(bool enabled);
    static bool is_enabled();
    // Below 1 MiB means 1 MiB. The memory bound is applied at once; the disk bound at the next save.
    static void set_memory_max_bytes(qint64 bytes);
    static void set_disk_max_bytes(qint64 bytes);

    static Stats stats();
    static void reset_stats();
    static void refresh_disk_stats();

    // The folder, or empty when the platform has no application data folder.
    static QString cache_directory();
    // HASH.json.enc in that folder; empty for a hash that is not 64 lower-case hex characters.
    static QString disk_cache_path(const QString& hash);

    // The memory estimate of a node list: per node 128 bytes plus two per UTF-16 unit of text and family.
    static qint64 estimate_bytes(const InspectorNodes& nodes);
    // Exactly 64 characters 0-9 and a-f.
    static bool is_cache_hash(const QString& hash);
};

}  // namespace pelmar::brain::tagging
