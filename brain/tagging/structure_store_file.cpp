// The structure store's cache file: save() and load(). Kept apart from the store's records logic so each
// file has one job; both hold the store's mutex across their file input and output.
#include "app/logging/log_categories.h"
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
    QMutexLocker locker(&mutex_);
    const QString directory = StructureCacheFile::cache_directory();
    if (doc_hash_.isEmpty() || directory.isEmpty()) {
        locker.unlock();
        emit save_finished(false);
        return false;
    }
    QDir().mkpath(directory);  // a failure shows as the write's error below

    StructureCacheContent content;
    content.doc_hash = doc_hash_;
    content.page_count = page_count_;
    content.next_id = next_id_;
    content.saved_ms = QDateTime::currentMSecsSinceEpoch();
    content.records = records_.values();
    const QByteArray json = StructureCacheFile::encode(content);

    EncryptedFile file(key_);
    const StorageError error = file.write(StructureCacheFile::cache_file_path(doc_hash_), json);
    if (error != StorageError::Ok) {
        locker.unlock();
        emit save_finished(false);
        qCWarning(ui_log()) << "[StructureStore] write failed:" << int(error);
        return false;
    }
    dirty_ = false;
    const qsizetype count = content.records.size();
    locker.unlock();
    emit save_finished(true);
    qCInfo(ui_log()) << "[StructureStore] save complete:" << count << "blocks," << json.size() << "bytes in"
                     << timer.elapsed() << "ms";
    return true;
}

bool StructureStore::load(const QString& doc_hash, const QByteArray& key) {
    QElapsedTimer timer;
    timer.start();
    QMutexLocker locker(&mutex_);
    records_.clear();
    context_ = BookContext();
    doc_hash_ = doc_hash;
    key_ = key;
    next_id_ = 1;
    dirty_ = false;
    loaded_ = false;
    stats_stale_ = true;
    if (doc_hash.isEmpty()) {
        locker.unlock();
        emit load_finished(false);
        return false;
    }

    const QString path = StructureCacheFile::cache_file_path(doc_hash);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        loaded_ = true;
        locker.unlock();
        emit load_finished(true);
        qCInfo(ui_log()) << "[StructureStore] load: no cache file (empty)";
        return true;
    }

    // A file that does not decrypt (wrong key, damage) is a failed load, never an empty document: the caller
    // must not mistake it for "no blocks yet".
    StorageError error = StorageError::Ok;
    // The file holds the user's edits, so one written before blobs were bound to their place still loads.
    QByteArray plaintext = EncryptedFile(key).read_accepting_version1(path, &error);
    if (error != StorageError::Ok) {
        locker.unlock();
        emit load_finished(false);
        qCWarning(ui_log()) << "[StructureStore] read failed:" << int(error);
        return false;
    }
    StructureCacheContent content;
    QString parse_error;
    const bool parsed = StructureCacheFile::decode(plaintext, &content, &parse_error);
    plaintext.fill('\0');  // the decrypted blocks leave no copy behind
    if (!parsed) {
        locker.unlock();
        emit load_finished(false);
        qCWarning(ui_log()) << "[StructureStore] JSON parse error:" << parse_error;
        return false;
    }
    page_count_ = content.page_count;
    // A damaged or hand-made file may lack "next_id" or carry one below its own ids: new blocks then take
    // the id after the highest stored one, so none of them replaces a stored block.
    int highest = 0;
    for (BlockRecord& record : content.records) {
        highest = std::max(highest, record.id);
        records_.insert(record.id, std::move(record));
    }
    next_id_ = std::max(content.next_id, highest + 1);
    loaded_ = true;
    const qsizetype count = records_.size();
    locker.unlock();
    rebuild_context();
    emit load_finished(true);
    qCInfo(ui_log()) << "[StructureStore] load complete:" << count << "blocks in" << timer.elapsed() << "ms";
    return true;
}

}  // namespace pelmar::brain::tagging
