/*
 * Redirects four environment variables into one temporary directory and puts the old values back
 * on destruction; also returns the source and build roots compiled in as macros. Saved state is
 * matched to variables by index, so overlapping TempXdg objects must end in reverse order.
 */
#include "tests/support/test_env.h"

#include <QDir>

namespace pelmar::test {
namespace {

constexpr const char* kVars[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
constexpr const char* kSubdirs[4] = {"home", "config", "data", "cache"};

}  // namespace

TempXdg::TempXdg() {
    for (int i = 0; i < 4; ++i) {
        // qgetenv gives an empty array for both an unset and an empty variable, so this flag tells
        // the destructor which to restore.
        had_[i] = qEnvironmentVariableIsSet(kVars[i]);
        saved_[i] = qgetenv(kVars[i]);
        const QString path = dir_.filePath(QString::fromLatin1(kSubdirs[i]));
        QDir().mkpath(path);
        qputenv(kVars[i], QFile::encodeName(path));
    }
}

TempXdg::~TempXdg() {
    for (int i = 0; i < 4; ++i) {
        if (had_[i])
            qputenv(kVars[i], saved_[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString TempXdg::config_home() const { return dir_.filePath(QStringLiteral("config")); }
QString TempXdg::data_home() const { return dir_.filePath(QStringLiteral("data")); }
QString TempXdg::cache_home() const { return dir_.filePath(QStringLiteral("cache")); }

QString source_dir() { return QStringLiteral(PELMAR_TEST_SOURCE_DIR); }
QString binary_dir() { return QStringLiteral(PELMAR_TEST_BINARY_DIR); }

}  // namespace pelmar::test
