#include "bridge/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>

namespace pelmar {

namespace {

constexpr qsizetype kBufferBytes = 1 << 16;

// Opens a new file "<folder>/<prefix><random>" with O_EXCL; returns the descriptor (or -1 with errno set) and
// stores the name in `name`.
int open_random_sibling(const QByteArray& folder, const QByteArray& prefix, mode_t mode, QByteArray& name) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        name = folder + '/' + prefix;
        for (unsigned char byte : random) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR)) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

AtomicFile::AtomicFile(const QString& path) : target_(QFile::encodeName(path)) {
    // Replacing a link would turn it into a file; write the file it names instead. Resolved as bytes, so a
    // target whose name is not valid text is still the one written.
    struct stat st {};
    if (::lstat(target_.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target_.constData(), nullptr)) {
            target_ = QByteArray(real);
            std::free(real);
        }
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    if (fd_ >= 0 || target_.isEmpty()) return false;
    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target_.left(slash);
    // The kernel applies the umask to 0666, as for a plain create; a replaced file keeps its own mode.
    fd_ = open_random_sibling(folder, "." + target_.mid(slash + 1) + ".tmp-", 0666, temp_);
    if (fd_ < 0) return fail(errno);
    struct stat existing {};
    if (::stat(target_.constData(), &existing) == 0 && ::fchmod(fd_, existing.st_mode & 07777) != 0)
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
    if (fd_ < 0 || error_ != 0) return false;
    if (!flush_buffer()) return false;
    if (::fdatasync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0) return fail(errno);
    temp_.clear();
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
    buffer_.clear();
}

bool AtomicFile::fail(int error_number) {
    error_ = error_number ? error_number : EIO;
    discard();
    return false;
}

QString AtomicFile::error_string() const {
    return error_ ? qt_error_string(error_) : QString();
}

bool write_file_atomically(const QString& path, const QByteArray& data, QString* reason) {
    AtomicFile file(path);
    const bool ok = file.open() && file.write(data.constData(), data.size()) && file.commit();
    if (!ok && reason) *reason = file.error_string();
    return ok;
}

QString create_sibling_file(const QString& folder, const QString& prefix) {
    QByteArray name;
    const int fd = open_random_sibling(QFile::encodeName(folder), QFile::encodeName(prefix), 0600, name);
    if (fd < 0) return {};
    ::close(fd);
    return QFile::decodeName(name);
}

}  // namespace pelmar
