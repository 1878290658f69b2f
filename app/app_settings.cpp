/*
 * Keeps one preference in memory and mirrors it to an INI file: construction loads it, and the
 * setter writes it back through save() before signalling the change.
 */
#include "app/app_settings.h"

#include <QDebug>
#include <QSettings>

#include "support/logging/log_categories.h"
#include "app/settings_file.h"

namespace pelmar {
namespace {

const QString kOpenBehaviorKey = QStringLiteral("Behavior/open_behavior");

}  // namespace

AppSettings* AppSettings::instance() {
    static AppSettings settings;
    return &settings;
}

AppSettings::AppSettings(QObject* parent) : QObject(parent) { load(); }

void AppSettings::load() {
    QSettings s(core::settings_file_path(), QSettings::IniFormat);
    // Text that is not a number reads as 0, the same as a missing key.
    behavior_ = static_cast<OpenBehavior>(s.value(kOpenBehaviorKey, 0).toInt());
    qCInfo(brain_log()) << "[AppSettings] loaded: open_behavior =" << static_cast<int>(behavior_);
}

bool AppSettings::save() {
    QSettings s(core::settings_file_path(), QSettings::IniFormat);
    s.setValue(kOpenBehaviorKey, static_cast<int>(behavior_));
    if (!core::sync_settings(s, "[AppSettings]")) return false;
    qCInfo(brain_log()) << "[AppSettings] saved: open_behavior =" << static_cast<int>(behavior_);
    return true;
}

bool AppSettings::set_open_behavior(OpenBehavior b) {
    if (b == behavior_) return true;
    // Assigned first because save() writes behavior_, and so that a slot calling open_behavior()
    // during the signal reads the new value.
    behavior_ = b;
    const bool ok = save();
    emit open_behavior_changed(b);
    return ok;
}

}  // namespace pelmar
