/*
 * Turns raw argument bytes into text paths and keeps those that name PDF files. A name that cannot
 * survive conversion to QString is reached through a symbolic link left on disk, which later calls
 * for the same target reuse. checked_pdf_path() judges such a link by its own name's suffix but by
 * its target's file type.
 */
#include "app/cli_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "app/app_instance.h"
#include "support/logging/log_categories.h"

namespace pelmar::app {

namespace {

// A link "<private folder>/aliases/<hash of the target>/<readable name>" to `absolute` (bytes); empty on
// failure.
QString alias_for(const QByteArray& absolute) {
    const QString folder = single_instance_folder();
    if (folder.isEmpty()) return {};
    // A folder per target keeps equal names apart: /a/caf\xe9.pdf and /b/caf\xe9.pdf give the same
    // readable name on a UTF-8 system, but their full paths hash differently.
    const QByteArray hash = QCryptographicHash::hash(absolute, QCryptographicHash::Sha256).toHex().left(16);
    const QByteArray aliases = QFile::encodeName(folder) + "/aliases";
    const QByteArray own = aliases + '/' + hash;
    for (const QByteArray& dir : {aliases, own})
        if (::mkdir(dir.constData(), S_IRWXU) != 0 && errno != EEXIST) return {};
    // Undecodable bytes become replacement characters while an ASCII ending such as ".pdf"
    // survives, so the link can still pass the suffix check.
    const QString readable = QFile::decodeName(absolute.mid(absolute.lastIndexOf('/') + 1));
    const QByteArray link = own + '/' + QFile::encodeName(readable);
    QByteArray existing(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), existing.data(), size_t(existing.size()));
    // readlink() adds no terminator, so just the first n bytes are compared; n is -1 when there is
    // no link to read.
    if (n >= 0 && existing.left(n) == absolute) return QFile::decodeName(link);
    ::unlink(link.constData());
    if (::symlink(absolute.constData(), link.constData()) != 0) return {};
    return QFile::decodeName(link);
}

}  // namespace

QString file_system_path(const QByteArray& bytes) {
    const QString decoded = QFile::decodeName(bytes);
    if (QFile::encodeName(decoded) == bytes) return decoded;
    QByteArray absolute = bytes;
    // A relative link target would be resolved from the link's own folder, not the working folder,
    // so the path is made absolute first.
    if (!absolute.startsWith('/')) absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
    struct stat st {};
    if (::stat(absolute.constData(), &st) != 0) return decoded;
    const QString alias = alias_for(absolute);
    if (alias.isEmpty()) return decoded;
    qCInfo(brain_log()) << "[CLI-W] file name not valid text; opened through" << alias;
    return alias;
}

QStringList file_system_arguments(int argc, char** argv) {
    QStringList out;
    for (int i = 0; i < argc; ++i) out << file_system_path(QByteArray(argv[i]));
    return out;
}

QString checked_pdf_path(const QString& arg, bool log) {
    if (arg.isEmpty()) return {};
    const QFileInfo info(arg);
    if (!info.exists() || !info.isFile()) {
        if (log) qCWarning(brain_log()) << "[CLI-W] not a file:" << arg;
        return {};
    }
    if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        if (log) qCWarning(brain_log()) << "[CLI-W] not a PDF:" << arg;
        return {};
    }
    // absoluteFilePath() does not follow links, so an alias is returned under its readable name.
    return info.absoluteFilePath();
}

QStringList collect_cli_pdfs(const QStringList& args) {
    qCInfo(brain_log()) << "[CLI-W] argc =" << args.size();
    QStringList paths;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg.isEmpty()) continue;
        qCInfo(brain_log()) << "[CLI-W] argv[" << i << "] =" << arg;
        const QString path = checked_pdf_path(arg, true);
        if (!path.isEmpty()) paths.append(path);
    }
    qCInfo(brain_log()) << "[CLI-W] collected" << paths.size() << "PDF paths";
    return paths;
}

}  // namespace pelmar::app
