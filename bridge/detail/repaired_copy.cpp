#include "bridge/detail/repaired_copy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "bridge/detail/file_objects.h"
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

// A new empty file in `folder`, made exclusively with mode 0600, for the library to write into (it keeps the
// mode); its path, or empty on failure.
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

// How long the library may take to read and write a file.
constexpr int kRepairTimeoutMs = 60000;

}  // namespace

QString RepairedCopy::folder() {
    const QString folder = private_runtime_folder(QStringLiteral("pelmar-repaired-%1").arg(::getuid()));
    if (folder.isEmpty())
        qCWarning(bridge_log()) << "[repair] no private folder for repaired copies (not made, or not private)";
    return folder;
}

std::unique_ptr<RepairedCopy> RepairedCopy::make(const QString& path, const std::atomic<bool>* cancelled) {
    QString problem;
    const ObjectReader* reader = object_reader(&problem);
    if (!reader) {
        qCWarning(bridge_log()) << "[repair] the PDF library cannot be loaded:" << problem;
        return nullptr;
    }
    const QString where = folder();
    if (where.isEmpty()) return nullptr;
    remove_abandoned(where);
    const QString made = new_copy_file(where);
    if (made.isEmpty()) return nullptr;
    // The library repairs what it can as it reads, and writes the file out whole; the empty password only
    // (its default): a file that needs a real one stays closed. It stops between objects once nobody waits.
    QElapsedTimer waited;
    waited.start();
    const auto given_up = [&] {
        return (cancelled && cancelled->load()) || waited.elapsed() > kRepairTimeoutMs;
    };
    bool mended = false;
    problem = reader->write_repaired(path, made, given_up, &mended);
    if (!problem.isEmpty()) {
        if (cancelled && cancelled->load())
            qCInfo(bridge_log()) << "[repair] given up for" << path;
        else
            qCWarning(bridge_log()) << "[repair] qpdf cannot read" << path << ":" << problem;
        QFile::remove(made);
        return nullptr;
    }
    qCWarning(bridge_log()) << "[repair] the engine refused" << path << "; qpdf read it"
                            << (mended ? "with repairs" : "");
    return std::unique_ptr<RepairedCopy>(new RepairedCopy(made));
}

RepairedCopy::~RepairedCopy() {
    QFile::remove(path_);
}

}  // namespace pelmar::detail
