#pragma once

#include <QByteArray>
#include <QFileInfoList>
#include <QList>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>

#include "core/persistent/storage/storage_error.h"

// Helpers the per-document stores share: the argument checks every store makes when it is built, and the
// handling of a folder of page files (listing, measuring, deleting by name pattern).
namespace pelmar::core::persistent::storage::detail {

// InvalidHash (warning "invalid doc_hash"), EncryptFailed for a key that is not 32 bytes (warning "invalid
// key size" with the size), else Ok. Warnings go to `category`.
StorageError check_store_arguments(const QLoggingCategory& category, const QString& doc_hash,
                                   const QByteArray& key);

// Regular files directly in `dir` whose names match the wildcard `pattern`; empty when the folder is missing.
QFileInfoList page_files(const QString& dir, const QString& pattern);
qint64 total_size(const QFileInfoList& files);
// Deletes the files; returns how many could not be deleted and puts the number deleted in `removed`.
int remove_files(const QFileInfoList& files, int* removed);
// The page numbers that the first capture of `name` reads from the file names, ascending; names that do not
// match or do not parse are skipped.
QList<int> page_numbers(const QFileInfoList& files, const QRegularExpression& name);

}  // namespace pelmar::core::persistent::storage::detail
