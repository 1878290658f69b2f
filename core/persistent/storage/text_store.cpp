#include "core/persistent/storage/text_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "support/logging/log_categories.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "core/persistent/storage/store_support.h"

namespace pelmar::core::persistent::storage {
namespace {

const QString kTextPages = QStringLiteral("page_*.txt.enc");
// An empty file beside the pages: their texts are kept by character.
const QString kByCharacter = QStringLiteral("by-character");

const QRegularExpression& text_page_name() {
    static const QRegularExpression expression(QStringLiteral("^page_(\\d{5})\\.txt\\.enc$"));
    return expression;
}

}  // namespace

const QLoggingCategory& lcTS() {
    return persistent_log("storage.text");
}

TextStore::TextStore(const QString& doc_hash, const QByteArray& key) : doc_hash_(doc_hash), key_(key) {
    const StorageError check = detail::check_store_arguments(lcTS(), doc_hash, key);
    if (check != StorageError::Ok) {
        last_error_ = check;
        return;
    }
    if (!DocCachePaths::ensure_dirs(doc_hash)) {
        qCWarning(lcTS()) << "cannot create dirs for" << doc_hash.left(12);
        last_error_ = StorageError::IoError;
        return;
    }
    text_dir_ = DocCachePaths::text_dir(doc_hash);
    if (text_dir_.isEmpty()) {
        qCWarning(lcTS()) << "text_dir computation failed";
        last_error_ = StorageError::IoError;
        return;
    }
    ready_ = true;
    by_character_ = QFileInfo::exists(QDir(text_dir_).filePath(kByCharacter));
    if (!by_character_ && !QDirIterator(text_dir_, {kTextPages}, QDir::Files).hasNext())
        by_character_ = mark_by_character();
}

bool TextStore::mark_by_character() const {
    QFile mark(QDir(text_dir_).filePath(kByCharacter));
    if (mark.exists()) return true;
    // Private like every file of the cache: it tells which numbering the texts beside it use.
    return mark.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TextStore::~TextStore() {
    crypto::Crypto::wipe(key_);
}

QString TextStore::page_path(int page) const {
    return DocCachePaths::text_file(doc_hash_, page);
}

bool TextStore::save(int page, const QString& text) {
    if (!ready_) {
        last_error_ = StorageError::NotReady;
        return false;
    }
    if (page < 0) {
        last_error_ = StorageError::InvalidPage;
        return false;
    }
    const QString path = page_path(page);
    if (path.isEmpty()) {
        last_error_ = StorageError::IoError;
        return false;
    }
    // A page's text can always be read again from the document: it is replaced atomically but not waited
    // onto the disk (one wait per page made the index build of a long document mostly waiting). A file cut
    // short by a crash fails to decrypt and reads as a miss.
    const StorageError result = EncryptedFile(key_).write_unsynced(path, text.toUtf8());
    if (result != StorageError::Ok) {
        qCWarning(lcTS()) << "save failed for page" << page << "err" << static_cast<int>(result);
        last_error_ = result;
        return false;
    }
    last_error_ = StorageError::Ok;
    return true;
}

QString TextStore::load(int page) {
    if (!ready_) {
        last_error_ = StorageError::NotReady;
        return {};
    }
    if (page < 0) {
        last_error_ = StorageError::InvalidPage;
        return {};
    }
    const QString path = page_path(page);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        last_error_ = StorageError::NotFound;
        return {};
    }
    StorageError result = StorageError::Ok;
    const QByteArray bytes = EncryptedFile(key_).read(path, &result);
    if (result != StorageError::Ok) {
        qCWarning(lcTS()) << "load failed for page" << page << "err" << static_cast<int>(result);
        last_error_ = result;
        return {};
    }
    last_error_ = StorageError::Ok;
    // A page saved with no text reads back as an empty (not null) string.
    return bytes.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(bytes);
}

bool TextStore::contains(int page) const {
    if (!ready_ || page < 0) return false;
    const QString path = page_path(page);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool TextStore::remove(int page) {
    if (!ready_ || page < 0) return false;
    const QString path = page_path(page);
    if (path.isEmpty() || !QFileInfo::exists(path)) return true;
    if (QFile::remove(path)) {
        last_error_ = StorageError::Ok;
        return true;
    }
    qCWarning(lcTS()) << "remove failed for page" << page << "path" << path;
    last_error_ = StorageError::IoError;
    return false;
}

qint64 TextStore::total_size_bytes() const {
    if (!ready_) return 0;
    return detail::total_size(detail::page_files(text_dir_, kTextPages));
}

bool TextStore::remove_all() {
    if (!ready_ || text_dir_.isEmpty()) return false;
    if (!QFileInfo(text_dir_).isDir()) return true;
    int removed = 0;
    const int failed = detail::remove_files(detail::page_files(text_dir_, kTextPages), &removed);
    if (failed > 0) {
        qCWarning(lcTS()) << "remove_all: removed" << removed << "failed" << failed;
        last_error_ = StorageError::IoError;
        return false;
    }
    qCInfo(lcTS()) << "removed" << removed << "text files for doc"
                   << doc_hash_.left(12) + QStringLiteral("...");
    // Emptied: what is saved from now on is by character, as this version saves it.
    by_character_ = by_character_ || mark_by_character();
    last_error_ = StorageError::Ok;
    return true;
}

QList<int> TextStore::cached_pages() const {
    if (!ready_) return {};
    return detail::page_numbers(detail::page_files(text_dir_, kTextPages), text_page_name());
}

}  // namespace pelmar::core::persistent::storage
