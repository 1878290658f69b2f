#include "bridge/detail/qpdf_rewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "bridge/atomic_file.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

QString qpdf_program() {
    // Debian's qpdf, never the first one a search path offers: what cleans and checks a user's file is not
    // left to whatever a folder earlier in PATH holds. A test stands another program in through the one
    // variable read here.
    const QByteArray standing_in = qgetenv("PELMAR_QPDF_PROGRAM");
    const QString program =
        standing_in.isEmpty() ? QStringLiteral("/usr/bin/qpdf") : QFile::decodeName(standing_in);
    return QFileInfo(program).isExecutable() ? program : QString();
}

QMutex& saved_files_mutex() {
    static QMutex mutex;
    return mutex;
}

bool rewrite_with_qpdf(const QString& program, const QString& path, int timeout_ms,
                       const QStringList& options, const std::function<bool()>& still_current) {
    if (program.isEmpty() || path.isEmpty() || !QFileInfo(path).isFile()) return false;
    // A fresh random name beside the file (a fixed name could be a link planted by someone else, or another
    // rewrite's output), locked while qpdf writes it: a rewrite killed with the program leaves a copy the
    // next open, save or rewrite of the file removes.
    RewriteCopy copy(path);
    const QString out = copy.name();
    if (out.isEmpty()) return false;
    const QStringList arguments =
        options.isEmpty() ? QStringList{QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable")}
                          : options;
    const QString problem = run_qpdf(program, path, out, arguments, timeout_ms);
    if (!problem.isEmpty()) {
        qCWarning(bridge_log()) << "[PdfiumBridge] rewriting" << path << ":" << problem;
        return false;
    }
    return put_copy_in_place(copy, path, still_current);
}

QString run_qpdf(const QString& program, const QString& input, const QString& output,
                 const QStringList& options, int timeout_ms) {
    if (program.isEmpty()) return QStringLiteral("qpdf is missing");
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(program, QStringList(options) << QStringLiteral("--") << input << output);
    if (!qpdf.waitForStarted()) return QStringLiteral("qpdf could not be started");
    if (!qpdf.waitForFinished(timeout_ms)) {
        qpdf.kill();
        qpdf.waitForFinished();
        return QStringLiteral("qpdf did not finish");
    }
    const QString words = QString::fromLocal8Bit(qpdf.readAll()).trimmed().section(QLatin1Char('\n'), 0, 0);
    if (qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0 || !QFileInfo(output).isFile())
        return QStringLiteral("qpdf failed: ") + (words.isEmpty() ? QStringLiteral("no output") : words);
    return {};
}

QString copy_pages_with_qpdf(const QString& program, const QString& source, const QList<int>& pages,
                             const QString& out, const std::function<QString(const QString&)>& check,
                             int timeout_ms) {
    if (program.isEmpty()) return QStringLiteral("qpdf is missing");
    QStringList numbers;
    for (int page : pages) numbers << QString::number(page + 1);
    QTemporaryDir work;
    if (!work.isValid()) return QStringLiteral("cannot write the file: no temporary folder");
    const QString written = work.filePath(QStringLiteral("pages.pdf"));
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(program, {QStringLiteral("--empty"), QStringLiteral("--object-streams=disable"),
                         QStringLiteral("--pages"), source, numbers.join(QLatin1Char(',')),
                         QStringLiteral("--"), written});
    if (!qpdf.waitForFinished(timeout_ms)) {
        qpdf.kill();
        qpdf.waitForFinished();
        return QStringLiteral("qpdf could not copy the pages: it did not finish");
    }
    // Exit code 3: written, with warnings about the input.
    const QString words = QString::fromLocal8Bit(qpdf.readAll()).trimmed();
    if (qpdf.exitStatus() != QProcess::NormalExit || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3))
        return QStringLiteral("qpdf could not copy the pages: ") + words;
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("qpdf could not copy the pages: ") + words;
    const QByteArray bytes = file.readAll();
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
