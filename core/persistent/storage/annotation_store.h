#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <optional>

#include "core/persistent/storage/storage_error.h"
#include "core/persistent/storage/stored_annotation.h"

// The annotations of one document, one encrypted JSON file per page in cache/annotations/HASH/, so that a
// document opened again shows its annotations without asking the PDF engine.
//
// Threads and ownership: owned by the document's cache context and shared with the viewer's load, which reads
// and writes it on a worker thread; one thread at a time, no lock.
// A page file that cannot be read under the store's key (damaged, or written under a key that is gone) is a
// cache miss: contains() answers false for it, so the caller reads the page from the PDF and save_page()
// rewrites the file. It is never handed out as an empty list, which would hide the PDF's own annotations.
namespace pelmar::core::persistent::storage {

// "pelmar.persistent.storage.annotation".
const QLoggingCategory& lcAS();

class AnnotationStore {
public:
    // Checks the hash (InvalidHash) and the key (EncryptFailed); IoError without an application data folder.
    AnnotationStore(const QString& doc_hash, const QByteArray& key);
    ~AnnotationStore();
    AnnotationStore(const AnnotationStore&) = delete;
    AnnotationStore& operator=(const AnnotationStore&) = delete;

    bool is_ready() const { return ready_; }
    StorageError last_error() const { return last_error_; }

    // Replaces the page's file with the list (an empty list is stored too). A failed save keeps the old file.
    bool save_page(int page, const QList<StoredAnnotation>& annotations);
    // The stored list; empty with NotFound (no file), InvalidPage, NotReady or the read's code.
    QList<StoredAnnotation> load_page(int page);
    // contains() and load_page() in one read of the file: the stored list when the page has a file readable
    // under the store's key in the current form (an empty list is a hit), nothing on a miss. Last error as
    // load_page sets it.
    std::optional<QList<StoredAnnotation>> cached_page(int page);
    // True when the page has a file that decrypts under the store's key. Last error untouched.
    bool contains(int page) const;
    // The page's stored list when the store holds it (as contains() decides), read and decrypted once; no
    // value on a miss. Last error untouched, so the document's load may call it from its worker thread while
    // nothing else uses the store.
    std::optional<QList<StoredAnnotation>> cached_page(int page) const;
    // True when the page's file is gone (also when there was none).
    bool remove_page(int page);
    qint64 total_size_bytes() const;
    bool remove_all();
    // Pages with a file, ascending, read from names "page_" + five or more digits + ".json.enc".
    QList<int> cached_pages() const;
    // Empty for a negative page or a store without folder.
    QString page_file_path(int page) const;

    // The compact JSON form {"version":1,"count":n,"items":[...]}; reading is lenient per key (see the .cpp).
    static QByteArray serialize(const QList<StoredAnnotation>& annotations);
    static QList<StoredAnnotation> deserialize(const QByteArray& json);

private:
    // The one read behind cached_page and contains: `error` says why there is no value (Ok on a hit).
    std::optional<QList<StoredAnnotation>> read_page(int page, StorageError* error) const;

    QString doc_hash_;
    QByteArray key_;
    QString annotation_dir_;
    bool ready_ = false;
    StorageError last_error_ = StorageError::Ok;
};

}  // namespace pelmar::core::persistent::storage
