#include "app/cli_paths.h"

#include <QDebug>
#include <QFileInfo>

#include "app/logging/log_categories.h"

namespace pelmar::app {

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
