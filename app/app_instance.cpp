#include "app/app_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/cli_paths.h"
#include "app/forwarded_lines.h"
#include "bridge/atomic_file.h"
#include "bus/command_router.h"

namespace pelmar::app {
namespace {

constexpr int kHandOffMs = 500;
// How long a launch that finds the guard held waits for its holder to listen.
constexpr int kRaceHandOffMs = 3000;
// One connection attempt while waiting for the guard's holder; the guard is tried again between attempts.
constexpr int kHandOffSliceMs = 100;
constexpr CommandId kDocOpen = 100;

enum class HandOff { Delivered, NoPeer, SendFailed };

// True when the peer of a local-socket connection runs as this process's user.
bool same_user_peer(const QLocalSocket& socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == geteuid();
}

// What acquire() answers for a hand-off that reached an instance.
AppInstance::Acquire outcome(HandOff result) {
    if (result == HandOff::Delivered) return AppInstance::Acquire::Forwarded;
    qWarning() << "[AppInstance] the running instance did not take the arguments";
    return AppInstance::Acquire::HandOffFailed;
}

// True when `path` is a folder of this user that no one else may enter, and not a link to one.
bool private_folder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// True when something listens at the socket `path` (a live instance, not a file left by a crash).
bool socket_answers(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

// Connects to the running instance, retrying a refused connection for a short while (an instance that has
// just created its segment may not be listening yet), then writes one line per argument.
HandOff hand_off(const QString& path, int argc, char** argv, int wait_ms = kHandOffMs) {
    if (path.isEmpty()) return HandOff::NoPeer;
    QLocalSocket socket;
    QDeadlineTimer deadline(wait_ms);
    for (;;) {
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) return HandOff::NoPeer;
        QThread::msleep(20);
    }
    // The paths go only to an instance of this user, whoever managed to listen there.
    if (!same_user_peer(socket)) {
        qWarning() << "[AppInstance] the listener belongs to another user — not handing over";
        socket.abort();
        return HandOff::NoPeer;
    }
    for (int i = 1; i < argc; ++i) {
        const QString arg = file_system_path(QByteArray(argv[i]));
        const QString line = arg.isEmpty() ? arg : QFileInfo(arg).absoluteFilePath();
        socket.write(line.toUtf8() + '\n');
    }
    QDeadlineTimer write_deadline(kHandOffMs);
    while (socket.bytesToWrite() > 0 && !write_deadline.hasExpired()) {
        if (!socket.waitForBytesWritten(int(write_deadline.remainingTime()))) break;
    }
    const bool sent = socket.bytesToWrite() == 0 && socket.state() == QLocalSocket::ConnectedState;
    socket.disconnectFromServer();
    return sent ? HandOff::Delivered : HandOff::SendFailed;
}

// Binds a listening local socket at `path`, readable and writable by this user only. Done with the plain
// system calls because it happens before the application object exists, when Qt's socket notifiers cannot be
// made yet; the server adopts the socket later (wire_ipc). Returns -1 with `error` set on failure.
int listen_user_socket(const QString& path, QString& error) {
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof addr.sun_path)) {
        error = QStringLiteral("socket path too long");
        return -1;
    }
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(encoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 50) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the guard: an exclusive lock on `path`, held through a descriptor that stays open until the process
// ends. The system drops the lock when the process ends however it ends, so a killed instance leaves nothing
// that blocks the next launch. Returns the descriptor, -1 while another process holds the lock (errno
// EWOULDBLOCK) or when the file cannot be opened.
int take_guard(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd < 0 ? -1 : keep_locked(fd);
}

}  // namespace

QString single_instance_name() {
    QString name = QStringLiteral("Pelmar-SingleInstance-v1-") + QString::number(geteuid());
    const QString suffix = qEnvironmentVariable("PELMAR_INSTANCE_NAME_SUFFIX");
    if (!suffix.isEmpty()) name += QLatin1Char('-') + suffix;
    return name;
}

QString single_instance_folder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && private_folder(runtime)) return QDir::cleanPath(runtime);
    // No usable runtime folder: a folder of our own in the temp folder, which someone else may have made
    // first, so it is used only when it passes the same checks.
    const QString own = QDir::tempPath() + QStringLiteral("/pelmar-") + QString::number(geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), S_IRWXU) != 0 && errno != EEXIST) return {};
    return private_folder(own) ? own : QString();
}

QString single_instance_socket_path() {
    const QString folder = single_instance_folder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + single_instance_name();
}

QString single_instance_guard_path() {
    const QString socket = single_instance_socket_path();
    return socket.isEmpty() ? QString() : socket + QStringLiteral(".lock");
}

AppInstance::AppInstance(QObject* parent) : QObject(parent) {}

AppInstance::~AppInstance() {
    // Sockets still open are closed with the server below and would report their disconnection into a half
    // destroyed object (and a router that is already gone): cut them off first.
    for (QLocalSocket* socket : server_.findChildren<QLocalSocket*>())
        disconnect(socket, nullptr, this, nullptr);
    server_.close();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

AppInstance::Acquire AppInstance::acquire(int argc, char** argv) {
    const QString path = single_instance_socket_path();
    if (path.isEmpty()) {
        qWarning() << "[AppInstance] no private folder for the channel — running without it";
        return Acquire::Run;
    }
    // No System V segment or semaphore is touched here, not even to tidy one an earlier version left: a
    // launch killed while Qt set up the segment's semaphore leaves it taken for good, and every later launch
    // would wait on it.

    // The guard and the socket live in the same folder, so a launch in a session with a runtime folder of its
    // own starts at once instead of waiting for an instance it cannot reach. While another process holds the
    // guard it is running or just starting: hand it the arguments as soon as it listens, and take the guard
    // should it end meanwhile.
    static int guard_fd = -1;  // held until the process ends, also after this object is gone
    const QString guard = single_instance_guard_path();
    QDeadlineTimer deadline(kRaceHandOffMs);
    while ((guard_fd = take_guard(guard)) < 0) {
        if (errno != EWOULDBLOCK) {
            qWarning() << "[AppInstance] cannot open the guard" << guard << "—" << qt_error_string(errno);
            break;
        }
        const HandOff result = hand_off(path, argc, argv, kHandOffSliceMs);
        if (result != HandOff::NoPeer) return outcome(result);
        if (deadline.hasExpired()) {
            qWarning() << "[AppInstance] the instance holding the guard does not answer — running beside it";
            break;
        }
    }

    // A socket that still answers belongs to a live instance; only one left behind by a crash is replaced.
    if (socket_answers(path)) {
        const HandOff result = hand_off(path, argc, argv);
        if (result != HandOff::NoPeer) return outcome(result);
    }
    ::unlink(QFile::encodeName(path).constData());
    QString error;
    listen_fd_ = listen_user_socket(path, error);
    if (listen_fd_ < 0) qWarning() << "[AppInstance] listen failed:" << error;
    return Acquire::Run;
}

void AppInstance::wire_ipc(CommandRouter& router) {
    router_ = &router;
    connect(&server_, &QLocalServer::newConnection, this, &AppInstance::on_new_connection);
    if (listen_fd_ < 0) return;
    if (!server_.listen(listen_fd_)) {
        qWarning() << "[AppInstance] listen failed:" << server_.errorString();
        ::close(listen_fd_);
    }
    listen_fd_ = -1;  // owned by the server from here on
}

void AppInstance::set_window(QWidget* window) {
    window_ = window;
}

void AppInstance::on_new_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (!same_user_peer(*socket)) {
            qWarning() << "[AppInstance] refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<ForwardedLineBuffer>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            if (!buffer->append(socket->readAll())) socket->abort();
        });
        auto finish = [this, socket, buffer] {
            buffer->append(socket->readAll());
            buffer->finish();
            socket->deleteLater();
            open_forwarded(buffer->lines());
        };
        if (socket->state() == QLocalSocket::UnconnectedState) {
            finish();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, this, finish, Qt::SingleShotConnection);
    }
}

void AppInstance::open_forwarded(const QStringList& lines) {
    if (!router_) return;
    int issued = 0;
    for (const QString& line : lines) {
        const QString path = QDir::isAbsolutePath(line) ? checked_pdf_path(line) : QString();
        if (path.isEmpty()) {
            qWarning() << "[AppInstance] ignored forwarded argument:" << line;
            continue;
        }
        router_->issue_async(kDocOpen, 0, QStringLiteral("ipc"), QVariantMap{{QStringLiteral("path"), path}});
        ++issued;
    }
    if (issued == 0 || !window_) return;
    window_->show();
    if (window_->isMinimized())
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->raise();
    window_->activateWindow();
}

}  // namespace pelmar::app
