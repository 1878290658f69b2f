#include "app/settings_file.h"

#include <QDebug>
#include <QSettings>
#include <QStandardPaths>

namespace pelmar::core {

QString settings_file_path() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/pelmar.ini");
}

bool sync_settings(QSettings& settings, const char* tag) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    qWarning().noquote() << tag << "could not write" << settings.fileName();
    return false;
}

}  // namespace pelmar::core
