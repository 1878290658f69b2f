/*
 * Moves an AppState between memory, an INI file and a QMainWindow. Construction checks the file
 * and then opens it; load() and save() go through that one QSettings object, while
 * capture_window() and apply_window() touch only the window and the record. A caller therefore
 * captures before saving and loads before applying. save() and reset() first replace a settings
 * object that holds an error, then flush, so their result tells whether this write reached the
 * file.
 */
#include "app/settings.h"

#include <QDebug>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

#include "support/logging/log_categories.h"
#include "app/settings_file.h"

namespace pelmar::core {

// The check must finish before QSettings opens the file, because it may rewrite the file or move
// it aside. That is why settings_ is made in the body and not in the initializer list.
Settings::Settings() : problems_(check_settings_file()) {
    for (const QString& problem : std::as_const(problems_)) qWarning().noquote() << "[Settings]" << problem;
    settings_ = std::make_unique<QSettings>(file_path(), QSettings::IniFormat);
}

Settings::~Settings() {
    if (settings_) settings_->sync();
}

QString Settings::file_path() { return settings_file_path(); }

QStringList Settings::problems() const {
    return problems_;
}

bool Settings::load(AppState& state) {
    if (!settings_) return false;
    QSettings& s = *settings_;
    // Supplies the fallback for every key, so a missing key resets its field to the default
    // instead of leaving what `state` held before the call.
    const AppState d;
    s.beginGroup(QStringLiteral("Window"));
    state.window_size = s.value(QStringLiteral("size"), d.window_size).toSize();
    state.window_pos = s.value(QStringLiteral("pos"), d.window_pos).toPoint();
    state.maximized = s.value(QStringLiteral("maximized"), d.maximized).toBool();
    state.fullscreen = s.value(QStringLiteral("fullscreen"), d.fullscreen).toBool();
    state.geometry = s.value(QStringLiteral("geometry"), d.geometry).toByteArray();
    state.toolbar_state = s.value(QStringLiteral("toolbar"), d.toolbar_state).toByteArray();
    s.endGroup();
    s.beginGroup(QStringLiteral("Sidebar"));
    state.sidebar_visible = s.value(QStringLiteral("visible"), d.sidebar_visible).toBool();
    state.sidebar_width = s.value(QStringLiteral("width"), d.sidebar_width).toInt();
    state.sidebar_tab = s.value(QStringLiteral("tab"), d.sidebar_tab).toInt();
    s.endGroup();
    s.beginGroup(QStringLiteral("Viewer"));
    state.zoom = s.value(QStringLiteral("zoom"), d.zoom).toDouble();
    state.layout = s.value(QStringLiteral("layout"), d.layout).toInt();
    state.page = s.value(QStringLiteral("page"), d.page).toInt();
    state.render_cache_mib = s.value(QStringLiteral("render_cache_mib"), d.render_cache_mib).toInt();
    s.endGroup();
    // Full "Panels/..." keys work only with no group open; inside one, QSettings would put the
    // group's name in front of them.
    state.statusbar_visible = s.value(QStringLiteral("Panels/statusbar"), d.statusbar_visible).toBool();
    state.debug_visible = s.value(QStringLiteral("Panels/debug"), d.debug_visible).toBool();
    state.tag_find_replace_visible =
        s.value(QStringLiteral("Panels/tag_find_replace"), d.tag_find_replace_visible).toBool();
    state.tag_sidebar_visible = s.value(QStringLiteral("Panels/tag_sidebar"), d.tag_sidebar_visible).toBool();
    state.recent_files = s.value(QStringLiteral("Recent/files"), d.recent_files).toStringList();
    return true;
}

bool Settings::save(const AppState& state) {
    if (!settings_) return false;
    renew_after_error();
    // Bound after the renewal, which may have destroyed the previous object; a reference taken
    // earlier would dangle.
    QSettings& s = *settings_;
    s.beginGroup(QStringLiteral("Window"));
    s.setValue(QStringLiteral("size"), state.window_size);
    s.setValue(QStringLiteral("pos"), state.window_pos);
    s.setValue(QStringLiteral("maximized"), state.maximized);
    s.setValue(QStringLiteral("fullscreen"), state.fullscreen);
    s.setValue(QStringLiteral("geometry"), state.geometry);
    s.setValue(QStringLiteral("toolbar"), state.toolbar_state);
    s.endGroup();
    s.beginGroup(QStringLiteral("Sidebar"));
    s.setValue(QStringLiteral("visible"), state.sidebar_visible);
    s.setValue(QStringLiteral("width"), state.sidebar_width);
    s.setValue(QStringLiteral("tab"), state.sidebar_tab);
    s.endGroup();
    s.beginGroup(QStringLiteral("Viewer"));
    s.setValue(QStringLiteral("zoom"), state.zoom);
    s.setValue(QStringLiteral("layout"), state.layout);
    s.setValue(QStringLiteral("page"), state.page);
    // render_cache_mib is read by load() but not written here, so a value set by hand in the file
    // stays as it is.
    s.endGroup();
    s.setValue(QStringLiteral("Panels/statusbar"), state.statusbar_visible);
    s.setValue(QStringLiteral("Panels/debug"), state.debug_visible);
    s.setValue(QStringLiteral("Panels/tag_find_replace"), state.tag_find_replace_visible);
    s.setValue(QStringLiteral("Panels/tag_sidebar"), state.tag_sidebar_visible);
    return sync_settings(s, "[Settings]");
}

void Settings::renew_after_error() {
    // With no error the object is kept, along with any changes it has not yet written.
    if (settings_->status() == QSettings::NoError) return;
    // A settings object reports its first error (also a failed read when it was opened) for good; start afresh
    // so that the coming write is judged on its own. The old object must be gone first: objects on the same
    // file share their state while both live.
    settings_.reset();
    settings_ = std::make_unique<QSettings>(file_path(), QSettings::IniFormat);
}

void Settings::capture_window(const QMainWindow* window, AppState& state) {
    if (!window) return;
    state.maximized = window->isMaximized();
    state.fullscreen = window->isFullScreen();
    state.geometry = window->saveGeometry();
    // The version number 0 must match the one given to restoreState() in apply_window(); Qt
    // rejects a layout saved under another version.
    state.toolbar_state = window->saveState(0);
    // A maximized or full-screen window reports the size it fills, so the last normal size and
    // position are left in the record for the next start.
    if (!state.maximized && !state.fullscreen) {
        state.window_size = window->size();
        state.window_pos = window->pos();
    }
}

namespace {

// Room a window manager's title bar and frame take around the window.
constexpr int kFrameAllowance = 48;

// `size` made no larger than the screen the window is on, less its frame, so the status bar stays on screen.
QSize fitting_screen(const QWidget* window, QSize size) {
    const QScreen* screen = window->screen();
    if (!screen) return size;
    // With 1024x600 available, the room is 1012x552 (12 less in width, 48 less in height), and a
    // wanted 1200x720 becomes 1012x552. The 320x240 minimum is applied last, so it wins even on a
    // smaller screen.
    const QSize room = screen->availableGeometry().size() - QSize(kFrameAllowance / 4, kFrameAllowance);
    return size.boundedTo(room).expandedTo(QSize(320, 240));
}

}  // namespace

void Settings::apply_window(QMainWindow* window, const AppState& state) {
    if (!window) return;
    if (!state.geometry.isEmpty()) {
        // The saved geometry carries its own size and position, so window_size and window_pos
        // count only when it is empty.
        window->restoreGeometry(state.geometry);
    } else {
        window->resize(fitting_screen(window, state.window_size));
        // The default (-1, -1) fails this test, and so does (0, 40): the window then stays where
        // it is placed by default.
        if (state.window_pos.x() > 0 && state.window_pos.y() > 0) window->move(state.window_pos);
    }
    if (!state.toolbar_state.isEmpty()) window->restoreState(state.toolbar_state, 0);
    // Full-screen is tested first, so it wins when both flags are set. With neither set, the
    // window is not shown here and the caller must show it.
    if (state.fullscreen) {
        window->showFullScreen();
    } else if (state.maximized) {
        window->showMaximized();
    }
}

bool Settings::reset() {
    if (!settings_) return false;
    renew_after_error();
    // Only the file's keys go; an AppState the caller still holds keeps its values, and a later
    // save() would write them back.
    settings_->clear();
    return sync_settings(*settings_, "[Settings]");
}

}  // namespace pelmar::core
