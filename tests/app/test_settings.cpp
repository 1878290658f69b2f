// The settings file: defaults, round trip, what each store writes, and that a failed write is reported.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>
#include <QMainWindow>
#include <QSettings>

#include "app/app_settings.h"
#include "app/settings.h"
#include "tests/support/test_env.h"

using namespace pelmar;
using core::AppState;
using core::Settings;

namespace {

// Serves as both the user id and the group id in AsOwnerWithoutPrivilege.
constexpr uid_t kNobody = 65534;

// Gives an empty array when the file cannot be opened, so comparing the result with non-empty
// expected bytes also fails for a missing file.
QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly creates the file or empties an existing one. The QFile closes on return, so the bytes
// are in place before the caller goes on to change permissions.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Root passes every permission check. As root, the folders from `root` down are handed to user "nobody" and
// this thread meets them with nobody's file-system ids for the object's life, as their owner would; for any
// other user nothing changes.
class AsOwnerWithoutPrivilege {
public:
    // `owned` has to be `root` or a path below it, since the loop climbs from `owned` to `root`.
    // Only `owned` and what lies under it change owner; the folders above just become passable.
    // For a user other than root it returns before touching anything.
    explicit AsOwnerWithoutPrivilege(const QString& root, const QString& owned) {
        if (::geteuid() != 0) return;
        active_ = true;
        for (QString dir = owned; dir.startsWith(root) && dir.size() >= root.size();
             dir = QFileInfo(dir).path()) {
            struct stat st {};
            // Adds read and search for group and others, so nobody can walk down to `owned`: 0700
            // | 0055 gives 0755. The mask strips the file type bits from st_mode. Anything that is
            // missing or not a folder is skipped, and a folder below `owned` keeps the mode the
            // test gave it.
            if (::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                ::chmod(QFile::encodeName(dir).constData(), (st.st_mode & 07777) | 0055);
            if (dir == root) break;
        }
        // QDir::System makes the iterator list the named pipe too, and lchown changes a link
        // itself, not its target. The ids are switched last because a thread whose file-system
        // user id leaves 0 loses the right to change owners.
        QDirIterator it(owned, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        ::lchown(QFile::encodeName(owned).constData(), kNobody, kNobody);
        while (it.hasNext()) ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
    }
    // Puts back only the thread's file-system ids; the changed owners and modes stay on disk. The
    // checks after the object's scope therefore run with root's access again.
    ~AsOwnerWithoutPrivilege() {
        if (!active_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // A copy's destructor would hand root's ids back while the first object is still in scope.
    AsOwnerWithoutPrivilege(const AsOwnerWithoutPrivilege&) = delete;
    AsOwnerWithoutPrivilege& operator=(const AsOwnerWithoutPrivilege&) = delete;

private:
    // Stays false for a user other than root, so the destructor does not try to switch to id 0.
    bool active_ = false;
};

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Qt builds its per-application config location from these
    // two names, and fileLivesInTheConfigFolder expects two nested Pelmar folders.
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
    }

    void fileLivesInTheConfigFolder() {
        test::TempXdg xdg;
        QCOMPARE(Settings::file_path(), xdg.config_home() + QStringLiteral("/Pelmar/Pelmar/pelmar.ini"));
        // Nothing is saved here: constructing Settings must be enough for the folder to exist.
        Settings settings;
        QVERIFY(QFileInfo(Settings::file_path()).dir().exists());
    }

    void missingFileGivesDefaults() {
        test::TempXdg xdg;
        Settings settings;
        AppState s;
        // Values that differ from the defaults go in first, so load has to overwrite them: zoom
        // must come back as 1.0 and the recent list empty. A missing file still counts as a
        // successful load.
        s.zoom = 3.0;
        s.recent_files = {QStringLiteral("x")};
        QVERIFY(settings.load(s));
        const AppState d;
        QCOMPARE(s.window_size, QSize(1200, 720));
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

    // Uses values at the edges, such as a negative width and a zoom of 0, to show that they pass
    // through unchanged. The recent list is the exception: save must leave it to its other writer,
    // while load still reads it.
    void saveAndLoadRoundTripKeepsOtherWriters() {
        test::TempXdg xdg;
        AppState out;
        out.window_size = QSize(900, 700);
        out.window_pos = QPoint(30, 40);
        out.maximized = true;
        out.fullscreen = true;
        // The length is given because the second byte is zero; without it the array would end
        // after one byte. The 6 bytes are 01, 00, ff and the letters g, e, o.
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
            // This object exists before the other writer stores its list, and saves after it. The
            // save must therefore keep keys that appeared in the file since construction.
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
        // Text that is no number gives 0, not the default width of 280, and an open_behavior of 7
        // comes back as 7 with no range check.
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
        // OpenTabs is already the value in force, so the call succeeds without a signal and
        // without creating the file.
        QVERIFY(settings.set_open_behavior(OpenTabs));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!QFile::exists(Settings::file_path()));
        QVERIFY(settings.set_open_behavior(OpenAsk));
        QCOMPARE(changed.size(), 1);
        // Pins the stored form: OpenAsk is written as the number 2, so renumbering it would change
        // the meaning of existing settings files.
        QCOMPARE(QSettings(Settings::file_path(), QSettings::IniFormat).value("Behavior/open_behavior").toInt(), 2);
        QCOMPARE(AppSettings().open_behavior(), OpenAsk);
    }

    void resetEmptiesTheWholeFile() {
        test::TempXdg xdg;
        Settings settings;
        AppSettings app;
        app.set_open_behavior(OpenWindow);
        // The temporary QSettings writes its change when it is destroyed at the end of this
        // statement. With this, the file holds keys from three writers, and reset must remove all
        // of them, not just those Settings saves.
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
        // Uses the same object whose save and reset just failed, so an earlier failure must not
        // stick.
        QVERIFY(settings.save(state));
        AppState back;
        QVERIFY(Settings().load(back));
        QCOMPARE(back.page, 9);
        QVERIFY(QFile::remove(Settings::file_path()));
        QVERIFY(QDir().mkpath(Settings::file_path()));
        AppSettings app;
        QSignalSpy changed(&app, &AppSettings::open_behavior_changed);
        // The call returns false because nothing could be stored, yet the new value is in force
        // and the signal is sent once.
        QVERIFY(!app.set_open_behavior(OpenWindow));
        QCOMPARE(app.open_behavior(), OpenWindow);
        QCOMPARE(changed.size(), 1);
    }

    // Each way the settings cannot be read or saved is said in one sentence that names the file; the start
    // never waits, a file the program cannot use is kept aside byte for byte (and settings can be saved
    // again), and a readable file that cannot be written is still read.
    void settingsProblemsAreSaidAndNothingIsLost_data() {
        // An empty phrase means that no problem may be reported. A page_read of 41 means the
        // file's page was read, and 0 is the default. The last column is what save must return.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("kept_aside");
        QTest::addColumn<int>("page_read");
        QTest::addColumn<bool>("saves");
        QTest::newRow("clean file") << "clean" << QString() << false << 41 << true;
        QTest::newRow("named pipe") << "fifo"
                                    << "is a named pipe, not a settings file" << false << 0 << false;
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a settings file" << false << 0 << false;
        QTest::newRow("binary garbage") << "binary"
                                        << "holds binary data" << true << 0 << true;
        QTest::newRow("a damaged section and line")
            << "damaged"
            << "which were dropped: line 4 “stray words”; line 5 “[Panels” "
               "and the line under it. Every other setting was kept"
            << true << 41 << true;
        QTest::newRow("too large") << "large"
                                   << "too large" << true << 0 << true;
        QTest::newRow("unreadable") << "unreadable"
                                    << "could not be read" << true << 0 << true;
        QTest::newRow("read-only file") << "readonly_file"
                                        << "is read-only: your settings were read" << false << 41 << false;
        QTest::newRow("read-only folder") << "readonly_folder"
                                          << "is read-only: your settings were read" << false << 41 << false;
        QTest::newRow("config path is a file") << "folder_is_file"
                                               << "is a file, not a folder" << false << 0 << false;
        QTest::newRow("config home is a file") << "home_is_file" << "could not be created" << false << 0 << false;
    }
    void settingsProblemsAreSaidAndNothingIsLost() {
        QFETCH(QString, kind);
        QFETCH(QString, phrase);
        QFETCH(bool, kept_aside);
        QFETCH(int, page_read);
        QFETCH(bool, saves);
        test::TempXdg xdg;
        const QString path = Settings::file_path();
        const QString folder = QFileInfo(path).path();
        const QByteArray good = "[Viewer]\npage=41\nzoom=1.5\n";
        // Holds the exact bytes the test puts on disk, for comparison at the end; several kinds
        // replace it below.
        QByteArray original = good;
        if (kind == u"home_is_file") {
            QVERIFY(QDir(xdg.config_home()).removeRecursively());
            original = "[General]\n";
            QVERIFY(write_bytes(xdg.config_home(), original));
        } else if (kind == u"folder_is_file") {
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
            original = "not a folder";
            QVERIFY(write_bytes(folder, original));
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == u"binary") {
            // The literal is split because E is a hex digit and would otherwise join the escape
            // before it. The length of 10 keeps the three zero bytes at the end.
            QByteArray binary(
                "\x7f"
                "ELF\x02\x01\x01\x00\x00\x00",
                10);
            binary += "[Viewer]\npage=41\n\xff\xfe";
            // One copy is 29 bytes, so the file has 58000. It contains a valid page=41 line, yet
            // the expected page is 0: the file is refused as a whole.
            original = binary.repeated(2000);
        } else if (kind == u"damaged") {
            original = good + "stray words\n[Panels\nstatusbar=false\n";
        } else if (kind == u"large") {
            // The first 17 bytes are valid settings, and 300000 lines of 32 bytes bring the total
            // to 9600017. The text is well formed, so its size alone must cause the refusal.
            original = QByteArray("[Viewer]\npage=41\n") +
                       QByteArray("key=a value that fills the file\n").repeated(300000);
        }
        // Opening a named pipe for writing would block until a reader appears. A folder cannot be
        // written as a file, and in the last two kinds the settings folder does not exist.
        if (kind != u"fifo" && kind != u"folder" && kind != u"folder_is_file" && kind != u"home_is_file")
            QVERIFY(write_bytes(path, original));
        // Permissions are taken away only after the file is written, since an ordinary user could
        // not create the file in a read-only folder.
        if (kind == u"unreadable") QVERIFY(QFile::setPermissions(path, {}));
        if (kind == u"readonly_file")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
        if (kind == u"readonly_folder")
            QVERIFY(QFile::setPermissions(
                folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));

        QStringList problems;
        {
            // Construction, load and save all run inside this scope, because root would pass the
            // permission checks that the read-only and unreadable kinds depend on.
            AsOwnerWithoutPrivilege owner(xdg.root(), QFileInfo(folder).path());
            Settings settings;
            // Taken before load, so the problems must already be known once Settings is
            // constructed.
            problems = settings.problems();
            AppState state;
            QVERIFY(settings.load(state));
            QCOMPARE(state.page, page_read);
            // Differs from the default of 280, so reading 123 back proves that the save reached
            // the file.
            state.sidebar_width = 123;
            QCOMPARE(settings.save(state), saves);
            if (saves) {
                AppState back;
                QVERIFY(Settings().load(back));
                QCOMPARE(back.sidebar_width, 123);
                QCOMPARE(back.page, page_read);  // what was read is kept
            }
        }
        // Gives the owner write access again after the read-only folder case. It stands before the
        // early return so that the temporary folder can be removed on every path.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (phrase.isEmpty()) {
            QCOMPARE(problems, QStringList());
            return;
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(phrase), qPrintable(problems.first()));
        // In these kinds the folder is at fault, so the message must name it; otherwise it names
        // the settings file.
        const bool names_folder =
            kind == u"folder_is_file" || kind == u"readonly_folder" || kind == u"home_is_file";
        QVERIFY2(problems.first().contains(names_folder ? folder : path),
                 qPrintable(problems.first()));
        if (kept_aside) {
            QVERIFY2(problems.first().contains(path + QStringLiteral(".bad")), qPrintable(problems.first()));
            // In the unreadable case every permission bit was removed, and the copy kept aside may
            // still lack them, so the owner gets read access before the comparison.
            QFile::setPermissions(path + QStringLiteral(".bad"), QFile::ReadOwner);
            QCOMPARE(bytes_of(path + QStringLiteral(".bad")), original);
        } else if (kind == u"home_is_file") {
            QCOMPARE(bytes_of(xdg.config_home()), original);
        } else if (kind == u"folder_is_file" || kind == u"readonly_file" || kind == u"readonly_folder") {
            QCOMPARE(bytes_of(kind == u"folder_is_file" ? folder : path), original);
        }
        if (kind == u"fifo") {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));  // left as it was
        }
    }

    void applyWindowUsesSizeWhenNoGeometry() {
        QMainWindow window;
        AppState s;
        s.window_size = QSize(640, 480);
        s.window_pos = QPoint(0, 120);
        // Without saved geometry only the size is applied: the window must stay where it was,
        // although the state asks for (0, 120).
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
        // Marker values that match neither the 500 by 400 window nor its maximized size. Finding
        // them unchanged shows that capture leaves the normal size and position alone while the
        // window is maximized.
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

// The window tests need the QApplication this macro creates. The moc include below it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
