/*
 * Runs a child program under a time limit while capturing its standard error, and wraps the POSIX
 * calls for private temporary files, atomic replacement and whole-file reads. run_program drains
 * the child's pipe until end of file and only then collects its exit status, so the order of
 * spawning, closing the parent's write end, reading and waiting matters. Both ways of writing a
 * file go through write_fd, and FdGuard closes descriptors on early returns. System call failures
 * become Io errors built from the error number.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace pelmar::vantrel {

namespace {

// Takes the error number by value, so a caller can save errno before cleanup calls overwrite it.
// An empty `what` leaves only the system's text.
Error io_error(const std::string& what, int error_number) {
    return Error(ErrorKind::Io,
                 what.empty() ? errno_text(error_number) : what + ": " + errno_text(error_number));
}

// Closes a descriptor when it goes out of scope.
class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() { reset(); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller without closing it; the guard then holds -1 and its
    // destructor does nothing.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

Status write_fd(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // A write may accept only part of the data, so pointer and count advance by what was
        // taken: 10 bytes with 4 accepted leave 6 for the next pass.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error({}, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return success();
}

std::string temp_root() {
    const char* dir = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used; an empty or relative one falls back to /tmp.
    if (dir && dir[0] == '/') return dir;
    return "/tmp";
}

// A new file "<folder>/<prefix><random>" made with O_CREAT|O_EXCL and mode 0666 (so the umask applies);
// returns its descriptor and path.
Result<std::pair<int, std::string>> create_sibling(const std::string& folder, const std::string& prefix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return io_error("cannot make a temporary name", errno);
        std::string name = folder + "/" + prefix;
        // sizeof counts the terminating NUL, so the modulus is 62 and the NUL is never picked.
        // Byte 200 gives index 14, the letter 'o'.
        for (unsigned char byte : random) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_pair(fd, name);
        // A name already in use, or an interrupted open, leads to another attempt with fresh
        // random bytes; other errors end the search.
        if (errno != EEXIST && errno != EINTR) return io_error({}, errno);
    }
    return io_error("cannot make a temporary name", EEXIST);
}

// "a/b.pdf" gives "a", "b.pdf" gives "." and "/b.pdf" gives "/", so the result is never empty.
std::string parent_folder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string ProcessOutcome::status_text() const {
    if (exited) return "exit code " + std::to_string(exit_code);
    return "killed by signal " + std::to_string(signal);
}

Result<ProcessOutcome> run_program(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunLimits& limits) {
    int err_pipe[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 places on its standard
    // error, where the flag is not set.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return io_error({}, errno);
    FdGuard read_end(err_pipe[0]);
    FdGuard write_end(err_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // The argument vector borrows the strings' own buffers, so `program` and `arguments` must stay
    // unchanged until posix_spawn returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, so errno is not consulted here.
    if (rc != 0) return io_error({}, rc);
    // While the parent still holds a write end, the read below would never see end of file, even
    // after the child has exited.
    write_end.reset();

    ProcessOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms);
    char buf[4096];
    for (;;) {
        // The remaining time is recomputed on each pass, so neither interruptions nor steady
        // output extend the deadline. A remainder under one millisecond truncates to 0 and counts
        // as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{read_end.get(), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&waiting, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // Too slow: the child goes, and so does the call.
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return Error(ErrorKind::Io, "timed out after " + std::to_string(limits.timeout_ms / 1000) + " s");
        }
        ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            // Read on past the cap, so a chatty child never blocks on a full pipe, but keep only the start.
            const std::size_t room = limits.max_standard_error -
                                     std::min(limits.max_standard_error, outcome.standard_error.size());
            // With a cap of 10 and 8 bytes held, a read of 5 leaves room for 2, so 2 are kept and
            // 3 dropped.
            outcome.standard_error.append(buf, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return io_error("waiting for the program failed", errno);
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

Result<std::unique_ptr<PrivateTempFile>> PrivateTempFile::create(const std::string& suffix) {
    std::string folder_template = temp_root() + "/vantrel_XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable,
    // NUL-terminated buffer.
    std::vector<char> folder(folder_template.begin(), folder_template.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) return io_error("cannot create a private temporary folder", errno);
    std::string folder_path(folder.data());
    std::string file_template = folder_path + "/page_XXXXXX" + suffix;
    std::vector<char> file(file_template.begin(), file_template.end());
    file.push_back('\0');
    // The suffix length tells mkostemps where the X characters end: with ".pdf" it skips the last
    // 4 characters.
    int fd = ::mkostemps(file.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        // Saved first because rmdir may overwrite errno.
        int e = errno;
        ::rmdir(folder_path.c_str());
        return io_error("cannot create a temporary file", e);
    }
    // The constructor is private, so std::make_unique could not call it. The new object now owns
    // the descriptor, the file and the folder.
    return std::unique_ptr<PrivateTempFile>(new PrivateTempFile(folder_path, std::string(file.data()), fd));
}

// The file goes before the folder, since rmdir removes only an empty directory.
PrivateTempFile::~PrivateTempFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

// An earlier call leaves the offset at the end of its data, so truncating alone would not do:
// without the seek, the new bytes would follow a gap of zeros.
Status PrivateTempFile::write_all(std::string_view data) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return io_error({}, errno);
    return write_fd(fd_, data);
}

Status write_file_atomically(const std::string& path, std::string_view data) {
    // The process umask is shared by every thread of the host, so it is never read by setting it: the
    // temporary is created with mode 0666 and the kernel applies the mask, as for a plain create.
    auto created = create_sibling(parent_folder(path), ".vantrel_out_");
    if (!created) return created.error();
    FdGuard guard(created.value().first);
    const std::string temp_path = created.value().second;
    // `e` receives errno before the close and unlink run, so the error reported is that of the
    // step that failed.
    auto fail = [&](int e) {
        guard.reset();
        ::unlink(temp_path.c_str());
        return io_error({}, e);
    };
    struct stat existing {};
    // When something already exists at `path`, its permission bits are carried over to the
    // replacement; 07777 masks out the file type bits.
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(guard.get(), existing.st_mode & 07777) != 0)
        return fail(errno);
    if (auto written = write_fd(guard.get(), data); !written) {
        guard.reset();
        ::unlink(temp_path.c_str());
        return written.error();
    }
    // The data is flushed before the rename, so the final name is not given to content still
    // waiting to be written.
    if (::fsync(guard.get()) != 0) return fail(errno);
    // Released first so that the guard cannot close the same number again. The result is checked
    // because close can report a delayed write error.
    if (::close(guard.release()) != 0) return fail(errno);
    // The temporary lies in the same folder as `path`, which lets rename replace the name in one
    // step instead of failing across file systems.
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(errno);
    return success();
}

Result<std::string> read_whole_file(const std::string& path) {
    FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return io_error({}, errno);
    struct stat st {};
    // Checking the open descriptor rather than the path ensures that the file tested is the file
    // read.
    if (::fstat(fd.get(), &st) != 0) return io_error({}, errno);
    if (S_ISDIR(st.st_mode)) return io_error({}, EISDIR);
    // A device or pipe could stream forever (/dev/zero) and exhaust the host's memory.
    if (!S_ISREG(st.st_mode)) return Error(ErrorKind::Io, "not a regular file");
    std::string data;
    // The size is only a hint for the allocation; the loop reads to end of file, so a file that
    // grows or reports size 0 is still read.
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error({}, errno);
        break;
    }
    return data;
}

}  // namespace pelmar::vantrel
