// Included ahead of a test source that ends with QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN when the
// test shares an executable with others of its folder (cmake/PelmarTesting.cmake): Qt's macros then register
// the test under PELMAR_TEST_NAME instead of defining main, and do exactly what they did before once it runs
// (the application class the test's own libraries select, initMain, the source path for QFINDTESTDATA).
#pragma once

#include <QtTest/qtest.h>

#include "tests/support/test_registry.h"

// A source compiled on its own is told its test's name (PELMAR_TEST_NAME); sources compiled together in one
// unity unit register under their own file's name, which is then their test's name. The counter keeps the
// flags of several tests in one unit apart.
#ifdef PELMAR_TEST_NAME
#define PELMAR_REGISTER_TEST(...) pelmar::test::register_test(PELMAR_TEST_NAME, __VA_ARGS__)
#else
#define PELMAR_REGISTER_TEST(...) pelmar::test::register_test_source(__FILE__, __VA_ARGS__)
#endif
#define PELMAR_TEST_JOIN2(a, b) a##b
#define PELMAR_TEST_JOIN(a, b) PELMAR_TEST_JOIN2(a, b)

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                       \
    namespace {                                                                                   \
    const bool PELMAR_TEST_JOIN(pelmar_test_registered_, __COUNTER__) = PELMAR_REGISTER_TEST(     \
        [](int argc, char** argv) -> int {                                                        \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                    \
            __VA_ARGS__                                                                           \
            TestObject tc;                                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                                            \
            return QTest::qExec(&tc, argc, argv);                                                 \
        });                                                                                       \
    }
