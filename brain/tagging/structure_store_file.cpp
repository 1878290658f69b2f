// The structure store's cache file: save() and load(). Kept apart from the store's records logic so each
// file has one job. Both hold the store's file mutex across their file work but its state mutex only to copy
// the records out (save) or in (load): encoding a book's blocks takes a good part of a second, and readers on
// other threads need not wait for it.
#include "support/logging/log_categories.h"
#include "brain/tagging/structure_cache_file.h"
#include "brain/tagging/structure_store.h"
#include "core/persistent/storage/encrypted_file.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace pelmar::brain::tagging {

using core::persistent::storage::EncryptedFile;
using core::persistent::storage::StorageError;

bool StructureStore::save() {
    QElapsedTimer timer;
    timer.start();
    QMutexLocker file_locker(&file_mutex_);
    const QString directory = StructureCacheFile::cache_directory();
    StructureCacheContent content;
    QByteArray key;
    quint64 changes = 0;
    {
        QMutexLocker locker(&mutex_);
        if (doc_hash_.isEmpty() || directory.isEmpty()) {
            locker.unlock();
            file_locker.unlock();
            emit save_finished(false);
            return false;
        }
        content.doc_hash = doc_hash_;
        content.page_count = page_count_;
        content.next_id = next_id_;
        // The copies share their texts and lists with the table, so this is quick.
        content.records = records_.values();
        key = key_;
        changes = changes_;
    }
    QDir().mkpath(directory);  // a failure shows as the write's error below
    content.saved_ms = QDateTime::currentMSecsSinceEpoch();
    QByteArray json = StructureCacheFile::encode(content);
    QByteArray stored = StructureCacheFile::pack(json);
    const StorageError error =
        EncryptedFile(key).write(StructureCacheFile::cache_file_path(content.doc_hash), stored);
    const qsizetype json_size = json.size();
    const qsizetype stored_size = stored.size();
    json.fill('\0');  // no plain copy of the user's blocks is left behind in freed memory
    stored.fill('\0');
    if (error != StorageError::Ok) {
        file_locker.unlock();
        emit save_finished(false);
        qCWarning(ui_log()) << "[StructureStore] write failed:" << int(error);
        return false;
    }
    {
        QMutexLocker locker(&mutex_);
        if (changes_ == changes) dirty_ = false;
    }
    const qsizetype count = content.records.size();
    file_locker.unlock();
    emit save_finished(true);
    qCInfo(ui_log()) << "[StructureStore] save complete:" << count << "blocks," << json_size << "bytes in"
                     << timer.elapsed() << "ms (" << stored_size << "bytes compressed)";
    return true;
}

bool StructureStore::load(const QString& doc_hash, const QByteArray& key) {
    QElapsedTimer timer;
    timer.start();
    QMutexLocker file_locker(&file_mutex_);
    // The file is read and decoded first; the store then changes in one step, so a reader on another thread
    // sees the old blocks or the new ones, never a half-filled table.
    enum class Outcome { NoHash, NoFile, ReadFailed, NotJson, Loaded };
    Outcome outcome = Outcome::Loaded;
    StructureCacheContent content;
    StorageError error = StorageError::Ok;
    QString parse_error;
    const QString path = StructureCacheFile::cache_file_path(doc_hash);
    if (doc_hash.isEmpty()) {
        outcome = Outcome::NoHash;
    } else if (path.isEmpty() || !QFileInfo::exists(path)) {
        outcome = Outcome::NoFile;
    } else {
        // A file that does not decrypt (wrong key, damage) is a failed load, never an empty document: the
        // caller must not mistake it for "no blocks yet". The file holds the user's edits, so one written
        // before blobs were bound to their place still loads.
        QByteArray plaintext = EncryptedFile(key).read_accepting_version1(path, &error);
        if (error != StorageError::Ok) {
            outcome = Outcome::ReadFailed;
        } else if (!StructureCacheFile::decode(plaintext, &content, &parse_error)) {
            outcome = Outcome::NotJson;
        }
        plaintext.fill('\0');  // the decrypted blocks leave no copy behind
    }

    QHash<int, BlockRecord> records;
    records.reserve(content.records.size());
    // A damaged or hand-made file may lack "next_id" or carry one below its own ids: new blocks then take
    // the id after the highest stored one, so none of them replaces a stored block.
    int highest = 0;
    for (BlockRecord& record : content.records) {
        highest = std::max(highest, record.id);
        records.insert(record.id, std::move(record));
    }
    const qsizetype count = records.size();
    const bool ok = outcome == Outcome::Loaded || outcome == Outcome::NoFile;
    {
        QMutexLocker locker(&mutex_);
        records_ = std::move(records);
        context_ = BookContext();
        doc_hash_ = doc_hash;
        key_ = key;
        next_id_ = outcome == Outcome::Loaded ? std::max(content.next_id, highest + 1) : 1;
        if (outcome == Outcome::Loaded) page_count_ = content.page_count;
        dirty_ = false;
        ++changes_;
        loaded_ = ok;
        stats_stale_ = true;
    }
    file_locker.unlock();
    switch (outcome) {
        case Outcome::NoHash:
            emit load_finished(false);
            return false;
        case Outcome::NoFile:
            emit load_finished(true);
            qCInfo(ui_log()) << "[StructureStore] load: no cache file (empty)";
            return true;
        case Outcome::ReadFailed:
            emit load_finished(false);
            qCWarning(ui_log()) << "[StructureStore] read failed:" << int(error);
            return false;
        case Outcome::NotJson:
            emit load_finished(false);
            qCWarning(ui_log()) << "[StructureStore] JSON parse error:" << parse_error;
            return false;
        case Outcome::Loaded:
            break;
    }
    rebuild_context();
    emit load_finished(true);
    qCInfo(ui_log()) << "[StructureStore] load complete:" << count << "blocks in" << timer.elapsed() << "ms";
    return true;
}

}  // namespace pelmar::brain::tagging
