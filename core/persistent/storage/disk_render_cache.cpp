/*
 * Stores rendered page images as encrypted files and keeps a manifest database that says which
 * file belongs to which page and zoom level. save() encodes, encrypts and writes the file before
 * it adds the row; load() goes the other way, from row to file to image. Lookups, totals and
 * eviction work from the manifest without opening image files, so file and row have to be added
 * and removed together. The constructor must have set ready_, which also guarantees that db_ is
 * not null.
 */
#include "core/persistent/storage/disk_render_cache.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include "support/logging/log_categories.h"
#include "core/persistent/analysis/content_analyzer.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "core/persistent/storage/private_paths.h"
#include "core/persistent/storage/store_support.h"

namespace pelmar::core::persistent::storage {
namespace {

constexpr int kDefaultQuality = 85;

// A quality of 0 or more is the caller's choice, capped at 100; a negative one asks for a choice
// here. Only zoom levels that are multiples of 50 are worth analysing the image: 150 is analysed,
// while 125 gets the default of 85 straight away.
int choose_quality(int zoom_level, const QImage& image, int quality) {
    if (quality >= 0) return qMin(quality, 100);
    if (zoom_level % 50 != 0) return kDefaultQuality;
    const analysis::AnalysisResult r = analysis::ContentAnalyzer::analyze(image);
    if (r.valid && r.type != analysis::ContentType::Unknown) return qBound(0, r.quality, 100);
    return kDefaultQuality;
}

// Returns an empty array when neither format works, which save() takes as the failure signal.
QByteArray encode(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    if (DiskRenderCache::has_webp_support()) {
        if (image.save(&buffer, "WEBP", quality)) {
            buffer.close();
            return bytes;
        }
        qCWarning(lcDRC()) << "WebP encode failed, falling back to PNG";
    }
    buffer.close();
    // A failed WebP attempt may have left bytes behind, and the PNG has to start in an empty
    // buffer.
    bytes.clear();
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    // PNG is lossless, so the chosen quality is not passed on; -1 selects Qt's default setting.
    const bool ok = image.save(&buffer, "PNG", -1);
    buffer.close();
    return ok ? bytes : QByteArray();
}

}  // namespace

const QLoggingCategory& lcDRC() {
    return persistent_log("storage.drc");
}

bool DiskRenderCache::has_webp_support() {
    // The static local runs the lookup once per process, so the log line appears once and later
    // calls cost nothing.
    static const bool supported = [] {
        const bool found = QImageWriter::supportedImageFormats().contains(QByteArrayLiteral("webp"));
        if (found)
            qCInfo(lcDRC()) << "WebP codec available — using lossy compression";
        else
            qCWarning(lcDRC()) << "WebP codec NOT available — falling back to PNG";
        return found;
    }();
    return supported;
}

DiskRenderCache::DiskRenderCache(const QString& doc_hash, const QByteArray& key)
    : doc_hash_(doc_hash), key_(key) {
    // From here on the first failure returns with ready_ false. The manifest comes last because
    // its path exists only once the folders and names have been worked out.
    const StorageError check = detail::check_store_arguments(lcDRC(), doc_hash, key);
    if (check != StorageError::Ok) {
        last_error_ = check;
        return;
    }
    if (!DocCachePaths::ensure_dirs(doc_hash)) {
        qCWarning(lcDRC()) << "cannot create dirs for" << doc_hash.left(12);
        last_error_ = StorageError::IoError;
        return;
    }
    render_dir_ = DocCachePaths::render_dir(doc_hash);
    manifest_path_ = DocCachePaths::manifest_file(doc_hash);
    if (render_dir_.isEmpty() || manifest_path_.isEmpty()) {
        qCWarning(lcDRC()) << "path computation failed";
        last_error_ = StorageError::IoError;
        return;
    }
    db_ = open_manifest();
    if (!db_) {
        // Not a database, or one without our table: the images it listed cannot be found any more, so the
        // manifest and the images go, and an empty manifest takes their place. Kept, it would close the
        // document's whole cache on every later open.
        qCWarning(lcDRC()) << "manifest of doc" << doc_hash.left(12) << "unreadable; rebuilt empty";
        detail::remove_files(detail::page_files(render_dir_, QStringLiteral("page_*.webp.enc")), nullptr);
        QFile::remove(manifest_path_);
        db_ = open_manifest();
    }
    if (!db_) {
        last_error_ = StorageError::NotReady;
        return;
    }
    ready_ = true;
}

// The manifest holds the connection, so both hand-over calls go to it. db_ is null in a store
// whose constructor stopped early; releasing then does nothing and adopting answers false.
void DiskRenderCache::release_connection() {
    if (db_) db_->release_connection();
}

bool DiskRenderCache::adopt_connection() {
    return db_ && db_->adopt_connection();
}

// Gives a null pointer on failure, and the half-opened manifest is destroyed on return. The
// constructor depends on that: it deletes the manifest file and calls this a second time.
std::unique_ptr<RenderManifest> DiskRenderCache::open_manifest() const {
    make_private_file(manifest_path_);
    auto manifest = std::make_unique<RenderManifest>(manifest_path_);
    QString error;
    const RenderManifest::OpenResult opened = manifest->open(&error);
    if (opened == RenderManifest::OpenResult::Ok) return manifest;
    qCWarning(lcDRC()) << (opened == RenderManifest::OpenResult::SchemaFailed ? "CREATE TABLE failed:"
                                                                              : "cannot open manifest:")
                       << error;
    return nullptr;
}

DiskRenderCache::~DiskRenderCache() {
    db_.reset();
    crypto::Crypto::wipe(key_);
}

// Names come from the manifest file on disk; only one plain name component is ever joined to the folder.
QString DiskRenderCache::file_path(const QString& filename) const {
    // An empty name would otherwise yield the path of the folder itself. A name such as ../a is
    // refused for its slash, and the caller gets an empty path.
    if (filename.isEmpty() || filename.contains(QLatin1Char('/')) || filename.contains(QChar(0)) ||
        filename == QLatin1String(".") || filename == QLatin1String(".."))
        return {};
    return render_dir_ + QLatin1Char('/') + filename;
}

bool DiskRenderCache::save(int page, int zoom_level, const QImage& image, int quality) {
    StorageError failure = StorageError::Ok;
    if (!ready_)
        failure = StorageError::NotReady;
    else if (page < 0)
        failure = StorageError::InvalidPage;
    else if (zoom_level < 0)
        failure = StorageError::InvalidZoom;
    else if (image.isNull())
        failure = StorageError::EncodeFailed;
    if (failure != StorageError::Ok) {
        last_error_ = failure;
        return false;
    }
    // The image is encoded in memory first, so a failed encode leaves an earlier file for this
    // page and zoom untouched.
    const QByteArray encoded = encode(image, choose_quality(zoom_level, image, quality));
    if (encoded.isEmpty()) {
        qCWarning(lcDRC()) << "encode failed for page" << page;
        last_error_ = StorageError::EncodeFailed;
        return false;
    }
    const QString filename = DocCachePaths::render_filename(page, zoom_level);
    const QString path = file_path(filename);
    // The file is written before the row, so a new row does not name a file that is still to come.
    const StorageError written = EncryptedFile(key_).write(path, encoded);
    if (written != StorageError::Ok) {
        qCWarning(lcDRC()) << "write failed for page" << page;
        last_error_ = written;
        return false;
    }
    // Both times start out equal. The size is that of the encrypted file, so budgets count bytes
    // on disk, while the checksum covers the encoded image before encryption.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const CacheEntry row{page,
                         zoom_level,
                         filename,
                         QFileInfo(path).size(),
                         now,
                         now,
                         static_cast<quint32>(qChecksum(encoded, Qt::ChecksumIso3309))};
    if (!db_->insert(row)) {
        // Without a row the file could not be found or evicted again, so it is taken back.
        QFile::remove(path);
        last_error_ = StorageError::NotReady;
        return false;
    }
    last_error_ = StorageError::Ok;
    return true;
}

QImage DiskRenderCache::load(int page, int zoom_level) {
    if (!ready_) {
        last_error_ = StorageError::NotReady;
        return {};
    }
    if (page < 0 || zoom_level < 0) {
        last_error_ = StorageError::NotFound;
        return {};
    }
    // The name is taken from the row and not computed again, so an image stays readable under the
    // name it was saved with.
    const std::optional<QString> filename = db_->filename(page, zoom_level);
    if (!filename) {
        last_error_ = StorageError::NotFound;
        return {};
    }
    StorageError result = StorageError::Ok;
    const QByteArray encoded = EncryptedFile(key_).read(file_path(*filename), &result);
    if (result != StorageError::Ok) {
        // A file that no longer decrypts under this document's key (damaged, or left from a key that is gone)
        // can never be read again: drop it and its row so the page counts as missing and is saved afresh.
        if (result == StorageError::DecryptFailed || result == StorageError::ReadFailed) {
            qCWarning(lcDRC()) << "unreadable image" << *filename << "removed";
            remove(page, zoom_level);
        }
        last_error_ = result;
        return {};
    }
    // The format is recognised from the bytes, so images saved through the PNG fallback load the
    // same way as WebP ones.
    QImage image = QImage::fromData(encoded);
    if (image.isNull()) {
        qCWarning(lcDRC()) << "decode failed for" << *filename;
        last_error_ = StorageError::DecodeFailed;
        return {};
    }
    // The access time moves only after a successful decode; a failed load must not make an entry
    // look recently used.
    db_->touch(page, zoom_level);
    last_error_ = StorageError::Ok;
    return image;
}

// Answers from the manifest without looking at the file, so a later load() can still fail.
bool DiskRenderCache::contains(int page, int zoom_level) const {
    return ready_ && db_->contains(page, zoom_level);
}

bool DiskRenderCache::remove(int page, int zoom_level) {
    if (!ready_) return false;
    // The row holds the file name, so it has to be read before the row is deleted. The result is
    // that of the row's deletion, and a file that is already gone does not stop it.
    if (const std::optional<QString> filename = db_->filename(page, zoom_level))
        QFile::remove(file_path(*filename));
    return db_->remove(page, zoom_level);
}

bool DiskRenderCache::remove_page(int page) {
    if (!ready_) return false;
    // The levels are collected before the loop starts, so deleting rows does not disturb it. A
    // page without images gives true as well.
    for (int level : zoom_levels_for(page)) remove(page, level);
    return true;
}

QList<int> DiskRenderCache::zoom_levels_for(int page) const {
    return ready_ ? db_->zoom_levels(page) : QList<int>();
}

QList<CacheEntry> DiskRenderCache::list_entries() const {
    return ready_ ? db_->list() : QList<CacheEntry>();
}

int DiskRenderCache::entry_count() const {
    return ready_ ? db_->count() : 0;
}

qint64 DiskRenderCache::total_size_bytes() const {
    return ready_ ? db_->total_size() : 0;
}

// A budget of 0 or less does nothing; it does not mean emptying the cache. With a budget of 100
// and candidates of 50, 40 and 30, the total of 120 falls to 70 after the first removal and the
// loop ends with 1 removed. The order is the one the manifest gives.
int DiskRenderCache::evict_to_fit(qint64 budget_bytes) {
    if (!ready_ || budget_bytes <= 0) return 0;
    qint64 total = total_size_bytes();
    if (total <= budget_bytes) return 0;
    const std::optional<QList<CacheEntry>> candidates = db_->eviction_candidates();
    if (!candidates) return 0;
    int removed = 0;
    for (const CacheEntry& stale : *candidates) {
        if (remove(stale.page, stale.zoom_level)) {
            // Only an entry that was really removed lowers the total, so after a failed removal
            // the loop goes on to further candidates.
            total -= stale.size_bytes;
            ++removed;
        }
        if (total <= budget_bytes) break;
    }
    return removed;
}

// The age becomes a cut-off time: at second 10000 an age of 3600 asks the manifest for entries
// older than 6400. Ages below 1 are refused, since they would put the cut-off at the present or in
// the future.
int DiskRenderCache::evict_older_than(qint64 age_seconds) {
    if (!ready_ || age_seconds < 1) return 0;
    const std::optional<QList<CacheEntry>> aged =
        db_->older_than(QDateTime::currentSecsSinceEpoch() - age_seconds);
    if (!aged) return 0;
    int removed = 0;
    for (const CacheEntry& e : *aged)
        if (remove(e.page, e.zoom_level)) ++removed;
    return removed;
}

bool DiskRenderCache::remove_all() {
    if (!ready_) return false;
    // The files go first because their names are known from the rows that clear() deletes.
    for (const CacheEntry& e : list_entries()) QFile::remove(file_path(e.filename));
    QString error;
    if (!db_->clear(&error)) {
        qCWarning(lcDRC()) << "DELETE FROM pages failed:" << error;
        return false;
    }
    return true;
}

}  // namespace pelmar::core::persistent::storage
