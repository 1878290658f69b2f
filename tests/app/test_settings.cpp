// The settings file: defaults, round trip, what each store writes, and that a failed write is reported.
#include <QtTest>
#include <QMainWindow>
#include <QSettings>

#include "app/app_settings.h"
#include "app/settings.h"
#include "tests/support/test_env.h"

using namespace pelmar;
using core::AppState;
using core::Settings;

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
    }

    void fileLivesInTheConfigFolder() {
        test::TempXdg xdg;
        QCOMPARE(Settings::file_path(), xdg.config_home() + QStringLiteral("/Pelmar/Pelmar/pelmar.ini"));
        Settings settings;
        QVERIFY(QFileInfo(Settings::file_path()).dir().exists());
    }

    void missingFileGivesDefaults() {
        test::TempXdg xdg;
        Settings settings;
        AppState s;
        s.zoom = 3.0;
        s.recent_files = {QStringLiteral("x")};
        QVERIFY(settings.load(s));
        const AppState d;
        QCOMPARE(s.window_size, QSize(1280, 820));
        QCOMPARE(s.window_pos, QPoint(-1, -1));
        QCOMPARE(s.maximized, false);
        QCOMPARE(s.fullscreen, false);
        QVERIFY(s.geometry.isEmpty());
        QVERIFY(s.toolbar_state.isEmpty());
        QCOMPARE(s.sidebar_visible, true);
        QCOMPARE(s.sidebar_width, 280);
        QCOMPARE(s.sidebar_tab, 0);
        QCOMPARE(s.zoom, 1.0);
        QCOMPARE(s.layout, 1);
        QCOMPARE(s.page, 0);
        QCOMPARE(s.statusbar_visible, true);
        QCOMPARE(s.debug_visible, false);
        QVERIFY(s.recent_files.isEmpty());
        QCOMPARE(d.window_size, s.window_size);
        QCOMPARE(AppSettings().open_behavior(), OpenTabs);
    }

    void saveAndLoadRoundTripKeepsOtherWriters() {
        test::TempXdg xdg;
        AppState out;
        out.window_size = QSize(900, 700);
        out.window_pos = QPoint(30, 40);
        out.maximized = true;
        out.fullscreen = true;
        out.geometry = QByteArray("\x01\x00\xffgeo", 6);
        out.toolbar_state = QByteArray("tb");
        out.sidebar_visible = false;
        out.sidebar_width = -5;
        out.sidebar_tab = 2;
        out.zoom = 0.0;
        out.layout = 3;
        out.page = 41;
        out.statusbar_visible = false;
        out.debug_visible = true;
        out.recent_files = {QStringLiteral("never-written.pdf")};
        {
            Settings settings;
            // The file menu writes the recent list through its own settings object meanwhile.
            QSettings other(Settings::file_path(), QSettings::IniFormat);
            other.setValue(QStringLiteral("Recent/files"), QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")});
            other.sync();
            QVERIFY(settings.save(out));
        }
        Settings settings;
        AppState in;
        QVERIFY(settings.load(in));
        QCOMPARE(in.window_size, out.window_size);
        QCOMPARE(in.window_pos, out.window_pos);
        QCOMPARE(in.maximized, true);
        QCOMPARE(in.fullscreen, true);
        QCOMPARE(in.geometry, out.geometry);
        QCOMPARE(in.toolbar_state, out.toolbar_state);
        QCOMPARE(in.sidebar_visible, false);
        QCOMPARE(in.sidebar_width, -5);  // taken as stored, not clamped
        QCOMPARE(in.sidebar_tab, 2);
        QCOMPARE(in.zoom, 0.0);
        QCOMPARE(in.layout, 3);
        QCOMPARE(in.page, 41);
        QCOMPARE(in.statusbar_visible, false);
        QCOMPARE(in.debug_visible, true);
        QCOMPARE(in.recent_files, (QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")}));
    }

    void textWhereNumberBelongsReadsZero() {
        test::TempXdg xdg;
        QDir().mkpath(QFileInfo(Settings::file_path()).path());
        QFile f(Settings::file_path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Sidebar]\nwidth=wide\n[Behavior]\nopen_behavior=7\n");
        f.close();
        Settings settings;
        AppState s;
        settings.load(s);
        QCOMPARE(s.sidebar_width, 0);
        QCOMPARE(int(AppSettings().open_behavior()), 7);
    }

    void openBehaviorSavesOnlyOnChange() {
        test::TempXdg xdg;
        AppSettings settings;
        QSignalSpy changed(&settings, &AppSettings::open_behavior_changed);
        QVERIFY(settings.set_open_behavior(OpenTabs));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!QFile::exists(Settings::file_path()));
        QVERIFY(settings.set_open_behavior(OpenAsk));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(QSettings(Settings::file_path(), QSettings::IniFormat).value("Behavior/open_behavior").toInt(), 2);
        QCOMPARE(AppSettings().open_behavior(), OpenAsk);
    }

    void resetEmptiesTheWholeFile() {
        test::TempXdg xdg;
        Settings settings;
        AppSettings app;
        app.set_open_behavior(OpenWindow);
        QSettings(Settings::file_path(), QSettings::IniFormat).setValue("Recent/files", QStringList{"/a.pdf"});
        QVERIFY(settings.save(AppState()));
        QVERIFY(settings.reset());
        QCOMPARE(QSettings(Settings::file_path(), QSettings::IniFormat).allKeys(), QStringList{});
    }

    // A settings file that cannot be written (here its name is taken by a folder) is reported, and the
    // in-memory value still takes effect.
    void failedWriteIsReported() {
        test::TempXdg xdg;
        QVERIFY(QDir().mkpath(Settings::file_path()));
        Settings settings;
        AppState state;
        state.page = 9;
        QVERIFY(!settings.save(state));
        QVERIFY(!settings.reset());
        // Once the way is clear again, the same store writes and says so.
        QVERIFY(QDir().rmdir(Settings::file_path()));
        QVERIFY(settings.save(state));
        AppState back;
        QVERIFY(Settings().load(back));
        QCOMPARE(back.page, 9);
        QVERIFY(QFile::remove(Settings::file_path()));
        QVERIFY(QDir().mkpath(Settings::file_path()));
        AppSettings app;
        QSignalSpy changed(&app, &AppSettings::open_behavior_changed);
        QVERIFY(!app.set_open_behavior(OpenWindow));
        QCOMPARE(app.open_behavior(), OpenWindow);
        QCOMPARE(changed.size(), 1);
    }

    void applyWindowUsesSizeWhenNoGeometry() {
        QMainWindow window;
        AppState s;
        s.window_size = QSize(640, 480);
        s.window_pos = QPoint(0, 120);
        const QPoint before = window.pos();
        Settings::apply_window(&window, s);
        QCOMPARE(window.size(), QSize(640, 480));
        QCOMPARE(window.pos(), before);
        Settings::apply_window(nullptr, s);  // nothing
    }

    void captureOfMaximizedWindowKeepsNormalSize() {
        QMainWindow window;
        window.resize(500, 400);
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        AppState s;
        s.window_size = QSize(111, 222);
        s.window_pos = QPoint(5, 6);
        Settings::capture_window(&window, s);
        QCOMPARE(s.maximized, true);
        QVERIFY(!s.geometry.isEmpty());
        QVERIFY(!s.toolbar_state.isEmpty());
        QCOMPARE(s.window_size, QSize(111, 222));
        QCOMPARE(s.window_pos, QPoint(5, 6));
    }

    void applyPrefersFullScreenOverMaximized() {
        QMainWindow window;
        AppState s;
        s.fullscreen = true;
        s.maximized = true;
        Settings::apply_window(&window, s);
        QTRY_VERIFY(window.isFullScreen());
        QVERIFY(!window.isMaximized());
    }
};

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
