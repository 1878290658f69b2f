#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QMainWindow;
class QSettings;

namespace pelmar::core {

// The saved window, sidebar, viewer and panel state of the main window. A default record holds exactly what a
// read of a missing settings file gives.
struct AppState {
    // Normal (not maximized, not full-screen) size; the default leaves room for a title bar and a desktop
    // panel on a 1280x800 screen.
    QSize window_size{1200, 720};
    QPoint window_pos{-1, -1};     // normal position; a coordinate of 0 or less counts as unset
    bool maximized = false;
    bool fullscreen = false;
    QByteArray geometry;       // QWidget::saveGeometry
    QByteArray toolbar_state;  // QMainWindow::saveState(0)
    bool sidebar_visible = true;
    int sidebar_width = 280;
    int sidebar_tab = 0;
    double zoom = 1.0;
    int layout = 1;
    int page = 0;
    // Memory each tab's viewer may keep in rendered page images, in MiB ("Viewer/render_cache_mib"; read only,
    // for whoever tunes the file; below 16 counts as 16).
    int render_cache_mib = 64;  // ui::viewer::RenderCache::kDefaultByteBudget
    bool statusbar_visible = true;
    bool debug_visible = false;
    // The tag find-and-replace dock was open at the last close: the window makes it before it shows (it is
    // otherwise made on first use).
    bool tag_find_replace_visible = false;
    // The same for the tag sidebar.
    bool tag_sidebar_visible = false;
    QStringList recent_files;  // as stored; the file menu owns "Recent/files", this record never writes it
};

// Loads and saves an AppState in "pelmar.ini" in the application configuration folder, and copies window state
// between a QMainWindow and an AppState. Keeps one settings object open for its whole life; the destructor
// writes whatever is pending. Every write merges into the file as it is on disk, so keys written meanwhile by
// other stores (the "Behavior" and "Recent" groups) survive. GUI thread only.
class Settings {
public:
    // Checks the configuration folder and file (check_settings_file: creates the folder, moves a file it
    // cannot use aside) and opens the settings file in INI format.
    Settings();
    // Writes pending changes and closes the file.
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The configuration folder followed by "/pelmar.ini". Depends on the application and organisation names.
    static QString file_path();
    // What the check at construction found, one sentence each for the user; empty when all is well.
    QStringList problems() const;

    // Fills `state` from the file; missing keys take the AppState defaults, present keys are taken as stored
    // (no clamping; text where a number belongs reads as 0). Returns false only without a settings object.
    bool load(AppState& state);
    // Writes every field except recent_files and flushes the file. Returns false when the file could not be
    // written (the previous file then stays as it was); the in-memory record is untouched either way.
    bool save(const AppState& state);
    // Copies the window's flags, geometry and toolbar layout into `state`; size and position only while the
    // window is neither maximized nor full-screen. A null window does nothing.
    static void capture_window(const QMainWindow* window, AppState& state);
    // Restores the window from `state`: geometry (else size, and position when both coordinates are above 0),
    // toolbar layout, then full-screen or maximized. A null window does nothing.
    static void apply_window(QMainWindow* window, const AppState& state);
    // Removes every key of every group and store from the file and flushes it. Returns false when the write
    // failed.
    bool reset();

private:
    // Reopens the file when the settings object has met an error, so that each write reports its own result.
    void renew_after_error();

    QStringList problems_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace pelmar::core
