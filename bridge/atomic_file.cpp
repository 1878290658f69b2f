#include "bridge/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pelmar {

namespace {

constexpr qsizetype kBufferBytes = 1 << 16;
constexpr int kRandomChars = 12;

// Nanoseconds since the epoch on the real-time clock, the clock of file times.
qint64 now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Taken while the program loads, before any thread of it can have made a temporary file: a file of ours last
// written before this moment cannot belong to a save of this process.
const qint64 kProcessStartNs = now_ns();

// The file a write to `path` replaces: the file a symbolic link names, resolved as bytes so that a target
// whose name is not valid text is still the one written.
QByteArray resolved_target(const QString& path) {
    QByteArray target = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.constData(), nullptr)) {
            target = QByteArray(real);
            std::free(real);
        }
    }
    return target;
}

// The folder of `target` and the name of the temporary files written for it ("." name ".tmp-").
QByteArray folder_of(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
}

QByteArray temp_prefix(const QByteArray& target) {
    return "." + target.mid(target.lastIndexOf('/') + 1) + ".tmp-";
}

// The name of the copies a rewrite with the PDF library writes beside `target` before its rename
// (detail/qpdf_rewrite.h): "." name ".qpdf-".
QByteArray rewrite_prefix(const QByteArray& target) {
    return "." + target.mid(target.lastIndexOf('/') + 1) + ".qpdf-";
}

// True when `name` is `prefix` followed by exactly the random part AtomicFile gives its files.
bool is_our_temporary(const char* name, const QByteArray& prefix) {
    if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0) return false;
    const char* rest = name + prefix.size();
    int n = 0;
    for (; rest[n]; ++n) {
        const char c = rest[n];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return n == kRandomChars;
}

// Removes `file` when it is a temporary no save can still own: a regular file of this user, last written
// before this process started, that nobody holds locked (a live save keeps its file locked from creation to
// rename).
bool remove_if_abandoned(const QByteArray& file) {
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec < kProcessStartNs &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(file.constData()) == 0;
    ::close(fd);
    return removed;
}

// A second descriptor of the new file `file` (open as `written`), holding an exclusive lock that lasts until
// it is closed; -1 when that fails. Opened afresh where the file's mode lets us read it, so that the written
// descriptor's own close stays its last one and reports a failed write-back.
int lock_new_file(const QByteArray& file, int written) {
    int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) fd = ::fcntl(written, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? -1 : keep_locked(fd);
}

// Makes a rename in `folder` durable: without it a power loss may bring back the old name.
void sync_folder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot sync a folder (EINVAL); the file itself is complete and in place either way.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        qWarning().noquote() << "[AtomicFile] could not sync the folder" << QFile::decodeName(folder) << "-"
                             << qt_error_string(errno);
    ::close(fd);
}

// Opens a new file "<folder>/<prefix><random>" with O_EXCL; returns the descriptor (or -1 with errno set) and
// stores the name in `name`.
int open_random_sibling(const QByteArray& folder, const QByteArray& prefix, mode_t mode, QByteArray& name) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        name = folder + '/' + prefix;
        static_assert(sizeof random == kRandomChars);
        for (unsigned char byte : random) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR)) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes the abandoned temporaries of `resolved`, a target whose links are already followed.
int remove_abandoned_beside(const QByteArray& resolved) {
    if (resolved.isEmpty()) return 0;
    const QByteArray folder = folder_of(resolved);
    const QByteArray prefix = temp_prefix(resolved);
    const QByteArray rewrite = rewrite_prefix(resolved);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return 0;
    QList<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_our_temporary(entry->d_name, prefix) || is_our_temporary(entry->d_name, rewrite))
            candidates.append(folder + '/' + entry->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& file : std::as_const(candidates)) {
        if (remove_if_abandoned(file)) ++removed;
    }
    if (removed > 0)
        qInfo().noquote() << "[AtomicFile] removed" << removed
                          << "temporary file(s) left by an interrupted save of"
                          << QFile::decodeName(resolved);
    return removed;
}

}  // namespace

// Replacing a link would turn it into a file; the file it names is written instead.
AtomicFile::AtomicFile(const QString& path) : target_(resolved_target(path)) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    if (fd_ >= 0 || target_.isEmpty()) return false;
    remove_abandoned_beside(target_);
    folder_ = folder_of(target_);
    // The kernel applies the umask to 0666, as for a plain create; a replaced file keeps its own mode.
    fd_ = open_random_sibling(folder_, temp_prefix(target_), 0666, temp_);
    if (fd_ < 0) return fail(errno);
    // The lock marks the file as owned by a live save until the rename; it sits on a descriptor of its own so
    // that closing the written one can still report a failed write-back before anything is renamed.
    lock_fd_ = lock_new_file(temp_, fd_);
    if (lock_fd_ < 0) return fail(errno);
    // The new file is shown to no one the file it replaces is not shown to; its owner may read and rewrite it
    // until the commit (a check does), which gives it that file's very mode.
    struct stat existing {};
    replaced_mode_ = ::stat(target_.constData(), &existing) == 0 ? int(existing.st_mode & 07777) : -1;
    if (replaced_mode_ >= 0 && ::fchmod(fd_, mode_t(replaced_mode_) | S_IRUSR | S_IWUSR) != 0)
        return fail(errno);
    error_ = 0;
    return true;
}

bool AtomicFile::write(const char* data, qint64 size) {
    if (fd_ < 0 || error_ != 0 || size < 0) return false;
    buffer_.append(data, qsizetype(size));
    return buffer_.size() < kBufferBytes || flush_buffer();
}

bool AtomicFile::flush_buffer() {
    const char* p = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    buffer_.clear();
    return true;
}

bool AtomicFile::commit() {
    return commit({});
}

bool AtomicFile::commit(const std::function<QString(const QString& written)>& check) {
    if (fd_ < 0 || error_ != 0) return false;
    if (!flush_buffer()) return false;
    // The check reads the new file through its descriptor: a name that is not text would not survive the
    // trip through a QString. The process's own number, not "self", lets a program it starts read it too.
    if (check) {
        refused_ = check(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd_));
        if (!refused_.isEmpty()) {
            discard();
            return false;
        }
    }
    if (replaced_mode_ >= 0 && ::fchmod(fd_, mode_t(replaced_mode_)) != 0) return fail(errno);
    if (::fdatasync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0) return fail(errno);
    temp_.clear();
    release_lock();
    sync_folder(folder_);
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
    release_lock();
    buffer_.clear();
}

void AtomicFile::release_lock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

bool AtomicFile::fail(int error_number) {
    error_ = error_number ? error_number : EIO;
    discard();
    return false;
}

QString AtomicFile::error_string() const {
    if (!refused_.isEmpty()) return refused_;
    return error_ ? qt_error_string(error_) : QString();
}

bool write_file_atomically(const QString& path, const QByteArray& data, QString* reason) {
    AtomicFile file(path);
    const bool ok = file.open() && file.write(data.constData(), data.size()) && file.commit();
    if (!ok && reason) *reason = file.error_string();
    return ok;
}

int keep_locked(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int remove_abandoned_temporaries(const QString& path) {
    return remove_abandoned_beside(resolved_target(path));
}

QString create_sibling_file(const QString& folder, const QString& prefix) {
    QByteArray name;
    const int fd = open_random_sibling(QFile::encodeName(folder), QFile::encodeName(prefix), 0600, name);
    if (fd < 0) return {};
    ::close(fd);
    return QFile::decodeName(name);
}

RewriteCopy::RewriteCopy(const QString& path) {
    const QByteArray target = resolved_target(path);
    if (target.isEmpty()) return;
    target_ = QFile::decodeName(target);
    remove_abandoned_beside(target);
    QByteArray name;
    const int fd = open_random_sibling(folder_of(target), rewrite_prefix(target), 0600, name);
    if (fd < 0) return;
    lock_fd_ = lock_new_file(name, fd);
    ::close(fd);
    if (lock_fd_ < 0) {
        ::unlink(name.constData());
        return;
    }
    name_ = QFile::decodeName(name);
}

RewriteCopy::~RewriteCopy() {
    if (!name_.isEmpty()) ::unlink(QFile::encodeName(name_).constData());
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void RewriteCopy::renamed() {
    name_.clear();
}

}  // namespace pelmar
