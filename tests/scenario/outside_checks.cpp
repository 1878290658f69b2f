/*
 * Looks at the results of a scenario from outside the window: other programs read the clipboard,
 * the screen's words and written PDFs, Xlib reads a window's title, and /proc tells which child
 * processes appeared. Helpers that must leave the window responsive run their program through
 * run_turning, which keeps Qt's event loop going and gives nothing on failure. The key and signing
 * steps use run_program instead, which blocks and returns the output with the exit code as its
 * last line. The wait functions poll and return the last reading, so the caller decides whether it
 * is good enough.
 */
#include "tests/scenario/outside_checks.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite Qt's declarations.
#include <chrono>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pelmar::scenario {
namespace {

// Runs `program` with `input` on its standard input while the event loop turns; its standard output, or
// nothing when it did not finish cleanly in time.
std::optional<QByteArray> run_turning(const QString& program, const QStringList& arguments,
                                      const QByteArray& input, int timeout_ms) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(3000)) return std::nullopt;
    // A null input leaves the program's standard input open; any other is written and then closed,
    // because a reader such as xclip -i goes on until end of file.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Turning the event loop matters when this process owns the clipboard: xclip's request is
    // answered by that loop, so a blocking wait here would hold up both sides until the timeout.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

// The children of this process (of each of its threads) by process id.
QSet<QString> children() {
    QSet<QString> out;
    // Linux lists children per thread, under the thread that started them, so every task directory
    // is read and the lists are merged.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        // A thread can end between the listing and this open; it is then passed over.
        if (!list.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : list.readAll().simplified().split(' '))
            if (!pid.isEmpty()) out.insert(QString::fromLatin1(pid));
    }
    return out;
}

}  // namespace

QStringList missing_check_programs() {
    QStringList missing;
    // A missing tesseract or pdftoppm is not reported here; it shows as an empty result from the
    // function that runs it.
    for (const char* name : {"xclip", "pdftotext", "qpdf"})
        if (QStandardPaths::findExecutable(QLatin1String(name)).isEmpty()) missing << QLatin1String(name);
    return missing;
}

std::optional<QString> clipboard_text(int timeout_ms) {
    // An empty optional means xclip failed or ran out of time, which is distinct from an empty
    // string that it delivered.
    const auto out =
        run_turning(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                    QByteArray(), timeout_ms);
    if (!out) return std::nullopt;
    return QString::fromUtf8(*out);
}

std::optional<QString> clipboard_html(int timeout_ms) {
    // Asks the clipboard's owner for its text/html form instead of the plain text.
    const auto out =
        run_turning(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("text/html")},
                    QByteArray(), timeout_ms);
    if (!out) return std::nullopt;
    return QString::fromUtf8(*out);
}

// Writing and reading back have up to five seconds each. A failed read gives an empty optional,
// which equals no text, so the polling simply goes on.
bool set_clipboard_text(const QString& text) {
    // xclip stays behind as the selection's owner until another program takes it.
    if (!run_turning(QStringLiteral("xclip"),
                     {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                     text.toUtf8(), 5000))
        return false;
    // The process that stays behind takes the selection after its parent returned: wait until it holds it, or
    // it would take the selection back from a copy made meanwhile.
    return QTest::qWaitFor([&] { return clipboard_text() == text; }, 5000);
}

QImage screen_shot() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen. The fixed RGB32 format gives every shot the same pixel
    // layout; without a screen the image is null.
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

std::optional<QString> screen_text(const QRect& region) {
    // QImage::copy takes a null rectangle as the whole image, so a default QRect reads the full
    // screen.
    const QImage shot = screen_shot().copy(region);
    if (shot.isNull()) return std::nullopt;
    QTemporaryDir dir;
    if (!dir.isValid()) return std::nullopt;
    const QString png = dir.filePath(QStringLiteral("region.png"));
    // Enlarged three times, say 100 x 20 to 300 x 60 pixels, since screen lettering is small for
    // text recognition.
    if (!shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(png))
        return std::nullopt;
    const auto out =
        run_turning(QStringLiteral("tesseract"), {png, QStringLiteral("stdout")}, QByteArray(), 60000);
    if (!out) return std::nullopt;
    // Line breaks and runs of blanks become single spaces, so text to be searched for must be
    // written that way too.
    return QString::fromUtf8(*out).simplified();
}

QString wait_screen_text(const QRect& region, const QString& wanted, int timeout_ms) {
    return wait_screen_text([region] { return region; }, wanted, timeout_ms);
}

// The rectangle is asked for again at each attempt, so the reading follows something that moves or
// is laid out during the wait.
QString wait_screen_text(const std::function<QRect()>& region, const QString& wanted, int timeout_ms) {
    QString read;
    // The caller judges the text read last, so whether the wait ran out is not needed here.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // A failed reading counts as empty text and is tried again. The timeout is looked at
            // between readings, so a slow recognition can carry the wait beyond it.
            read = screen_text(region()).value_or(QString());
            return read.contains(wanted);
        },
        timeout_ms));
    return read;
}

int changed_pixels(const QImage& before, const QImage& after, const QRect& region) {
    // Clipping keeps pixel() inside both images. Without overlap the area is empty, the loops do
    // not run and the count is 0.
    const QRect area = region & before.rect() & after.rect();
    int changed = 0;
    // The mask drops the alpha byte, so only red, green and blue decide.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((before.pixel(x, y) & 0xFFFFFF) != (after.pixel(x, y) & 0xFFFFFF)) ++changed;
    return changed;
}

// `before` has to be taken ahead of the action, as every new shot is compared with it and not with
// the previous one.
int wait_region_changes(const QImage& before, const QRect& region, int at_least, int timeout_ms) {
    int changed = 0;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            changed = changed_pixels(before, screen_shot(), region);
            return changed >= at_least;
        },
        timeout_ms));
    return changed;
}

int pixels_near(const QImage& shot, const QRect& region, QRgb colour, int tolerance) {
    const QRect area = region & shot.rect();
    int near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Each channel must lie within the tolerance, limits included: for colour (200, 0, 0)
            // and tolerance 10, (190, 10, 0) counts and (189, 0, 0) does not.
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++near;
        }
    return near;
}

std::optional<QString> window_title(unsigned long window) {
    // Opens a connection of its own, apart from Qt's, which has to be closed again before
    // returning.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    // The UTF-8 name Qt sets (_NET_WM_NAME) is what desktops show.
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<QString> title;
    // The length is in 32-bit units, so up to 4096 bytes of title are read. Without the property
    // `data` stays null and so does the title; otherwise Xlib allocated it and XFree must release
    // it.
    if (XGetWindowProperty(display, Window(window), name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    XCloseDisplay(display);
    return title;
}

std::optional<QString> pdf_text(const QString& pdf, int page) {
    QStringList arguments{QStringLiteral("-layout")};
    // Page 3 gives "-f 3 -l 3"; zero or less leaves the range out and takes the whole document.
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    arguments << pdf << QStringLiteral("-");
    const auto out = run_turning(QStringLiteral("pdftotext"), arguments, QByteArray(), 20000);
    if (!out) return std::nullopt;
    return QString::fromUtf8(*out);
}

QImage pdf_page_image(const QString& pdf, int page, int dpi) {
    QTemporaryDir out;
    if (!out.isValid()) return {};
    const QStringList arguments{QStringLiteral("-r"),
                                QString::number(dpi),
                                QStringLiteral("-f"),
                                QString::number(page),
                                QStringLiteral("-l"),
                                QString::number(page),
                                QStringLiteral("-png"),
                                QStringLiteral("-singlefile"),
                                pdf,
                                out.filePath(QStringLiteral("page"))};
    if (!run_turning(QStringLiteral("pdftoppm"), arguments, QByteArray(), 30000)) return {};
    // With -singlefile the name is page.png without a page number. The image is loaded before the
    // temporary folder is deleted on return.
    return QImage(out.filePath(QStringLiteral("page.png")));
}

QString run_program(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output is merged in so that callers can log the program's own message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    // Callers test the end for "exit 0"; a code of 10 ends in "exit 10" and does not match.
    return QString::fromUtf8(process.readAll()) + QStringLiteral("\nexit %1").arg(process.exitCode());
}

QString make_identity(const QString& folder, const QString& common_name) {
    QDir().mkpath(folder);
    const QDir here(folder);
    const QString key = here.filePath("key.pem"), cert = here.filePath("cert.pem");
    const QString p12 = here.filePath("identity.p12");
    // The second step reads the key and certificate the first one wrote. -nodes leaves the key
    // without a passphrase, so openssl does not stop to ask for one. The name given to the PKCS
    // #12 file is the one sign_elsewhere passes to pdfsig as -nick.
    const QList<QStringList> steps{
        {"req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2", "-nodes", "-subj",
         "/CN=" + common_name},
        {"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "pass:pw", "-name",
         "elsewhere"},
    };
    for (const QStringList& arguments : steps) {
        const QString said = run_program(QStringLiteral("openssl"), arguments);
        if (!said.endsWith(QStringLiteral("exit 0"))) {
            qWarning("[identity] %s", qPrintable(said));
            return {};
        }
    }
    return QFile::exists(p12) ? p12 : QString();
}

bool sign_elsewhere(const QString& folder, const QString& pdf, const QString& out) {
    const QString p12 = make_identity(folder, QStringLiteral("Elsewhere Signer"));
    if (p12.isEmpty()) return false;
    const QString database = QDir(folder).filePath("nss");
    // Starts from an empty folder, so no certificate of an earlier run stays in the database;
    // certutil needs the folder to exist.
    QDir(database).removeRecursively();
    QDir().mkpath(database);
    // Order matters: create the database, import the identity, then sign with it.
    const QList<std::pair<QString, QStringList>> steps{
        {"certutil", {"-N", "-d", "sql:" + database, "--empty-password"}},
        {"pk12util", {"-i", p12, "-d", "sql:" + database, "-W", "pw"}},
        {"pdfsig", {"-add-signature", "-nssdir", "sql:" + database, "-nick", "elsewhere", pdf, out}},
    };
    for (const auto& [program, arguments] : steps) {
        const QString said = run_program(program, arguments);
        if (!said.endsWith(QStringLiteral("exit 0"))) {
            qWarning("[sign] %s", qPrintable(said));
            return false;
        }
    }
    return QFile::exists(out);
}

// Members are initialised in the order the class declares them, so thread_ must be declared after
// all that watch() uses.
NewChildren::NewChildren() : before_(children()), thread_([this] { watch(); }) {}

NewChildren::~NewChildren() {
    // The thread uses this object's members, so it must have ended before they are destroyed.
    stop_ = true;
    thread_.join();
}

// Returns a copy made under the lock, since watch() may be appending meanwhile.
QStringList NewChildren::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// Polls about every millisecond, so a child that starts and ends between two looks goes unnoticed.
void NewChildren::watch() {
    while (!stop_) {
        for (const QString& pid : children()) {
            if (before_.contains(pid)) continue;
            QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // The arguments in cmdline are separated by NUL bytes. If the child is already gone,
            // its process id is recorded instead.
            const QString command = line.open(QIODevice::ReadOnly)
                                        ? QString::fromLocal8Bit(line.readAll().replace('\0', ' '))
                                        : pid;
            std::lock_guard<std::mutex> lock(mutex_);
            // Each command line is kept once, however many rounds or processes show it.
            if (!seen_.contains(command)) seen_ << command;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace pelmar::scenario
