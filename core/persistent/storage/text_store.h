#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <atomic>

#include "core/persistent/storage/storage_error.h"

// The extracted text of every page of one document, one encrypted file per page
// (text/HASH/page_PPPPP.txt.enc, UTF-8 inside the blob).
//
// Threads and ownership: a plain object owned by the document's cache context; it holds no lock and works on
// the calling thread. The index builder saves from a pool thread while the GUI thread holds the store; the
// last-error code is atomic so concurrent calls leave it consistent. The store must outlive every call in
// progress on it. A store that failed construction answers false, 0, empty or a null string to everything.
namespace pelmar::core::persistent::storage {

// "pelmar.persistent.storage.text".
const QLoggingCategory& lcTS();

class TextStore {
public:
    // Checks the hash (InvalidHash) and the key (EncryptFailed), creates the document's folders (IoError).
    TextStore(const QString& doc_hash, const QByteArray& key);
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // Replaces the page's file; InvalidPage for a negative page.
    bool save(int page, const QString& text);
    // The page's text; a null string with NotFound when never saved, or with the read's code (the file
    // stays).
    QString load(int page);
    bool contains(int page) const;
    // True when the file is gone (also when there was none).
    bool remove(int page);
    qint64 total_size_bytes() const;
    // Deletes every page file ("page_*.txt.enc"); the folder stays.
    bool remove_all();
    // Pages whose file name has exactly five digits, ascending (page 100000 and up are not listed).
    QList<int> cached_pages() const;

    bool is_ready() const { return ready_; }
    // Whether the texts here are kept one unit per character of the page's text page
    // (IPdfBridge::searchable_page_text), so a position in one is a character index of its page. True for a
    // store begun empty (or emptied) by this version, which marks its folder so; a store an earlier version
    // filled keeps the engine's whole-text read, whose positions can differ, and answers false.
    bool by_character() const { return by_character_; }
    StorageError last_error() const { return last_error_.load(); }

private:
    QString page_path(int page) const;

    QString doc_hash_;
    QByteArray key_;
    QString text_dir_;
    // Marks the folder as holding texts by character; false when the mark cannot be written.
    bool mark_by_character() const;

    bool ready_ = false;
    bool by_character_ = false;
    std::atomic<StorageError> last_error_{StorageError::Ok};
};

}  // namespace pelmar::core::persistent::storage
