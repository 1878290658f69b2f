/*
 * Checks store arguments and works on folders of page files. A listing made by page_files() is the
 * input for measuring, deleting and reading page numbers, so these act on the files found at that
 * moment.
 */
#include "core/persistent/storage/store_support.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"

namespace pelmar::core::persistent::storage::detail {

StorageError check_store_arguments(const QLoggingCategory& category, const QString& doc_hash,
                                   const QByteArray& key) {
    // The hash is tested first, so a call with both arguments wrong reports InvalidHash.
    if (!DocCachePaths::is_valid_hash(doc_hash)) {
        qCWarning(category) << "invalid doc_hash";
        return StorageError::InvalidHash;
    }
    if (key.size() != crypto::Crypto::kKeySize) {
        qCWarning(category) << "invalid key size" << key.size();
        return StorageError::EncryptFailed;
    }
    return StorageError::Ok;
}

QFileInfoList page_files(const QString& dir, const QString& pattern) {
    if (dir.isEmpty() || !QDir(dir).exists()) return {};
    return QDir(dir).entryInfoList({pattern}, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
}

qint64 total_size(const QFileInfoList& files) {
    qint64 total = 0;
    for (const QFileInfo& info : files) total += info.size();
    return total;
}

int remove_files(const QFileInfoList& files, int* removed) {
    int failed = 0;
    int done = 0;
    for (const QFileInfo& info : files) {
        // A failure does not stop the loop; the remaining files are still tried.
        if (QFile::remove(info.absoluteFilePath()))
            ++done;
        else
            ++failed;
    }
    if (removed) *removed = done;
    return failed;
}

QList<int> page_numbers(const QFileInfoList& files, const QRegularExpression& name) {
    QList<int> pages;
    for (const QFileInfo& info : files) {
        const QRegularExpressionMatch match = name.match(info.fileName());
        bool ok = false;
        // Base 10 reads leading zeros as decimal: a captured "00012" gives 12. The -1 for a
        // non-matching name is never appended, because `ok` stays false.
        const int page = match.hasMatch() ? match.captured(1).toInt(&ok, 10) : -1;
        if (ok) pages.append(page);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

}  // namespace pelmar::core::persistent::storage::detail
