// The main of a test folder's shared executable (test_registry.h).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_registry.h"

extern char** environ;

namespace pelmar::test {
namespace {

std::map<std::string, TestMain>& table() {
    static std::map<std::string, TestMain> tests;
    return tests;
}

void print_names(std::FILE* out) {
    for (const auto& [name, main] : table()) std::fprintf(out, "%s\n", name.c_str());
}

// Runs one test in a child process of this same executable, so no application object or static state of one
// test is seen by the next. 0 passed, 77 skipped (as ctest counts it), anything else failed.
int run_child(const char* self, const std::string& name) {
    char* child_argv[] = {const_cast<char*>(self), const_cast<char*>(name.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0) {
        std::fprintf(stderr, "could not start %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "%s ended by signal %d\n", name.c_str(), WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

int run_all(const char* self) {
    std::vector<std::string> failed;
    int skipped = 0;
    for (const auto& [name, main] : table()) {
        const int code = run_child(self, name);
        if (code == 77) {
            ++skipped;
        } else if (code != 0) {
            failed.push_back(name);
        }
    }
    std::fprintf(stderr, "%zu tests: %zu passed, %d skipped, %zu failed\n", table().size(),
                 table().size() - failed.size() - size_t(skipped), skipped, failed.size());
    for (const auto& name : failed) std::fprintf(stderr, "FAILED: %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

bool register_test(const char* name, TestMain main) {
    if (!table().emplace(name, main).second) {
        std::fprintf(stderr, "two tests are registered as %s\n", name);
        std::abort();
    }
    return true;
}

bool register_test_source(const char* source_path, TestMain main) {
    std::string name = source_path;
    name.erase(0, name.rfind('/') + 1);
    name.erase(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    return register_test(name.c_str(), main);
}

}  // namespace pelmar::test

// `<exe> <test> [Qt Test options...]` runs one test; `<exe>` alone runs them all; `<exe> --list` names them.
int main(int argc, char** argv) {
    using namespace pelmar::test;
    if (argc < 2) return run_all(argv[0]);
    const std::string first = argv[1];
    if (first == "--list") {
        print_names(stdout);
        return 0;
    }
    const auto test = table().find(first);
    if (test == table().end()) {
        std::fprintf(stderr, "no test named \"%s\" in this executable; it holds:\n", argv[1]);
        print_names(stderr);
        return 2;
    }
    use_test_folders(argv[1]);
    // The test sees its options as if it were started by itself: the program name, then the rest.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    rest.push_back(nullptr);
    return test->second(argc - 1, rest.data());
}
