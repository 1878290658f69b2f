// Linked into every test executable, so that running one straight from the build folder (./tests/x/test_y) is
// the same as ctest running it: before main, HOME and the XDG folders point at the test's own folders under
// the build tree (never the developer's settings, caches or keyring data), and widgets go offscreen unless a
// platform is named. Each folder is named after the executable, as ctest names the test; in an executable that
// holds several tests (test_registry.h), after the test it runs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_registry.h"

namespace {

void make_path(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

std::string executable_name() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "unnamed";
    const std::string path(buf, size_t(n));
    return path.substr(path.rfind('/') + 1);
}

void point_folders_at(const std::string& name) {
    const std::string home = std::string(PELMAR_TEST_BINARY_DIR) + "/test-xdg/" + name;
    const std::pair<const char*, const char*> folders[] = {{"HOME", "/home"},
                                                           {"XDG_CONFIG_HOME", "/config"},
                                                           {"XDG_DATA_HOME", "/data"},
                                                           {"XDG_CACHE_HOME", "/cache"}};
    for (const auto& [var, sub] : folders) {
        make_path(home + sub);
        setenv(var, (home + sub).c_str(), 1);
    }
}

struct StandaloneEnvironment {
    StandaloneEnvironment() {
        point_folders_at(executable_name());
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
};

const StandaloneEnvironment standalone_environment;

}  // namespace

namespace pelmar::test {

void use_test_folders(const char* name) { point_folders_at(name); }

}  // namespace pelmar::test
