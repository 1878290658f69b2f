#include "bridge/detail/qpdf_rewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "bridge/atomic_file.h"
#include "bridge/detail/file_objects.h"
#include "bridge/detail/saved_copy_check.h"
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

namespace {

// The bytes of the file the library wrote at `written`, in `bytes`: why not, or an empty string.
QString read_written(const QString& written, QByteArray& bytes) {
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("qpdf could not copy the pages: no output");
    bytes = file.readAll();
    return {};
}

// Puts `bytes` at `out` atomically once `check` (when given: a last look at the complete copy beside `out`)
// answers no reason: why not, or an empty string. `out` is left as it was on failure.
QString put_written(const QByteArray& bytes, const QString& out,
                    const std::function<QString(const QString&)>& check) {
    QString refused;
    const auto last_look = [&](const QString& copy) { return refused = check ? check(copy) : QString(); };
    AtomicFile target(out);
    if (target.open() && target.write(bytes.constData(), bytes.size()) && target.commit(last_look)) return {};
    if (!refused.isEmpty()) return refused;
    const QString reason = target.error_string();
    target.discard();
    return QStringLiteral("cannot write the file: ") + reason;
}

}  // namespace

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
    const QString words =
        reader_->copy_pages({{opened_, std::vector<int>(pages.begin(), pages.end())}}, written, nullptr);
    if (!words.isEmpty()) return QStringLiteral("qpdf could not copy the pages: ") + words;
    return read_written(written, bytes);
}

QString merge_pages(const QStringList& inputs, const QString& out, int* pages) {
    QString why;
    const ObjectReader* reader = object_reader(&why);
    if (!reader) return QStringLiteral("the PDF library cannot be loaded: ") + why;
    std::vector<PagesOf> parts;
    // Each source stays open until the copy is written: the library takes the pages' objects from it then.
    const auto close_all = [&] {
        for (const PagesOf& part : parts) reader->close_pages(part.source);
    };
    for (const QString& input : inputs) {
        PageSource* source = QFileInfo(input).isFile() ? reader->open_pages(input, &why) : nullptr;
        if (source)
            parts.push_back({source, {}, true});
        else
            qCInfo(bridge_log()) << "[PdfiumBridge] merge leaves out" << input << ":" << why;
    }
    if (parts.empty()) return QStringLiteral("none of the files can be read");
    QTemporaryDir work;
    QByteArray bytes;
    int written_pages = 0;
    QString problem =
        work.isValid() ? QString() : QStringLiteral("cannot write the file: no temporary folder");
    if (problem.isEmpty()) {
        const QString written = work.filePath(QStringLiteral("merged.pdf"));
        const QString words = reader->copy_pages(parts, written, &written_pages);
        problem = words.isEmpty() ? read_written(written, bytes)
                                  : QStringLiteral("qpdf could not copy the pages: ") + words;
    }
    close_all();
    if (!problem.isEmpty()) return problem;
    problem = put_written(bytes, out, [written_pages](const QString& copy) {
        return saved_copy_problem(copy, QString(), written_pages);
    });
    if (problem.isEmpty() && pages) *pages = written_pages;
    return problem;
}

QString PageCopier::copy(const QList<int>& pages, const QString& out,
                         const std::function<QString(const QString&)>& check) {
    QByteArray bytes;
    const QString problem = copied_pages(pages, bytes);
    if (!problem.isEmpty()) return problem;
    return put_written(bytes, out, check);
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
