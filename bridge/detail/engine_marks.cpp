#include "bridge/detail/engine_marks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include "bridge/detail/engine_util.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

#include <QThreadPool>

#include <sys/stat.h>

namespace pelmar::detail {

namespace {

const QString kEngineAppearance = QStringLiteral("/") + QLatin1String(kEngineAppearanceKey);
const QString kFlagsAbsent = QStringLiteral("/") + QLatin1String(kFlagsAbsentKey);

// One object's dictionary without the marks; false when it carries none.
bool unmarked(QJsonObject& dict) {
    bool changed = false;
    if (dict.contains(kEngineAppearance)) {
        if (dict.value(kEngineAppearance).toBool(false)) dict.remove(QStringLiteral("/AP"));
        dict.remove(kEngineAppearance);
        changed = true;
    }
    if (dict.contains(kFlagsAbsent)) {
        dict.remove(QStringLiteral("/F"));
        dict.remove(kFlagsAbsent);
        changed = true;
    }
    return changed;
}

}  // namespace

void own_appearance_written(FPDF_ANNOTATION annot) {
    // The engine reads its key as a boolean: any other value says the appearance is not its own.
    if (FPDFAnnot_HasKey(annot, kEngineAppearanceKey))
        FPDFAnnot_SetStringValue(annot, kEngineAppearanceKey, to_widestring(QStringLiteral("no")).constData());
}

bool drop_engine_appearance(FPDF_ANNOTATION annot) {
    // The engine writes its key as the boolean true; ours says "no" in a string.
    if (FPDFAnnot_GetValueType(annot, kEngineAppearanceKey) != FPDF_OBJECT_BOOLEAN || !FPDFAnnot_HasKey(annot, "AP"))
        return false;
    FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    FPDFAnnot_SetStringValue(annot, kEngineAppearanceKey, to_widestring(QStringLiteral("no")).constData());
    return true;
}

void flags_were_absent(FPDF_ANNOTATION annot) {
    FPDFAnnot_SetStringValue(annot, kFlagsAbsentKey, to_widestring(QStringLiteral("yes")).constData());
}

std::optional<FileStamp> FileStamp::of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.changed_ns = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return stamp;
}

void drop_engine_marks_later(const QString& program, const QString& path, const FileStamp& saved) {
    work_pool(WorkPool::LongTasks)->start([program, path, saved] {
        if (!drop_engine_marks(program, path, 30000, std::optional<FileStamp>(saved)))
            qCWarning(bridge_log()) << "[PdfiumBridge] the engine's drawing marks stay in" << path
                                    << "(qpdf failed, or a later save replaced the file)";
    });
}

bool drop_engine_marks(const QString& program, const QString& path, int timeout_ms,
                       const std::optional<FileStamp>& expected) {
    if (program.isEmpty() || path.isEmpty()) return false;
    auto still_current = [&] { return !expected || FileStamp::of(path) == expected; };
    if (!still_current()) return false;
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(program, {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), QStringLiteral("--"), path});
    if (!reader.waitForFinished(timeout_ms) || reader.exitStatus() != QProcess::NormalExit ||
        (reader.exitCode() != 0 && reader.exitCode() != 3)) {
        reader.kill();
        qCWarning(bridge_log()) << "[PdfiumBridge] qpdf could not read" << path;
        return false;
    }
    const QJsonArray file = QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("qpdf").toArray();
    if (file.size() < 2) return false;
    QJsonObject updates;
    const QJsonObject objects = file.at(1).toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
        if (unmarked(dict)) updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), dict}});
    }
    if (updates.isEmpty()) return true;
    QTemporaryFile update;
    if (!update.open() ||
        update.write(QJsonDocument(QJsonObject{{QStringLiteral("qpdf"), QJsonArray{file.at(0), updates}}}).toJson()) < 0 ||
        !update.flush())
        return false;
    return rewrite_with_qpdf(program, path, timeout_ms, {QStringLiteral("--update-from-json=") + update.fileName()},
                             still_current);
}

}  // namespace pelmar::detail
