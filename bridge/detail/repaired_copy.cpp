#include "bridge/detail/repaired_copy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

// A folder we made or own: no link, a directory, our user, nobody else may enter it.
bool is_private_folder(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) == 0700) return true;
    return ::chmod(path.constData(), 0700) == 0;
}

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

// A new file in `folder`, made exclusively with mode 0600 and opened for writing; null (nothing left behind)
// on failure. `made` receives its path.
FILE* new_copy_file(const QString& folder, QString& made) {
    made = QDir(folder).filePath(QStringLiteral("repaired-%1-%2.pdf")
                                     .arg(::getpid())
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QByteArray native = QFile::encodeName(made);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(native.constData());
    }
    return file;
}

}  // namespace

QString RepairedCopy::folder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    if (base.isEmpty()) return {};
    const QString folder = QDir(base).filePath(QStringLiteral("pelmar-repaired-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    if (!is_private_folder(native)) {
        qCWarning(bridge_log()) << "[repair] the folder for repaired copies is not private, refused:"
                                << folder;
        return {};
    }
    return folder;
}

std::unique_ptr<RepairedCopy> RepairedCopy::make(const QString& path) {
    const QString where = folder();
    if (where.isEmpty()) return nullptr;
    remove_abandoned(where);
    QString made;
    FILE* file = nullptr;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // The empty password only: a file that needs a real one stays closed.
        pdf.processFile(QFile::encodeName(path).constData(), "");
        file = new_copy_file(where, made);
        if (!file) return nullptr;
        QPDFWriter writer(pdf, made.toUtf8().constData(), file, true);
        file = nullptr;  // the writer closes it
        writer.setPreserveEncryption(false);
        writer.write();
        if (pdf.anyWarnings())
            qCWarning(bridge_log()) << "[repair] the engine refused" << path
                                    << "; libqpdf read it with repairs";
    } catch (const std::exception& e) {
        qCWarning(bridge_log()) << "[repair] libqpdf cannot read" << path << ":" << e.what();
        if (file) std::fclose(file);
        if (!made.isEmpty()) QFile::remove(made);
        return nullptr;
    }
    return std::unique_ptr<RepairedCopy>(new RepairedCopy(made));
}

RepairedCopy::~RepairedCopy() {
    QFile::remove(path_);
}

}  // namespace pelmar::detail
