/*
 * Answers lookups from a process-wide hash map first and from an encrypted file second, and puts
 * what the file yields back into the map. Saving runs the other way: the folder is trimmed, the
 * list is encoded and written, and the map entry is stored only after the write has succeeded.
 * Map, limits and counters sit in one State behind one non-recursive mutex. Helpers ending in
 * _locked expect the caller to hold it, while evict_disk_lru_impl takes it itself and must be
 * entered with it free. Methods that stamp an access time start the shared clock first.
 */
#include "brain/tagging/inspector_cache.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/inspector_cache_file.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <mutex>

namespace pelmar::brain::tagging {

namespace {

using core::persistent::storage::DocCachePaths;
using core::persistent::storage::EncryptedFile;
using core::persistent::storage::StorageError;

// Appended to a hash to name its file and cut off again in disk eviction to recover the hash. The
// name filter in cache_files spells out the same ending, so the two must change together.
const QLatin1String kSuffix(".json.enc");

struct MemoryEntry {
    InspectorNodes nodes;  // shared with the caller's list, never deep-copied here
    int page_count = 0;
    // The estimate taken when the entry was stored. Removal subtracts this same number, so the
    // running total stays exact without measuring the list again.
    qint64 bytes = 0;
    qint64 created_ms = 0;
    // Milliseconds since g_clock started, not wall time, so it can't be compared with created_ms.
    qint64 last_access_ms = 0;
    // Breaks ties between equal access times (a burst within one millisecond): the earlier access goes first.
    quint64 access_seq = 0;
};

// The mutex guards every other field. Whenever it is free, memory_bytes equals the sum of the
// bytes fields of the entries in memory, so code that adds or drops an entry must adjust both
// together.
struct State {
    QMutex mutex;
    QHash<QString, MemoryEntry> memory;
    qint64 memory_bytes = 0;
    qint64 memory_max_bytes = InspectorCache::kDefaultMemoryMaxBytes;
    qint64 disk_max_bytes = InspectorCache::kDefaultDiskMaxBytes;
    bool enabled = true;
    // The memory_entries and memory_bytes fields in here aren't kept up to date; stats() fills
    // them in on the copy it returns. The disk_files and disk_bytes fields hold the result of the
    // last scan or clear.
    InspectorCache::Stats stats;
    quint64 next_seq = 0;
};

// The local static is built once, on first use, even when several threads arrive together.
State& state() {
    static State s;
    return s;
}

QElapsedTimer g_clock;
std::once_flag g_clock_init_flag;

// Must run before touch_locked, because elapsed() has no defined result on a timer that was not
// started. With call_once, threads racing here all return with the clock running.
void ensure_clock() {
    std::call_once(g_clock_init_flag, [] { g_clock.start(); });
}

QString short_hash(const QString& hash) {
    return hash.left(12);
}

// A hit or the empty answer, in the shape every caller expects.
InspectorResult answer(const QString& hash, const MemoryEntry* entry) {
    InspectorResult result;
    result.doc_hash = hash;
    if (!entry) return result;
    result.nodes = entry->nodes;
    result.page_count = entry->page_count;
    result.success = true;
    result.from_cache = true;
    return result;
}

// Two touches in the same millisecond get equal times but rising sequence numbers, for example 7
// and 8, so the entry with 7 is evicted first.
void touch_locked(State& s, MemoryEntry& entry) {
    entry.last_access_ms = g_clock.elapsed();
    entry.access_seq = ++s.next_seq;
}

// An unknown hash is a no-op. The size is subtracted before the erase because the iterator is
// invalid afterwards.
void remove_memory_locked(State& s, const QString& hash) {
    const auto it = s.memory.constFind(hash);
    if (it == s.memory.constEnd()) return;
    s.memory_bytes -= it->bytes;
    s.memory.erase(it);
}

// Frees room for `extra` bytes that are not in the map yet. With a bound of 64 MiB, entries of 40
// (oldest) and 20, and 10 to come, 70 exceeds 64, so the 40 goes and 30 fits. Each round scans the
// whole map for the oldest entry. The isEmpty test ends the loop when `extra` alone is over the
// bound.
void evict_memory_lru_locked(State& s, qint64 extra) {
    while (s.memory_bytes + extra > s.memory_max_bytes && !s.memory.isEmpty()) {
        auto victim = s.memory.begin();
        for (auto it = s.memory.begin(); it != s.memory.end(); ++it) {
            if (it->last_access_ms < victim->last_access_ms ||
                (it->last_access_ms == victim->last_access_ms && it->access_seq < victim->access_seq))
                victim = it;
        }
        s.memory_bytes -= victim->bytes;
        s.memory.erase(victim);
        ++s.stats.evictions;
    }
}

// Replaces any entry of the hash (another thread may have stored one since the caller looked).
void store_memory_locked(State& s, const QString& hash, const InspectorNodes& nodes, int page_count) {
    // Dropping the old entry first keeps its size from being counted twice, and the replacement
    // doesn't show up as an eviction.
    remove_memory_locked(s, hash);
    MemoryEntry entry;
    entry.nodes = nodes;
    entry.page_count = page_count;
    entry.bytes = InspectorCache::estimate_bytes(nodes);
    entry.created_ms = QDateTime::currentMSecsSinceEpoch();
    touch_locked(s, entry);
    // Evicting before the insert means the new entry can't be its own victim. One larger than the
    // whole bound empties the map and is still stored, alone.
    evict_memory_lru_locked(s, entry.bytes);
    s.memory_bytes += entry.bytes;
    s.memory.insert(hash, entry);
}

QFileInfoList cache_files(const QString& dir) {
    return QDir(dir).entryInfoList(QStringList{QStringLiteral("*.json.enc")},
                                   QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// The empty test matters because QDir takes an empty path for the working directory, where the
// callers would then list and delete files.
bool folder_exists(const QString& dir) {
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

// The counters are zeroed first, so a missing folder reports 0 files and 0 bytes.
void scan_disk_stats_locked(State& s) {
    s.stats.disk_files = 0;
    s.stats.disk_bytes = 0;
    const QString dir = InspectorCache::cache_directory();
    if (!folder_exists(dir)) return;
    for (const QFileInfo& file : cache_files(dir)) {
        ++s.stats.disk_files;
        s.stats.disk_bytes += file.size();
    }
}

// Call with the mutex released, since the loop locks it for each deleted file. Reading a file
// leaves its modification time alone, so the order is by last write, not last use. With a bound of
// 512 MiB and files of 300, 200 and 100 from oldest to newest, the total of 600 drops to 300 after
// one deletion and the loop stops.
int evict_disk_lru_impl(qint64 max) {
    const QString dir = InspectorCache::cache_directory();
    if (!folder_exists(dir)) return 0;
    QFileInfoList files = cache_files(dir);
    qint64 total = 0;
    for (const QFileInfo& file : files) total += file.size();
    if (total <= max) return 0;
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    int deleted = 0;
    for (const QFileInfo& file : files) {
        if (total <= max) break;
        if (!QFile::remove(file.absoluteFilePath())) continue;  // passed over; its size stays counted
        total -= file.size();
        ++deleted;
        const QString name = file.fileName();
        if (name.endsWith(kSuffix)) {
            State& s = state();
            QMutexLocker lock(&s.mutex);
            // Cutting the nine characters of the suffix leaves the hash, and the memory entry goes
            // together with its file. The evictions counter doesn't move, as it counts only
            // entries pushed out by the memory bound.
            remove_memory_locked(s, name.chopped(kSuffix.size()));
        }
    }
    return deleted;
}

}  // namespace

// A node with 10 units of text and a family name of 5 counts 128 + 20 + 10 = 158 bytes. An empty
// list gives 0.
qint64 InspectorCache::estimate_bytes(const InspectorNodes& nodes) {
    qint64 bytes = 0;
    for (const InspectorNode& node : nodes) bytes += 128 + 2 * node.text.size() + 2 * node.font_family.size();
    return bytes;
}

// The hash becomes a file name, so this alphabet keeps path separators and dots out of it.
// Refusing upper case keeps one hash from having two spellings.
bool InspectorCache::is_cache_hash(const QString& hash) {
    if (hash.size() != 64) return false;
    return std::all_of(hash.cbegin(), hash.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

QString InspectorCache::cache_directory() {
    const QString base = DocCachePaths::base_root();
    if (base.isEmpty()) return {};
    return QDir(base).filePath(QStringLiteral("inspector_cache"));
}

QString InspectorCache::disk_cache_path(const QString& hash) {
    if (!is_cache_hash(hash)) return {};
    const QString dir = cache_directory();
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(hash + kSuffix);
}

bool InspectorCache::exists(const QString& hash) {
    if (hash.isEmpty()) return false;
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        if (!s.enabled) return false;
        if (s.memory.contains(hash)) return true;
    }
    // The file test runs after the lock is released, so the answer may be out of date by the time
    // the caller acts on it.
    const QString path = disk_cache_path(hash);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool InspectorCache::is_in_memory(const QString& hash) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.memory.contains(hash);
}

// While enabled and given a non-empty hash, a call counts either one memory hit, or one memory
// miss plus one disk hit or disk miss. A document found only on disk therefore adds 1 to
// memory_misses, disk_hits and total_hits.
InspectorResult InspectorCache::load(const QString& hash, const QByteArray& key) {
    ensure_clock();
    if (hash.isEmpty()) return answer(hash, nullptr);
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.enabled) return answer(hash, nullptr);
    }
    {
        QMutexLocker lock(&s.mutex);
        const auto it = s.memory.find(hash);
        if (it != s.memory.end()) {
            touch_locked(s, *it);
            ++s.stats.memory_hits;
            ++s.stats.total_hits;
            // The result is filled while the lock is held, because the pointer to the entry is
            // good only until another thread changes the map.
            return answer(hash, &*it);
        }
        ++s.stats.memory_misses;
    }
    // Takes the mutex itself, so it may only be called where load doesn't hold it.
    const auto count_disk_miss = [&s] {
        QMutexLocker lock(&s.mutex);
        ++s.stats.disk_misses;
    };
    const QString path = disk_cache_path(hash);
    // A hash of the wrong shape has an empty path and counts as a disk miss too.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        count_disk_miss();
        return answer(hash, nullptr);
    }
    StorageError error = StorageError::Ok;
    const QByteArray plain = EncryptedFile(key).read(path, &error);
    if (error != StorageError::Ok) {
        qCWarning(ui_log).noquote() << "[InspectorCache] L2 read failed for" << ('"' + short_hash(hash) + '"')
                                    << "err:" << int(error);
        count_disk_miss();
        return answer(hash, nullptr);
    }
    const InspectorCacheFile::DecodedEntry entry = InspectorCacheFile::deserialize(plain);
    if (entry.ok) {
        QMutexLocker lock(&s.mutex);
        store_memory_locked(s, hash, entry.nodes, entry.page_count);
        ++s.stats.disk_hits;
        ++s.stats.total_hits;
        // The entry was inserted under this same lock, so the lookup can't come back empty, even
        // if the entry is over the memory bound.
        return answer(hash, &*s.memory.constFind(hash));
    }
    // An older format is simply replaced; anything else is damage worth a warning. Either way the file goes,
    // so the next read rebuilds it instead of failing again.
    if (!entry.version_mismatch)
        qCWarning(ui_log).noquote() << "[InspectorCache] Corrupt cache:" << ('"' + short_hash(hash) + '"')
                                    << QStringLiteral("— removing");
    QFile::remove(path);
    count_disk_miss();
    return answer(hash, nullptr);
}

// A hit counts as in load and renews the entry's place in the eviction order, but a miss changes
// no counter.
InspectorResult InspectorCache::get_from_memory(const QString& hash) {
    ensure_clock();
    State& s = state();
    QMutexLocker lock(&s.mutex);
    const auto it = s.memory.find(hash);
    if (it == s.memory.end()) return answer(hash, nullptr);
    touch_locked(s, *it);
    ++s.stats.memory_hits;
    ++s.stats.total_hits;
    return answer(hash, &*it);
}

bool InspectorCache::save(const QString& hash, const QByteArray& key, const InspectorNodes& nodes,
                          int page_count) {
    ensure_clock();
    if (hash.isEmpty() || nodes.isEmpty()) return false;
    State& s = state();
    qint64 disk_max = 0;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.enabled) return false;
        // Copied so that the slow disk work runs without the mutex. A bound changed in the
        // meantime applies from the next save.
        disk_max = s.disk_max_bytes;
    }
    const QString dir = cache_directory();
    if (dir.isEmpty()) return false;
    QDir().mkpath(dir);  // a folder that cannot be made shows as the write's error
    evict_disk_lru_impl(disk_max);
    const QByteArray bytes =
        InspectorCacheFile::encode(hash, nodes, page_count, QDateTime::currentMSecsSinceEpoch());
    if (bytes.isEmpty()) return false;
    const QString path = disk_cache_path(hash);
    // A hash of the wrong shape ends here with nothing stored, not even in memory; put_in_memory
    // does accept such a hash.
    if (path.isEmpty()) return false;
    const StorageError error = EncryptedFile(key).write(path, bytes);
    if (error != StorageError::Ok) {
        qCWarning(ui_log).noquote() << "[InspectorCache] Write failed for" << ('"' + short_hash(hash) + '"')
                                    << "err:" << int(error);
        return false;
    }
    QMutexLocker lock(&s.mutex);
    store_memory_locked(s, hash, nodes, page_count);
    ++s.stats.writes;
    // A fresh scan, rather than adding the new size, keeps an overwritten file from being counted
    // twice.
    scan_disk_stats_locked(s);
    return true;
}

// No file backs this entry unless one was saved separately, so once evicted it may have to be
// computed again.
void InspectorCache::put_in_memory(const QString& hash, const InspectorNodes& nodes, int page_count) {
    ensure_clock();
    if (hash.isEmpty() || nodes.isEmpty()) return;
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.enabled) return;
    store_memory_locked(s, hash, nodes, page_count);
}

bool InspectorCache::remove(const QString& hash) {
    if (hash.isEmpty()) return false;
    bool removed = false;
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        removed = s.memory.contains(hash);
        remove_memory_locked(s, hash);
        // Counts calls with a non-empty hash, including those that find nothing to remove.
        ++s.stats.removals;
    }
    const QString path = disk_cache_path(hash);
    if (!path.isEmpty() && QFileInfo(path).isFile() && QFile::remove(path)) removed = true;
    return removed;
}

// A wrong key and a damaged file both give false. Unlike load, this leaves a file that doesn't
// decode in place.
bool InspectorCache::verify(const QString& hash, const QByteArray& key) {
    const QString path = disk_cache_path(hash);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    StorageError error = StorageError::Ok;
    const QByteArray plain = EncryptedFile(key).read(path, &error);
    if (error != StorageError::Ok) return false;
    return InspectorCacheFile::deserialize(plain).ok;
}

// Files stay, so the next load of a saved document reads it from disk and promotes it again.
// Neither evictions nor removals is raised.
void InspectorCache::clear_memory() {
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.memory.clear();
        s.memory_bytes = 0;
    }
    qCInfo(ui_log).noquote() << "[InspectorCache] Memory cache cleared";
}

int InspectorCache::clear_disk() {
    const QString dir = cache_directory();
    if (!folder_exists(dir)) return 0;
    int deleted = 0;
    for (const QFileInfo& file : cache_files(dir))
        if (QFile::remove(file.absoluteFilePath())) ++deleted;
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.stats.disk_files = 0;
        s.stats.disk_bytes = 0;
    }
    qCInfo(ui_log).noquote() << "[InspectorCache] Disk cache cleared:" << deleted << "files";
    return deleted;
}

int InspectorCache::clear_all() {
    clear_memory();
    return clear_disk();
}

// The lock is taken twice, with a gap between, because evict_disk_lru_impl locks the same mutex;
// holding it across the call would deadlock.
int InspectorCache::evict_lru_disk() {
    State& s = state();
    qint64 disk_max = 0;
    {
        QMutexLocker lock(&s.mutex);
        disk_max = s.disk_max_bytes;
    }
    const int deleted = evict_disk_lru_impl(disk_max);
    {
        QMutexLocker lock(&s.mutex);
        scan_disk_stats_locked(s);
    }
    if (deleted > 0) qCInfo(ui_log).noquote() << "[InspectorCache] LRU evicted:" << deleted << "files";
    return deleted;
}

// Switching off hides the entries from load and exists but drops none, so they are found again
// once it is switched back on.
void InspectorCache::set_enabled(bool enabled) {
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.enabled = enabled;
    }
    qCInfo(ui_log).noquote() << "[InspectorCache]" << (enabled ? "enabled" : "disabled");
}

bool InspectorCache::is_enabled() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.enabled;
}

void InspectorCache::set_memory_max_bytes(qint64 bytes) {
    // Zero or a negative value becomes 1048576. The log line divides by the same constant and
    // rounds down, so 1.5 MiB is shown as 1 MB.
    const qint64 bound = std::max(bytes, kMinMaxBytes);
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.memory_max_bytes = bound;
        evict_memory_lru_locked(s, 0);
    }
    qCInfo(ui_log).noquote() << "[InspectorCache] Memory max:" << bound / kMinMaxBytes << "MB";
}

void InspectorCache::set_disk_max_bytes(qint64 bytes) {
    const qint64 bound = std::max(bytes, kMinMaxBytes);
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.disk_max_bytes = bound;
    }
    qCInfo(ui_log).noquote() << "[InspectorCache] Disk max:" << bound / kMinMaxBytes << "MB";
}

InspectorCache::Stats InspectorCache::stats() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    Stats copy = s.stats;
    copy.memory_entries = int(s.memory.size());
    copy.memory_bytes = s.memory_bytes;
    return copy;
}

// The disk figures also read 0 until the next scan, while the memory figures survive because
// stats() takes them from the live map.
void InspectorCache::reset_stats() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.stats = Stats{};
}

void InspectorCache::refresh_disk_stats() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    scan_disk_stats_locked(s);
}

}  // namespace pelmar::brain::tagging
