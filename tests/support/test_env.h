#pragma once

#include <QString>
#include <QTemporaryDir>

// Per-test folders. Every test executable gets its own HOME and XDG folders under the build tree before main
// (tests/support/standalone_env.cpp); TempXdg goes further for a test function that needs fresh, empty ones.
namespace pelmar::test {

// Points HOME and XDG_CONFIG_HOME / XDG_DATA_HOME / XDG_CACHE_HOME at new empty folders for its lifetime and
// restores the previous values afterwards. Qt's standard paths follow immediately.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg&) = delete;
    TempXdg& operator=(const TempXdg&) = delete;

    QString root() const { return dir_.path(); }
    QString config_home() const;
    QString data_home() const;
    QString cache_home() const;

private:
    QTemporaryDir dir_;
    QByteArray saved_[4];
    bool had_[4] = {};
};

// The source tree (for files kept under tests/) and the build tree, fixed when the tests are built, so a test
// finds them however it is started.
QString source_dir();
QString binary_dir();

}  // namespace pelmar::test
