/*
 * Turns a document hash into the folders and files of its cache, measures and deletes them, and
 * computes that hash from a PDF's size and bytes. Paths are built in layers: a root comes from
 * base_root(), a document folder from a root and a checked hash, a file from a folder and a padded
 * name. An empty string stands for failure at each layer and passes through join(), so callers
 * test only the final path. Building a path creates nothing on disk; ensure_dirs() does that for
 * the render, text and index folders.
 */
#include "core/persistent/storage/doc_cache_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include "support/logging/log_categories.h"
#include "core/persistent/storage/private_paths.h"

namespace pelmar::core::persistent::storage {
namespace {

constexpr qint64 kWholeFileLimit = 2 * 1024 * 1024;
constexpr qint64 kAnchorPart = 1024 * 1024;

// An empty root stays empty. Without this, a missing data folder or a refused hash would give
// "/cache" or "/render", a path at the top of the file system.
QString join(const QString& root, const QString& part) {
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + part;
}

// The width is a minimum, not a limit: 7 at width 5 gives "00007", while 123456 keeps its six
// digits. Names therefore stay distinct for large pages but sort by page only up to 99999.
QString padded(int number, int width) {
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

qint64 tree_size(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 0;
    qint64 total = 0;
    // Hidden and System are needed because QDir leaves such entries out by default, and the total
    // would then be lower than what the folder holds.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) total += it.nextFileInfo().size();
    return total;
}

// A folder that does not exist counts as removed, so deleting a partly filled or already deleted
// cache still succeeds.
bool remove_tree(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo::exists(folder)) return true;
    if (QDir(folder).removeRecursively()) return true;
    qCWarning(lcPaths()) << "remove_document: failed to remove" << folder;
    return false;
}

// Feeds `length` bytes from the file's current position into the hash; false on a short read.
bool hash_span(QFile& file, qint64 length, QCryptographicHash& hash) {
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray buffer;
    while (length > 0) {
        // A read may return fewer bytes than asked, so the loop subtracts what arrived. A span of
        // 150 KiB is normally read as 64, 64 and 22 KiB.
        buffer = file.read(qMin(kChunk, length));
        // Empty means a read error or an early end, for example a file that shrank after its size
        // was taken. Going on would loop forever, since the length would no longer fall.
        if (buffer.isEmpty()) return false;
        hash.addData(buffer);
        length -= buffer.size();
    }
    return true;
}

QByteArray content_anchor(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPaths()) << "content_anchor: cannot open" << path;
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The limit is twice kAnchorPart, so the two parts never overlap. A file of exactly 2 MiB is
    // hashed whole; one of 5 MiB contributes bytes 0 to 1 MiB and 4 to 5 MiB.
    if (size > kWholeFileLimit) {
        if (!hash_span(file, kAnchorPart, hash)) return {};
        if (!file.seek(size - kAnchorPart)) {
            qCWarning(lcPaths()) << "content_anchor: seek failed";
            return {};
        }
        if (!hash_span(file, kAnchorPart, hash)) return {};
    } else if (!hash_span(file, size, hash)) {
        return {};
    }
    return hash.result();
}

}  // namespace

const QLoggingCategory& lcPaths() {
    return persistent_log("storage.paths");
}

// Only lower-case digits pass, which is the form toHex() gives document_hash(). Comparing code
// units also refuses digits of other scripts, which QChar::isDigit() would accept.
bool DocCachePaths::is_valid_hash(const QString& hash) {
    if (hash.size() != 64) return false;
    for (QChar c : hash) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) return false;
    }
    return true;
}

// Qt derives AppDataLocation from the organisation and application names, so these must be set
// before the first call; changing them later points every path here at another folder.
QString DocCachePaths::base_root() {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (root.isEmpty()) qCWarning(lcPaths()) << "base_root: AppDataLocation unavailable";
    return root;
}

QString DocCachePaths::cache_root() {
    return join(base_root(), QStringLiteral("cache"));
}
QString DocCachePaths::text_root() {
    return join(base_root(), QStringLiteral("text"));
}
QString DocCachePaths::index_root() {
    return join(base_root(), QStringLiteral("index"));
}

QString DocCachePaths::doc_root(const QString& hash) {
    return is_valid_hash(hash) ? join(cache_root(), hash) : QString();
}
QString DocCachePaths::text_dir(const QString& hash) {
    return is_valid_hash(hash) ? join(text_root(), hash) : QString();
}
QString DocCachePaths::index_file(const QString& hash) {
    return is_valid_hash(hash) ? join(index_root(), hash + QStringLiteral(".enc")) : QString();
}
QString DocCachePaths::render_dir(const QString& hash) {
    return join(doc_root(hash), QStringLiteral("render"));
}
QString DocCachePaths::manifest_file(const QString& hash) {
    return join(doc_root(hash), QStringLiteral("manifest.sqlite"));
}
// The "annotations" folder shares the cache root with the document folders but cannot clash with
// one, as its name is not a valid hash.
QString DocCachePaths::annotation_dir(const QString& hash) {
    return is_valid_hash(hash) ? join(join(cache_root(), QStringLiteral("annotations")), hash) : QString();
}

QString DocCachePaths::text_filename(int page) {
    return page < 0 ? QString() : QStringLiteral("page_") + padded(page, 5) + QStringLiteral(".txt.enc");
}
QString DocCachePaths::render_filename(int page, int zoom) {
    if (page < 0 || zoom < 0) return {};
    return QStringLiteral("page_") + padded(page, 5) + QStringLiteral("_z") + padded(zoom, 3) +
           QStringLiteral(".webp.enc");
}
QString DocCachePaths::text_file(const QString& hash, int page) {
    const QString name = text_filename(page);
    return name.isEmpty() ? QString() : join(text_dir(hash), name);
}
QString DocCachePaths::render_file(const QString& hash, int page, int zoom) {
    const QString name = render_filename(page, zoom);
    return name.isEmpty() ? QString() : join(render_dir(hash), name);
}

bool DocCachePaths::ensure_dirs(const QString& hash) {
    if (!is_valid_hash(hash)) {
        qCWarning(lcPaths()) << "ensure_dirs: invalid hash";
        return false;
    }
    // A failure stops the loop and leaves the folders made so far in place.
    for (const QString& dir : {render_dir(hash), text_dir(hash), index_root()}) {
        if (dir.isEmpty()) {
            qCWarning(lcPaths()) << "ensure_dirs: empty path";
            return false;
        }
        if (!make_private_folder(dir)) {
            qCWarning(lcPaths()) << "ensure_dirs: cannot make folder:" << dir;
            return false;
        }
    }
    return true;
}

qint64 DocCachePaths::document_size(const QString& hash) {
    if (!is_valid_hash(hash)) return 0;
    const QFileInfo index(index_file(hash));
    return tree_size(doc_root(hash)) + tree_size(text_dir(hash)) + (index.isFile() ? index.size() : 0);
}

// This covers the whole cache root, so annotation folders and files lying directly in it count
// too. The result can exceed the sum of document_size() over the documents.
qint64 DocCachePaths::total_cache_size() {
    return tree_size(cache_root()) + tree_size(text_root()) + tree_size(index_root());
}

bool DocCachePaths::remove_document(const QString& hash) {
    if (!is_valid_hash(hash)) return false;
    bool ok = remove_tree(doc_root(hash));
    // The call stands before "&& ok" so that the text folder is removed even when the document
    // root could not be.
    ok = remove_tree(text_dir(hash)) && ok;
    const QString index = index_file(hash);
    if (!index.isEmpty() && QFileInfo::exists(index) && !QFile::remove(index)) {
        qCWarning(lcPaths()) << "remove_document: failed to remove" << index;
        ok = false;
    }
    if (ok) qCInfo(lcPaths()) << "removed cache for doc" << hash.left(12);
    return ok;
}

bool DocCachePaths::remove_annotations(const QString& hash) {
    if (!is_valid_hash(hash)) return false;
    return remove_tree(annotation_dir(hash));
}

QString DocCachePaths::document_hash(const QString& pdf_path) {
    if (pdf_path.isEmpty()) {
        qCWarning(lcPaths()) << "document_hash: empty path";
        return {};
    }
    const QFileInfo info(pdf_path);
    if (!info.isFile()) {
        qCWarning(lcPaths()) << "document_hash: file not found" << pdf_path;
        return {};
    }
    const qint64 size = info.size();
    if (size < 1) {
        qCWarning(lcPaths()) << "document_hash: zero-size file";
        return {};
    }
    const QByteArray anchor = content_anchor(pdf_path, size);
    if (anchor.isEmpty()) {
        qCWarning(lcPaths()) << "document_hash: anchor computation failed";
        return {};
    }
    // Eight fixed bytes for the size, then the 32 raw bytes of the anchor: 5 MiB is 0x500000,
    // stored as 00 00 00 00 00 50 00 00. Changing this layout or the anchor would give existing
    // documents new hashes and leave their caches unreachable.
    QByteArray message(8, '\0');
    qToBigEndian(static_cast<quint64>(size), message.data());
    message.append(anchor);
    return QString::fromLatin1(QCryptographicHash::hash(message, QCryptographicHash::Sha256).toHex());
}

}  // namespace pelmar::core::persistent::storage
