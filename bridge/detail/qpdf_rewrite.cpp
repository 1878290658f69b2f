#include "bridge/detail/qpdf_rewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "bridge/atomic_file.h"
#include "bridge/detail/file_objects.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

QMutex& saved_files_mutex() {
    static QMutex mutex;
    return mutex;
}

bool rewrite_with_qpdf(const QString& path, const std::function<bool()>& still_current) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    QString problem;
    const ObjectReader* reader = object_reader(&problem);
    if (!reader) {
        qCWarning(bridge_log()) << "[PdfiumBridge] rewriting" << path << ": the PDF library cannot be loaded:"
                                << problem;
        return false;
    }
    // A fresh random name beside the file (a fixed name could be a link planted by someone else, or another
    // rewrite's output), locked while the library writes it: a rewrite killed with the program leaves a copy
    // the next open, save or rewrite of the file removes.
    RewriteCopy copy(path);
    if (copy.name().isEmpty()) return false;
    problem = reader->write_qdf(path, copy.name());
    if (!problem.isEmpty()) {
        qCWarning(bridge_log()) << "[PdfiumBridge] rewriting" << path << ": qpdf failed:" << problem;
        return false;
    }
    return put_copy_in_place(copy, path, still_current);
}

PageCopier::PageCopier(QString source) : source_(std::move(source)) {}

PageCopier::~PageCopier() {
    if (opened_) reader_->close_pages(opened_);
}

QString PageCopier::copied_pages(const QList<int>& pages, QByteArray& bytes) {
    QString why;
    if (!reader_) reader_ = object_reader(&why);
    if (!reader_) return QStringLiteral("the PDF library cannot be loaded: ") + why;
    if (!opened_ && unopened_.isEmpty()) {
        opened_ = reader_->open_pages(source_, &why);
        if (!opened_) unopened_ = why.isEmpty() ? QStringLiteral("no output") : why;
    }
    if (!opened_) return QStringLiteral("qpdf could not copy the pages: ") + unopened_;
    QTemporaryDir work;
    if (!work.isValid()) return QStringLiteral("cannot write the file: no temporary folder");
    const QString written = work.filePath(QStringLiteral("pages.pdf"));
    const QString words = reader_->copy_pages(opened_, std::vector<int>(pages.begin(), pages.end()), written);
    if (!words.isEmpty()) return QStringLiteral("qpdf could not copy the pages: ") + words;
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("qpdf could not copy the pages: no output");
    bytes = file.readAll();
    return {};
}

QString PageCopier::copy(const QList<int>& pages, const QString& out,
                         const std::function<QString(const QString&)>& check) {
    QByteArray bytes;
    const QString problem = copied_pages(pages, bytes);
    if (!problem.isEmpty()) return problem;
    QString refused;
    const auto last_look = [&](const QString& copy) { return refused = check ? check(copy) : QString(); };
    AtomicFile target(out);
    if (target.open() && target.write(bytes.constData(), bytes.size()) && target.commit(last_look)) return {};
    if (!refused.isEmpty()) return refused;
    const QString reason = target.error_string();
    target.discard();
    return QStringLiteral("cannot write the file: ") + reason;
}

bool put_copy_in_place(RewriteCopy& copy, const QString& path, const std::function<bool()>& still_current) {
    // The new file keeps the old one's permissions (the copy was made private).
    if (!QFile::setPermissions(copy.name(), QFile::permissions(path))) return false;
    // rename(2) replaces the target in one step: there is never a moment without a file at `path`.
    QMutexLocker files(&saved_files_mutex());
    if (still_current && !still_current()) return false;
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(copy.name()).toStdString()),
                            std::filesystem::path(QFile::encodeName(copy.target()).toStdString()), error);
    if (error) return false;
    copy.renamed();
    return true;
}

}  // namespace pelmar::detail
