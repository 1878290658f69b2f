// The real program starting with settings it cannot use, on a private X server, watched from outside
// through the X server: a settings file that is a named pipe no longer holds the window back, and a
// read-only settings folder is said in a notice on screen (read back from the screen by OCR). Without Xvfb
// the test reports a skip (exit code 77).
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "process_helpers.h"
#include "tests/support/xvfb_server.h"

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite our own declarations.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr uid_t kNobody = 65534;
const QString kMainTitle = QStringLiteral("Pelmar PDF Editor");
const QString kNoticeTitle = QStringLiteral("Some settings could not be used");

// The title of a top-level window (_NET_WM_NAME, else WM_NAME).
QString title_of(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    if (title.isEmpty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// The mapped top-level window whose title starts with `title`, or 0.
Window mapped_window(const QString& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && title_of(display, children[i]).startsWith(title))
                found = children[i];
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// What the window shows, read off the screen by tesseract (enlarged first, as the text is small).
QString screen_text_of(Window window, const QString& folder) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* shot = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                             AllPlanes, ZPixmap);
    QImage image;
    if (shot) {
        image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) image.setPixel(x, y, QRgb(XGetPixel(shot, x, y)));
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    if (image.isNull()) {
        qWarning() << "could not read the window's pixels";
        return {};
    }
    const QString png = folder + QStringLiteral("/notice.png");
    image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(png);
    QProcess ocr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    ocr.setProcessEnvironment(env);
    ocr.start(QStringLiteral("tesseract"), {png, QStringLiteral("stdout")});
    if (!ocr.waitForFinished(60000)) {
        qWarning() << "tesseract did not finish:" << ocr.errorString();
        return {};
    }
    return QString::fromUtf8(ocr.readAllStandardOutput()).simplified();
}

// The program with a home of its own (`home`/config for settings) on the test's X server; as root it runs
// as user "nobody", who owns that home, so folder permissions hold as for any user.
class Program {
public:
    explicit Program(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PELMAR_INSTANCE_NAME_SUFFIX"), pelmar::test::unique_instance_suffix());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QDir().mkpath(home + QStringLiteral("/runtime"));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process_.setProcessEnvironment(env);
        if (::geteuid() == 0) {
            process_.setChildProcessModifier([] {
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
            });
        }
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void start() { process_.start(QStringLiteral(PELMAR_EDITOR_PATH), {}); }
    // Ends the program as the desktop would at log-out; true when it ended normally with exit code 0.
    bool end() {
        process_.terminate();
        return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// Gives the tree under `home` to "nobody" when running as root (the program then runs as nobody), and opens
// the way down to it.
void hand_over(const QString& home) {
    if (::geteuid() != 0) return;
    for (QString dir = home; dir != QStringLiteral("/"); dir = QFileInfo(dir).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) == 0 && (st.st_mode & 0055) != 0055 &&
            dir.startsWith(QDir::tempPath()))
            ::chmod(QFile::encodeName(dir).constData(), (st.st_mode & 07777) | 0055);
    }
    QProcess::execute(QStringLiteral("chown"),
                      {QStringLiteral("-hR"), QStringLiteral("nobody:nogroup"), home});
}

}  // namespace

class TestSettingsOnScreen : public QObject {
    Q_OBJECT
private slots:
    // A pelmar.ini that is a named pipe blocked the start for good; now the window appears as usual and the
    // pipe is left alone.
    void namedPipeSettingsFileDoesNotHoldTheWindowBack() {
        // How long a start with plain settings takes on this machine now. A pipe that blocks holds the start
        // for good, so the budget can be wide: twice that plus a second, at least five, because one start on a
        // busy two-core machine under the sanitizer can take half as long again as the one before it.
        qint64 plain = 0;
        {
            QTemporaryDir plain_home;
            hand_over(plain_home.path());
            Program control(plain_home.path());
            QElapsedTimer clock;
            clock.start();
            control.start();
            QTRY_VERIFY_WITH_TIMEOUT(mapped_window(kMainTitle) != 0, 30000);
            plain = clock.elapsed();
            QVERIFY(control.end());
        }
        const int budget = int(qMax<qint64>(5000, 2 * plain + 1000));
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/config/Pelmar/Pelmar");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/pelmar.ini"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        hand_over(home.path());
        Program program(home.path());
        QElapsedTimer clock;
        clock.start();
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(mapped_window(kMainTitle) != 0, budget);
        qInfo() << "window after" << clock.elapsed() << "ms; with plain settings" << plain << "ms";
        QTRY_VERIFY_WITH_TIMEOUT(mapped_window(kNoticeTitle) != 0, 30000);
        QVERIFY(program.end());
        struct stat st {};
        QCOMPARE(::stat(fifo.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // A settings folder that cannot be written: the settings in it are read, the notice on screen says that
    // changes will not be saved, and the file is left as it was.
    void readOnlySettingsFolderIsSaidOnScreen() {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/config/Pelmar/Pelmar");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray stored = "[Window]\nsize=@Size(900 700)\n";
        {
            QFile ini(folder + QStringLiteral("/pelmar.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(stored);
        }
        hand_over(home.path());
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        Program program(home.path());
        program.start();
        Window notice = 0;
        QTRY_VERIFY_WITH_TIMEOUT((notice = mapped_window(kNoticeTitle)) != 0, 30000);
        // A window is mapped before it paints: its text is read until it is there.
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown = screen_text_of(notice, home.path())).contains(QStringLiteral("read-only")) &&
                shown.contains(QStringLiteral("will not be saved")),
            qPrintable(shown), 30000);
        qInfo().noquote() << "on screen:" << shown;
        QVERIFY(program.end());
        QFile ini(folder + QStringLiteral("/pelmar.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), stored);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestSettingsOnScreen test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_settings_on_screen.moc"
