// Many Qt Test classes share one executable per test folder (cmake/PelmarTesting.cmake), so a build links a
// dozen programs instead of one per test. Each class registers its main under its test's name; the executable
// runs the class named by its first argument (as ctest does), or, with no argument, every class in turn, each
// in a process of its own as if it were still a program by itself.
#pragma once

namespace pelmar::test {

using TestMain = int (*)(int argc, char** argv);

// Adds a test to this executable's table; true, so it can initialise a namespace-scope constant.
bool register_test(const char* name, TestMain main);
// The same under the name of the source file that holds the test (its path without folder or extension).
bool register_test_source(const char* source_path, TestMain main);

// Points HOME and the XDG folders at the named test's own folders under the build tree (standalone_env.cpp).
void use_test_folders(const char* name);

}  // namespace pelmar::test
