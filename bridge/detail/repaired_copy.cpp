#include "bridge/detail/repaired_copy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "bridge/detail/qpdf_rewrite.h"
#include "support/files/private_runtime_folder.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

// Copies are named "repaired-<pid>-<uuid>.pdf": the process that made one is known by its name.
const QRegularExpression& copy_name() {
    static const QRegularExpression name(QStringLiteral("^repaired-(\\d+)-[0-9a-f-]+\\.pdf$"));
    return name;
}

// Removes the copies of processes that are gone (a crash, a kill): nobody else would.
void remove_abandoned(const QString& folder) {
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("repaired-*.pdf")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = copy_name().match(name);
        if (!match.hasMatch()) continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QFile::remove(QDir(folder).filePath(name));
    }
}

// A new empty file in `folder`, made exclusively with mode 0600, for qpdf to write into (it keeps the mode);
// its path, or empty on failure.
QString new_copy_file(const QString& folder) {
    const QString made = QDir(folder).filePath(QStringLiteral("repaired-%1-%2.pdf")
                                                   .arg(::getpid())
                                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const int fd = ::open(QFile::encodeName(made).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    return made;
}

// How long qpdf may take to read and write a file.
constexpr int kRepairTimeoutMs = 60000;
// How soon a repair notices it is not wanted any more.
constexpr int kCancelPollMs = 50;

}  // namespace

QString RepairedCopy::folder() {
    const QString folder = private_runtime_folder(QStringLiteral("pelmar-repaired-%1").arg(::getuid()));
    if (folder.isEmpty())
        qCWarning(bridge_log()) << "[repair] no private folder for repaired copies (not made, or not private)";
    return folder;
}

std::unique_ptr<RepairedCopy> RepairedCopy::make(const QString& path, const std::atomic<bool>* cancelled) {
    const QString program = qpdf_program();
    const QString where = folder();
    if (program.isEmpty() || where.isEmpty()) return nullptr;
    remove_abandoned(where);
    const QString made = new_copy_file(where);
    if (made.isEmpty()) return nullptr;
    // qpdf repairs what it can as it reads, and writes the file out whole; the empty password only (its
    // default): a file that needs a real one stays closed.
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::SeparateChannels);
    qpdf.start(program, {QStringLiteral("--decrypt"), QStringLiteral("--"), path, made});
    QElapsedTimer waited;
    waited.start();
    bool finished = false;
    bool given_up = false;
    while (!finished && !given_up) {
        finished = qpdf.waitForFinished(kCancelPollMs);
        given_up = (cancelled && cancelled->load()) || waited.elapsed() > kRepairTimeoutMs ||
                   qpdf.state() == QProcess::NotRunning;
    }
    // Exit 3: written, with warnings (the repairs).
    if (!finished || qpdf.exitStatus() != QProcess::NormalExit ||
        (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
        qpdf.kill();
        qpdf.waitForFinished();
        if (cancelled && cancelled->load())
            qCInfo(bridge_log()) << "[repair] given up for" << path;
        else
            qCWarning(bridge_log()) << "[repair] qpdf cannot read" << path << ":"
                                    << QString::fromLocal8Bit(qpdf.readAllStandardError()).trimmed();
        QFile::remove(made);
        return nullptr;
    }
    qCWarning(bridge_log()) << "[repair] the engine refused" << path << "; qpdf read it"
                            << (qpdf.exitCode() == 3 ? "with repairs" : "");
    return std::unique_ptr<RepairedCopy>(new RepairedCopy(made));
}

RepairedCopy::~RepairedCopy() {
    QFile::remove(path_);
}

}  // namespace pelmar::detail
