#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace pelmar::vantrel {

// What a finished child process left behind.
struct ProcessOutcome {
    int exit_code = -1;   // valid when `exited` is true
    bool exited = false;  // false when a signal ended it
    int signal = 0;       // the signal that ended it, when `exited` is false
    std::string standard_error;

    // "exit code 1" or "killed by signal 9".
    std::string status_text() const;
};

// How long a child may run and how much of its standard error is kept.
struct RunLimits {
    int timeout_ms = 60000;
    std::size_t max_standard_error = std::size_t(1) << 20;  // later bytes are read and dropped
};

// Starts `program` (an absolute path; the search path is never consulted) with `arguments` as its argument
// vector, no shell, standard input from /dev/null, standard output discarded and standard error captured (up
// to the limit), and waits for it. A child still running after the time limit is killed and the call fails
// with Io "timed out after N s". Fails with Io when the program cannot be started.
Result<ProcessOutcome> run_program(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunLimits& limits = {});

// A private temporary folder (mode 0700, under $TMPDIR or /tmp) holding one file made with mkstemp (mode
// 0600). Both are removed when the object is destroyed, whatever happened in between; removal failures are
// ignored.
class PrivateTempFile {
public:
    // Makes the folder and the file; fails with Io.
    static Result<std::unique_ptr<PrivateTempFile>> create(const std::string& suffix);
    ~PrivateTempFile();
    PrivateTempFile(const PrivateTempFile&) = delete;
    PrivateTempFile& operator=(const PrivateTempFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the file's content with `data`; fails with Io.
    Status write_all(std::string_view data);

private:
    PrivateTempFile(std::string folder, std::string path, int fd)
        : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}

    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

// Writes `data` to a temporary file in the folder of `path`, flushes it to disk and renames it over `path`,
// so that a failure never leaves a half-written file at `path` and `path` may be the file the data was read
// from. The new file gets mode 0666 minus the umask, as a plain create would. Fails with Io carrying the OS
// error.
Status write_file_atomically(const std::string& path, std::string_view data);

// Reads a whole regular file; fails with Io carrying the OS error, or "not a regular file" for a device, pipe
// or socket (which could stream without end).
Result<std::string> read_whole_file(const std::string& path);

}  // namespace pelmar::vantrel
