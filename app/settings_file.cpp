#include "app/settings_file.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cerrno>

#include "app/settings_damage.h"
#include "bus/json_file.h"

namespace pelmar::core {

namespace {

// Larger than any settings file the program writes by far: a file this size is something else.
constexpr qint64 kMaxSettingsBytes = 8 << 20;

QString config_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString tr(const char* text) {
    return QCoreApplication::translate("SettingsFile", text);
}

// What a non-regular file is, for a message.
QString kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return tr("a folder");
    if (S_ISFIFO(mode)) return tr("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return tr("a device");
    if (S_ISSOCK(mode)) return tr("a socket");
    return tr("not a regular file");
}

// Why a readable regular settings file cannot be used, or empty when it can.
QString unusable_reason(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return tr("could not be read (%1)").arg(file.errorString());
    if (size > kMaxSettingsBytes) return tr("is too large (%1 MB) to be a settings file").arg(size >> 20);
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);  // decoding is what finds invalid UTF-8
    Q_UNUSED(text);
    if (bytes.contains('\0') || utf8.hasError()) return tr("is not a settings file (it holds binary data)");
    return {};
}

// True when QSettings reads `path` without a format error.
bool reads_cleanly(const QString& path) {
    QSettings probe(path, QSettings::IniFormat);
    probe.allKeys();  // sections are read when first asked for
    return probe.status() != QSettings::FormatError;
}

// Writes `bytes` over `path` in one step (a temporary file renamed over it).
bool replace_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Takes the damaged entries (find_settings_damage) out of the readable settings file at `path`, the file as
// it was kept beside it, and says which went; empty when there were none. A damaged line or section costs
// only itself: every other setting, the recent files among them, is kept. Empty `unusable` when that worked;
// else the reason the file as a whole cannot be used.
QString drop_damaged_entries(const QString& path, QString* unusable) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const SettingsDamage damage = find_settings_damage(file.readAll());
    file.close();
    if (damage.dropped.isEmpty()) {
        if (!reads_cleanly(path)) *unusable = tr("is damaged and could not be read");
        return {};
    }
    QStringList entries;
    for (const DroppedSettingsEntry& entry : damage.dropped) entries << describe(entry);
    const QString which = entries.join(QStringLiteral("; "));
    qWarning().noquote() << "[Settings] damaged entries dropped from" << path << ":" << which;
    const QString aside = json_file::keep_aside(path);
    if (aside.isEmpty() || !replace_file(path, damage.mended)) {
        if (!aside.isEmpty()) QFile::remove(aside);
        return tr("%1 has damaged entries, which were not read: %2. The other settings were read; the file "
                  "could not be mended.")
            .arg(path, which);
    }
    if (!reads_cleanly(path)) {
        *unusable = tr("is damaged and could not be read");
        return {};
    }
    return tr("%1 had damaged entries, which were dropped: %2. Every other setting was kept; the file as it "
              "was is kept as %3.")
        .arg(path, which, aside);
}

// True when a file may be created in `folder` (tried, not guessed from the mode bits).
bool folder_takes_files(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("/.pelmar-write-check-XXXXXX"));
    return probe.open();
}

// True when the existing file `path` may be written (opened for writing without changing it).
bool file_takes_writes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

}  // namespace

QString settings_file_path() {
    const QString path = config_folder() + QStringLiteral("/pelmar.ini");
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return path + QStringLiteral("/pelmar.ini");
    return path;
}

bool sync_settings(QSettings& settings, const char* tag) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    qWarning().noquote() << tag << "could not write" << settings.fileName();
    return false;
}

QStringList check_settings_file() {
    const QString folder = config_folder();
    const QString path = folder + QStringLiteral("/pelmar.ini");
    const QString no_saving = tr("Pelmar starts with its default settings and cannot save changes to them.");
    const QFileInfo folder_info(folder);
    if (folder_info.exists() && !folder_info.isDir())
        return {tr("The settings folder %1 is a file, not a folder. %2").arg(folder, no_saving)};
    if (!folder_info.exists() && !QDir().mkpath(folder))
        return {tr("The settings folder %1 could not be created. %2").arg(folder, no_saving)};

    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT && !folder_takes_files(folder))
            return {tr("The settings folder %1 is read-only: changes to the settings will not be saved.")
                        .arg(folder)};
        return {};
    }
    if (!S_ISREG(st.st_mode))
        return {tr("%1 is %2, not a settings file, and was not opened. %3")
                    .arg(path, kind_of(st.st_mode), no_saving)};

    QString reason = unusable_reason(path, qint64(st.st_size));
    QStringList problems;
    if (reason.isEmpty()) {
        const QString dropped = drop_damaged_entries(path, &reason);
        if (!dropped.isEmpty()) problems << dropped;
    }
    if (!reason.isEmpty()) {
        const QString aside = json_file::keep_aside(path);
        if (!aside.isEmpty() && QFile::remove(path)) {
            return {tr("%1 %2. It was kept as %3, and Pelmar starts with its default settings.")
                        .arg(path, reason, aside)};
        }
        if (!aside.isEmpty()) QFile::remove(aside);
        return {tr("%1 %2. %3").arg(path, reason, no_saving)};
    }
    if (!file_takes_writes(path))
        return problems
               << tr("%1 is read-only: your settings were read from it, but changes will not be saved.")
                      .arg(path);
    if (!folder_takes_files(folder))
        return problems
               << tr("The settings folder %1 is read-only: your settings were read, but changes will "
                     "not be saved.")
                      .arg(folder);
    return problems;
}

}  // namespace pelmar::core
