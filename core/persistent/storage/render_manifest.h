#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <optional>

// The SQLite manifest of one document's rendered pages (cache/HASH/manifest.sqlite, table `pages`): one row
// per stored image with its file name, size, times and CRC.
//
// Threads: a Qt SQL connection may be used only by the thread that opened it. The manifest keeps one
// connection for the thread that built it (the GUI thread in the program); a call from any other thread (the
// page-save pool) opens a connection of its own for that call and closes it afterwards. Every connection has
// its own name, "drc_" and a fresh UUID. SQLite's own locking (with Qt's default busy wait) orders writers
// from different threads.
namespace pelmar::core::persistent::storage {

// One manifest row as the render cache hands it out.
struct CacheEntry {
    int page = 0;
    int zoom_level = 0;     // percent
    QString filename;       // bare name inside the render folder
    qint64 size_bytes = 0;  // encrypted file on disk
    qint64 created_at = 0;  // seconds since the epoch
    qint64 last_access = 0;
    quint32 crc32 = 0;  // CRC-16/X-25 (ISO 3309) of the encoded image, 0-65535; the column keeps its old name
};

class RenderManifest {
public:
    // The exact statement that creates the table; tests compare the stored schema with it.
    static const char* const kCreateTable;

    explicit RenderManifest(const QString& path);
    ~RenderManifest();
    RenderManifest(const RenderManifest&) = delete;
    RenderManifest& operator=(const RenderManifest&) = delete;

    enum class OpenResult { Ok, CannotOpen, SchemaFailed };
    // Opens the connection of this thread and creates the schema; on failure the driver's text is in `error`
    // and nothing stays open.
    OpenResult open(QString* error);
    bool is_open() const;
    // Closes and unregisters the kept connection; any thread.
    void close();
    // Hands the manifest to another thread: the owner thread closes its kept connection, and until a thread
    // calls adopt_connection() every call opens a connection of its own. The manifest stays open.
    void release_connection();
    // Makes the calling thread the owner with a kept connection of its own; false when it cannot open.
    bool adopt_connection();

    bool insert(const CacheEntry& entry);
    // True when the statement ran, also when no row matched.
    bool remove(int page, int zoom);
    bool touch(int page, int zoom);
    std::optional<QString> filename(int page, int zoom) const;
    bool contains(int page, int zoom) const;
    int count() const;
    qint64 total_size() const;
    // (page, zoom, size) least recently used first; nullopt when the query fails.
    std::optional<QList<CacheEntry>> eviction_candidates() const;
    std::optional<QList<CacheEntry>> older_than(qint64 cutoff) const;
    QList<int> zoom_levels(int page) const;
    QList<CacheEntry> list() const;
    // Deletes every row, then compacts the file. False with the driver's text in `error`.
    bool clear(QString* error);

private:
    template <typename F>
    auto with_connection(F&& work) const;

    QString path_;
    QString name_;
    QSqlDatabase db_;  // the owner thread's connection
    QThread* owner_ = nullptr;
};

}  // namespace pelmar::core::persistent::storage
